/*
 * Exercises reading, validating, rewriting, rescanning and backing up a card's two memory files,
 * on folders that PedalVolume builds afresh for the cases. The rewriting tests follow one path:
 * the text is validated, the old files are backed up, then MEMORY1 and after it MEMORY2 are
 * rewritten and verified, and the test asks which file now counts as current. Failures come from
 * real obstacles: folders in place of files, full tmpfs mounts, pipes, links, and system calls
 * that strace makes fail. For the strace cases the test binary starts itself again as a child,
 * which hands its result back through a file. errorOf turns an outcome into a string, "(no error)"
 * on success, so expected messages can sit in case tables.
 */
#include "pedal/FileIO.h"
#include "pedal/MemoryPair.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"
#include "tests/support/BytesRead.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/Strace.h"
#include "tests/support/SameBytes.h"
#include "tests/support/TmpfsFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace riffvault::rc0 {

namespace {

using testing::errorOf;
using testing::PedalVolume;

// The text of a memory file whose slot 1 is named after it, so tests can tell which one was read.
std::string namedText(const std::string& name, std::optional<std::uint32_t> generation)
{
    return PedalVolume::memoryText({{1, name}}, generation);
}

// Names come back padded with blanks to 12 characters, so callers pad what they expect: "one"
// needs nine blanks, "Alpha" seven.
std::string slot1Name(const std::string& text)
{
    return readSlotSummary(text, 1).name;
}

// A directory iterator yields entries in no fixed order, so the names are sorted before they can
// be compared with a literal list.
std::vector<std::string> sortedNames(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Changes the first occurrence only, which the cases rely on when they break a single tag. If the
// pattern is absent, the expectation names it and replace then throws std::out_of_range for npos,
// so no case runs on a text that was left unbroken.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    return text.replace(at, from.size(), to);
}

} // namespace

// Generations compare as distances that wrap at 32 bits. From 4294967295 to 0 is a step of 1, so
// the second file is newer; from 0 to 4294967295 is a step of -1, so the first stays. Equal
// generations, and 1 against 0x80000001 where the distance is exactly half the range, give no
// newer file, and MEMORY1 wins. A valid file with a recognised generation beats one without, and a
// valid file of either sort beats one that cannot be read or is torn.
TEST(MemoryPair, ChoosesTheCurrentFile)
{
    enum class Kind { generation, sixByteTrailer, noTrailer, truncated, missing, folder };
    struct File {
        Kind kind;
        std::uint32_t generation = 0;
    };
    struct Case {
        const char* what;
        File one, two;
        const char* current; // name of slot 1 in the file expected to be read
    };
    using K = Kind;
    const Case cases[] = {
        {"newer second", {K::generation, 56}, {K::generation, 57}, "two"},
        {"newer first", {K::generation, 57}, {K::generation, 56}, "one"},
        {"equal", {K::generation, 60}, {K::generation, 60}, "one"},
        {"wrapped second", {K::generation, 4294967295u}, {K::generation, 0}, "two"},
        {"wrapped first", {K::generation, 0}, {K::generation, 4294967295u}, "one"},
        {"half the range apart", {K::generation, 1}, {K::generation, 0x80000001u}, "one"},
        {"second unrecognised", {K::generation, 5}, {K::sixByteTrailer, 900}, "one"},
        {"first without trailer", {K::noTrailer}, {K::generation, 1}, "two"},
        {"neither has a generation", {K::noTrailer}, {K::sixByteTrailer}, "one"},
        {"first torn", {K::truncated, 900}, {K::generation, 57}, "two"},
        {"first missing", {K::missing}, {K::generation, 57}, "two"},
        {"second missing", {K::generation, 3}, {K::missing}, "one"},
        {"second a folder", {K::generation, 3}, {K::folder}, "one"},
        {"first torn, second without trailer", {K::truncated}, {K::noTrailer}, "two"},
    };
    for (const auto& c : cases) {
        // With no generations given, the card starts without memory files, so the missing kind
        // needs no action below.
        PedalVolume pedal({{}, std::nullopt, std::nullopt});
        int n = 1;
        for (const auto& file : {c.one, c.two}) {
            const auto name = n == 1 ? "one" : "two";
            const auto text = namedText(name, file.generation);
            switch (file.kind) {
            case K::generation: pedal.writeMemory(n, text); break;
            // A generation trailer is five bytes after the closing tag, the last four holding the
            // number. One extra byte makes six, so the 900 in the "second unrecognised" case must
            // not outrank the 5 in the other file.
            case K::sixByteTrailer: pedal.writeMemory(n, text + "\n"); break;
            case K::noTrailer: pedal.writeMemory(n, PedalVolume::withTrailer(text, std::nullopt)); break;
            // Half of the text has lost the closing root tag, so the file fails validation
            // whatever generation it was built with.
            case K::truncated: pedal.writeMemory(n, text.substr(0, text.size() / 2)); break;
            case K::missing: break;
            case K::folder: fs::create_directories(pedal.memoryFile(n)); break;
            }
            ++n;
        }
        // Both names have three letters, hence 12 - 3 blanks of padding.
        EXPECT_EQ(std::string(c.current) + std::string(12 - 3, ' '), slot1Name(readCurrentMemory(pedal.root())))
            << c.what;
    }
}

