/*
 * Runs the whole-file read, write, copy, rewrite and stamped-folder helpers on real files under a
 * PedalVolume that each test builds for itself. Contents go in through one helper and come back
 * through another, while failures are compared as exact message strings through errorOf. Several
 * tests walk a table of cases, with the checks they share in the loop body. The rewrite tests keep
 * a fixed order: read a file together with its FileIdentity, disturb the file, then offer that
 * identity to rewriteFile.
 */
#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/OpenWatch.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/SameBytes.h"
#include "tests/support/TmpfsFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace riffvault::volume {

namespace {

using testing::errorOf;

// The same size gives the same bytes, so a test can rebuild what it expects. The i / 7 term
// stretches the pattern's period from 256 bytes to 896, which helps a block written at the wrong
// offset show up. For i = 7 the sum is 917 + 1 = 918, stored as 150.
std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF); // every byte value, NULs included
    return bytes;
}

} // namespace

TEST(FileIO, RoundTripsBytesAndReportsChunkedProgress)
{
    testing::PedalVolume pedal;
    struct Case {
        std::size_t size;
        std::vector<double> progress;
    };
    const double chunk = static_cast<double>(transferChunkBytes);
    // Progress is the share done after each chunk. An empty file reports nothing, a file of
    // exactly one chunk reports 1.0 once with no extra call for an empty rest, and one byte more
    // makes a second chunk. The doubles are compared exactly.
    const Case cases[] = {
        {0, {}},
        {1000, {1.0}},
        {transferChunkBytes, {1.0}},
        {transferChunkBytes + 1, {chunk / (chunk + 1), 1.0}},
    };
    for (const auto& c : cases) {
        const auto path = pedal.computer() / ("f" + std::to_string(c.size));
        const auto bytes = patterned(c.size);

        std::vector<double> written;
        writeWholeFile(path, bytes, [&](double f) { written.push_back(f); });
        EXPECT_EQ(c.progress, written) << c.size;
        EXPECT_EQ(c.size, fs::file_size(path));

        std::vector<double> read;
        EXPECT_TRUE(testing::sameBytes(bytes, readWholeFile(path, [&](double f) { read.push_back(f); }))) << c.size;
        EXPECT_EQ(c.progress, read) << c.size;
        // Reading without a callback must give the same bytes as the chunked read above.
        EXPECT_TRUE(testing::sameBytes(bytes, readWholeFile(path))) << c.size;
    }
}

TEST(FileIO, WriteReplacesTheWholeContent)
{
    testing::PedalVolume pedal;
    const auto path = pedal.computer() / "f";
    // The first content is longer on purpose: a write that did not truncate would leave 4995 old
    // bytes behind "short".
    writeWholeFile(path, patterned(5000));
    writeWholeFile(path, "short");
    EXPECT_EQ("short", readWholeFile(path));
}

TEST(FileIO, NamesThePathWhenItCannotReadOrWrite)
{
    testing::PedalVolume pedal;
    const auto missing = pedal.computer() / "missing.wav";
    const auto inMissingFolder = pedal.computer() / "nowhere" / "f.wav";
    const auto folder = pedal.slotDir(1);
    // An empty callback and a real one are both tried, since the message must not depend on
    // whether progress is wanted.
    const auto noProgress = ProgressCallback{};
    const auto someProgress = ProgressCallback{[](double) {}};
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {[&] { readWholeFile(missing, noProgress); }, "cannot read " + missing.string()},
        {[&] { readWholeFile(missing, someProgress); }, "cannot read " + missing.string()},
        {[&] { readWholeFile(folder, noProgress); }, "cannot read " + folder.string()},
        {[&] { readWholeFile(folder, someProgress); }, "cannot read " + folder.string()},
        {[&] { writeWholeFile(inMissingFolder, "x"); }, "cannot write " + inMissingFolder.string()},
        {[&] { writeWholeFile(folder, "x", someProgress); }, "cannot write " + folder.string()},
        {[&] { copyFile(missing, pedal.computer() / "copy"); }, "cannot read " + missing.string()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf(c.call));
    // A failed write must not create the missing parent, and a copy must fail on its source before
    // it creates the destination.
    EXPECT_FALSE(fs::exists(inMissingFolder.parent_path()));
    EXPECT_FALSE(fs::exists(pedal.computer() / "copy"));
}

