/*
 * Drives commands::trim and commands::downmix against a built pedal volume and reads the result
 * back from disk: the slot's WAV, the memory entry, the trashed original and the backup. Expected
 * audio comes from wav::writeWavImage and wav::foldToMono applied to the same take, so whole files
 * are compared, header included. For refusals and failures, errorOf turns the exception into text,
 * and a treeOf snapshot taken just before the call must match one taken after it. The option
 * helpers pass the same stamp each time, so paths in the trash and backups are predictable and
 * repeated edits collide on purpose. One case runs this same binary again as a child under another
 * user, with the volume's path handed over in an environment variable.
 */
#include "pedal/TrimDownmix.h"

#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/RenameTempo.h"
#include "pedal/Wav.h"
#include "pedal/WavBytes.h"
#include "tests/pedal/CommandTree.h"
#include "tests/pedal/InjectedFaults.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

commands::TrimOptions trimOptions(const PedalVolume& pedal) { return {pedal.trash(), pedal.writeOptions(stamp)}; }

commands::DownmixOptions downmixOptions(const PedalVolume& pedal, wav::Placement placement)
{
    return {pedal.trash(), placement, pedal.writeOptions(stamp)};
}

// The two channels differ in pitch and level, so the take never looks like one already folded to
// both outputs, which downmix refuses.
std::string stereoTake(std::size_t frames)
{
    return testing::pedalWav(testing::stereo(testing::sine(440, 0.5, frames), testing::sine(220, 0.25, frames)));
}

// Lets the byte vectors from the wav functions compare with file contents held as strings. The
// view owns nothing: a temporary passed in lasts only to the end of the full expression.
std::string_view view(const std::vector<char>& v) { return {v.data(), v.size()}; }

TEST(Trim, KeepsTheRangeAndFitsTheMeasuresAtTheSlotsTempo)
{
    const auto take = stereoTake(441000);
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}, {"WavLen", 441000}, {"Tempo", 1200}}, take)}));
    // Sorts after 004_1.WAV and is not described by the entry, so it must come through the trim
    // byte for byte.
    volume::writeWholeFile(pedal.slotDir(4) / "zz-other.wav", "second file");
    // The range is half-open: frames 0 to 220499 are kept, 220500 in all.
    const auto result = commands::trim(pedal.root(), 4, 0, 220500, trimOptions(pedal));
    EXPECT_EQ(pedal.trash() / stamp / "004_1" / "004_1.WAV", result.trashedOriginal);
    EXPECT_EQ(take, volume::readWholeFile(result.trashedOriginal));
    EXPECT_EQ(view(wav::writeWavImage(take, 0, 220500)), volume::readWholeFile(pedal.slotDir(4) / "004_1.WAV"));
    EXPECT_EQ("second file", volume::readWholeFile(pedal.slotDir(4) / "zz-other.wav"));
    EXPECT_EQ(1u, treeOf(pedal.trash() / stamp / "004_1").size()); // the other file is not trashed
    // 220500 frames at 44.1 kHz last 5 s. At 1200 tenths, or 120 BPM, a four-beat measure lasts 2
    // s, so the cut spans 2.5 measures and is stored as 3. The Measure tag runs 7 above the count,
    // hence 10 for 3.
    EXPECT_EQ(220500, result.frames);
    EXPECT_EQ(3, result.measures);
    EXPECT_EQ(1200, result.tempo);
    const std::pair<const char*, std::int64_t> expected[] = {
        {"WavLen", 220500}, {"MeasLen", 3}, {"Measure", 10}, {"LpLen", 3}, {"Tempo", 1200}, {"WavStat", 1}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(value, tag(pedal, 4, name)) << name;
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(result.write.backup);
    EXPECT_EQ(pedal.backups() / stamp, result.write.backup->dir);
}

// With one stamp for three edits, the trash folders must be numbered: stamp, stamp_2, stamp_3.
// Reusing the first folder would overwrite the only copy of an earlier take.
TEST(TrimAndDownmix, EditsStampedInTheSameSecondEachKeepTheirOriginal)
{
    const auto take = stereoTake(88200);
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}}, take)}));
    // Each edit shortens or folds the take, so the three originals differ and a copy filed under
    // the wrong folder shows up.
    commands::trim(pedal.root(), 4, 0, 66150, trimOptions(pedal));
    // Read now, since the next trim replaces this file and this is the content expected in its
    // trash folder.
    const auto once = volume::readWholeFile(pedal.slotDir(4) / "004_1.WAV");
    commands::trim(pedal.root(), 4, 0, 44100, trimOptions(pedal));
    const auto twice = volume::readWholeFile(pedal.slotDir(4) / "004_1.WAV");
    commands::downmix(pedal.root(), 4, downmixOptions(pedal, wav::Placement::BothOutputs));
    const auto kept = [&](const std::string& folder) {
        return volume::readWholeFile(pedal.trash() / folder / "004_1" / "004_1.WAV");
    };
    EXPECT_EQ(take, kept(stamp));
    EXPECT_EQ(once, kept(stamp + "_2"));
    EXPECT_EQ(twice, kept(stamp + "_3"));
}

