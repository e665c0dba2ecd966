/*
 * Exercises naming, pedal recognition, junk removal and audio listing against real folders on
 * disk. A PedalVolume fixture builds a volume for a test, touch() adds one-byte files to it, and
 * results are compared with exact paths or lists. Refusals go through errorOf(), which turns a
 * thrown Error into its message, so a call that throws nothing yields "(no error)" and fails the
 * comparison. The last test checks the fixture itself, on which the other folder tests rely.
 */
#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Volume.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/SameBytes.h"
#include "tests/support/TmpfsFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace riffvault::volume {

namespace {

using testing::errorOf;

// Creates missing parent folders first, so a test can name a path in a folder that does not exist
// yet.
void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    writeWholeFile(path, "x");
}

} // namespace

TEST(Volume, NamesSlotFoldersAndMemoryFilesAndRejectsOthers)
{
    EXPECT_EQ("001_1", slotFolderName(1));
    EXPECT_EQ("042_1", slotFolderName(42));
    EXPECT_EQ("099_1", slotFolderName(99));
    EXPECT_EQ(fs::path("r") / "ROLAND" / "WAVE" / "042_1", slotAudioDir("r", 42));
    EXPECT_EQ(fs::path("r") / "ROLAND" / "DATA" / "MEMORY2.RC0", memoryFilePath("r", 2));

    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // 0 and 100 sit just outside 1..99, as 0 and 3 do for the file number. listSlotAudio must
    // refuse slot 100 too, although it answers a missing folder of a valid slot with an empty
    // list.
    const Case cases[] = {
        {[] { slotFolderName(0); }, "slot out of range 1..99: 0"},
        {[] { slotFolderName(100); }, "slot out of range 1..99: 100"},
        {[] { slotAudioDir("r", -3); }, "slot out of range 1..99: -3"},
        {[] { listSlotAudio("r", 100); }, "slot out of range 1..99: 100"},
        {[] { memoryFilePath("r", 3); }, "fileNo must be 1 or 2, got 3"},
        {[] { memoryFilePath("r", 0); }, "fileNo must be 1 or 2, got 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf(c.call));
}

TEST(Volume, TellsJunkNamesExactly)
{
    struct Case {
        const char* name;
        bool junk;
    };
    // The prefix ._ counts only at the start, so a._b is kept, and it needs both characters, so .
    // and _ are kept. The other junk names must match whole and in this exact case.
    const Case cases[] = {
        {"._foo.wav", true}, {"._", true},          {".DS_Store", true},   {"Thumbs.db", true},
        {"desktop.ini", true}, {".", false},        {"_", false},          {"thumbs.db", false},
        {"Desktop.ini", false}, {".ds_store", false}, {".hidden", false},   {"001_1.WAV", false},
        {"a._b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.junk, isJunkName(c.name)) << c.name;
}

TEST(Volume, RecognisesAPedalRootByItsTwoFolders)
{
    testing::PedalVolume pedal;
    EXPECT_TRUE(isPedalRoot(pedal.root()));

    // DATA as a plain file still counts: only existence is asked.
    const auto odd = pedal.computer() / "odd";
    fs::create_directories(odd / "ROLAND" / "WAVE");
    touch(odd / "ROLAND" / "DATA");
    EXPECT_TRUE(isPedalRoot(odd));

    // DATA without WAVE is not enough.
    const auto half = pedal.computer() / "half";
    fs::create_directories(half / "ROLAND" / "DATA");
    EXPECT_FALSE(isPedalRoot(half));
    EXPECT_FALSE(isPedalRoot(pedal.computer() / "missing"));

    // List order decides: half is skipped, and odd wins over the real pedal behind it.
    EXPECT_EQ(odd, firstPedalRoot({half, odd, pedal.root()}));
    EXPECT_EQ(std::nullopt, firstPedalRoot({half, pedal.computer() / "missing"}));
}

TEST(Volume, CandidateRootsAreTheDrivesCToZ)
{
    const auto roots = candidateRoots();
    // 26 letters less A and B. ASSERT stops the test on a wrong count, since front() and back() of
    // an empty vector are undefined.
    ASSERT_EQ(24u, roots.size());
    EXPECT_EQ("C:\\", roots.front().string());
    EXPECT_EQ("D:\\", roots[1].string());
    EXPECT_EQ("Z:\\", roots.back().string());
}

TEST(Volume, ScanFindsJunkFilesBelowRolandOnly)
{
    testing::PedalVolume pedal;
    const auto& root = pedal.root();
    const auto inSlot = pedal.slotDir(5) / "._005_1.WAV";
    const auto inData = dataDir(root) / ".DS_Store";
    touch(inSlot);
    touch(inData);
    touch(root / "Thumbs.db");                      // outside ROLAND
    fs::create_directories(root / "ROLAND" / "._x"); // a folder is never junk...
    const auto nested = root / "ROLAND" / "._x" / "desktop.ini";
    touch(nested); // ...but its contents are walked
    touch(pedal.slotDir(5) / "005_1.WAV");

    auto found = scanJunk(root);
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    std::vector<fs::path> expected{inSlot, inData, nested};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, found);

    const auto removal = removeJunk(root);
    EXPECT_EQ(3u, removal.removed.size());
    EXPECT_TRUE(removal.notRemoved.empty());
    EXPECT_TRUE(scanJunk(root).empty());
    // These must survive the removal: real audio, a junk name outside ROLAND, and the folder with
    // a junk name although its content is gone.
    EXPECT_TRUE(fs::exists(pedal.slotDir(5) / "005_1.WAV"));
    EXPECT_TRUE(fs::exists(root / "Thumbs.db"));
    EXPECT_TRUE(fs::is_directory(root / "ROLAND" / "._x"));

    EXPECT_TRUE(scanJunk(pedal.computer()).empty()); // no ROLAND: nothing, no error
}

TEST(Volume, JunkThatCannotBeDeletedIsListedNotThrown)
{
    testing::PedalVolume pedal;
    // A read-only file system refuses deletion even to root, which plain file permissions would
    // not.
    testing::TmpfsFolder slot(pedal.slotDir(8), 64 * 1024);
    if (!slot.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const auto stuck = pedal.slotDir(8) / "._008_1.WAV";
    touch(stuck);
    const auto loose = volume::dataDir(pedal.root()) / "desktop.ini";
    touch(loose);
    // Both files have to exist before this, as nothing can be created in slot 8 afterwards.
    ASSERT_TRUE(slot.makeReadOnly());

    const auto removal = removeJunk(pedal.root());
    // One failure does not end the run: the file in DATA is still removed.
    EXPECT_EQ(std::vector<fs::path>{loose}, removal.removed);
    EXPECT_EQ(std::vector<fs::path>{stuck}, removal.notRemoved);
    EXPECT_TRUE(fs::exists(stuck));
}

TEST(Volume, ListsSlotAudioSortedWithoutJunk)
{
    testing::PedalVolume pedal;
    const auto dir = pedal.slotDir(12);
    touch(dir / "b.wav");
    touch(dir / "A.wav");
    touch(dir / "._A.wav");
    fs::create_directories(dir / "old");
    // A folder such as old is listed as well; only the junk name is left out.
    EXPECT_EQ((std::vector<std::string>{"A.wav", "b.wav", "old"}), listSlotAudio(pedal.root(), 12));

    fs::remove_all(pedal.slotDir(13));
    EXPECT_TRUE(listSlotAudio(pedal.root(), 13).empty());
}

TEST(Volume, FixtureLaysOutAPedalVolumeAndRemovesIt)
{
    // Declared outside the inner block, so the path is still at hand once the fixture's destructor
    // has run.
    fs::path base;
    {
        testing::PedalVolume pedal({{{4, "Riff", {{"WavStat", 1}, {"WavLen", 10}}, std::string("RIFF....")},
                                     {5, "", {}, std::string("other"), "take.wav"}},
                                    70,
                                    std::nullopt});
        base = pedal.root().parent_path();
        EXPECT_TRUE(isPedalRoot(pedal.root()));
        EXPECT_FALSE(isPedalRoot(pedal.computer()));
        EXPECT_EQ(70u, pedal.generation(1));
        EXPECT_FALSE(fs::exists(pedal.memoryFile(2)));
        // Slot 5 has no name and no fields, so the expected text can leave it out and still match
        // byte for byte.
        EXPECT_TRUE(testing::sameBytes(pedal.readMemory(1), testing::PedalVolume::memoryText(
                                           {{4, "Riff", {{"WavStat", 1}, {"WavLen", 10}}}}, 70)));
        // With no file name given, the audio of slot 4 gets the default name 004_1.WAV.
        EXPECT_EQ(std::vector<std::string>{"004_1.WAV"}, listSlotAudio(pedal.root(), 4));
        EXPECT_EQ(std::vector<std::string>{"take.wav"}, listSlotAudio(pedal.root(), 5));
        EXPECT_EQ("RIFF....", readWholeFile(pedal.slotDir(4) / "004_1.WAV"));
        EXPECT_TRUE(fs::is_directory(pedal.slotDir(99)));
    }
    EXPECT_FALSE(fs::exists(base));
}

} // namespace riffvault::volume
