/*
 * Tests clearing and swapping pedal slots on a temporary volume, where each slot has an entry in
 * the two memory files and a folder of audio. The tests compare a snapshot of the card from before
 * the command with one from after it, along with the exact message, so a refused or undone command
 * has to leave every byte as it was. Faults come from a folder put in place of MEMORY2, from a
 * read-only mount, or from strace failing chosen system calls in a child process that runs a
 * single swap. The later tests depend on the exact order of the swap's renames, so a change to
 * that order also changes their call numbers.
 */
#include "pedal/ClearSwap.h"

#include "pedal/FileIO.h"
#include "pedal/HealthScan.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"
#include "tests/pedal/CommandTree.h"
#include "tests/pedal/InjectedFaults.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/Strace.h"
#include "tests/support/TmpfsFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Both the trash folder and the backup are named after the same stamp, so the expected paths can
// be written out in the tests.
commands::ClearOptions trashTo(const PedalVolume& pedal, bool trash = true)
{
    commands::ClearOptions o;
    o.trashRoot = pedal.trash();
    o.trash = trash;
    o.write = pedal.writeOptions(stamp);
    return o;
}

// Reads the memory afresh from the card on each call, so the block shows what the last command
// left there.
std::string currentBlock(const PedalVolume& pedal, int slot)
{
    return rc0::memBlock(rc0::readCurrentMemory(pedal.root()), slot);
}

// MEMORY2 replaced by a folder: the pair writer rewrites MEMORY1, then fails on MEMORY2.
void breakMemory2(const PedalVolume& pedal)
{
    // The file has to go first, since a directory cannot be created under a name that is taken.
    // Opening a directory for writing fails even for root, so the fault does not depend on who
    // runs the tests.
    fs::remove(pedal.memoryFile(2));
    fs::create_directory(pedal.memoryFile(2));
}

TEST(Clear, MovesTheAudioToTheTrashAndWritesTheFreshEntry)
{
    PedalVolume pedal(volumeWith({slotWith(7, "Verse", {{"WavStat", 1}, {"WavLen", 4}}, "take-7")}));
    const auto result = commands::clear(pedal.root(), {7}, trashTo(pedal));
    // The trash keeps the slot's folder name below the stamp, which tells a user which slot the
    // take came from.
    const auto trashed = pedal.trash() / stamp / "007_1" / "007_1.WAV";
    ASSERT_EQ(std::vector<fs::path>{trashed}, result.trashed);
    EXPECT_TRUE(result.deleted.empty());
    EXPECT_EQ("take-7", volume::readWholeFile(trashed));
    // Only the contents move: the slot's own folder stays on the card, empty.
    EXPECT_TRUE(fs::is_empty(pedal.slotDir(7)));
    EXPECT_EQ(rc0::freshSlotBlock(7), currentBlock(pedal, 7));
    ASSERT_TRUE(result.write.backup);
    EXPECT_EQ(pedal.backups() / stamp, result.write.backup->dir);
    // The write covers both files and leaves their generations one apart, with MEMORY2 the higher.
    EXPECT_EQ(58u, pedal.generation(1));
    EXPECT_EQ(59u, pedal.generation(2));
}

TEST(Clear, WithoutTrashDeletesAndMakesNoTrashFolder)
{
    PedalVolume pedal(volumeWith({slotWith(7, "", {{"WavStat", 1}}, "take-7")}));
    const auto result = commands::clear(pedal.root(), {7}, trashTo(pedal, false));
    // A deleted file is reported by its old path on the card, in a list of its own, so a caller
    // can tell it from one that can still be fetched from the trash.
    EXPECT_EQ(std::vector<fs::path>{pedal.slotDir(7) / "007_1.WAV"}, result.deleted);
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_FALSE(fs::exists(pedal.trash()));
    EXPECT_TRUE(fs::is_empty(pedal.slotDir(7)));
}

TEST(Clear, KeepNameKeepsARealNameOnly)
{
    // Slot 3's name is twelve spaces. That counts as no name, so keepName gives it the default
    // "Memory03" padded to twelve characters and its block equals a fresh one, while "Intro" is
    // carried over.
    PedalVolume pedal(volumeWith({slotWith(2, "Intro"), slotWith(3, "            ")}));
    auto options = trashTo(pedal);
    options.keepName = true;
    const auto result = commands::clear(pedal.root(), {2, 3}, options);
    // Folders without audio: only the entries change, and the trash stays as it was.
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_FALSE(fs::exists(pedal.trash()));
    EXPECT_EQ("Intro       ", rc0::decodeNameCodes(currentBlock(pedal, 2)));
    EXPECT_EQ("Memory03    ", rc0::decodeNameCodes(currentBlock(pedal, 3)));
    EXPECT_EQ(rc0::freshSlotBlock(3), currentBlock(pedal, 3));
}