// When neither file can be used, the error reported is the one from MEMORY1, even though MEMORY2
// fails for a different reason.
TEST(MemoryPair, BothFilesBrokenReportsMemory1sError)
{
    PedalVolume pedal({{}, std::nullopt, std::nullopt});
    EXPECT_EQ("cannot read " + pedal.memoryFile(1).string(), errorOf([&] { readCurrentMemory(pedal.root()); }));

    const auto text = namedText("x", 56);
    // The cut drops the closing root tag, while MEMORY2 stays complete but names another model.
    // The two files would thus give different messages, and the expected text shows whose was
    // kept.
    pedal.writeMemory(1, text.substr(0, 4000));
    pedal.writeMemory(2, replaced(text, "name=\"RC-5\"", "name=\"RC-20\""));
    EXPECT_EQ("not an RC0 memory file: missing </database>", errorOf([&] { readCurrentMemory(pedal.root()); }));
}

TEST(MemoryPair, ValidationNamesTheBrokenRule)
{
    const auto good = PedalVolume::memoryText({}, 56);
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const std::string root = "<database name=\"RC-5\" revision=\"0\">";
    const auto withoutDeclaration = good.substr(declaration.size());
    std::string allOpeners = good; // ids 0..97 and 99
    // There are still 99 distinct ids, so the count check passes and the error has to come from
    // the check that finds the gap at 98.
    allOpeners = replaced(allOpeners, "<mem id=\"98\">", "<mem id=\"99\">");
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // The order of the checks shows in the messages. Ids are counted as distinct values: with id 5
    // twice there are 99 openers but 98 ids, and an opener with a blank before its closing quote
    // is not counted at all, which also gives 98. A trailer that is not recognised passes here, so
    // such a card can still be read, while writeMemoryPair refuses a text that carries one.
    const Case cases[] = {
        {"as the pedal writes it", good, "(no error)"},
        {"no declaration", withoutDeclaration, "(no error)"},
        {"blanks before the root", "\r\n\t " + withoutDeclaration, "(no error)"},
        {"trailer unrecognised", good + "\n", "(no error)"},
        // Slot blocks are checked when a slot is read, so one broken slot does not refuse the card.
        {"a slot block broken", replaced(replaced(good, "</mem>", ""), "<WavLen>0</WavLen>", "<WavLen>x</WavLen>"),
         "(no error)"},
        {"no closing root", good.substr(0, good.find("</database>")), "not an RC0 memory file: missing </database>"},
        {"declaration open", replaced(good, "?>", ""), "not an RC0 memory file: unterminated XML declaration"},
        {"tab after the root name", replaced(good, "<database ", "<database\t"),
         "not an RC0 memory file: no <database ...> root element"},
        {"databases", replaced(good, "<database ", "<databases "),
         "not an RC0 memory file: no <database ...> root element"},
        {"text before the root", replaced(good, "<database", "x<database"),
         "not an RC0 memory file: no <database ...> root element"},
        {"no name", replaced(good, root, "<database revision=\"0\">"),
         "not an RC0 memory file: the <database ...> root has no name attribute"},
        {"name glued on", replaced(good, root, "<database xname=\"RC-5\">"),
         "not an RC0 memory file: the <database ...> root has no name attribute"},
        {"name outside the opener", replaced(good, root, "<database><x name=\"RC-5\">"),
         "not an RC0 memory file: the <database ...> root has no name attribute"},
        {"name open", replaced(good, root, "<database name=\"RC-5>"),
         "not an RC0 memory file: unterminated name attribute in the root element"},
        {"other model", replaced(good, "\"RC-5\"", "\"RC-505\""),
         "this is an \"RC-505\" card, not an RC-5 — Riffvault only speaks RC-5"},
        {"model in lower case", replaced(good, "\"RC-5\"", "\"rc-5\""),
         "this is an \"rc-5\" card, not an RC-5 — Riffvault only speaks RC-5"},
        {"second track", replaced(good, "</TRACK1>", "</TRACK1>\n<TRACK2>\n</TRACK2>"),
         "this card carries <TRACK2> sections — a two-track RC-series memory, not an RC-5; Riffvault only "
         "speaks RC-5"},
        {"id 98 missing", allOpeners, "missing <mem id=\"98\">"},
        {"id 5 twice", replaced(good, "<mem id=\"98\">", "<mem id=\"5\">"), "expected 99 <mem> entries, found 98"},
        {"an id not closed", replaced(good, "<mem id=\"12\">", "<mem id=\"12 \">"),
         "expected 99 <mem> entries, found 98"},
        {"a hundredth id", replaced(good, "</database>", "<mem id=\"99\"></mem></database>"),
         "expected 99 <mem> entries, found 100"},
        {"huge id", replaced(good, "<mem id=\"7\">", "<mem id=\"99999999999999999999\">"),
         "<mem id> value out of range: 99999999999999999999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf([&] { validateMemoryText(c.text); })) << c.what;

    // parseMemoryFile applies the same rules to one file of the pair and returns its bytes whole,
    // trailer included. It does not fall back to the other file: with MEMORY1 removed it fails
    // although MEMORY2 is still there.
    PedalVolume pedal;
    pedal.writeMemory(2, replaced(good, "\"RC-5\"", "\"RC-20\""));
    EXPECT_EQ("this is an \"RC-20\" card, not an RC-5 — Riffvault only speaks RC-5",
              errorOf([&] { parseMemoryFile(pedal.root(), 2); }));
    EXPECT_TRUE(testing::sameBytes(pedal.readMemory(1), parseMemoryFile(pedal.root(), 1)));
    fs::remove(pedal.memoryFile(1));
    EXPECT_EQ("cannot read " + pedal.memoryFile(1).string(), errorOf([&] { parseMemoryFile(pedal.root(), 1); }));
}

// The new generations are the numerically larger readable one plus 1 and plus 2, counted from at
// least 55. 56 and 57 give 58 and 59; 9 and 7 lie below the floor and give 56 and 57; 4294967295
// wraps to 0 and 1. MEMORY2 always ends one step ahead and so becomes the current file.
TEST(MemoryPair, WriteGivesBothFilesTheTextWithGenerationsAboveTheCard)
{
    struct Case {
        std::optional<std::uint32_t> one, two;
        bool twoUnrecognised;
        std::uint32_t written1, written2;
    };
    const Case cases[] = {
        {56, 57, false, 58, 59},
        {4294967295u, 0, false, 0, 1},
        {9, 7, false, 56, 57},
        {std::nullopt, 100, false, 101, 102},
        {60, 900, true, 61, 62},
    };
    for (const auto& c : cases) {
        PedalVolume pedal({{}, c.one, c.two});
        // The extra byte makes the 900 unreadable as a generation, so the count goes on from 60
        // and gives 61 and 62.
        if (c.twoUnrecognised)
            pedal.writeMemory(2, pedal.readMemory(2) + "\n");
        // The text's own generation, 1, must not reach the card. The comparisons below use
        // withGeneration to put the expected number in its place.
        const auto text = namedText("edited", 1);
        ASSERT_NO_THROW(writeMemoryPair(pedal.root(), text, pedal.writeOptions()));
        EXPECT_EQ(c.written1, pedal.generation(1)) << c.written1;
        EXPECT_EQ(c.written2, pedal.generation(2)) << c.written1;
        EXPECT_TRUE(testing::sameBytes(withGeneration(text, c.written1), pedal.readMemory(1)));
        EXPECT_TRUE(testing::sameBytes(withGeneration(text, c.written2), pedal.readMemory(2)));
        EXPECT_TRUE(testing::sameBytes(withGeneration(text, c.written2), readCurrentMemory(pedal.root())));
    }
}

// Runs a whole edit, from reading the current text through replacing one slot's name to writing
// the pair, and then measures from both ends how far the change reaches.
TEST(MemoryPair, AnEditChangesOnlyTheBytesItMust)
{
    PedalVolume pedal({{{4, "Before"}, {9, "", {{"WavStat", 1}, {"WavLen", 1234}}}}});
    const auto before = readCurrentMemory(pedal.root());
    const auto block = replaceNameBlock(memBlock(before, 4), "After");
    const auto edited = replaceMemBlock(before, 4, block);
    writeMemoryPair(pedal.root(), edited, pedal.writeOptions());

    // Everything outside slot 4's NAME section and the generation is kept byte for byte.
    const auto after = pedal.readMemory(2);
    // Drops the four generation bytes, which differ on purpose. The result is a view into the
    // argument, so the string passed in has to outlive it; the strings used here are locals of the
    // test.
    const auto body = [](const std::string& t) { return std::string_view(t).substr(0, t.size() - 4); };
    const auto oldBody = body(before);
    const auto newBody = body(after);
    // The first call walks forward to the first differing byte and the second walks back from the
    // end to the last one. The four-iterator form stops at the shorter range, so a change in
    // length cannot run past the end.
    const auto mismatch = std::mismatch(oldBody.begin(), oldBody.end(), newBody.begin(), newBody.end());
    const auto fromEnd = std::mismatch(oldBody.rbegin(), oldBody.rend(), newBody.rbegin(), newBody.rend());
    const auto firstChanged = static_cast<std::size_t>(mismatch.first - oldBody.begin());
    // This is the offset just past the last differing byte, counted in the old text: with 100
    // bytes and 30 equal ones at the end it is 70.
    const auto lastChanged = oldBody.size() - static_cast<std::size_t>(fromEnd.first - oldBody.rbegin());
    // The search starts at slot 4's block because other slots have NAME sections too, and an
    // earlier one would give the wrong bounds.
    const auto nameAt = before.find("<NAME>", locateMemBlock(before, 4).begin);
    EXPECT_GT(firstChanged, nameAt);
    EXPECT_LT(lastChanged, before.find("</NAME>", nameAt));
    EXPECT_NE(before.substr(before.size() - 4), after.substr(after.size() - 4));
    EXPECT_EQ("After       ", readSlotSummary(after, 4).name);
    EXPECT_EQ(1234, readSlotSummary(after, 9).wavLen);

    // The two files differ in their generation only.
    const auto first = pedal.readMemory(1);
    EXPECT_TRUE(testing::sameBytes(body(after), body(first)));
    EXPECT_EQ(*pedal.generation(1) + 1, *pedal.generation(2));
}

// The backup has to hold the bytes from before the write, which shows that it was taken before
// either file was rewritten. Junk is planted both in the data folder and in a slot's folder, and
// both paths have to be reported as removed.
TEST(MemoryPair, WriteBacksUpFirstAndRemovesJunkAfter)
{
    PedalVolume pedal;
    const auto old1 = pedal.readMemory(1);
    const auto old2 = pedal.readMemory(2);
    const auto dataJunk = volume::dataDir(pedal.root()) / ".DS_Store";
    const auto slotJunk = pedal.slotDir(3) / "._003_1.WAV";
    volume::writeWholeFile(dataJunk, "junk");
    volume::writeWholeFile(slotJunk, "junk");

    const auto result = writeMemoryPair(pedal.root(), namedText("new", 1), pedal.writeOptions("S"));
    ASSERT_TRUE(result.backup);
    EXPECT_EQ(pedal.backups() / "S", result.backup->dir);
    auto files = result.backup->files;
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::string>{"MEMORY1.RC0", "MEMORY2.RC0"}), files);
    EXPECT_EQ(files, sortedNames(result.backup->dir));
    EXPECT_TRUE(testing::sameBytes(old1, volume::readWholeFile(result.backup->dir / "MEMORY1.RC0")));
    EXPECT_TRUE(testing::sameBytes(old2, volume::readWholeFile(result.backup->dir / "MEMORY2.RC0")));

    auto junk = result.junkRemoved;
    std::sort(junk.begin(), junk.end());
    std::vector<fs::path> expected{dataJunk, slotJunk};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, junk);
    EXPECT_TRUE(result.junkNotRemoved.empty());
    EXPECT_FALSE(fs::exists(dataJunk));

    // With skipBackup set the result carries no backup, and not even an empty folder for stamp T
    // may appear.
    auto skip = pedal.writeOptions("T");
    skip.skipBackup = true;
    EXPECT_FALSE(writeMemoryPair(pedal.root(), namedText("newer", 1), skip).backup);
    EXPECT_FALSE(fs::exists(pedal.backups() / "T"));
}