TEST(Downmix, FoldsAtThePlacementAndRewritesTheUnchangedMemory)
{
    const auto take = stereoTake(44100);
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}}, take)}));
    // A second copy of the same audio: if the fold touched it, its bytes would no longer equal the
    // take.
    volume::writeWholeFile(pedal.slotDir(4) / "zz-other.wav", take);
    const auto memoryBefore = rc0::readCurrentMemory(pedal.root());
    const auto result = commands::downmix(pedal.root(), 4, downmixOptions(pedal, wav::Placement::OutputBOnly));
    EXPECT_EQ(44100, result.frames);
    EXPECT_EQ(take, volume::readWholeFile(result.trashedOriginal));
    EXPECT_EQ(take, volume::readWholeFile(pedal.slotDir(4) / "zz-other.wav"));
    EXPECT_EQ(1u, treeOf(pedal.trash() / stamp / "004_1").size());
    const auto folded = volume::readWholeFile(pedal.slotDir(4) / "004_1.WAV");
    EXPECT_EQ(view(wav::foldToMono(take, wav::Placement::OutputBOnly)), folded);
    const auto samples = testing::samplesOf(folded);
    // Samples are interleaved, so even indexes are the first channel, which a fold to output B
    // leaves silent. Comparing bits demands positive zero; a negative zero would equal 0.0 but
    // fail here.
    for (std::size_t i = 0; i < samples.size(); i += 2)
        ASSERT_EQ(0u, wav::floatBits(samples[i])) << i;
    EXPECT_EQ(58u, pedal.generation(1));
    EXPECT_EQ(59u, pedal.generation(2));
    // Only the bodies are compared, with the trailers split off, so the entries must be unchanged
    // although the files were written again.
    EXPECT_EQ(rc0::splitTrailer(memoryBefore).body, rc0::splitTrailer(rc0::readCurrentMemory(pedal.root())).body);
    ASSERT_TRUE(result.write.backup);
    EXPECT_TRUE(fs::exists(pedal.backups() / stamp / "MEMORY1.RC0"));
}