TEST(Clear, ASlotNamedTwiceIsClearedOnce)
{
    PedalVolume pedal(volumeWith({slotWith(7, "", {{"WavStat", 1}}, "take-7")}));
    for (bool trash : {true, false}) {
        // The pass before took the file away, so each pass puts it back; without it the second
        // pass would have nothing to delete.
        volume::writeWholeFile(pedal.slotDir(7) / "007_1.WAV", "take-7");
        // If the repeated 7 were handled twice, the second round would look for a file that the
        // first had already taken away, or report it twice.
        const auto result = commands::clear(pedal.root(), {7, 7}, trashTo(pedal, trash));
        EXPECT_EQ(trash ? 1u : 0u, result.trashed.size());
        EXPECT_EQ(trash ? 0u : 1u, result.deleted.size());
    }
}

TEST(Clear, TwoClearsStampedInTheSameSecondKeepBothTakes)
{
    // Both clears use one stamp. The first take goes below the stamp itself and the second below
    // the stamp with "_2" added, so the second neither replaces the first nor fails on it.
    PedalVolume pedal;
    for (const char* take : {"first", "second"}) {
        volume::writeWholeFile(pedal.slotDir(7) / "007_1.WAV", take);
        commands::clear(pedal.root(), {7}, trashTo(pedal));
    }
    EXPECT_EQ("first", volume::readWholeFile(pedal.trash() / stamp / "007_1" / "007_1.WAV"));
    EXPECT_EQ("second", volume::readWholeFile(pedal.trash() / (stamp + "_2") / "007_1" / "007_1.WAV"));
}

TEST(Clear, RefusalsComeBeforeAnyChange)
{
    // Both slots hold audio, so a clear that started on one slot before checking the other would
    // show up in the card's tree.
    PedalVolume pedal(volumeWith({slotWith(7, "", {{"WavStat", 1}}, "take-7"), slotWith(8, "", {}, "take-8")}));
    const auto fileInTheWay = pedal.computer() / "not-a-folder";
    volume::writeWholeFile(fileInTheWay, "x");
    // The cases share one volume and nothing undoes their preparation, so their order matters. The
    // folder put into slot 8 stays there, which is why the cases after it clear slot 7 only, and
    // the broken trailers come last because they would stop any later clear.
    struct Case {
        const char* what;
        std::function<void(commands::ClearOptions&)> adjust;
        std::function<void()> prepare;
        std::vector<std::int32_t> slots;
        std::string message;
    } cases[] = {
        {"no trash root", [](auto& o) { o.trashRoot.clear(); }, [] {}, {7},
         "clear requires a trash root (or trash=false)"},
        {"no stamp", [](auto& o) { o.write.timestamp.clear(); }, [] {}, {7},
         "clear requires a timestamp for the trash directory"},
        {"no backup root", [](auto& o) { o.write.backupRoot.clear(); }, [] {}, {7},
         "backup requires a destination root and a timestamp"},
        {"backup root is a file", [&](auto& o) { o.write.backupRoot = fileInTheWay; }, [] {}, {7},
         "cannot create backup directory " + (fileInTheWay / stamp).string()},
        {"trash root is a file", [&](auto& o) { o.trashRoot = fileInTheWay; }, [] {}, {8, 7},
         "cannot create " + (fileInTheWay / stamp).string()},
        {"slot out of range", [](auto&) {}, [] {}, {7, 0}, "slot out of range 1..99: 0"},
        {"a folder in the slot", [](auto&) {}, [&] { fs::create_directory(pedal.slotDir(8) / "old"); }, {7, 8},
         "slot 8 holds old, which is not a file — move it out of " + pedal.slotDir(8).string() + " first"},
        {"kept name the memory text refuses", [](auto& o) { o.keepName = true; },
         [&] {
             // Code 77 is the "M" of "Memory07" and code 9 is a tab, so the kept name becomes a
             // tab followed by "emory07". Only MEMORY2 is edited, so the case relies on clear
             // taking the name from that file. The 13 is the length of the replaced element.
             auto text = pedal.readMemory(2);
             auto block = rc0::memBlock(text, 7);
             const auto at = block.find("<C01>77</C01>");
             block.replace(at, 13, "<C01>9</C01>");
             pedal.writeMemory(2, rc0::replaceMemBlock(text, 7, block));
         },
         {7}, "name must be printable ASCII (the pedal display cannot show anything else): \"\temory07\""},
        {"unrecognised trailer", [](auto&) {},
         [&] {
             // Both files lose their trailer, so neither is left as a readable copy to fall back
             // on.
             for (int n : {1, 2})
                 pedal.writeMemory(n, PedalVolume::withTrailer(pedal.readMemory(n), std::nullopt));
         },
         {7}, "unrecognized trailer after </database>; refusing to rewrite it"},
    };
    for (const auto& c : cases) {
        c.prepare();
        auto options = trashTo(pedal);
        c.adjust(options);
        // Taken after prepare, so the comparison shows only what clear did and not the case's own
        // setup.
        const auto before = treeOf(pedal.root());
        // In the lists {7, 0} and {7, 8} the slot that can be cleared comes first, so the whole
        // list has to be checked before slot 7 is touched.
        EXPECT_EQ(c.message, errorOf([&] { commands::clear(pedal.root(), c.slots, options); })) << c.what;
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root()))) << c.what;
        EXPECT_FALSE(fs::exists(pedal.trash() / stamp / "007_1")) << c.what;
    }
}