// Validation and the trailer check come before the backup. A refused text therefore leaves both
// files as they were and creates no backups folder.
TEST(MemoryPair, RefusedTextTouchesNothing)
{
    const auto good = namedText("new", 1);
    const auto noTrailer = PedalVolume::withTrailer(good, std::nullopt);
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // The "no closing root" case cuts 16 bytes: 11 for the closing tag and 5 for the trailer. In
    // "slot lost" a letter O replaces the zero of 40, so that opener no longer counts as an id and
    // 98 remain. The two trailer cases would pass validateMemoryText and are stopped by the writer
    // itself.
    const Case cases[] = {
        {"other model", replaced(good, "\"RC-5\"", "\"RC-505\""),
         "this is an \"RC-505\" card, not an RC-5 — Riffvault only speaks RC-5"},
        {"slot lost", replaced(good, "<mem id=\"40\">", "<mem id=\"4O\">"), "expected 99 <mem> entries, found 98"},
        {"no closing root", good.substr(0, good.size() - 16), "not an RC0 memory file: missing </database>"},
        {"no trailer", noTrailer, "unrecognized trailer after </database>; refusing to rewrite it"},
        {"long trailer", good + "\n", "unrecognized trailer after </database>; refusing to rewrite it"},
    };
    for (const auto& c : cases) {
        PedalVolume pedal;
        const auto old1 = pedal.readMemory(1);
        const auto old2 = pedal.readMemory(2);
        EXPECT_EQ(c.message, errorOf([&] { writeMemoryPair(pedal.root(), c.text, pedal.writeOptions()); }))
            << c.what;
        EXPECT_TRUE(testing::sameBytes(old1, pedal.readMemory(1))) << c.what;
        EXPECT_TRUE(testing::sameBytes(old2, pedal.readMemory(2))) << c.what;
        EXPECT_FALSE(fs::exists(pedal.backups())) << c.what;
    }
}

