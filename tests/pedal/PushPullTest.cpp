/*
 * Exercises commands::push, which places a WAV file in a slot and updates the memory entry, and
 * commands::pull, which copies takes from slots to the computer under readable names. Sources,
 * trash and backups are kept off the card, so a snapshot of the volume's tree before and after a
 * refused or failed call shows whether the card was touched. The push tests share one timestamp
 * unless they set another, and it names both the trash and the backup folder. The closing tests
 * repeat both commands under injected system call faults and are skipped without strace.
 */
#include "pedal/Push.h"
#include "pedal/Pull.h"

#include "pedal/FileIO.h"
#include "pedal/HealthScan.h"
#include "pedal/Volume.h"
#include "pedal/Rc0.h"
#include "pedal/Wav.h"
#include "tests/pedal/CommandTree.h"
#include "tests/pedal/InjectedFaults.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/TestWav.h"
#include "tests/support/TmpfsFolder.h"

#include <gtest/gtest.h>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Options that satisfy each precondition of a push except force, which is off unless asked for.
// Tests then change single fields, so that a refusal can be traced to that field.
commands::PushOptions pushOptions(const PedalVolume& pedal, bool force = false)
{
    commands::PushOptions o;
    o.force = force;
    o.trashRoot = pedal.trash();
    o.write = pedal.writeOptions(stamp);
    return o;
}

// A source the user picked, written outside the volume.
fs::path source(const PedalVolume& pedal, const std::string& name, const std::string& bytes)
{
    const auto path = pedal.computer() / "picked" / name;
    fs::create_directories(path.parent_path());
    volume::writeWholeFile(path, bytes);
    return path;
}