TEST(Clear, AFailedMemoryWriteTakesNoAudioAway)
{
    PedalVolume pedal(volumeWith({slotWith(7, "", {{"WavStat", 1}}, "take-7")}));
    breakMemory2(pedal);
    // One volume serves both modes: the first failure has to leave the card as it was, and the
    // second pass starts from that state.
    for (bool trash : {true, false}) {
        const auto before = treeOf(pedal.root());
        const auto message = errorOf([&] { commands::clear(pedal.root(), {7}, trashTo(pedal, trash)); });
        EXPECT_EQ("cannot write " + pedal.memoryFile(2).string() + " — nothing was changed: slot 7 is as it was",
                  message);
        // MEMORY1 was already rewritten when MEMORY2 failed, so an equal tree means that its old
        // bytes are back and the take is in its folder.
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
    }
}

// A slot cleared in the memory files with its audio still in the folder would be indexed again on
// the pedal's next boot: a file that cannot be removed leaves the slot as it was.
TEST(Clear, AFileThatCannotBeRemovedLeavesTheSlotAsItWas)
{
    for (bool trash : {true, false}) {
        PedalVolume pedal(volumeWith({slotWith(7, "Verse", {{"WavStat", 1}}, "take-7")}));
        // The mount covers what the folder held before, so the take is written again below, after
        // mounting and before the mount turns read-only. A read-only mount refuses both renames
        // and unlinks, which makes trashing and deleting fail alike.
        TmpfsFolder card(pedal.slotDir(7), 64 * 1024);
        if (!card.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here";
        const auto file = pedal.slotDir(7) / "007_1.WAV";
        volume::writeWholeFile(file, "take-7");
        ASSERT_TRUE(card.makeReadOnly());
        const auto before = treeOf(pedal.root());
        EXPECT_EQ("cannot remove " + file.string() + " — nothing was changed: slot 7 is as it was",
                  errorOf([&] { commands::clear(pedal.root(), {7}, trashTo(pedal, trash)); }))
            << trash;
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root()))) << trash;
        // An entry and a folder that disagreed could still pass for a finished command; the scan
        // has to find nothing to report either.
        EXPECT_EQ(std::vector<HealthFinding>{}, commands::scanVolume(pedal.root())) << trash;
    }
}

TEST(Swap, ExchangesEntriesAndFoldersWithThePedalsFileNames)
{
    PedalVolume pedal(volumeWith({slotWith(3, "Three", {{"WavStat", 1}}, "audio-3"),
                                  slotWith(5, "Five", {{"WavStat", 1}}, "audio-5")}));
    // Only the file named after its slot is renamed by a swap: 005_1.WAV becomes 003_1.WAV in slot
    // 3's folder, while notes.txt moves along under its own name.
    volume::writeWholeFile(pedal.slotDir(5) / "notes.txt", "kept name");
    const auto before = rc0::readCurrentMemory(pedal.root());
    const auto result = commands::swap(pedal.root(), 3, 5, pedal.writeOptions(stamp));
    ASSERT_TRUE(result.backup);
    EXPECT_EQ(pedal.backups() / stamp, result.backup->dir);
    EXPECT_EQ("audio-5", volume::readWholeFile(pedal.slotDir(3) / "003_1.WAV"));
    EXPECT_EQ("kept name", volume::readWholeFile(pedal.slotDir(3) / "notes.txt"));
    EXPECT_EQ("audio-3", volume::readWholeFile(pedal.slotDir(5) / "005_1.WAV"));
    // The counts catch a copy left under the old name: two files in slot 3's folder, one in slot
    // 5's.
    EXPECT_EQ(2u, treeOf(pedal.slotDir(3)).size());
    EXPECT_EQ(1u, treeOf(pedal.slotDir(5)).size());
    EXPECT_FALSE(fs::exists(commands::swapParkingFolder(pedal.root())));
    const auto after = rc0::readCurrentMemory(pedal.root());
    EXPECT_EQ(rc0::memBlock(before, 5), rc0::memBlock(after, 3));
    EXPECT_EQ(rc0::memBlock(before, 3), rc0::memBlock(after, 5));
    // Both blocks are taken from the text before the swap, so the second replacement does not read
    // what the first put in. Comparing the whole text shows that nothing outside the two entries
    // changed; the last four characters are left out of it.
    EXPECT_EQ(rc0::replaceMemBlock(rc0::replaceMemBlock(before, 3, rc0::memBlock(before, 5)), 5,
                                   rc0::memBlock(before, 3))
                  .substr(0, after.size() - 4),
              after.substr(0, after.size() - 4));
}