// A plain file sits at the path of the backups folder, so the stamped folder below it cannot be
// created. The write has to stop there, because going on would overwrite the card without a copy
// of the old data.
TEST(MemoryPair, FailedBackupEndsTheWriteBeforeTheCard)
{
    PedalVolume pedal;
    const auto old1 = pedal.readMemory(1);
    volume::writeWholeFile(pedal.backups(), "a file where the backups folder belongs");
    EXPECT_EQ("cannot create backup directory " + (pedal.backups() / "S").string(),
              errorOf([&] { writeMemoryPair(pedal.root(), namedText("new", 1), pedal.writeOptions("S")); }));
    EXPECT_TRUE(testing::sameBytes(old1, pedal.readMemory(1)));
}

// MEMORY1 is written before MEMORY2, and this order decides what survives. If MEMORY2 cannot be
// written, MEMORY1 already holds the new text and is current; if MEMORY1 cannot be written,
// MEMORY2 still holds the old text. Either way one valid file remains.
TEST(MemoryPair, RewriteFailingPartWayLeavesAValidCurrentFile)
{
    struct Case {
        int folderInPlaceOf;
        const char* current; // slot 1 name of the file read afterwards
    };
    const Case cases[] = {{2, "new"}, {1, "old"}};
    for (const auto& c : cases) {
        PedalVolume pedal({{{1, "old"}}, 56, 57});
        fs::remove(pedal.memoryFile(c.folderInPlaceOf));
        // The inner folder keeps the obstacle from being empty, so neither a plain remove nor a
        // rename over it can clear the way for the write.
        fs::create_directories(pedal.memoryFile(c.folderInPlaceOf) / "inside");
        // 3 minus the number gives the partner file: 1 for 2, and 2 for 1.
        const auto other = pedal.readMemory(3 - c.folderInPlaceOf);

        EXPECT_EQ("cannot write " + pedal.memoryFile(c.folderInPlaceOf).string(),
                  errorOf([&] { writeMemoryPair(pedal.root(), namedText("new", 1), pedal.writeOptions()); }));
        EXPECT_TRUE(fs::is_directory(pedal.memoryFile(c.folderInPlaceOf) / "inside"));
        EXPECT_EQ(std::string(c.current) + "         ", slot1Name(readCurrentMemory(pedal.root())))
            << c.folderInPlaceOf;
        if (c.folderInPlaceOf == 1)
            EXPECT_EQ(other, pedal.readMemory(2));
        else
            EXPECT_EQ(56u + 1u, pedal.generation(1)); // base from MEMORY1 alone
    }
}