TEST(Push, PlacesTheCanonicalFileAndConfiguresTheSlot)
{
    PedalVolume pedal;
    const auto frames = testing::both(testing::sine(440, 0.5, 441000));
    // The LIST chunk comes before fmt, so the reader cannot rely on fixed offsets, and its 7-byte
    // body has an odd length, for which RIFF calls for a pad byte.
    const auto withExtras =
        riff(chunk("LIST", "INFOxyz") + chunk("fmt ", fmtBody(3, 2, 44100, 32)) + chunk("data", testing::floatBytes(frames)));
    const auto result = commands::push(pedal.root(), source(pedal, "loop.wav", withExtras), 5, pushOptions(pedal));
    EXPECT_EQ(pedal.slotDir(5) / "loop.wav", result.wavPath);
    // The slot gets a rebuilt file, not a copy: the audio is the same but the LIST chunk is gone.
    EXPECT_EQ(testing::pedalWav(frames), volume::readWholeFile(result.wavPath));
    EXPECT_EQ(441000, result.info.frames);
    ASSERT_TRUE(result.fit);
    // 441000 frames are 10 s. Four measures of four beats make 16 beats, which is 96 BPM, and the
    // tempo is kept in tenths: 960.
    EXPECT_EQ(4, result.fit->measures);
    EXPECT_EQ(960, result.fit->tempo);
    EXPECT_TRUE(result.memoryWritten);
    ASSERT_TRUE(result.write && result.write->backup);
    EXPECT_TRUE(fs::exists(result.write->backup->dir / "MEMORY2.RC0"));
    EXPECT_TRUE(result.trashed.empty());
    const std::pair<const char*, std::int64_t> expected[] = {{"WavStat", 1}, {"WavLen", 441000}, {"MeasLen", 4},
                                                             {"Measure", 11}, {"RecTmp", 960}, {"Tempo", 960},
                                                             {"LpLen", 4}, {"One", 0}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(value, tag(pedal, 5, name)) << name;
    // The two memory files do not end up with the same generation: MEMORY2 is one above MEMORY1.
    EXPECT_EQ(58u, pedal.generation(1));
    EXPECT_EQ(59u, pedal.generation(2));
}

// Trash and force are required only when there is audio to replace. The trash root is cleared to
// prove that it is not asked for, and a missing slot folder is created by the push.
TEST(Push, AnEmptyOrMissingFolderNeedsNeitherForceNorATrash)
{
    for (bool folder : {true, false}) {
        PedalVolume pedal;
        if (!folder)
            fs::remove(pedal.slotDir(5));
        auto options = pushOptions(pedal);
        options.trashRoot.clear();
        const auto take = testing::toneWav(2.0);
        const auto result = commands::push(pedal.root(), source(pedal, "t.wav", take), 5, options);
        EXPECT_TRUE(result.trashed.empty()) << folder;
        EXPECT_EQ(take, volume::readWholeFile(pedal.slotDir(5) / "t.wav")) << folder;
        EXPECT_EQ(1, tag(pedal, 5, "WavStat")) << folder;
        EXPECT_FALSE(fs::exists(pedal.trash())) << folder;
    }
}

TEST(Push, ReplacingMovesEveryFileToTheTrashFirst)
{
    PedalVolume pedal;
    // Written in reverse order, because the list of trashed files is expected sorted by name. The
    // new source is also called a.wav, so the old a.wav has to be moved before the new file is
    // placed or its bytes would be lost.
    volume::writeWholeFile(pedal.slotDir(5) / "b.wav", "old b");
    volume::writeWholeFile(pedal.slotDir(5) / "a.wav", "old a");
    const auto take = testing::toneWav(2.0);
    const auto result = commands::push(pedal.root(), source(pedal, "a.wav", take), 5, pushOptions(pedal, true));
    const auto trashDir = pedal.trash() / stamp / "005_1";
    EXPECT_EQ((std::vector<fs::path>{trashDir / "a.wav", trashDir / "b.wav"}), result.trashed);
    EXPECT_EQ("old a", volume::readWholeFile(trashDir / "a.wav"));
    EXPECT_EQ("old b", volume::readWholeFile(trashDir / "b.wav"));
    const auto slot = treeOf(pedal.slotDir(5));
    ASSERT_EQ(1u, slot.size());
    EXPECT_EQ(take, slot.at("a.wav"));
}

TEST(Push, WithoutMemoryOnlyPlacesTheAudioAndRemovesJunk)
{
    PedalVolume pedal(volumeWith({slotWith(5, "", {{"One", 1}})}));
    volume::writeWholeFile(pedal.root() / "ROLAND" / ".DS_Store", "junk");
    const auto memory = treeOf(volume::dataDir(pedal.root()));
    auto options = pushOptions(pedal);
    options.writeMemory = false;
    // Set to show that it has no effect here: the flag belongs to the memory entry, and the data
    // folder must stay identical.
    options.oneShot = true;
    const auto result = commands::push(pedal.root(), source(pedal, "t.wav", testing::toneWav(2.0)), 5, options);
    EXPECT_FALSE(result.memoryWritten);
    EXPECT_FALSE(result.fit);
    EXPECT_FALSE(result.write);
    EXPECT_EQ("", treeDiff(memory, treeOf(volume::dataDir(pedal.root()))));
    EXPECT_FALSE(fs::exists(pedal.root() / "ROLAND" / ".DS_Store"));
    // The backup protects the memory files, so a push that does not write them makes none. The
    // junk clean-up runs all the same.
    EXPECT_FALSE(fs::exists(pedal.backups()));
}

TEST(Push, OneShotAndNameApplyOnlyWhenAsked)
{
    PedalVolume pedal(volumeWith({slotWith(5, "Keep", {{"One", 1}})}));
    commands::push(pedal.root(), source(pedal, "t.wav", testing::toneWav(2.0)), 5, pushOptions(pedal));
    EXPECT_EQ(1, tag(pedal, 5, "One")); // oneShot false never clears it
    // Names are stored padded with spaces to 12 characters, so "Keep" comes back with eight of
    // them.
    EXPECT_EQ("Keep        ", rc0::decodeNameCodes(rc0::memBlock(rc0::readCurrentMemory(pedal.root()), 5)));
    auto options = pushOptions(pedal, true);
    // A second timestamp keeps this push's backup apart from the one the first push made.
    options.write = pedal.writeOptions("later");
    options.oneShot = true;
    options.name = "Chorus";
    commands::push(pedal.root(), source(pedal, "t.wav", testing::toneWav(2.0)), 6, options);
    EXPECT_EQ(1, tag(pedal, 6, "One"));
    EXPECT_EQ("Chorus      ", rc0::decodeNameCodes(rc0::memBlock(rc0::readCurrentMemory(pedal.root()), 6)));
}

// The clean-up after the write removes files named like junk, so a source named so would leave the
// slot configured with an empty folder: the pushed file takes the slot's own name instead.
TEST(Push, ASourceNamedLikeJunkTakesTheSlotsOwnName)
{
    for (const char* name : {"._take.wav", ".DS_Store", "Thumbs.db", "desktop.ini", "._"}) {
        // The renaming must not depend on the memory write, since junk is cleaned up in both
        // modes.
        for (bool writeMemory : {true, false}) {
            PedalVolume pedal;
            auto options = pushOptions(pedal);
            options.writeMemory = writeMemory;
            const auto take = testing::toneWav(2.0);
            const auto result = commands::push(pedal.root(), source(pedal, name, take), 5, options);
            EXPECT_EQ(pedal.slotDir(5) / "005_1.WAV", result.wavPath) << name;
            const auto slot = treeOf(pedal.slotDir(5));
            ASSERT_EQ(1u, slot.size()) << name;
            EXPECT_EQ(take, slot.at("005_1.WAV")) << name;
            // Without the memory write the slot's entry is not updated for the new file, so entry
            // and folder are expected to agree only in this branch.
            if (writeMemory) {
                EXPECT_EQ(std::vector<HealthFinding>{}, commands::scanVolume(pedal.root())) << name;
            }
        }
    }
}

// All cases share one volume. That works because a refusal leaves it as it was, and the two cases
// that do change it come last, each through its own prepare step.
TEST(Push, RefusalsLeaveTheCardAsItWas)
{
    PedalVolume pedal;
    volume::writeWholeFile(pedal.slotDir(5) / "005_1.WAV", "old take");
    const auto fileInTheWay = pedal.computer() / "not-a-folder";
    volume::writeWholeFile(fileInTheWay, "x");
    const auto good = source(pedal, "good.wav", testing::toneWav(2.0));
    // 400000 bytes of 16-bit stereo are 100000 frames, over 2 s, so only the format can be the
    // reason for refusal and not the length.
    const auto pcm16 = source(pedal, "pcm.wav", riff(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", std::string(400000, '\1'))));
    const auto at48k = source(pedal, "48k.wav", testing::toneWav(2.0, 440, 0.5, 48000));
    // 1000 frames are about 23 ms. At the limit of 160 BPM a measure of four beats lasts 1.5 s, or
    // 66150 frames, so no number of measures fits.
    const auto tiny = source(pedal, "tiny.wav", testing::toneWav(1000.0 / 44100.0));
    const auto missing = pedal.computer() / "picked" / "missing.wav";
    struct Case {
        const char* what;
        fs::path file;
        std::function<void(commands::PushOptions&)> adjust;
        std::function<void()> prepare;
        std::string message;
    } cases[] = {
        {"missing source", missing, [](auto&) {}, [] {}, "cannot read " + missing.string()},
        {"16-bit source", pcm16, [](auto&) {}, [] {}, "format must be 32-bit float, got pcm16"},
        {"48 kHz source", at48k, [](auto&) {}, [] {}, "sample rate must be 44100 Hz, got 48000"},
        {"too short for a tempo", tiny, [](auto&) {}, [] {},
         "sample of 1000 frames is too short: tempo exceeds 160 BPM even at 1 measure"},
        {"bad name", good, [](auto& o) { o.name = "Thirteen char"; }, [] {},
         "name longer than 12 characters: \"Thirteen char\""},
        {"audio without force", good, [](auto& o) { o.force = false; }, [] {},
         "slot 5 already has audio (005_1.WAV); pass force to replace"},
        {"no trash root", good, [](auto& o) { o.trashRoot.clear(); }, [] {},
         "replacing slot 5 requires a trash root and a timestamp — the current audio moves to the trash, it is never deleted outright"},
        {"trash root is a file", good, [&](auto& o) { o.trashRoot = fileInTheWay; }, [] {},
         "cannot create " + (fileInTheWay / stamp).string()},
        {"backup root is a file", good, [&](auto& o) { o.write.backupRoot = fileInTheWay; }, [] {},
         "cannot create backup directory " + (fileInTheWay / stamp).string()},
        {"a folder in the slot", good, [](auto&) {}, [&] { fs::create_directory(pedal.slotDir(5) / "old"); },
         "slot 5 holds old, which is not a file — move it out of " + pedal.slotDir(5).string() + " first"},
        {"unrecognised trailer", good, [](auto&) {},
         [&] {
             // Undoes the previous case's preparation. With the folder still there, the push would
             // be refused for it and not for the trailer.
             fs::remove(pedal.slotDir(5) / "old");
             for (int n : {1, 2})
                 pedal.writeMemory(n, PedalVolume::withTrailer(pedal.readMemory(n), std::nullopt));
         },
         "unrecognized trailer after </database>; refusing to rewrite it"},
    };
    for (const auto& c : cases) {
        // Has to come before the snapshot, or the case's own preparation would show up as a change
        // made by the push.
        c.prepare();
        // Force is on because the slot already holds a take; otherwise the cases meant to fail
        // later would stop at that check. One case turns it off again.
        auto options = pushOptions(pedal, true);
        c.adjust(options);
        const auto before = treeOf(pedal.root());
        EXPECT_EQ(c.message, errorOf([&] { commands::push(pedal.root(), c.file, 5, options); })) << c.what;
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root()))) << c.what;
    }
}