TEST(FileIO, AFullVolumeFailsTheWrite)
{
    testing::PedalVolume pedal;
    testing::TmpfsFolder small(pedal.slotDir(1), 2 * transferChunkBytes);
    if (!small.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const auto path = pedal.slotDir(1) / "001_1.WAV";
    // Three chunks cannot fit in a volume of two, so the write starts well and runs out of space
    // partway.
    const auto tooBig = patterned(3 * transferChunkBytes);
    for (const bool withProgress : {false, true}) {
        int reports = 0;
        const auto progress = withProgress ? ProgressCallback([&](double) { ++reports; }) : ProgressCallback{};
        EXPECT_EQ("cannot write " + path.string(), errorOf([&] { writeWholeFile(path, tooBig, progress); }));
        // The third chunk cannot be completed, so a report for it would claim bytes that were not
        // stored.
        EXPECT_LE(reports, 2);
        // The file the write created is not left behind truncated, looking complete.
        EXPECT_FALSE(fs::exists(path));
    }
}

// What a card may hold where a file is expected: a link out of it, a link round a loop, a pipe
// (opening one waits for the other end for ever), a folder. None is read or written through.
// Nor is anything but a regular file opened at all (the kernel's open notices tell): a device node
// on a card may name any device of the computer, and opening a pipe wakes whoever waits at it.
TEST(FileIO, ReadsAndWritesRegularFilesOnlyNeverThroughALinkNorWaitingOnAPipe)
{
    testing::PedalVolume pedal;
    const auto dir = pedal.slotDir(1);
    const auto outside = pedal.computer() / "outside.wav";
    writeWholeFile(outside, "not the card's");
    // make puts the odd entry at the given path, and suffix is what the error adds after that
    // path: links are named as such, the other kinds add nothing.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* suffix;
    } cases[] = {
        {"link to a file outside", [&](const fs::path& p) { fs::create_symlink(outside, p); }, ": it is a link, not a file"},
        {"link round a loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, ": it is a link, not a file"},
        {"dangling link", [&](const fs::path& p) { fs::create_symlink(pedal.computer() / "gone", p); },
         ": it is a link, not a file"},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0600)); }, ""},
        {"device node", [](const fs::path& p) { ASSERT_EQ(0, ::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 3))); }, ""},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, ""},
    };
    for (const auto& c : cases) {
        const auto path = dir / (std::string(c.what) + ".wav");
        c.make(path);
        // Taken before the calls, as the reference for the check at the end of the loop that the
        // entry itself was left alone. An ASSERT inside make leaves just that lambda, so the check
        // on this identity is what ends the test when there is no entry.
        FileIdentity identity;
        std::error_code ec;
        ASSERT_TRUE(identityOf(path, identity, ec)) << c.what;
        // The watch has to stand before the first call, or an early open would go unseen.
        testing::OpenWatch watch({path});
        ASSERT_TRUE(watch.ready(1)) << c.what;
        // The order matters: indexes 0 to 3 fail while reading and 4 and 5 while writing, and the
        // loop below picks the expected verb and the pipe end to open by i < 4.
        const std::function<void()> calls[] = {
            [&] { readWholeFile(path); },
            [&] { readWholeFile(path, [](double) {}); },
            [&] { readFromDevice(path); },
            [&] { copyFile(path, pedal.computer() / "copy"); },
            [&] { writeWholeFile(path, "x"); },
            [&] { writeWholeFile(path, "x", [](double) {}); },
        };
        for (std::size_t i = 0; i < std::size(calls); ++i) {
            // Runs on its own thread so that a call stuck on the pipe becomes a test failure after
            // 20 seconds instead of hanging the whole run.
            auto call = std::async(std::launch::async, [&] { return errorOf(calls[i]); });
            // A stuck reader needs a writer and a stuck writer a reader, so the opposite end is
            // opened. O_NONBLOCK keeps this open from waiting in turn. It must come before the
            // continue, because the destructor of a future from std::async blocks until its thread
            // ends.
            if (call.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ::close(::open(path.c_str(), (i < 4 ? O_WRONLY : O_RDONLY) | O_NONBLOCK)); // let it end
                ADD_FAILURE() << c.what << ", call " << i << " waited on the pipe";
                continue;
            }
            const auto verb = i < 4 ? "cannot read " : "cannot write ";
            EXPECT_EQ(verb + path.string() + c.suffix, call.get()) << c.what << ", call " << i;
        }
        // Rewriting checks what is there: none of these is the file it was told about.
        FileIdentity other = identity;
        // One byte off is enough to make the identity one that the entry cannot match.
        other.size += 1;
        EXPECT_EQ(Rewrite::Changed, rewriteFile(path, "x", other)) << c.what;
        // Covers the six calls and the rewrite together: they must have refused from the entry's
        // metadata, without opening it.
        EXPECT_EQ(std::set<std::string>{}, watch.opened()) << c.what;
        FileIdentity now;
        ASSERT_TRUE(identityOf(path, now, ec)) << c.what;
        EXPECT_EQ(identity, now) << c.what;
    }
    EXPECT_EQ("not the card's", readWholeFile(outside));
    EXPECT_FALSE(fs::exists(pedal.computer() / "copy"));
    // A write that followed the dangling link would have created its target here.
    EXPECT_FALSE(fs::exists(pedal.computer() / "gone"));
}