TEST(Swap, MovesTheOneFolderThatExistsWithoutParkingIt)
{
    // With slot 5's folder gone, one rename does the whole move and the parking name is not
    // needed. A parking folder left by another swap therefore does not block this one, and its
    // file has to survive.
    for (bool parked : {false, true}) {
        PedalVolume pedal(volumeWith({slotWith(3, "", {}, "audio-3")}));
        fs::remove(pedal.slotDir(5));
        const auto park = commands::swapParkingFolder(pedal.root());
        // The comma operator makes the folder before the path inside it is built, so the write
        // finds its parent in place.
        if (parked) // an earlier swap's, which this one needs not touch
            volume::writeWholeFile((fs::create_directory(park), park / "009_1.WAV"), "audio-9");
        commands::swap(pedal.root(), 3, 5, pedal.writeOptions(stamp));
        // The missing folder changes sides as well: slot 3 has none afterwards, not an empty one.
        EXPECT_FALSE(fs::exists(pedal.slotDir(3))) << parked;
        EXPECT_EQ("audio-3", volume::readWholeFile(pedal.slotDir(5) / "005_1.WAV")) << parked;
        // Counts one file if the old parking folder was there and none if it was not, so this swap
        // neither emptied the folder nor left one of its own.
        EXPECT_EQ(parked ? 1u : 0u, treeOf(park).size());
    }
}

TEST(Swap, RefusalsComeBeforeAnyChangeToTheCard)
{
    PedalVolume pedal(volumeWith({slotWith(3, "", {}, "audio-3"), slotWith(5, "", {}, "audio-5")}));
    const auto park = commands::swapParkingFolder(pedal.root());
    const auto fileInTheWay = pedal.computer() / "not-a-folder";
    volume::writeWholeFile(fileInTheWay, "x");
    // Shared by all cases and captured by reference: the first case points its backup root at a
    // file, and its undo sets the options back for the rest.
    auto write = pedal.writeOptions(stamp);
    struct Case {
        const char* what;
        std::function<void()> prepare;
        // Undo runs after the checks, as a stray file or parking folder left in place would make
        // the later cases fail with the wrong message. The last case needs no undo.
        std::function<void()> undo;
        // The stray-file case passes 5 before 3 although slot 3 holds the stray, so the check has
        // to look at both slots whichever comes first. There 003_1.WAV would be renamed to
        // 005_1.WAV, a name the stray already has.
        std::int32_t a, b;
        std::string message;
    } cases[] = {
        {"backup root is a file", [&] { write.backupRoot = fileInTheWay; },
         [&] { write = pedal.writeOptions(stamp); }, 3, 5,
         "cannot create backup directory " + (fileInTheWay / stamp).string()},
        {"same slot twice", [] {}, [] {}, 4, 4, "swap needs two different slots, got slot 4 twice"},
        {"slot out of range", [] {}, [] {}, 3, 100, "slot out of range 1..99: 100"},
        {"parking folder left behind", [&] { fs::create_directory(park); }, [&] { fs::remove(park); }, 3, 5,
         "an interrupted swap left " + park.string() + " behind; restore that audio to its slot first"},
        {"two files would get one name",
         [&] { volume::writeWholeFile(pedal.slotDir(3) / "005_1.WAV", "stray"); },
         [&] { fs::remove(pedal.slotDir(3) / "005_1.WAV"); }, 5, 3,
         "slot 3 holds both 003_1.WAV and 005_1.WAV — swapping would give both one name; move one out of "
             + pedal.slotDir(3).string() + " first"},
        {"unrecognised trailer",
         [&] {
             for (int n : {1, 2})
                 pedal.writeMemory(n, PedalVolume::withTrailer(pedal.readMemory(n), std::nullopt));
         },
         [] {}, 3, 5, "unrecognized trailer after </database>; refusing to rewrite it"},
    };
    for (const auto& c : cases) {
        c.prepare();
        const auto before = treeOf(pedal.root());
        EXPECT_EQ(c.message, errorOf([&] { commands::swap(pedal.root(), c.a, c.b, write); }))
            << c.what;
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root()))) << c.what;
        c.undo();
    }
}

TEST(Swap, AHalfWrittenMemoryPairIsPutBackWithTheFolders)
{
    PedalVolume pedal(volumeWith({slotWith(3, "Three", {}, "audio-3"), slotWith(5, "Five", {}, "audio-5")}));
    breakMemory2(pedal); // MEMORY1 is rewritten with the swap before MEMORY2 fails
    // Taken after MEMORY2 was broken, so the folder in its place is part of the expected state and
    // only the swap's own changes count.
    const auto before = treeOf(pedal.root());
    EXPECT_EQ("cannot write " + pedal.memoryFile(2).string()
                  + " — nothing was changed: the swap was undone, slots 3 and 5 are as they were",
              errorOf([&] { commands::swap(pedal.root(), 3, 5, pedal.writeOptions(stamp)); }));
    // By the time the write fails, the folders and the file names in them have changed too, so an
    // equal tree needs all those moves reversed as well as MEMORY1 put back.
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
}