TEST(Push, AFailedMemoryWritePutsTheOldAudioBack)
{
    PedalVolume pedal(volumeWith({slotWith(5, "", {{"WavStat", 1}}, "old take")}));
    fs::remove(pedal.memoryFile(2));
    fs::create_directory(pedal.memoryFile(2)); // MEMORY1 is rewritten, then MEMORY2 fails
    const auto before = treeOf(pedal.root());
    EXPECT_EQ("cannot write " + pedal.memoryFile(2).string() + " — nothing was changed: slot 5 is as it was",
              errorOf([&] {
                  commands::push(pedal.root(), source(pedal, "new.wav", testing::toneWav(2.0)), 5,
                                 pushOptions(pedal, true));
              }));
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
    // Putting the audio back does not empty the trash: the old take is then both in the slot and
    // in the trash.
    EXPECT_EQ("old take", volume::readWholeFile(pedal.trash() / stamp / "005_1" / "005_1.WAV"));
}

TEST(Push, ACardThatFillsUpGetsTheOldAudioBack)
{
    PedalVolume pedal;
    // Only the slot's folder is on the small filesystem. The trash is on another one, so the old
    // take cannot get there by a plain rename and its bytes have to be copied.
    testing::TmpfsFolder card(pedal.slotDir(5), 256 * 1024);
    if (!card.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    volume::writeWholeFile(pedal.slotDir(5) / "005_1.WAV", std::string(20000, 'o'));
    // 100 KiB free plus the 20000 bytes of the old take is still far less than the new file needs,
    // so the write fails partway. The cut-off copy must go as well, or the tree would differ.
    card.fillLeaving(100 * 1024);
    const auto before = treeOf(pedal.root());
    const auto big = source(pedal, "big.wav", testing::toneWav(2.0)); // 706 kB: does not fit
    const auto message = errorOf([&] { commands::push(pedal.root(), big, 5, pushOptions(pedal, true)); });
    EXPECT_EQ("cannot write " + (pedal.slotDir(5) / "big.wav").string() + " — nothing was changed: slot 5 is as it was",
              message);
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
}

TEST(PullNames, PedalAndShortNamesAreRecognised)
{
    // The cases pin down the rule. An upper-case stem of one to eight characters with .WAV counts,
    // so ABCDEFGH passes and ABCDEFGHI does not; an empty stem, a space or a lower-case extension
    // fails. The exception is a tilde followed by a digit, which lets AB~1CD.wav through in spite
    // of its extension.
    struct Case {
        const char* name;
        bool pedal;
    } cases[] = {{"005_1.WAV", true}, {"AB~1CD.wav", true}, {"LOOP~1.WAV", true}, {"A.WAV", true},
                 {".WAV", false},     {"take.wav", false},  {"TAKE 1.WAV", false}, {"005_1.wav", false},
                 {"ABCDEFGH.WAV", true}, {"ABCDEFGHI.WAV", false}, {"~.WAV", true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.pedal, commands::looksLikePedalOrShortName(c.name)) << c.name;
}

TEST(Pull, NamesFilesForPeopleAndNeverOverwritesWithoutForce)
{
    // Slot 5 holds a file under the pedal's own name, so the pulled copy is named after the slot,
    // with the colon replaced by an underscore. Slot 3 holds take.wav, a name someone chose, which
    // is kept.
    PedalVolume pedal(volumeWith({slotWith(5, "My: Loop", {}, "five"), slotWith(3, "", {}, "three", "take.wav"),
                                  slotWith(12, "", {}, "twelve", "take.wav")}));
    fs::create_directory(pedal.slotDir(12) / "0-old"); // sorts first, never pulled
    const auto dest = pedal.computer() / "pulled" / "deep";
    commands::PullOptions options{dest, false, false};
    // Slot 5 is asked for twice. Each request gets its own record, both point to the same
    // destination, and the second is not refused as an existing file.
    const auto records = commands::pull(pedal.root(), {5, 3, 5}, options);
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("05 - My_ Loop.wav", records[0].fileName);
    EXPECT_EQ("005_1.WAV", records[0].sourceName);
    EXPECT_EQ(pedal.slotDir(5) / "005_1.WAV", records[0].source);
    EXPECT_EQ("take.wav", records[1].fileName);
    EXPECT_EQ(records[0].destination, records[2].destination);
    EXPECT_EQ("five", volume::readWholeFile(dest / "05 - My_ Loop.wav"));

    // Slots 3 and 12 both hold take.wav, which would be one destination for two files, so the
    // two-digit slot number is put in front.
    const auto shared = commands::pull(pedal.root(), {3, 12}, {pedal.computer() / "both", true, false});
    EXPECT_EQ("03 - take.wav", shared[0].fileName);
    EXPECT_EQ("12 - take.wav", shared[1].fileName);
    EXPECT_EQ("twelve", volume::readWholeFile(pedal.computer() / "both" / "12 - take.wav"));

    // take.wav in dest came from slot 3 in the first pull. Pulling slot 12 on its own aims at the
    // same plain name and is refused.
    const auto before = treeOf(pedal.computer());
    EXPECT_EQ((dest / "take.wav").string() + " already exists; pass force to overwrite",
              errorOf([&] { commands::pull(pedal.root(), {12, 5}, options); }));
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.computer())));
    // Only the last of three is in the way: the first two are not written either.
    EXPECT_EQ((dest / "05 - My_ Loop.wav").string() + " already exists; pass force to overwrite",
              errorOf([&] { commands::pull(pedal.root(), {3, 12, 5}, options); }));
    // take.wav exists as well but is not what the message names: with slots 3 and 12 in one
    // request both get numbered names, which are still free.
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.computer())));
    options.force = true;
    volume::writeWholeFile(dest / "take.wav", "stale");
    commands::pull(pedal.root(), {12, 5}, options);
    EXPECT_EQ("twelve", volume::readWholeFile(dest / "take.wav"));
}