TEST(FileIO, ARewriteWritesOnlyTheFileItWasToldAbout)
{
    testing::PedalVolume pedal;
    const auto path = pedal.slotDir(1) / "001_1.WAV";
    writeWholeFile(path, "as read");
    FileIdentity read;
    EXPECT_EQ("as read", readWholeFile(path, read));
    // All three contents in place before the rewrite, "as read", "another" and "changed", are 7
    // bytes long, so size alone cannot tell them apart and the identity has to notice the change
    // by something else.
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        Rewrite outcome;
        const char* after; // nullptr: no file there
    } cases[] = {
        {"unchanged", [] {}, Rewrite::Written, "rewritten"},
        {"replaced by another file",
         [&] {
             // The rename puts a different file under the same path, whereas the next case keeps
             // the file and changes its bytes.
             writeWholeFile(path.parent_path() / "x.tmp", "another");
             fs::rename(path.parent_path() / "x.tmp", path);
         },
         Rewrite::Changed, "another"},
        {"rewritten in place", [&] { writeWholeFile(path, "changed"); }, Rewrite::Changed, "changed"},
        {"removed", [&] { fs::remove(path); }, Rewrite::Gone, nullptr},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh file and a fresh identity, whatever the case before left
        // at the path.
        writeWholeFile(path, "as read");
        auto identity = FileIdentity{};
        readWholeFile(path, identity);
        c.meanwhile();
        // rewriteFile may update identity, so the old value is kept to show that a refused rewrite
        // leaves it untouched.
        const auto before = identity;
        EXPECT_EQ(c.outcome, rewriteFile(path, "rewritten", identity)) << c.what;
        if (c.after == nullptr) {
            EXPECT_FALSE(fs::exists(path)) << c.what;
            continue;
        }
        EXPECT_EQ(c.after, readWholeFile(path)) << c.what;
        FileIdentity now;
        std::error_code ec;
        identityOf(path, now, ec);
        // A rewrite hands back the identity of what it wrote, so a later undo is checked the same way.
        if (c.outcome == Rewrite::Written)
            EXPECT_EQ(now, identity) << c.what;
        else
            EXPECT_EQ(before, identity) << c.what;
    }
}

// A file given another name (a hard link) after it was read is the same file with the same content,
// yet writing it in place would change the other name too, wherever that lies: both writers refuse.
TEST(FileIO, AFileWithAnotherNameIsNeverWrittenInPlace)
{
    testing::PedalVolume pedal;
    const auto path = pedal.slotDir(1) / "001_1.WAV";
    const auto other = pedal.computer() / "mine.wav";
    writeWholeFile(path, "as read");
    FileIdentity identity;
    readWholeFile(path, identity);
    // Linked after the read, so the identity is that of a file which still had one name. The
    // refusal arrives as an error, not as Rewrite::Changed.
    fs::create_hard_link(path, other);
    const auto refusal = "cannot write " + path.string() + ": it has another name (a hard link), which would change too";
    EXPECT_EQ(refusal, errorOf([&] { rewriteFile(path, "rewritten", identity); }));
    EXPECT_EQ(refusal, errorOf([&] { writeWholeFile(path, "rewritten"); }));
    // Both names share one content, so reading the other name shows that neither writer touched
    // the file.
    EXPECT_EQ("as read", readWholeFile(other));
}