// A file cut short (a card pulled while it was written) or followed by bytes that are no chunk is
// trimmed and folded as the audio it holds, which is what the preview plays and shows; the trash
// keeps the file as it was.
TEST(TrimAndDownmix, AFileCutShortIsCutAndFoldedAsTheAudioItHolds)
{
    const auto whole = stereoTake(44100);
    // Used as the offset of the first sample. A frame is 8 bytes, two 32-bit floats, so the cuts
    // below keep the header plus 26460 * 8 = 211680 bytes; the extra 3 bytes are a partial frame
    // that must be dropped.
    const auto headerBytes = static_cast<std::size_t>(wav::findDataChunk(whole));
    const std::int64_t held = 26460; // 0.6 s
    struct Case {
        const char* what;
        std::string bytes;
        std::int64_t frames; // what the file holds
    } cases[] = {
        {"cut short in a frame", whole.substr(0, headerBytes + static_cast<std::size_t>(held) * 8 + 3), held},
        {"cut short at a frame", whole.substr(0, headerBytes + static_cast<std::size_t>(held) * 8), held},
        {"followed by bytes that are no chunk", whole + std::string(1000, 'x'), 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The entries describe the whole take (a second at 120 BPM, one measure), as the pedal
        // recorded it before the file was cut.
        const std::vector<std::pair<std::string, std::int64_t>> whole1s = {
            {"WavStat", 1}, {"Tempo", 1200}, {"WavLen", 44100}, {"MeasLen", 1}, {"Measure", 8}, {"LpLen", 1}};
        // Three slots get the same bytes, so the trim, the fold and the fold without an audio
        // entry each start from an unedited file.
        PedalVolume pedal(volumeWith({slotWith(4, "", whole1s, c.bytes), slotWith(5, "", whole1s, c.bytes),
                                      slotWith(6, "", {}, c.bytes)}));
        // Good for slots 4 and 5 only; any other number would get slot 5's file name.
        const auto file = [&](int slot) { return pedal.slotDir(slot) / (slot == 4 ? "004_1.WAV" : "005_1.WAV"); };
        // Asks for one frame too many, such as 26461 of 26460. The message must quote the frames
        // really held, not the 44100 the entry claims. It has to run before the real trim, which
        // changes the count.
        EXPECT_EQ("bad frame range [0, " + std::to_string(c.frames + 1) + ") of " + std::to_string(c.frames) + " frames",
                  errorOf([&] { commands::trim(pedal.root(), 4, 0, c.frames + 1, trimOptions(pedal)); }));
        const auto trimmed = commands::trim(pedal.root(), 4, 100, c.frames, trimOptions(pedal));
        EXPECT_EQ(c.frames - 100, trimmed.frames);
        EXPECT_EQ(c.frames - 100, tag(pedal, 4, "WavLen"));
        // Built from the whole take: the frames held are the same in both, and the header must
        // describe the new length. Comparing inside EXPECT_TRUE keeps a mismatch from printing all
        // the audio.
        EXPECT_TRUE(volume::readWholeFile(file(4)) == view(wav::writeWavImage(whole, 100, c.frames)));
        EXPECT_TRUE(volume::readWholeFile(trimmed.trashedOriginal) == c.bytes);

        const auto folded = commands::downmix(pedal.root(), 5, downmixOptions(pedal, wav::Placement::OutputAOnly));
        EXPECT_EQ(c.frames, folded.frames);
        // The expected fold starts from a clean image of just the held frames, so leftover bytes
        // or an old length in the output would show as a difference.
        const auto heldImage = wav::writeWavImage(whole, 0, c.frames);
        EXPECT_TRUE(volume::readWholeFile(file(5)) == view(wav::foldToMono(view(heldImage), wav::Placement::OutputAOnly)));
        EXPECT_TRUE(volume::readWholeFile(folded.trashedOriginal) == c.bytes);
        // The entry describes the file as it now is, as after a trim.
        EXPECT_EQ(c.frames, tag(pedal, 5, "WavLen"));
        // The measures follow from the frames held, not from the entry's old WavLen, and Measure
        // again sits 7 above them, as 8 does for 1 in the starting entry.
        const auto m = commands::measuresFromTempo(1200, c.frames);
        EXPECT_EQ(m, tag(pedal, 5, "MeasLen"));
        EXPECT_EQ(m + 7, tag(pedal, 5, "Measure"));
        EXPECT_EQ(m, tag(pedal, 5, "LpLen"));
        // An entry without audio describes no file: it is left as it is.
        const auto entry6 = [&] { return rc0::memBlock(rc0::readCurrentMemory(pedal.root()), 6); };
        // entry6 reads the memory afresh on each call, so this copy must be taken before the fold.
        const auto before6 = entry6();
        commands::downmix(pedal.root(), 6, downmixOptions(pedal, wav::Placement::OutputAOnly));
        EXPECT_EQ(before6, entry6());
    }
}

TEST(TrimAndDownmix, RefusalsLeaveTheCardAsItWas)
{
    // Slot 4 is sound and serves the cases where the options or the range are at fault. Slot 5 has
    // an impossible tempo, 6 has equal channels, 7 is 16-bit PCM and 10 carries format tag 0xFFFE,
    // the 65534 in the messages. Slot 9 stays empty.
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}}, stereoTake(44100)),
                                  slotWith(5, "", {{"Tempo", 0}}, stereoTake(44100)),
                                  slotWith(6, "", {}, testing::pedalWav(testing::both(testing::sine(440, 0.5, 4410)))),
                                  slotWith(7, "", {}, testing::riff(testing::chunk("fmt ", testing::fmtBody(1, 2, 44100, 16)) + testing::chunk("data", std::string(400, '\1')))),
                                  slotWith(10, "", {}, testing::riff(testing::chunk("fmt ", testing::fmtBody(0xFFFE, 2, 44100, 32)) + testing::chunk("data", std::string(800, '\1'))))}));
    // create_directory makes one level only, so the volume must already have slot 8's folder.
    fs::create_directory(pedal.slotDir(8) / "old");
    // A plain file where a folder is expected: creating the stamp folder beneath it fails whatever
    // the user's rights.
    const auto fileInTheWay = pedal.computer() / "not-a-folder";
    volume::writeWholeFile(fileInTheWay, "x");
    auto noTrash = trimOptions(pedal);
    noTrash.trashRoot.clear();
    auto trashIsFile = trimOptions(pedal);
    trashIsFile.trashRoot = fileInTheWay;
    auto backupIsFile = trimOptions(pedal);
    backupIsFile.write.backupRoot = fileInTheWay;
    const auto both = wav::Placement::BothOutputs;
    // The calls capture by reference, so the volume and the option sets must outlive the loop
    // below.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"trim without trash", [&] { commands::trim(pedal.root(), 4, 0, 100, noTrash); },
         "trim requires a trash root and a timestamp"},
        {"trim of an empty slot", [&] { commands::trim(pedal.root(), 9, 0, 100, trimOptions(pedal)); },
         "slot 9 has no audio to trim"},
        {"trim of a slot holding a folder", [&] { commands::trim(pedal.root(), 8, 0, 100, trimOptions(pedal)); },
         "slot 8 has no audio to trim"},
        {"trim past the end", [&] { commands::trim(pedal.root(), 4, 0, 44101, trimOptions(pedal)); },
         "bad frame range [0, 44101) of 44100 frames"},
        {"trim of a broken tempo", [&] { commands::trim(pedal.root(), 5, 0, 100, trimOptions(pedal)); },
         "slot 5 carries tempo 0 tenths, outside the pedal's 40.0-300.0 BPM range — not trimming a slot with a broken config"},
        {"trim into an unusable trash", [&] { commands::trim(pedal.root(), 4, 0, 100, trashIsFile); },
         "cannot create " + (fileInTheWay / stamp).string()},
        {"trim with an unusable backup", [&] { commands::trim(pedal.root(), 4, 0, 100, backupIsFile); },
         "cannot create backup directory " + (fileInTheWay / stamp).string()},
        {"downmix without trash", [&] { commands::downmix(pedal.root(), 4, {{}, both, pedal.writeOptions(stamp)}); },
         "downmix requires a trash root and a timestamp"},
        {"downmix of an empty slot", [&] { commands::downmix(pedal.root(), 9, downmixOptions(pedal, both)); },
         "slot 9 has no audio to fold"},
        {"downmix of a folded take", [&] { commands::downmix(pedal.root(), 6, downmixOptions(pedal, both)); },
         "slot 6 is already folded to both outputs"},
        {"downmix of 16-bit audio", [&] { commands::downmix(pedal.root(), 7, downmixOptions(pedal, both)); },
         "only the pedal's own 32-bit float format can be folded, got pcm16"},
        {"trim of a layout it cannot read", [&] { commands::trim(pedal.root(), 10, 0, 100, trimOptions(pedal)); },
         "slot 10's file cannot be trimmed: unsupported WAVE format tag 65534 — nothing was changed"},
        {"downmix of a layout it cannot read", [&] { commands::downmix(pedal.root(), 10, downmixOptions(pedal, both)); },
         "slot 10's file cannot be folded: unsupported WAVE format tag 65534 — nothing was changed"},
        {"downmix with an unusable backup",
         [&] { commands::downmix(pedal.root(), 4, {pedal.trash(), both, backupIsFile.write}); },
         "cannot create backup directory " + (fileInTheWay / stamp).string()},
    };
    for (const auto& c : cases) {
        const auto before = treeOf(pedal.root());
        EXPECT_EQ(c.message, errorOf(c.call)) << c.what;
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root()))) << c.what;
        // Nothing may be left in the trash either, even when the backup is the step that fails.
        EXPECT_FALSE(fs::exists(pedal.trash() / stamp)) << c.what;
    }
    // Comes after the table, since it alters the memory for every later command. Both copies are
    // changed, so whichever one is current has the trailer that is refused.
    for (int n : {1, 2})
        pedal.writeMemory(n, PedalVolume::withTrailer(pedal.readMemory(n), std::nullopt));
    const auto before = treeOf(pedal.root());
    const auto unrecognised = "unrecognized trailer after </database>; refusing to rewrite it";
    EXPECT_EQ(unrecognised, errorOf([&] { commands::trim(pedal.root(), 4, 0, 100, trimOptions(pedal)); }));
    EXPECT_EQ(unrecognised, errorOf([&] {
                  commands::downmix(pedal.root(), 4, downmixOptions(pedal, wav::Placement::OutputAOnly));
              }));
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
    EXPECT_FALSE(fs::exists(pedal.trash() / stamp));
}