TEST(Pull, Refusals)
{
    PedalVolume pedal(volumeWith({slotWith(5, "", {}, "five")}));
    // A folder does not count as audio, so slot 6 is refused just like the empty slot 7.
    fs::create_directory(pedal.slotDir(6) / "old");
    struct Case {
        std::vector<std::int32_t> slots;
        fs::path destination;
        std::string message;
    } cases[] = {
        {{5}, {}, "pull requires a destination directory"},
        {{5, 7}, pedal.computer() / "out", "slot 7 has no audio to pull"},
        {{6}, pedal.computer() / "out", "slot 6 has no audio to pull"},
        {{5, 100}, pedal.computer() / "out", "slot out of range 1..99: 100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message, errorOf([&] { commands::pull(pedal.root(), c.slots, {c.destination, false, false}); }));
        // In two cases slot 5 could be pulled but a later slot cannot. The destination folder is
        // not even created, so the whole request is checked before anything is written.
        EXPECT_FALSE(fs::exists(pedal.computer() / "out"));
    }
}

// Every status query, rename, unlink, folder creation, write and flush a push or a pull makes,
// failed in turn and in pairs: the memory files and folders agree with each other and the message.
TEST(PushUnderFaults, TheCardIsAsTheMessageSays)
{
    std::string skip;
    if (!straceAvailable(skip))
        GTEST_SKIP() << skip;
    const auto picked = [](const char* name) {
        // The name is captured by value because the returned function outlives the call to picked
        // that made it.
        return [name](const PedalVolume& pedal) {
            fs::create_directories(pedal.computer() / "picked");
            volume::writeWholeFile(pedal.computer() / "picked" / name, testing::toneWav(2.0));
        };
    };
    const auto replacing = volumeWith({slotWith(5, "Verse", {{"WavStat", 1}, {"WavLen", 4}}, "old take")});
    FaultScenario scenarios[] = {
        {"push 5", replacing, picked("take.wav")},
        // Into a slot whose folder the push creates.
        {"push-junk 4", {},
         [&](const PedalVolume& pedal) {
             // The source is named like junk, so the file lands under the slot's own name, which
             // adds that path to the faults tried.
             picked("._take.wav")(pedal);
             fs::remove(pedal.slotDir(4));
         }},
    };
    for (const auto& scenario : scenarios)
        expectTruthfulUnderFaults(scenario);
}

TEST(PullUnderFaults, NoCutOffCopyIsLeftBehind)
{
    std::string skip;
    if (!straceAvailable(skip))
        GTEST_SKIP() << skip;
    // Two slots in one request, so a fault can also strike after the first copy is complete. One
    // is named after its slot and the other keeps its file name.
    expectTruthfulUnderFaults(
        {"pull 5 3", volumeWith({slotWith(5, "Five", {}, "audio-5"), slotWith(3, "", {}, "three", "take.wav")})});
}

} // namespace
} // namespace riffvault