// The function renames within slot 5's folder, from slot 3's file name to slot 5's. A plain rename
// would replace the target without a word, so an existing file must give an error and keep both
// contents. Once the target is gone, the same call succeeds.
TEST(RenameSlotWav, NeverReplacesAFile)
{
    PedalVolume pedal(volumeWith({slotWith(5, "", {}, "own")}));
    volume::writeWholeFile(pedal.slotDir(5) / "003_1.WAV", "other");
    const auto from = pedal.slotDir(5) / "003_1.WAV";
    const auto to = pedal.slotDir(5) / "005_1.WAV";
    EXPECT_EQ("cannot move " + from.string() + " to " + to.string() + ": File exists",
              errorOf([&] { commands::renameSlotWav(pedal.root(), 3, 5); }));
    EXPECT_EQ("other", volume::readWholeFile(from));
    EXPECT_EQ("own", volume::readWholeFile(to));
    fs::remove(to);
    commands::renameSlotWav(pedal.root(), 3, 5);
    EXPECT_EQ("other", volume::readWholeFile(to));
}

// Run by SwapInterrupted below, in a child process under strace: one swap on the volume it names.
TEST(SwapChild, RunsOneSwap)
{
    // Without the variable this is an ordinary run of the whole suite, and the test skips itself.
    const char* root = std::getenv("RIFFVAULT_SWAP_CHILD_ROOT");
    if (root == nullptr)
        GTEST_SKIP() << "only run as the child of SwapInterrupted";
    // The error goes to standard output as text and is not a test failure, so the child exits with
    // 0 even when the swap fails as intended. The parent then checks the printed text.
    std::printf("%s\n", testing::errorOf([&] {
                            commands::swap(root, 3, 5, {fs::path(root).parent_path() / "computer" / "backups",
                                                        "2026-01-02T03-04-05", false});
                        }).c_str());
}

// Runs one swap of slots 3 and 5 in a child process under strace with the given filter and
// injection; returns what the child printed.
std::string swapUnderStrace(const PedalVolume& pedal, const std::string& strace)
{
    // The output is written on the computer side and removed after reading, so it does not show up
    // in the snapshots of the card.
    const auto out = pedal.computer() / "child.txt";
    // The child is this same test program. Its path is resolved here because /proc/self/exe would
    // name another program once the shell or strace looked at it. The trace itself goes to
    // /dev/null, so the file holds only what the child, and strace in trouble, printed.
    const auto command = "RIFFVAULT_SWAP_CHILD_ROOT='" + pedal.root().string() + "' " + testing::straceCommand
                         + " -f -qq -o /dev/null " + strace + " '" + fs::read_symlink("/proc/self/exe").string()
                         + "' --gtest_filter=SwapChild.RunsOneSwap > '" + out.string() + "' 2>&1";
    const auto status = std::system(command.c_str());
    auto printed = volume::readWholeFile(out);
    fs::remove(out);
    // An injected fault still gives status 0, so any other status means that strace or the child
    // itself did not run properly.
    EXPECT_EQ(0, status) << printed;
    return printed;
}

// The renames strace fails with EIO at the given calls.
std::string swapWithFailingRenames(const PedalVolume& pedal, const std::string& when)
{
    return swapUnderStrace(pedal, "-e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:error=EIO:when="
                                      + when);
}

TEST(SwapInterrupted, AFailedMoveIsReversedAndTheCardIsAsItWas)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    // The renames in order: 003_1 to SWAP_TMP, 005_1 to 003_1, SWAP_TMP to 005_1, then the pedal's
    // file in 003_1 (005_1.WAV to 003_1.WAV) and in 005_1.
    struct Case {
        // Which rename fails. With "4", for example, all three folder moves are done, so slot 5's
        // audio is already in slot 3's folder but still called 005_1.WAV.
        const char* when;
        std::string failed;
    } cases[] = {
        {"1", "cannot move {3} to {park}"},
        {"2", "cannot move {5} to {3}"},
        {"3", "cannot move {park} to {5}"},
        {"4", "cannot move {3}/005_1.WAV to {3}/003_1.WAV"},
        {"5", "cannot move {5}/003_1.WAV to {5}/005_1.WAV"},
    };
    for (const auto& c : cases) {
        PedalVolume pedal(volumeWith({slotWith(3, "Three", {}, "audio-3"), slotWith(5, "Five", {}, "audio-5")}));
        auto failed = c.failed;
        // Fills the temporary volume's real paths into the expected text. The search starts over
        // after each replacement, so a key that occurs twice, as in cases 4 and 5, is replaced
        // both times.
        for (const auto& [key, path] : {std::pair<std::string, fs::path>{"{3}", pedal.slotDir(3)},
                                        {"{5}", pedal.slotDir(5)},
                                        {"{park}", commands::swapParkingFolder(pedal.root())}})
            for (auto at = failed.find(key); at != std::string::npos; at = failed.find(key))
                failed.replace(at, key.size(), path.string());
        const auto before = treeOf(pedal.root());
        const auto printed = swapWithFailingRenames(pedal, c.when);
        // If the first rename fails, nothing has moved, so the message ends with the system's
        // error. From the second on there are moves to reverse, and the message also says that
        // this was done.
        EXPECT_NE(std::string::npos,
                  printed.find(failed + ": Input/output error"
                               + (std::string(c.when) == "1" ? "\n" : " — nothing was changed: slots 3 and 5 are as they were\n")))
            << c.when << ": " << printed;
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root()))) << c.when;
    }
}