// The memory write fails after the audio has been replaced, so both the slot file and the already
// rewritten MEMORY1 must return to their old bytes.
TEST(TrimAndDownmix, AFailedMemoryWritePutsTheAudioBack)
{
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}, {"WavLen", 44100}}, stereoTake(44100))}));
    fs::remove(pedal.memoryFile(2));
    fs::create_directory(pedal.memoryFile(2)); // MEMORY1 is rewritten, then MEMORY2 fails
    const auto failed = "cannot write " + pedal.memoryFile(2).string() + " — nothing was changed: slot 4 is as it was";
    const auto before = treeOf(pedal.root());
    EXPECT_EQ(failed, errorOf([&] { commands::trim(pedal.root(), 4, 0, 22050, trimOptions(pedal)); }));
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
    // Runs on the same volume, so it also relies on the trim above having put everything back.
    EXPECT_EQ(failed, errorOf([&] {
                  commands::downmix(pedal.root(), 4, downmixOptions(pedal, wav::Placement::OutputAOnly));
              }));
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
}


// Run by Trim.AReadOnlySlotFile below, as an unprivileged user: one trim on the volume it names.
TEST(TrimChild, RunsOneTrim)
{
    // Unset in an ordinary run, where this test skips itself.
    const char* root = std::getenv("RIFFVAULT_TRIM_CHILD_ROOT");
    if (root == nullptr)
        GTEST_SKIP() << "only run as the child of Trim.AReadOnlySlotFile";
    const auto computer = fs::path(root).parent_path() / "computer";
    // errorOf catches the failure and the text goes to standard output, so the child exits with 0
    // even when the trim is refused; the parent judges by the text.
    std::printf("%s\n", errorOf([&] {
                            commands::trim(root, 4, 0, 22050, {computer / "trash", {computer / "backups", stamp, false}});
                        }).c_str());
}

