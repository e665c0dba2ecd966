#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/SameBytes.h"
#include "tests/support/TmpfsFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace riffvault::volume {

namespace {

using testing::errorOf;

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
        EXPECT_TRUE(testing::sameBytes(bytes, readWholeFile(path))) << c.size;
    }
}

TEST(FileIO, WriteReplacesTheWholeContent)
{
    testing::PedalVolume pedal;
    const auto path = pedal.computer() / "f";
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
    const auto tooBig = patterned(3 * transferChunkBytes);
    for (const bool withProgress : {false, true}) {
        int reports = 0;
        const auto progress = withProgress ? ProgressCallback([&](double) { ++reports; }) : ProgressCallback{};
        EXPECT_EQ("cannot write " + path.string(), errorOf([&] { writeWholeFile(path, tooBig, progress); }));
        EXPECT_LE(reports, 2);
    }
}

TEST(FileIO, ProgressCallbackExceptionEndsTheTransfer)
{
    testing::PedalVolume pedal;
    const auto path = pedal.computer() / "f";
    struct Stop {};
    EXPECT_THROW(writeWholeFile(path, patterned(transferChunkBytes * 2), [](double) { throw Stop{}; }), Stop);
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
    writeWholeFile(first / "MEMORY1.RC0", "earlier");

    const auto second = createStampedFolder(parent, stamp, ec);
    EXPECT_EQ(parent / (stamp + "_2"), second);
    // A plain file holding the next name is skipped just like a folder.
    writeWholeFile(parent / (stamp + "_3"), "not a folder");
    EXPECT_EQ(parent / (stamp + "_4"), createStampedFolder(parent, stamp, ec));
    EXPECT_TRUE(fs::is_directory(second));
    EXPECT_EQ("earlier", readWholeFile(first / "MEMORY1.RC0"));

    // Jobs racing for one stamp each get their own folder.
    std::vector<fs::path> raced(8);
    std::vector<std::thread> threads;
    for (auto& path : raced)
        threads.emplace_back([&] {
            std::error_code raceEc;
            path = createStampedFolder(pedal.computer() / "race", stamp, raceEc);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(raced.size(), std::set<fs::path>(raced.begin(), raced.end()).size());

    // A parent that cannot be made is reported, not thrown.
    writeWholeFile(pedal.computer() / "file", "x");
    EXPECT_TRUE(createStampedFolder(pedal.computer() / "file", stamp, ec).empty());
    EXPECT_TRUE(ec);
}

} // namespace riffvault::volume