// A pedal file whose presence cannot be tested is neither skipped (it would keep the other slot's
// name) nor taken as absent at the name it moves to (the rename would replace what is there).
TEST(SwapInterrupted, AFileThatCannotBeExaminedStopsTheSwapAndIsReversed)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    // Which of these calls a file test ends in depends on the C library and the processor, so all
    // of them are traced and failed.
    const std::string stat = "stat,lstat,newfstatat,statx";
    struct Case {
        const char* what;
        bool stray; // slot 3's folder also holds a stray 005_1.WAV
        std::vector<std::pair<int, std::string>> paths;
        // Counts only calls on the paths in the filter. With "2+" one test passes and the next,
        // made by the rename, fails; with two paths the count runs over both, so three tests pass
        // before the fourth fails.
        std::string when;
        std::pair<int, std::string> from, to;
    } cases[] = {
        // Planning tests 003_1/005_1.WAV first; the next test is the rename's own.
        {"the file to rename", false, {{3, "005_1.WAV"}}, "2+", {3, "005_1.WAV"}, {3, "003_1.WAV"}},
        // Planning and the first rename test the first two; then the second rename's test of the
        // name it moves to fails.
        {"the name it moves to", false, {{3, "005_1.WAV"}, {5, "005_1.WAV"}}, "4", {5, "003_1.WAV"},
         {5, "005_1.WAV"}},
    };
    for (const auto& c : cases) {
        PedalVolume pedal(volumeWith({slotWith(3, "Three", {}, "audio-3"), slotWith(5, "Five", {}, "audio-5")}));
        if (c.stray)
            volume::writeWholeFile(pedal.slotDir(3) / "005_1.WAV", "stray");
        std::string filter;
        // With -P strace looks only at calls that touch these paths, so the many file tests of
        // program start and of other slots do not shift the count.
        for (const auto& [slot, name] : c.paths)
            filter += "-P '" + (pedal.slotDir(slot) / name).string() + "' ";
        const auto before = treeOf(pedal.root());
        const auto printed = swapUnderStrace(pedal, filter + "-e trace=" + stat + " -e inject=" + stat
                                                        + ":error=EIO:when=" + c.when);
        EXPECT_NE(std::string::npos,
                  printed.find("cannot move " + (pedal.slotDir(c.from.first) / c.from.second).string() + " to "
                               + (pedal.slotDir(c.to.first) / c.to.second).string()
                               + ": Input/output error — nothing was changed: slots 3 and 5 are as they were"))
            << c.what << ": " << printed;
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root()))) << c.what;
    }
}

TEST(SwapInterrupted, AParkedFolderThatCannotBeMovedBackIsNamedReportedAndBlocksTheNextParking)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    PedalVolume pedal(volumeWith({slotWith(3, "", {}, "audio-3"), slotWith(5, "", {}, "audio-5")}));
    // Only the memory files are expected to stay the same here, so the snapshot leaves out the
    // audio folders.
    const auto memory = treeOf(volume::dataDir(pedal.root()));
    // Slot 5's folder does not move into slot 3's place, and slot 3's parked folder not back.
    const auto printed = swapWithFailingRenames(pedal, "2+");
    const auto park = commands::swapParkingFolder(pedal.root());
    EXPECT_NE(std::string::npos,
              printed.find("cannot move " + pedal.slotDir(5).string() + " to " + pedal.slotDir(3).string()
                           + ": Input/output error; moving the folders back then failed: cannot move " + park.string()
                           + " to " + pedal.slotDir(3).string()
                           + ": Input/output error, which leaves slot 3's audio in " + park.string()
                           + " and slot 5's audio in " + pedal.slotDir(5).string()
                           + " — the memory files describe the card as it was before the swap; put the folders "
                             "back by hand"))
        << printed;
    // The parked file still has its own slot's name, as files are renamed only after all the
    // folder moves. The checks below make sense only with this audio in the parking folder, so the
    // test stops here if it is missing.
    ASSERT_EQ("audio-3", volume::readWholeFile(park / "003_1.WAV"));
    EXPECT_EQ("", treeDiff(memory, treeOf(volume::dataDir(pedal.root()))));

    const auto findings = commands::scanVolume(pedal.root());
    const HealthFinding parked{2, "interrupted swap: " + park.string()
                                      + " holds parked slot audio — restore it to its slot before the next write"};
    EXPECT_NE(findings.end(), std::find(findings.begin(), findings.end(), parked));

    const auto before = treeOf(pedal.root());
    // Slots 5 and 7 have nothing to do with the parked audio, but exchanging two existing folders
    // needs the parking name. Going on would put the new swap in the way of slot 3's only copy, so
    // it is refused.
    EXPECT_EQ("an interrupted swap left " + park.string() + " behind; restore that audio to its slot first",
              errorOf([&] { commands::swap(pedal.root(), 5, 7, pedal.writeOptions("next")); }));
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
}