// Root may write to a file whatever its mode bits, so the trim runs as nobody, for whom 0444
// counts.
TEST(Trim, AReadOnlySlotFileLeavesTheCardAsItWas)
{
    if (std::system("setpriv --version > /dev/null 2>&1 && id -u nobody > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "setpriv or the user nobody is missing";
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}, {"WavLen", 44100}}, stereoTake(44100))}));
    const auto base = pedal.root().parent_path();
    const auto file = pedal.slotDir(4) / "004_1.WAV";
    // The child must be able to enter the folders and create its trash and backups, so all is
    // opened up and the slot file is left as the one obstacle.
    fs::permissions(base, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(base))
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
    // Must follow the loop, which would set the file back to 0666.
    fs::permissions(file, fs::perms(0444));
    const auto before = treeOf(pedal.root());
    // Lies outside the pedal's root, so it does not appear in the tree comparison. The shell opens
    // it before setpriv changes the user.
    const auto out = base / "child.txt";
    // The link is resolved here, in the parent, where it names this test binary; in the shell it
    // would name another program. The paths stand in single quotes, so they must contain none.
    const auto command = "RIFFVAULT_TRIM_CHILD_ROOT='" + pedal.root().string()
                         + "' setpriv --reuid=nobody --regid=nogroup --clear-groups '"
                         + fs::read_symlink("/proc/self/exe").string() + "' --gtest_filter=TrimChild.RunsOneTrim > '"
                         + out.string() + "' 2>&1";
    // Zero says only that the child ran its test; the refusal is looked for in its output below.
    ASSERT_EQ(0, std::system(command.c_str())) << volume::readWholeFile(out);
    EXPECT_NE(std::string::npos,
              volume::readWholeFile(out).find("cannot write " + file.string()
                                              + " — nothing was changed: slot 4 is as it was"))
        << volume::readWholeFile(out);
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
}

// Every status query, rename, unlink, folder creation, write and flush a trim or a downmix makes,
// failed in turn and in pairs: the memory files and the slot file agree with each other and the
// message.
TEST(TrimDownmixUnderFaults, TheCardIsAsTheMessageSays)
{
    std::string skip;
    if (!straceAvailable(skip))
        GTEST_SKIP() << skip;
    const auto whole = stereoTake(44100);
    // A file cut short is rewritten whole and its entry brought to it: a failure on the way puts
    // the cut file and the entry back as they were.
    const auto cut = whole.substr(0, static_cast<std::size_t>(wav::findDataChunk(whole)) + 30000 * 8 + 3);
    // Two takes by three commands give six runs of the fault check.
    for (const auto& take : {whole, cut}) {
        const auto slot = volumeWith({slotWith(4, "", {{"WavStat", 1}, {"WavLen", 44100}, {"Tempo", 1200}}, take)});
        for (const char* command : {"trim 4", "trim-chosen 4", "downmix 4"})
            expectTruthfulUnderFaults({command, slot});
    }
}

} // namespace
} // namespace riffvault