// A full disk strikes while a file is being rewritten. The new text is about 64 KiB longer than
// the old one. With 32 KiB free MEMORY1 already fails; with 96 KiB free MEMORY1 fits and leaves
// about 32 KiB, so MEMORY2 fails. The file that failed must hold its old bytes again, or be gone
// if it did not exist before.
TEST(MemoryPair, FileThatCannotBeWrittenGetsItsPreviousBytesBack)
{
    constexpr std::size_t growth = 64 * 1024;
    struct Case {
        std::size_t free; // room left beside the pair
        int failing;      // the file that runs out of space
        bool firstAbsent; // MEMORY1 was not there before the write
        const char* current;
    };
    const Case cases[] = {
        {growth / 2, 1, false, "old"},
        {growth / 2, 1, true, "old"},
        {growth + growth / 2, 2, false, "new"},
    };
    for (const auto& c : cases) {
        PedalVolume pedal;
        // The mount covers the data folder and hides the files PedalVolume put there. The pair is
        // therefore written again inside it, and leaving out MEMORY1 is enough to make it absent.
        testing::TmpfsFolder data(volume::dataDir(pedal.root()), 1024 * 1024);
        if (!data.mounted())
            GTEST_SKIP() << "mounting a tmpfs needs root";
        const auto old1 = namedText("old", 56);
        const auto old2 = namedText("old", 57);
        if (!c.firstAbsent)
            pedal.writeMemory(1, old1);
        pedal.writeMemory(2, old2);
        // The filler goes in after the old pair, so that the room left is what remains beside
        // those files.
        data.fillLeaving(c.free);

        // Text the blocks carry through untouched makes the new file larger than the room left.
        auto text = namedText("new", 1);
        // The padding follows slot 1's closing tag, outside any block that is parsed, so the text
        // still validates and the failure comes from the write.
        text = replaceMemBlock(text, 1, memBlock(text, 1) + std::string(growth, 'x') + "\n");
        EXPECT_EQ("cannot write " + pedal.memoryFile(c.failing).string(),
                  errorOf([&] { writeMemoryPair(pedal.root(), text, pedal.writeOptions()); }));

        if (c.firstAbsent)
            EXPECT_FALSE(fs::exists(pedal.memoryFile(1))); // never left half-written
        else
            EXPECT_TRUE(testing::sameBytes(c.failing == 1 ? old1 : withGeneration(text, 58), pedal.readMemory(1)))
                << c.failing;
        EXPECT_TRUE(testing::sameBytes(old2, pedal.readMemory(2))) << c.failing;
        EXPECT_EQ(std::string(c.current) + "         ", slot1Name(readCurrentMemory(pedal.root())));
    }
}

// Run only as the child of the test below, under strace, on the volume its environment names.
TEST(MemoryPairChild, DISABLED_WriteOnce)
{
    // Without both variables the test skips, so running the disabled tests by hand does not touch
    // any volume.
    const char* root = std::getenv("RIFFVAULT_CHILD_ROOT");
    const char* out = std::getenv("RIFFVAULT_CHILD_OUT");
    if (root == nullptr || out == nullptr)
        GTEST_SKIP();
    // The message travels through a file because the parent sends the child's output to /dev/null.
    volume::writeWholeFile(out, errorOf([&] { writeMemoryPair(root, namedText("new", 1), {{}, {}, true}); }));
}

namespace {

// Runs the child above under strace, restricted to the system calls on one memory file.
std::string writeUnderStrace(const PedalVolume& pedal, int fileNo, const std::string& straceOptions)
{
    const auto out = pedal.computer() / "child-result.txt";
    // A result left by an earlier run would otherwise pass for the answer of a child that never
    // got as far as writing one.
    fs::remove(out);
    // Keeps a path with blanks in it as a single word for the shell.
    const auto quote = [](const fs::path& p) { return "'" + p.string() + "'"; };
    // The -P filter limits tracing to one memory file, so the when= counters in the injected
    // faults count calls on that file rather than the opens and reads of program start. -f follows
    // the child's threads and processes, and /proc/self/exe resolves to this test binary.
    const auto command = "RIFFVAULT_CHILD_ROOT=" + quote(pedal.root()) + " RIFFVAULT_CHILD_OUT=" + quote(out) +
                         " " + testing::straceCommand + " -f -qq -e signal=none -P " + quote(pedal.memoryFile(fileNo)) +
                         " -e trace=openat,read " + straceOptions + " -o " + quote(pedal.computer() / "strace.log") +
                         " " + quote(fs::read_symlink("/proc/self/exe")) +
                         " --gtest_also_run_disabled_tests --gtest_filter=MemoryPairChild.DISABLED_WriteOnce"
                         " >/dev/null 2>&1";
    // A child that skips its test still exits with 0, so the exit status alone is not enough and
    // the result file has to exist as well.
    if (std::system(command.c_str()) != 0 || !fs::exists(out))
        return "(child did not run)";
    return volume::readWholeFile(out);
}

} // namespace