// The memory write fails, then a move of the undo: the undo makes its own moves back to keep the
// swap whole where it can, and says where each slot's audio is and what the memory files describe.
TEST(SwapInterrupted, AnUndoThatFailsPartWaySaysWhereEachSlotsAudioIs)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    // Renames 1-5 are the swap's (three folder moves, two file names), 6 puts MEMORY1 back, 7-11
    // are the undo's moves in reverse order.
    struct Case {
        // Call 7 renames the file in slot 5's folder, 8 the one in slot 3's, 9 parks slot 5's
        // folder, 10 moves slot 3's to slot 5 and 11 takes the parked one to slot 3. If 10 fails,
        // call 11 is instead the first move made again, from the parking folder to slot 5.
        const char* when;
        const char* failed;   // the undo's move that failed, as {from} {to}
        // Where each slot's audio ends up. In the last case call 9 has parked slot 3's audio and
        // neither 10 nor 11 gets through, so it stays parked while slot 5's audio is still in slot
        // 3's folder.
        int slot3In, slot5In; // 0: SWAP_TMP
    } cases[] = {
        {"7", "{5}/005_1.WAV {5}/003_1.WAV", 5, 3}, // the first move back: nothing to make again
        {"10", "{3} {5}", 5, 3},                     // the moves back made again: the swap stays whole
        {"10..11+1", "{3} {5}", 0, 3},               // making them again fails too: one folder parked
    };
    for (const auto& c : cases) {
        PedalVolume pedal(volumeWith({slotWith(3, "Three", {}, "audio-3"), slotWith(5, "Five", {}, "audio-5")}));
        breakMemory2(pedal);
        const auto park = commands::swapParkingFolder(pedal.root());
        const auto place = [&](int in) { return in == 0 ? park : pedal.slotDir(in); };
        std::string failed = c.failed;
        for (const auto& [key, path] : {std::pair<std::string, fs::path>{"{3}", pedal.slotDir(3)}, {"{5}", pedal.slotDir(5)}})
            for (auto at = failed.find(key); at != std::string::npos; at = failed.find(key))
                failed.replace(at, key.size(), path.string());
        // The first space is the one between the two names, as the volume's paths are expected to
        // contain none.
        failed.replace(failed.find(' '), 1, " to ");
        const auto printed = swapWithFailingRenames(pedal, c.when);
        EXPECT_NE(std::string::npos,
                  printed.find("cannot write " + pedal.memoryFile(2).string() + "; undoing the audio move then failed: cannot move "
                               + failed + ": Input/output error"))
            << c.when << ": " << printed;
        EXPECT_NE(std::string::npos,
                  printed.find("which leaves slot 3's audio in " + place(c.slot3In).string() + " and slot 5's audio in "
                               + place(c.slot5In).string()
                               + " — the memory files describe the card as it was before the swap; put the folders back by hand"))
            << c.when << ": " << printed;
        // Call 6 has put MEMORY1 back, so the entry is slot 3's old one even though its audio is
        // elsewhere. That is why the message tells the user to move folders and not to edit the
        // memory.
        EXPECT_EQ("Three       ", rc0::decodeNameCodes(currentBlock(pedal, 3))) << c.when;
        // Joins the bytes of all files in the folder, whatever they are called, because the cases
        // stop with the files under different names. An exact match also shows that no other audio
        // got into the folder.
        const auto audioIn = [&](int in) {
            std::string all;
            for (const auto& [name, bytes] : treeOf(place(in)))
                all += bytes;
            return all;
        };
        EXPECT_EQ("audio-3", audioIn(c.slot3In)) << c.when;
        EXPECT_EQ("audio-5", audioIn(c.slot5In)) << c.when;
        EXPECT_EQ(c.slot3In == 0, fs::exists(park)) << c.when;
    }
}

TEST(SwapInterrupted, AMemoryFileThatCannotBePutBackKeepsTheFoldersAgreeingWithIt)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    PedalVolume pedal(volumeWith({slotWith(3, "Three", {}, "audio-3"), slotWith(5, "Five", {}, "audio-5")}));
    breakMemory2(pedal); // MEMORY1 is rewritten with the swap, then MEMORY2 fails
    // The undo writes the old bytes to this file beside MEMORY1 first. Failing every write to it
    // alone lets the swap's own write of MEMORY1 succeed and stops only the way back.
    auto aside = pedal.memoryFile(1);
    aside += ".restore";
    const auto out = pedal.computer() / "child.txt";
    // Putting MEMORY1's previous bytes back fails too.
    const auto command = "RIFFVAULT_SWAP_CHILD_ROOT='" + pedal.root().string()
                         + "' " + testing::straceCommand + " -f -qq -o /dev/null -P '" + aside.string()
                         + "' -e trace=write,writev -e inject=write,writev:error=EIO '"
                         + fs::read_symlink("/proc/self/exe").string() + "' --gtest_filter=SwapChild.RunsOneSwap > '"
                         + out.string() + "' 2>&1";
    ASSERT_EQ(0, std::system(command.c_str())) << volume::readWholeFile(out);
    EXPECT_NE(std::string::npos,
              volume::readWholeFile(out).find(
                  "cannot write " + pedal.memoryFile(2).string() + "; putting the memory files back then failed: cannot write "
                  + aside.string() + " — the current memory file describes the change, so the audio folders stay exchanged to agree with it"))
        << volume::readWholeFile(out);
    // The partly written side file must not stay on the card after the failure.
    EXPECT_FALSE(fs::exists(aside));
    // With MEMORY1 stuck on the swapped entries, moving the folders back would pair each entry
    // with the other slot's audio. So folders, file names and entries all stay exchanged: slot 3
    // has "Five" with audio-5, slot 5 has "Three" with audio-3.
    EXPECT_EQ("audio-5", volume::readWholeFile(pedal.slotDir(3) / "003_1.WAV"));
    EXPECT_EQ("Five        ", rc0::decodeNameCodes(currentBlock(pedal, 3)));
    EXPECT_EQ("audio-3", volume::readWholeFile(pedal.slotDir(5) / "005_1.WAV"));
    EXPECT_EQ("Three       ", rc0::decodeNameCodes(currentBlock(pedal, 5)));
}


