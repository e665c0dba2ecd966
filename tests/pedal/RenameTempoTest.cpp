/*
 * Checks the rename and tempo commands against a pedal folder built on disk, and the rounding that
 * turns a tempo and a length into measures. Each command changes one slot's block in the current
 * memory text and writes the result to both memory files. The tests therefore compare the slot's
 * tags, all bytes outside its block, and the whole folder tree before and after a refusal or
 * failure. The trailer is left out of byte comparisons because a successful write changes the
 * generation in it.
 */
#include "pedal/RenameTempo.h"

#include "pedal/Rc0.h"
#include "tests/pedal/CommandTree.h"
#include "tests/pedal/InjectedFaults.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"

#include <gtest/gtest.h>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Throws if the tag is missing or doubled, so a damaged block fails the test instead of giving
// some value.
std::int64_t tag(const std::string& text, int slot, const char* name)
{
    return rc0::requireSingleTag(rc0::memBlock(text, slot), name).value;
}

// Every byte of the text outside the slot's block.
std::string outsideBlock(const std::string& text, int slot)
{
    // The slot's <mem> and </mem> tags lie outside the span and stay in the result, as does the
    // trailer; callers split that off before comparing.
    const auto span = rc0::locateMemBlock(text, slot);
    return text.substr(0, span.begin) + text.substr(span.end);
}

TEST(MeasuresFromTempo, RoundsHalvesUpAndNeverGoesBelowOne)
{
    // Measures are the beats divided by four, rounded, and at least 1. 220500 frames at 44100 per
    // second are 5 s, or 10 beats at 120 BPM: 2.5 measures, rounded up to 3. 216090 frames give
    // 9.8 beats, so 2.45 and then 2. The tempo is in tenths of a BPM.
    struct Case {
        std::int64_t tenths, frames, measures;
    } cases[] = {
        {1200, 441000, 5},    // 10 s at 120 BPM: 20 beats
        {1200, 220500, 3},    // exactly 2.5 measures
        {1200, 216090, 2},    // 2.45 measures
        {1200, 0, 1},
        {1200, -441000, 1},
        {400, 1, 1},
        {3000, 44100 * 60, 75},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.measures, commands::measuresFromTempo(c.tenths, c.frames)) << c.tenths << " " << c.frames;
}

TEST(SetTempo, RefusesTempoOutsideThePedalRangeBeforeReadingAnything)
{
    // With no memory file to read, getting the range message shows that the tempo is checked
    // first.
    PedalVolume pedal({{}, std::nullopt, std::nullopt}); // no memory files at all
    struct Case {
        std::int64_t tenths;
        const char* message;
    } cases[] = {
        {399, "tempo out of the pedal's 40.0-300.0 BPM range: 39.9"},
        {3001, "tempo out of the pedal's 40.0-300.0 BPM range: 300.1"},
        {0, "tempo out of the pedal's 40.0-300.0 BPM range: 0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf([&] { commands::setTempo(pedal.root(), 3, c.tenths, pedal.writeOptions()); }));
}

TEST(SetTempo, EmptySlotGetsTempoOnlyAndRangeEndsAreAccepted)
{
    // The odd values 9 and 16 would show any recalculation: without audio there is no length to
    // derive measures from, so both must survive.
    PedalVolume pedal(volumeWith({slotWith(3, "", {{"MeasLen", 9}, {"Measure", 16}})}));
    const auto before = pedal.readMemory(2);
    for (std::int64_t tenths : {400, 3000}) {
        // The stamp names the backup folder, so each pass gets one of its own.
        commands::setTempo(pedal.root(), 3, tenths, pedal.writeOptions("t" + std::to_string(tenths)));
        const auto after = rc0::readCurrentMemory(pedal.root());
        EXPECT_EQ(tenths, tag(after, 3, "Tempo"));
        EXPECT_EQ(tenths, tag(after, 3, "RecTmp"));
        EXPECT_EQ(9, tag(after, 3, "MeasLen"));
        EXPECT_EQ(16, tag(after, 3, "Measure"));
        // Built from the text before the first pass. That still holds in the second one, because
        // both passes overwrite the same two tags.
        auto expected = rc0::setTagValue(rc0::memBlock(before, 3), "Tempo", tenths);
        expected = rc0::setTagValue(expected, "RecTmp", tenths);
        EXPECT_EQ(expected, rc0::memBlock(after, 3));
        EXPECT_EQ(rc0::splitTrailer(outsideBlock(before, 3)).body, rc0::splitTrailer(outsideBlock(after, 3)).body);
    }
}

TEST(SetTempo, SlotWithAudioGetsItsMeasuresFromItsLength)
{
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}, {"WavLen", 441000}, {"LpLen", 2}})}));
    const auto result = commands::setTempo(pedal.root(), 4, 1200, pedal.writeOptions());
    // Stops the test here if no backup was reported, since the next line dereferences it.
    ASSERT_TRUE(result.backup);
    EXPECT_TRUE(std::filesystem::exists(result.backup->dir / "MEMORY1.RC0"));
    const auto after = rc0::readCurrentMemory(pedal.root());
    // 441000 frames are 10 s, which at 120 BPM makes 20 beats or 5 measures. Measure is also
    // rewritten, but to a different number.
    EXPECT_EQ(5, tag(after, 4, "MeasLen"));
    EXPECT_EQ(12, tag(after, 4, "Measure"));
    EXPECT_EQ(2, tag(after, 4, "LpLen")); // left as it was
    EXPECT_EQ(441000, tag(after, 4, "WavLen"));
    // One command leaves the two files one generation apart, MEMORY2 with the higher number.
    EXPECT_EQ(58u, pedal.generation(1));
    EXPECT_EQ(59u, pedal.generation(2));
}