// Covers a write that succeeds but cannot be confirmed by reading it back. The file in question
// must return to its previous bytes. If that is MEMORY1, both files stay old; if it is MEMORY2,
// MEMORY1 keeps the new text with generation 58 and becomes current over the old 57.
TEST(MemoryPair, FileThatFailsVerificationGetsItsPreviousBytesBack)
{
    if (std::system("strace -V >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed";
    struct Case {
        int failing;
        bool shortRead; // the read-back comes up short, else it cannot even open the file
        const char* message;
        const char* current;
    };
    const Case cases[] = {
        {1, false, "cannot read ", "old"},
        {1, true, "verification failed: MEMORY1.RC0 read back differently", "old"},
        {2, false, "cannot read ", "new"},
        {2, true, "verification failed: MEMORY2.RC0 read back differently", "new"},
    };
    for (const auto& c : cases) {
        PedalVolume pedal({{{1, "old"}}, 56, 57});
        const auto old1 = pedal.readMemory(1);
        const auto old2 = pedal.readMemory(2);
        // The failing file is opened to learn its generation, to write it, then to read it back.
        std::string inject = "-e inject=openat:error=EIO:when=3";
        // A short read needs the number of the first read after the third open. How many reads
        // come before it depends on how the file is read, so a run without a fault is traced first
        // and its log is counted.
        if (c.shortRead) {
            if (writeUnderStrace(pedal, c.failing, "") != "(no error)")
                GTEST_SKIP() << "cannot trace the child";
            const auto log = volume::readWholeFile(pedal.computer() / "strace.log");
            int opens = 0;
            int readsBefore = 0;
            // The loop ends at the third openat line, so reads after it are not counted. If two
            // reads come before that line, the fault goes to read number 3. A last line without a
            // newline ends at the log's size, which also ends the loop.
            for (std::size_t at = 0, end; at < log.size() && opens < 3; at = end + 1) {
                end = std::min(log.find('\n', at), log.size());
                const auto line = log.substr(at, end - at);
                // With -f and -o, strace starts each line with a process id, hence the blank
                // before the call's name in the pattern.
                opens += line.find(" openat(") != std::string::npos;
                readsBefore += line.find(" read(") != std::string::npos;
            }
            ASSERT_EQ(3, opens);
            // A read that returns 0 looks like the end of the file, so the read-back comes up
            // short without an error being raised.
            inject = "-e inject=read:retval=0:when=" + std::to_string(readsBefore + 1);
            // The traced run rewrote the pair for real, with new text and generations 58 and 59.
            // The old files have to return, or the expected values below would not fit.
            pedal.writeMemory(1, old1);
            pedal.writeMemory(2, old2);
        }
        const auto message = writeUnderStrace(pedal, c.failing, inject);
        if (message == "(child did not run)")
            GTEST_SKIP() << "cannot trace the child";
        const std::string expected =
            c.shortRead ? c.message : std::string(c.message) + pedal.memoryFile(c.failing).string();
        EXPECT_EQ(expected, message);

        // If MEMORY2 is the failing file, MEMORY1 was already written and verified, and it carries
        // 57 + 1 = 58.
        const auto written1 = c.failing == 1 ? old1 : withGeneration(namedText("new", 1), 58);
        EXPECT_TRUE(testing::sameBytes(written1, pedal.readMemory(1))) << expected;
        EXPECT_TRUE(testing::sameBytes(old2, pedal.readMemory(2))) << expected;
        EXPECT_EQ(std::string(c.current) + "         ", slot1Name(readCurrentMemory(pedal.root()))) << expected;
    }
}

namespace {

// A memory file padded with a junk block before its closing tag, as a damaged card may carry.
std::string paddedText(const std::string& name, std::uint32_t generation, std::size_t junk)
{
    // The junk sits after the slot blocks and inside the root element, so the text stays valid and
    // only its size grows.
    return replaced(namedText(name, generation), "</database>", "<junk>" + std::string(junk, 'x') + "</junk></database>");
}

void setModified(const fs::path& file, fs::file_time_type when) { fs::last_write_time(file, when); }

// Both memory files naming slot 1 "Alpha", padded with junk, stamped with the given time.
void writeStampedPair(const PedalVolume& pedal, std::size_t junk, fs::file_time_type when)
{
    // The generations come out as 56 and 57, which makes MEMORY2 the current file, the one the
    // tests then meddle with. The time is set after the write, since writing would replace it.
    for (std::uint32_t n = 1; n <= 2; ++n) {
        pedal.writeMemory(static_cast<int>(n), paddedText("Alpha", 55 + n, junk));
        setModified(pedal.memoryFile(static_cast<int>(n)), when);
    }
}

} // namespace

// The idle rescan reads the memory files only when one changed; whatever another program does to
// them is seen at the next scan.
TEST(MemoryScanCache, ReadsAgainOnlyWhatChangedAndSeesEveryChange)
{
    // An hour is well past any doubt about the clock's tick, so an unchanged file may be skipped
    // from the second scan on.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // At 4 MiB a file, reading even one again goes far over the limit of 4096 bytes checked below.
    const std::size_t junk = 4 * 1024 * 1024;
    struct Case {
        const char* what;
        std::function<void(const PedalVolume&)> meddle;
        const char* nameAfter; // slot 1's name in the current file afterwards
        bool memory2Gone = false;
    };
    const auto rewriteInPlace = [&](const PedalVolume& p) { p.writeMemory(2, paddedText("Bravo", 57, junk)); };
    // The cases take away one clue at a time. "Alpha" and "Bravo" have the same length, so the
    // rewrite in place keeps the size and shows in the time. The renamed file matches in size and
    // time and differs in being another file. The last rewrite has its old time back but is one
    // byte longer. A removal must surface as an error, with MEMORY1 taking over.
    const Case cases[] = {
        {"nothing", [](const PedalVolume&) {}, "Alpha"},
        {"rewritten in place, same size", rewriteInPlace, "Bravo"},
        {"replaced by a file of the same size and time",
         [&](const PedalVolume& p) {
             const auto aside = p.computer() / "MEMORY2.RC0";
             volume::writeWholeFile(aside, paddedText("Bravo", 57, junk));
             setModified(aside, fs::last_write_time(p.memoryFile(2)));
             // The rename puts a different file under the old name in one step. It needs both
             // folders to be on the same file system.
             fs::rename(aside, p.memoryFile(2));
         },
         "Bravo"},
        {"rewritten with another size, its time put back",
         [&](const PedalVolume& p) {
             const auto when = fs::last_write_time(p.memoryFile(2));
             p.writeMemory(2, paddedText("Bravo", 57, junk + 1));
             setModified(p.memoryFile(2), when);
         },
         "Bravo"},
        {"removed", [](const PedalVolume& p) { fs::remove(p.memoryFile(2)); }, "Alpha", true},
    };
    for (const auto& c : cases) {
        PedalVolume pedal;
        writeStampedPair(pedal, junk, longAgo);
        MemoryScanCache cache;
        ASSERT_EQ("Alpha       ", cache.scan(pedal.root()).current.at(0).name) << c.what;

        // An unchanged card costs a status query per file, not a reading.
        const auto before = testing::bytesReadSoFar();
        EXPECT_EQ("Alpha       ", cache.scan(pedal.root()).current.at(0).name) << c.what;
        EXPECT_LT(testing::bytesReadSoFar() - before, 4096u) << c.what;

        c.meddle(pedal);
        const auto& after = cache.scan(pedal.root());
        EXPECT_EQ(std::string(c.nameAfter) + std::string(12 - std::strlen(c.nameAfter), ' '), after.current.at(0).name)
            << c.what;
        // Index 1 is MEMORY2. Its error must be set exactly when the file was removed, while the
        // current slots still come from MEMORY1.
        EXPECT_EQ(c.memory2Gone, !after.files[1].error.empty()) << c.what;
    }
}

// A card's clock may tick in seconds: a file written just before it was read could be rewritten
// within the same tick with the same size, so it is read again until its time is safely past.
TEST(MemoryScanCache, AFileModifiedJustBeforeItWasReadIsReadAgain)
{
    PedalVolume pedal;
    pedal.writeMemory(2, namedText("Alpha", 57));
    const auto written = fs::last_write_time(pedal.memoryFile(2));
    MemoryScanCache cache;
    ASSERT_EQ("Alpha       ", cache.scan(pedal.root()).current.at(0).name);
    // The new name has as many letters as the old one, and the next line puts the old time back.
    // Size and time then match what the cache saw, so the change shows only if the file is read
    // again because it was so fresh.
    pedal.writeMemory(2, namedText("Bravo", 57));
    setModified(pedal.memoryFile(2), written); // the same tick of a coarse clock
    EXPECT_EQ("Bravo       ", cache.scan(pedal.root()).current.at(0).name);
}

// A card written on a computer in another time zone (or stamped by hand) carries times the clock
// here has not reached: they never become "safely past", yet an unchanged pair of any size must
// stop being read once it has kept its identity for longer than a card clock's tick.
TEST(MemoryScanCache, FilesStampedAheadOfTheClockAreReadOnlyUntilTheyHoldStill)
{
    const std::size_t junk = 4 * 1024 * 1024;
    const auto ahead = fs::file_time_type::clock::now() + std::chrono::hours(5);
    PedalVolume pedal;
    writeStampedPair(pedal, junk, ahead);
    MemoryScanCache cache;
    ASSERT_EQ("Alpha       ", cache.scan(pedal.root()).current.at(0).name);
    // Rescans until one reads the files more than the allowed tick after they were first seen.
    for (int i = 0; i < 2; ++i) {
        // Two pauses of 1600 ms place the second rescan at least 3.2 seconds after the first scan.
        // The scan measured after the loop may then rely on what that rescan stored.
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        cache.scan(pedal.root());
    }
    const auto before = testing::bytesReadSoFar();
    EXPECT_EQ("Alpha       ", cache.scan(pedal.root()).current.at(0).name);
    EXPECT_LT(testing::bytesReadSoFar() - before, 4096u);

    // Another program's rewrite, stamped ahead by the same clock, still shows at the next scan.
    pedal.writeMemory(2, paddedText("Bravo", 57, junk + 1));
    setModified(pedal.memoryFile(2), ahead + std::chrono::seconds(2));
    EXPECT_EQ("Bravo       ", cache.scan(pedal.root()).current.at(0).name);
}

} // namespace riffvault::rc0

namespace riffvault::commands {

using testing::errorOf;
using testing::PedalVolume;

// The junk file and the subfolder are left out, while SYSTEM1.RC0 is copied along with the memory
// pair.
TEST(Backup, CopiesTheDataFilesIntoAFreshStampedFolder)
{
    PedalVolume pedal;
    const auto data = volume::dataDir(pedal.root());
    volume::writeWholeFile(data / "SYSTEM1.RC0", "system");
    volume::writeWholeFile(data / "Thumbs.db", "junk");
    fs::create_directories(data / "sub");

    const auto first = backup(pedal.root(), pedal.backups(), "S");
    EXPECT_EQ(pedal.backups() / "S", first.dir);
    auto files = first.files;
    std::sort(files.begin(), files.end());
    const std::vector<std::string> expected{"MEMORY1.RC0", "MEMORY2.RC0", "SYSTEM1.RC0"};
    EXPECT_EQ(expected, files);
    // The rc0 helpers have internal linkage but live in the same translation unit, so they can be
    // reached from here by qualified name.
    EXPECT_EQ(expected, rc0::sortedNames(first.dir));
    EXPECT_EQ("system", volume::readWholeFile(first.dir / "SYSTEM1.RC0"));

    // A second job stamped in the same second keeps the first backup intact.
    const auto earlier = volume::readWholeFile(first.dir / "MEMORY1.RC0");
    // MEMORY1 gets different content before the second job, so the checks can tell whether S was
    // overwritten or S_2 really holds the newer bytes.
    pedal.writeMemory(1, PedalVolume::memoryText({{1, "changed"}}, 70));
    const auto second = backup(pedal.root(), pedal.backups(), "S");
    EXPECT_EQ(pedal.backups() / "S_2", second.dir);
    EXPECT_TRUE(testing::sameBytes(earlier, volume::readWholeFile(first.dir / "MEMORY1.RC0")));
    EXPECT_TRUE(testing::sameBytes(pedal.readMemory(1), volume::readWholeFile(second.dir / "MEMORY1.RC0")));
}

TEST(Backup, RefusesWhatItCannotDo)
{
    PedalVolume pedal;
    // This card has no memory files, so once the junk is ignored there is nothing left to copy.
    PedalVolume junkOnly({{}, std::nullopt, std::nullopt});
    volume::writeWholeFile(volume::dataDir(junkOnly.root()) / ".DS_Store", "junk");
    volume::writeWholeFile(pedal.computer() / "blocked", "a file");
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const Case cases[] = {
        {[&] { backup(pedal.root(), "", "S"); }, "backup requires a destination root and a timestamp"},
        {[&] { backup(pedal.root(), pedal.backups(), ""); }, "backup requires a destination root and a timestamp"},
        {[&] { backup(pedal.root(), pedal.computer() / "blocked", "S"); },
         "cannot create backup directory " + (pedal.computer() / "blocked" / "S").string()},
        {[&] { backup(junkOnly.root(), junkOnly.backups(), "S"); },
         "backup copied nothing from " + volume::dataDir(junkOnly.root()).string()},
        {[&] { backup(pedal.computer(), pedal.backups(), "S"); },
         "backup copied nothing from " + volume::dataDir(pedal.computer()).string()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf(c.call));
    // A backup that copied nothing must not leave its stamped folder behind, where it could be
    // taken for a real one.
    EXPECT_FALSE(fs::exists(junkOnly.backups() / "S"));
    EXPECT_FALSE(fs::exists(pedal.backups() / "S"));
}

// A pipe in the data folder would block the worker for good if the backup opened it; links lead
// off the card. Only regular files are copied, and the rest is named.
TEST(Backup, CopiesRegularFilesOnlyAndNamesWhatItSkipped)
{
    PedalVolume pedal;
    const auto data = volume::dataDir(pedal.root());
    const auto pipe = data / "0PIPE.RC0";
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    volume::writeWholeFile(pedal.computer() / "elsewhere", "not the card's");
    fs::create_symlink(pedal.computer() / "elsewhere", data / "LINKED.RC0");
    // The link points at itself, so following it fails with an error. It has to be recognised as a
    // link and skipped, not resolved.
    fs::create_symlink("LOOP.RC0", data / "LOOP.RC0");

    struct Case {
        const char* what;
        std::function<std::vector<std::string>()> skippedBy;
    };
    const Case cases[] = {
        {"the backup alone", [&] { return backup(pedal.root(), pedal.backups(), "S").skipped; }},
        {"the backup ahead of a memory write",
         [&] { return rc0::writeMemoryPair(pedal.root(), pedal.readMemory(2), pedal.writeOptions("W")).backup->skipped; }},
    };
    for (const auto& c : cases) {
        // The job runs on its own thread so that the wait can time out. The future's destructor
        // waits for that thread, so leaving the loop body with the job still blocked would hang
        // the test; opening and closing the pipe's write end lets the job finish first.
        auto job = std::async(std::launch::async, c.skippedBy);
        if (job.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // It opened the pipe and waits for a writer: give it one so the test can end.
            ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << c.what << " blocked on the pipe";
            continue;
        }
        auto skipped = job.get();
        std::sort(skipped.begin(), skipped.end());
        EXPECT_EQ((std::vector<std::string>{"0PIPE.RC0", "LINKED.RC0", "LOOP.RC0"}), skipped) << c.what;
    }
    // Looks at the folder on disk as well as the reported list: the pipe and the links must not
    // have left even an empty file in the backup.
    EXPECT_EQ((std::vector<std::string>{"MEMORY1.RC0", "MEMORY2.RC0"}), rc0::sortedNames(pedal.backups() / "S"));
}

// A backup that runs out of room on the computer part-way (MEMORY1 half copied) is removed: no
// folder in the backups looks complete when it is not, and the card is not touched.
TEST(Backup, ABackupCutShortByAFullDiskIsRemoved)
{
    PedalVolume pedal;
    // The folder has to exist before a tmpfs can be mounted on it.
    fs::create_directories(pedal.backups());
    testing::TmpfsFolder small(pedal.backups(), 1024 * 1024);
    if (!small.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const auto memory1 = pedal.readMemory(1);
    // Half of MEMORY1's size is left, so the copy starts, writes part of the file and then runs
    // out of room.
    small.fillLeaving(memory1.size() / 2);
    const auto dataBefore = pedal.readMemory(1) + pedal.readMemory(2);
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // Both cases use stamp S on the same full disk. If the first left its folder behind, the
    // second would be given S_2 and its message would name another path.
    const Case cases[] = {
        {"the backup alone", [&] { backup(pedal.root(), pedal.backups(), "S"); }},
        {"a memory write", [&] { rc0::writeMemoryPair(pedal.root(), rc0::namedText("new", 1), pedal.writeOptions("S")); }},
    };
    for (const auto& c : cases) {
        const auto message = errorOf(c.call);
        EXPECT_EQ("cannot write " + (pedal.backups() / "S" / "MEMORY1.RC0").string()
                      + " — the incomplete backup was removed",
                  message)
            << c.what;
        // The filler alone remains, so the stamped folder was removed together with the partial
        // copy inside it.
        EXPECT_EQ((std::vector<std::string>{"filler.bin"}), rc0::sortedNames(pedal.backups())) << c.what;
        EXPECT_EQ(dataBefore, pedal.readMemory(1) + pedal.readMemory(2)) << c.what;
    }
}

} // namespace riffvault::commands