TEST(SwapInterrupted, AMemoryFileTheCardLackedIsRemovedAgainWhenTheWriteFails)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    auto options = volumeWith({slotWith(3, "Three", {}, "audio-3"), slotWith(5, "Five", {}, "audio-5")});
    // Without MEMORY1 there are no old bytes to put back, so undoing its creation means removing
    // the file.
    options.generation1 = std::nullopt; // only MEMORY2 on the card
    PedalVolume pedal(options);
    // The snapshot has no MEMORY1, so one left behind by the undo would show as a difference.
    const auto before = treeOf(pedal.root());
    const auto out = pedal.computer() / "child.txt";
    // MEMORY1 is created with the swap, then the first write of MEMORY2 fails.
    const auto command = "RIFFVAULT_SWAP_CHILD_ROOT='" + pedal.root().string() + "' " + testing::straceCommand
                         + " -f -qq -o /dev/null -P '"
                         + pedal.memoryFile(2).string()
                         + "' -e trace=write,writev -e inject=write,writev:error=EIO:when=1 '"
                         + fs::read_symlink("/proc/self/exe").string() + "' --gtest_filter=SwapChild.RunsOneSwap > '"
                         + out.string() + "' 2>&1";
    ASSERT_EQ(0, std::system(command.c_str())) << volume::readWholeFile(out);
    EXPECT_NE(std::string::npos,
              volume::readWholeFile(out).find("cannot write " + pedal.memoryFile(2).string()
                                              + " — nothing was changed: the swap was undone"))
        << volume::readWholeFile(out);
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
}

// Every status query, rename, unlink, folder creation, write and flush a clear or a swap makes,
// failed in turn and in pairs: the memory files and folders agree with each other and the message.
TEST(ClearUnderFaults, TheCardIsAsTheMessageSays)
{
    std::string skip;
    if (!straceAvailable(skip))
        GTEST_SKIP() << skip;
    const auto slots = volumeWith({slotWith(7, "Verse", {{"WavStat", 1}, {"WavLen", 4}}, "take-7"),
                                   slotWith(9, "Bridge", {{"WavStat", 1}, {"WavLen", 4}}, "take-9")});
    // A second file in slot 9 gives the faults a point between two removals, where one take is
    // gone from the folder and the other is still there.
    const auto secondFile = [](const PedalVolume& pedal) {
        volume::writeWholeFile(pedal.slotDir(9) / "b.wav", "take-9b");
    };
    // The first text field is the command to run. The scenario with the extra true deletes instead
    // of using the trash, so there is no moved copy to bring back when a later step fails.
    FaultScenario scenarios[] = {
        {"clear 7 9", slots, secondFile},
        {"clear-delete 9", slots, secondFile, true},
    };
    for (const auto& scenario : scenarios)
        expectTruthfulUnderFaults(scenario);
}

TEST(SwapUnderFaults, TheCardIsAsTheMessageSays)
{
    std::string skip;
    if (!straceAvailable(skip))
        GTEST_SKIP() << skip;
    // Both entries and both takes differ, so a slot with the wrong audio or the wrong name can be
    // told from one left alone.
    const auto slots = volumeWith({slotWith(3, "Three", {{"WavStat", 1}}, "audio-3"),
                                   slotWith(5, "Five", {{"WavStat", 1}}, "audio-5")});
    // The first scenario has two folders and a file that keeps its name, so it goes through
    // parking and both renames. The second takes the shorter path, where a fault meets a slot
    // without a folder.
    FaultScenario scenarios[] = {
        {"swap 3 5", slots,
         [](const PedalVolume& pedal) { volume::writeWholeFile(pedal.slotDir(5) / "notes.txt", "kept name"); }},
        // Only slot 3 has a folder: one move and one rename.
        {"swap 3 8", slots, [](const PedalVolume& pedal) { fs::remove(pedal.slotDir(8)); }},
    };
    for (const auto& scenario : scenarios)
        expectTruthfulUnderFaults(scenario);
}

} // namespace
} // namespace riffvault