TEST(Rename, WritesTheNameAndKeepsEveryOtherByte)
{
    PedalVolume pedal(volumeWith({slotWith(9, "Old")}));
    const auto before = pedal.readMemory(2);
    commands::rename(pedal.root(), 9, "Intro", pedal.writeOptions());
    // Both files are compared with the old MEMORY2, so apart from the trailer they must end up
    // with the same text outside the slot.
    for (int n : {1, 2}) {
        const auto after = pedal.readMemory(n);
        EXPECT_EQ("Intro       ", rc0::decodeNameCodes(rc0::memBlock(after, 9)));
        EXPECT_EQ(rc0::splitTrailer(outsideBlock(before, 9)).body, rc0::splitTrailer(outsideBlock(after, 9)).body);
    }
}

TEST(RenameAndTempo, RefusalsLeaveTheTreeAsItWas)
{
    PedalVolume pedal(volumeWith({slotWith(9, "Old")}));
    // The parent folder is compared, not just the pedal, so that a backup left behind by a refused
    // command would show up too.
    const auto top = pedal.root().parent_path();
    const auto options = pedal.writeOptions();
    const auto noStamp = rc0::WriteOptions{pedal.backups(), "", false};
    // The rows share one pedal, and damage done by a prepare step stays. The row that strips the
    // trailers has to come last, or later rows would meet its error as well.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"name too long", [] {}, [&] { commands::rename(pedal.root(), 9, "Thirteen char", options); },
         "name longer than 12 characters: \"Thirteen char\""},
        {"name not printable", [] {}, [&] { commands::rename(pedal.root(), 9, "Caf\xc3\xa9", options); },
         "name must be printable ASCII (the pedal display cannot show anything else): \"Caf\xc3\xa9\""},
        {"slot out of range", [] {}, [&] { commands::setTempo(pedal.root(), 100, 1200, options); },
         "slot out of range 1..99: 100"},
        {"no stamp for the backup", [] {}, [&] { commands::rename(pedal.root(), 9, "New", noStamp); },
         "backup requires a destination root and a timestamp"},
        {"unrecognised trailer",
         [&] {
             pedal.writeMemory(1, PedalVolume::withTrailer(pedal.readMemory(1), std::nullopt));
             pedal.writeMemory(2, PedalVolume::withTrailer(pedal.readMemory(2), std::nullopt));
         },
         [&] { commands::setTempo(pedal.root(), 9, 1300, options); },
         "unrecognized trailer after </database>; refusing to rewrite it"},
    };
    for (const auto& c : cases) {
        c.prepare();
        // Taken after the prepare step, so that its changes are not blamed on the command.
        const auto before = treeOf(top);
        EXPECT_EQ(c.message, errorOf(c.call)) << c.what;
        EXPECT_EQ("", treeDiff(before, treeOf(top))) << c.what;
    }
}

TEST(RenameAndTempo, AFailedMemoryWritePutsTheMemoryFilesBack)
{
    PedalVolume pedal(volumeWith({slotWith(9, "Old", {{"WavStat", 1}, {"WavLen", 441000}})}));
    fs::remove(pedal.memoryFile(2));
    // The folder bears the file's name, so MEMORY2 can't be opened for writing, while MEMORY1
    // remains usable.
    fs::create_directory(pedal.memoryFile(2)); // MEMORY1 is rewritten, then MEMORY2 fails
    const auto failed = "cannot write " + pedal.memoryFile(2).string() + " — nothing was changed: slot 9 is as it was";
    const std::function<void()> calls[] = {
        [&] { commands::rename(pedal.root(), 9, "New", pedal.writeOptions()); },
        [&] { commands::setTempo(pedal.root(), 9, 1300, pedal.writeOptions("later")); },
    };
    for (const auto& call : calls) {
        // Taken again for each call, and of the pedal's tree alone, unlike the refusal test, which
        // also looks at the folders beside it.
        const auto before = treeOf(pedal.root());
        EXPECT_EQ(failed, errorOf(call));
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
    }
}

// Every status query, rename, unlink, folder creation, write and flush a rename or a tempo change
// makes, failed in turn and in pairs: the memory files are as the message says.
TEST(RenameAndTempoUnderFaults, TheMemoryFilesAreAsTheMessageSays)
{
    std::string skip;
    if (!straceAvailable(skip))
        GTEST_SKIP() << skip;
    // The slot has audio and a length, so the tempo command also has measures to rewrite.
    const auto slot = volumeWith({slotWith(6, "Six", {{"WavStat", 1}, {"WavLen", 441000}})});
    for (const char* command : {"rename 6", "tempo 6"})
        expectTruthfulUnderFaults({command, slot});
}

} // namespace
} // namespace riffvault