TEST(FileIO, ProgressCallbackExceptionEndsTheTransfer)
{
    testing::PedalVolume pedal;
    const auto path = pedal.computer() / "f";
    // Stop does not derive from std::exception, so it reaches the test only if the transfer lets
    // foreign exceptions through unchanged.
    struct Stop {};
    EXPECT_THROW(writeWholeFile(path, patterned(transferChunkBytes * 2), [](double) { throw Stop{}; }), Stop);
    // The report comes after its chunk is written, so stopping at the first one leaves exactly one
    // of the two chunks. Unlike on a full volume, the partial file stays, and the read below uses
    // it: one chunk still gives one report to throw from.
    EXPECT_EQ(transferChunkBytes, fs::file_size(path));
    EXPECT_THROW(readWholeFile(path, [](double) { throw Stop{}; }), Stop);
}

TEST(FileIO, CopiesAndCopyOntoItselfKeepsTheContent)
{
    testing::PedalVolume pedal;
    const auto source = pedal.computer() / "a";
    const auto bytes = patterned(70000);
    writeWholeFile(source, bytes);
    copyFile(source, pedal.computer() / "b");
    EXPECT_TRUE(testing::sameBytes(bytes, readWholeFile(pedal.computer() / "b")));
    // Emptying the destination before reading the source would lose the content here, as both are
    // the same file.
    copyFile(source, source);
    EXPECT_TRUE(testing::sameBytes(bytes, readWholeFile(source)));
}

TEST(FileIO, StampedFolderNeverReusesAnEarlierOne)
{
    testing::PedalVolume pedal;
    const auto parent = pedal.computer() / "backups" / "deeper";
    const std::string stamp = "2026-01-02T03-04-05";
    std::error_code ec;
    const auto first = createStampedFolder(parent, stamp, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(parent / stamp, first);
    // Marks the first folder, so the last check on it can show that later calls neither emptied
    // nor replaced it.
    writeWholeFile(first / "MEMORY1.RC0", "earlier");

    const auto second = createStampedFolder(parent, stamp, ec);
    EXPECT_EQ(parent / (stamp + "_2"), second);
    // A plain file holding the next name is skipped just like a folder.
    writeWholeFile(parent / (stamp + "_3"), "not a folder");
    // The plain stamp, _2 and _3 are taken by now, so the search goes on to _4.
    EXPECT_EQ(parent / (stamp + "_4"), createStampedFolder(parent, stamp, ec));
    EXPECT_TRUE(fs::is_directory(second));
    EXPECT_EQ("earlier", readWholeFile(first / "MEMORY1.RC0"));

    // Jobs racing for one stamp each get their own folder.
    std::vector<fs::path> raced(8);
    // Each thread writes its own element of a vector that is already at full size, and has its own
    // error code, so no lock is needed. The paths are read after every join.
    std::vector<std::thread> threads;
    for (auto& path : raced)
        threads.emplace_back([&] {
            std::error_code raceEc;
            path = createStampedFolder(pedal.computer() / "race", stamp, raceEc);
        });
    for (auto& t : threads)
        t.join();
    // The set drops duplicates, so two threads given the same folder would leave fewer than 8
    // entries.
    EXPECT_EQ(raced.size(), std::set<fs::path>(raced.begin(), raced.end()).size());

    // A parent that cannot be made is reported, not thrown.
    writeWholeFile(pedal.computer() / "file", "x");
    // A plain file stands where the parent should be: the result is an empty path with ec set, so
    // callers have to check one of them before using the folder.
    EXPECT_TRUE(createStampedFolder(pedal.computer() / "file", stamp, ec).empty());
    EXPECT_TRUE(ec);
}

} // namespace riffvault::volume
