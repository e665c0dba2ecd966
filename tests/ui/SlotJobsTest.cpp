// The jobs behind the window's slot actions, run on a generated pedal volume as the worker runs
// them: their labels, what they leave on the card, in the trash, backups and operations log.
#include "ui/AppDataFolders.h"
#include "ui/OperationsLog.h"
#include "ui/SlotJobs.h"

#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace riffvault::ui {
namespace {

namespace fs = std::filesystem;
using testing::PedalVolume;

// Names the folder a job creates under the trash or backups. Tests that run a second destructive
// job pass a different stamp, so the two results stay apart.
const std::string stamp = "2026-03-01T09-05-07";

// The same arguments give the same bytes, so a test can rebuild a slot's original file with
// take(88200) and compare it whole.
std::string take(std::size_t frames, double amplitude = 0.5)
{
    return testing::pedalWav(testing::both(testing::sine(440, amplitude, frames)));
}

// Slots 3 and 8 hold two seconds at 120 BPM; slot 5 is empty.
PedalVolume::Options standardPedal()
{
    // Tempo is held in tenths of a BPM, so 1200 is 120.0, and WavLen counts frames, so 88200 is
    // two seconds at 44100 Hz. The loops differ in amplitude, 0.5 against 0.1, so that a swap
    // shows up in the bytes.
    PedalVolume::Options o;
    o.slots = { { 3, "Intro", { { "WavStat", 1 }, { "WavLen", 88200 }, { "Tempo", 1200 } }, take(88200) },
                { 5 },
                { 8, "Verse", { { "WavStat", 1 }, { "WavLen", 88200 }, { "Tempo", 1200 } }, take(88200, 0.1) } };
    return o;
}

// GoogleTest builds a new fixture for each test, so every test starts from an unchanged volume.
// The order of the members matters: appData and write are initialized from pedal, which has to be
// declared before them.
struct JobsTest : ::testing::Test {
    PedalVolume pedal { standardPedal() };
    juce::File appData { juce::String(pedal.computer().u8string()) };
    rc0::WriteOptions write = pedal.writeOptions(stamp);

    // Reads the memory from the card on every call, so it shows what the last job wrote rather
    // than a value kept from before.
    std::int64_t tag(int slot, const char* name) const
    {
        return rc0::requireSingleTag(rc0::memBlock(rc0::readCurrentMemory(pedal.root()), slot), name).value;
    }
    std::vector<std::string> slotFiles(int slot) const { return volume::listSlotAudio(pedal.root(), slot); }
    // Calls the job's body directly on the test's thread and turns a thrown error into its text,
    // with "(no error)" standing for success. The root is a parameter so that a test can use a
    // volume other than the fixture's.
    static std::string run(const WorkerJob& job, const fs::path& root) { return testing::errorOf([&] { job.body(root); }); }
    std::string run(const WorkerJob& job) const { return run(job, pedal.root()); }
    juce::StringArray logLines() const
    {
        // Without trimEnd the newline that closes the last entry would count as one more, empty
        // line. A missing log loads as an empty string and gives no lines.
        return juce::StringArray::fromLines(appData.getChildFile("operations.log").loadFileAsString().trimEnd());
    }
    juce::File sourceFile(const juce::String& name, const std::string& bytes) const
    {
        // The source sits in its own folder, apart from import-tmp, so counting the files left in
        // import-tmp is not disturbed by it.
        auto f = appData.getChildFile("music").getChildFile(name);
        f.getParentDirectory().createDirectory();
        f.replaceWithData(bytes.data(), bytes.size());
        return f;
    }
    jobs::PushCapture pushCapture(const juce::File& source, int slot, bool replace, bool normalize = false) const
    {
        // The import and log folders both lie under appData, where the tests can look for
        // leftovers and log lines. With normalize left at false the target loudness is filled in
        // but the import is not enabled.
        jobs::PushCapture c;
        c.file = source.getFullPathName();
        c.slot = slot;
        c.replace = replace;
        c.import.enabled = normalize;
        c.import.targetLufs = -18.0;
        c.write = write;
        c.importFolder = appData.getChildFile("import-tmp");
        c.logFolder = appData;
        c.trashRoot = pedal.trash();
        return c;
    }
};

// A 16-bit file: the import converts it, so the push works on a temporary copy.
std::string sixteenBitWav(std::size_t frames)
{
    std::string data;
    // The samples are interleaved, so i / 2 is the frame and both channels get the same value.
    // Frames 0 to 24 are +8000, 25 to 49 are -8000, and then the pattern repeats. The cast through
    // int16_t keeps the sign's bit pattern when the value is written as unsigned.
    for (std::size_t i = 0; i < frames * 2; ++i)
        data += testing::u16le(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * ((i / 2) % 50 < 25 ? 1 : -1))));
    // Format 1 is PCM. Two channels of 16 bits make 4 bytes per frame, the figure the cut-file
    // test relies on.
    return testing::riff(testing::chunk("fmt ", testing::fmtBody(1, 2, 44100, 16)) + testing::chunk("data", data));
}

// The jobs are built but not run, so the paths in the cases need not exist.
TEST_F(JobsTest, LabelsNameTheOperationFirst)
{
    // A swap reports the first slot it was given, and jobs that concern the whole card report 0.
    // hasNote tells whether the job carries a note object at all, before anything has been written
    // to it; a job without one has a null pointer that must not be dereferenced.
    struct Case {
        WorkerJob job;
        const char* label;
        int slot;
        bool background;
        bool hasNote;
    };
    const fs::path t = pedal.trash();
    const Case cases[] = {
        { jobs::push(pushCapture(juce::File("/music/My Riff.mp3"), 7, false)), "Push My Riff.mp3 to slot 7", 7, false, true },
        { jobs::pull(4, "/tmp"), "Pull slot 4", 4, false, false },
        { jobs::clear(4, true, t, write), "Clear slot 4", 4, false, false },
        { jobs::trim(4, 0, 10, t, write), "Trim slot 4", 4, false, false },
        { jobs::downmix(4, wav::Placement::BothOutputs, t, write), "Downmix slot 4 to mono, both outputs", 4, false, false },
        { jobs::downmix(4, wav::Placement::OutputAOnly, t, write), "Downmix slot 4 to mono, OUTPUT A only", 4, false, false },
        { jobs::swap(3, 8, write), "Swap slots 3 and 8", 3, false, false },
        { jobs::backupConfigs(write), "Backup configs", 0, false, true },
        { jobs::cleanJunk(), "Clean junk", 0, false, false },
        { jobs::rename(9, "Bass", write), "Rename slot 9", 9, false, false },
        { jobs::setTempo(9, 1200, write), "Set tempo on slot 9", 9, false, false },
        { jobs::setOneShot(7, true, write), "Enable One Shot on slot 7", 7, false, false },
        { jobs::setOneShot(7, false, write), "Disable One Shot on slot 7", 7, false, false },
        { jobs::setPlayCountIn(7, true, write), "Enable Play Count-In on slot 7", 7, false, false },
        { jobs::checkLoudness(12, -18, 4, {}), "Check slot 12 loudness", 12, true, true },
        { jobs::normalize(12, -18, 5, nullptr, appData, t, write), "Normalize slot 12", 12, false, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(juce::String(c.label), c.job.label);
        EXPECT_EQ(c.slot, c.job.slot) << c.label;
        EXPECT_EQ(c.background, c.job.background) << c.label;
        EXPECT_EQ(c.hasNote, c.job.note != nullptr) << c.label;
    }
    // These two indexes are positions in the table above: 14 is the loudness check and 15 the
    // normalize. A case inserted before them shifts both.
    EXPECT_EQ(4, cases[14].job.batchId);
    EXPECT_EQ(5, cases[15].job.batchId);
}

TEST_F(JobsTest, PushConvertsIntoTheSlotAndLeavesNoTemporaryFile)
{
    const auto source = sourceFile("riff.wav", sixteenBitWav(88200));
    const auto job = jobs::push(pushCapture(source, 5, false));
    EXPECT_EQ("(no error)", run(job));
    // The slot file keeps the converted file's name.
    EXPECT_EQ(std::vector<std::string> { "riff-pedal.wav" }, slotFiles(5));
    // The slot's entry has to change along with its file: WavStat goes to 1 and WavLen to the
    // number of frames, here the same as in the source because the rate is already 44100 Hz.
    EXPECT_EQ(1, tag(5, "WavStat"));
    EXPECT_EQ(88200, tag(5, "WavLen"));
    EXPECT_EQ(0, appData.getChildFile("import-tmp").getNumberOfChildFiles(juce::File::findFiles));
    // Normalize on upload off: no note and no log line.
    EXPECT_TRUE(job.note->isEmpty());
    EXPECT_FALSE(appData.getChildFile("operations.log").exists());
    EXPECT_TRUE(source.existsAsFile());
}

TEST_F(JobsTest, PushOfACutFileTakesTheAudioThereAndSaysSo)
{
    // Four seconds whose last two were lost: the header still claims all four.
    const auto whole = sixteenBitWav(4 * 44100);
    // Two seconds are 2 * 44100 frames of 4 bytes, so 352800 bytes go from the end. The 88200
    // frames that remain are the length expected in WavLen below.
    const auto source = sourceFile("cut.wav", whole.substr(0, whole.size() - 2 * 44100 * 4));
    const auto job = jobs::push(pushCapture(source, 5, false));
    EXPECT_EQ("(no error)", run(job));
    EXPECT_EQ(88200, tag(5, "WavLen"));
    EXPECT_EQ(juce::String::fromUTF8("the file holds 2.0 s of audio where its header claims 4.0 s \xe2\x80\x94 only "
                                     "the audio present was converted"),
              *job.note);
}

TEST_F(JobsTest, PushThatTheCommandRefusesDeletesTheConvertedFile)
{
    // Without the confirmed replace the command will not take slot 3's loop away.
    const auto before = pedal.readMemory(1);
    const auto error = run(jobs::push(pushCapture(sourceFile("riff.wav", sixteenBitWav(88200)), 3, false)));
    // Just the refusal is checked here, not its wording. What matters is the state afterwards: no
    // temporary file, the same memory and the old loop byte for byte.
    EXPECT_NE("(no error)", error);
    EXPECT_EQ(0, appData.getChildFile("import-tmp").getNumberOfChildFiles(juce::File::findFiles));
    EXPECT_EQ(before, pedal.readMemory(1));
    EXPECT_EQ(take(88200), volume::readWholeFile(pedal.slotDir(3) / "003_1.WAV"));
}

TEST_F(JobsTest, ConfirmedReplaceMovesTheOldLoopToTheTrash)
{
    // This source is already in the pedal's format, and it arrives under its own name, without the
    // "-pedal" ending of a converted file.
    EXPECT_EQ("(no error)", run(jobs::push(pushCapture(sourceFile("new.wav", take(88200, 0.2)), 3, true))));
    EXPECT_EQ(take(88200), volume::readWholeFile(pedal.trash() / stamp / "003_1" / "003_1.WAV"));
    EXPECT_EQ(std::vector<std::string> { "new.wav" }, slotFiles(3));
}

TEST_F(JobsTest, PushOfSomethingThatIsNotAudioFailsWithTheConversionsText)
{
    const auto source = sourceFile("notes.wav", "this is not a RIFF file at all");
    ImportResult ignored;
    // The expected text comes from calling the conversion directly, so the test follows any change
    // of wording. The assertion below makes sure that the conversion really failed; an empty text
    // would leave nothing to compare.
    const auto expected = audio::convertToPedalWav(source, appData.getChildFile("x"), {}, ignored).toStdString();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, run(jobs::push(pushCapture(source, 5, false))));
    EXPECT_TRUE(slotFiles(5).empty());
}

TEST_F(JobsTest, NormalizingPushNotesTheLoudnessAndLogsOneLine)
{
    // An amplitude of 0.02 peaks near -34 dBFS, far below the target of -18, so the gain has to be
    // positive and the note starts with "normalized +".
    const auto source = sourceFile("quiet take.wav", take(4 * 44100, 0.02));
    const auto job = jobs::push(pushCapture(source, 5, false, true));
    EXPECT_EQ("(no error)", run(job));
    EXPECT_TRUE(job.note->startsWith("normalized +")) << job.note->toStdString();
    const auto lines = logLines();
    ASSERT_EQ(1, lines.size());
    // regex_match has to cover the whole line: date, time, two spaces, then the operation and its
    // note. The source's name appears with its space, unquoted.
    EXPECT_TRUE(std::regex_match(lines[0].toStdString(),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  push quiet take\.wav to slot 5: normalized \+.*)")))
        << lines[0];
    EXPECT_TRUE(lines[0].endsWith(*job.note));
}

TEST_F(JobsTest, AnUnwritableLogDoesNotFailTheJob)
{
    // A folder under the log's name makes opening the file for writing fail, whatever the user's
    // rights.
    appData.getChildFile("operations.log").createDirectory();
    // Normalize is on here because a push without it writes no log line and would not touch the
    // blocked log.
    EXPECT_EQ("(no error)", run(jobs::push(pushCapture(sourceFile("q.wav", take(4 * 44100, 0.02)), 5, false, true))));
    EXPECT_EQ(1, tag(5, "WavStat"));
}

TEST_F(JobsTest, ClearToTheTrashOrForGood)
{
    // The trashed copy keeps the layout of the card below the stamp: the slot's folder, then the
    // file.
    EXPECT_EQ("(no error)", run(jobs::clear(3, true, pedal.trash(), write)));
    EXPECT_TRUE(slotFiles(3).empty());
    EXPECT_EQ(take(88200), volume::readWholeFile(pedal.trash() / stamp / "003_1" / "003_1.WAV"));

    // Deleting for good passes no trash root: nothing is copied anywhere.
    EXPECT_EQ("(no error)", run(jobs::clear(8, false, pedal.trash(), pedal.writeOptions("2026-03-01T09-05-08"))));
    EXPECT_TRUE(slotFiles(8).empty());
    // The first clear already made a folder for the fixture's stamp, so the second needs a stamp
    // of its own for this check to mean anything.
    EXPECT_FALSE(fs::exists(pedal.trash() / "2026-03-01T09-05-08"));
    EXPECT_EQ(0, tag(8, "WavStat"));
}

TEST_F(JobsTest, PullNeverOverwritesWhatIsThere)
{
    const auto dest = pedal.computer() / "pulled";
    EXPECT_EQ("(no error)", run(jobs::pull(3, dest)));
    // The test does not assume the name pull chooses, just that there is exactly one file, and
    // takes its path from the folder.
    ASSERT_EQ(1, std::distance(fs::directory_iterator(dest), fs::directory_iterator()));
    const auto pulled = fs::directory_iterator(dest)->path();
    // The marker text replaces the pulled audio, so a second pull that wrote over the file would
    // be noticed even though it brings the same loop.
    volume::writeWholeFile(pulled, "mine");
    EXPECT_NE("(no error)", run(jobs::pull(3, dest)));
    EXPECT_EQ("mine", volume::readWholeFile(pulled));
}

TEST_F(JobsTest, TrimAndDownmixRewriteTheLoopAfterTrashingIt)
{
    // From a start of 0 the trim leaves 44100 of the 88200 frames, the first of the loop's two
    // seconds.
    EXPECT_EQ("(no error)", run(jobs::trim(3, 0, 44100, pedal.trash(), write)));
    EXPECT_EQ(44100, tag(3, "WavLen"));
    EXPECT_TRUE(fs::exists(pedal.trash() / stamp / "003_1" / "003_1.WAV"));

    const auto later = pedal.writeOptions("2026-03-01T09-05-09");
    EXPECT_EQ("(no error)", run(jobs::downmix(8, wav::Placement::OutputAOnly, pedal.trash(), later)));
    // The samples are interleaved, with OUTPUT A at even indexes and OUTPUT B at odd ones. Indexes
    // 200 and 201 are therefore the two outputs of frame 100, and the size check keeps both in
    // range.
    const auto samples = testing::samplesOf(volume::readWholeFile(pedal.slotDir(8) / "008_1.WAV"));
    ASSERT_GE(samples.size(), 400u);
    EXPECT_NE(0.0f, samples[200]);
    EXPECT_EQ(0.0f, samples[201]); // OUTPUT B silent
}

TEST_F(JobsTest, TrimRefusedForATempoOutsideThePedalsRangeLeavesTheSlot)
{
    PedalVolume::Options o;
    // 3500 is 350.0 BPM, above the pedal's limit of 300.0. The trim range itself is valid, so the
    // tempo is what causes the refusal.
    o.slots = { { 2, "", { { "WavStat", 1 }, { "WavLen", 88200 }, { "Tempo", 3500 } }, take(88200) } };
    PedalVolume odd(o);
    const auto before = odd.readMemory(1);
    // The job gets the root, trash and write options of the odd volume; the fixture's own pedal
    // has no such slot.
    EXPECT_NE("(no error)", run(jobs::trim(2, 0, 44100, odd.trash(), odd.writeOptions(stamp)), odd.root()));
    EXPECT_EQ(before, odd.readMemory(1));
    EXPECT_EQ(take(88200), volume::readWholeFile(odd.slotDir(2) / "002_1.WAV"));
}

TEST_F(JobsTest, SwapExchangesTheSlots)
{
    EXPECT_EQ("(no error)", run(jobs::swap(3, 8, write)));
    // Each loop takes the file name of its new slot, so the quieter one from slot 8 is now
    // 003_1.WAV.
    EXPECT_EQ(take(88200, 0.1), volume::readWholeFile(pedal.slotDir(3) / "003_1.WAV"));
    EXPECT_EQ(take(88200), volume::readWholeFile(pedal.slotDir(8) / "008_1.WAV"));
}

TEST_F(JobsTest, BackupCopiesTheMemoryFilesIntoTheStampedFolder)
{
    const auto job = jobs::backupConfigs(write);
    EXPECT_EQ("(no error)", run(job));
    EXPECT_EQ(pedal.readMemory(1), volume::readWholeFile(pedal.backups() / stamp / "MEMORY1.RC0"));
    EXPECT_EQ(pedal.readMemory(2), volume::readWholeFile(pedal.backups() / stamp / "MEMORY2.RC0"));
    // The note exists but stays empty when nothing was skipped; the next test shows the other
    // case.
    EXPECT_TRUE(job.note->isEmpty());
}

TEST_F(JobsTest, BackupNamesWhatIsNotARegularFile)
{
    const auto pipe = volume::dataDir(pedal.root()) / "0PIPE.RC0";
    // Opening a FIFO for reading blocks until something writes to it, so a backup that tried to
    // copy this entry like a file would hang. The quotes keep a path with spaces in one piece for
    // the shell.
    ASSERT_EQ(0, std::system(("mkfifo '" + pipe.string() + "'").c_str()));
    const auto job = jobs::backupConfigs(write);
    EXPECT_EQ("(no error)", run(job));
    EXPECT_EQ(juce::String("skipped 0PIPE.RC0, which is not a regular file"), *job.note);
}

TEST_F(JobsTest, CleanJunkRemovesJunkOrNamesTheFirstThatStays)
{
    // The junk name is the real audio file's name behind a "._" prefix, so the check below shows
    // that the match does not take the loop with it.
    volume::writeWholeFile(pedal.slotDir(3) / "._003_1.WAV", "x");
    volume::writeWholeFile(volume::dataDir(pedal.root()) / ".DS_Store", "x");
    EXPECT_EQ("(no error)", run(jobs::cleanJunk()));
    EXPECT_TRUE(volume::scanJunk(pedal.root()).empty());
    EXPECT_TRUE(fs::exists(pedal.slotDir(3) / "003_1.WAV"));
}

TEST_F(JobsTest, CleanJunkFailsWithThePathOfJunkThatResists)
{
    // Slot 3's folder mounted read-only over itself: its junk file cannot be deleted, even by root.
    const auto folder = pedal.slotDir(3);
    volume::writeWholeFile(folder / "._003_1.WAV", "x");
    volume::writeWholeFile(volume::dataDir(pedal.root()) / ".DS_Store", "x");
    const auto dir = folder.string();
    // Mounting needs privileges that an ordinary user or a container may lack, so the test is
    // skipped rather than failed.
    if (std::system(("mount --bind '" + dir + "' '" + dir + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot bind-mount here";
    // Read-only takes a second step because a plain bind mount keeps the options of the original.
    // The result is stored and not asserted, so that the unmount below is reached either way.
    const bool readOnly = std::system(("mount -o remount,bind,ro '" + dir + "' 2>/dev/null").c_str()) == 0;
    const auto error = readOnly ? run(jobs::cleanJunk()) : std::string();
    // Unmounts before any check or skip can leave the test; a mount left behind would keep the
    // volume's folder from being deleted.
    std::system(("umount '" + dir + "'").c_str());
    if (!readOnly)
        GTEST_SKIP() << "cannot remount read-only here";
    EXPECT_EQ("cannot remove junk file " + (folder / "._003_1.WAV").u8string(), error);
    // One file that resists does not stop the job: junk elsewhere on the card is still removed,
    // and the error comes in addition.
    EXPECT_FALSE(fs::exists(volume::dataDir(pedal.root()) / ".DS_Store"));
}

TEST_F(JobsTest, EditsWriteTheSlotsBlock)
{
    EXPECT_EQ("(no error)", run(jobs::setOneShot(3, true, write)));
    EXPECT_EQ(1, tag(3, "One"));
    EXPECT_EQ("(no error)", run(jobs::setOneShot(3, false, write)));
    EXPECT_EQ(0, tag(3, "One"));

    EXPECT_EQ("(no error)", run(jobs::setPlayCountIn(3, true, write)));
    // Switching the count-in on for a slot without a rhythm sets three tags, not one: PlayCount,
    // State and Pattern 57. The test after this one covers how they are taken back.
    EXPECT_EQ(1, tag(3, "PlayCount"));
    EXPECT_EQ(1, tag(3, "State"));
    EXPECT_EQ(57, tag(3, "Pattern"));

    // 400 and 3000 are the two ends of the range, 40.0 and 300.0 BPM, and both are accepted.
    // RecTmp has to follow Tempo.
    EXPECT_EQ("(no error)", run(jobs::setTempo(3, 400, write)));
    EXPECT_EQ(400, tag(3, "Tempo"));
    EXPECT_EQ("(no error)", run(jobs::setTempo(3, 3000, write)));
    EXPECT_EQ(3000, tag(3, "RecTmp"));

    EXPECT_EQ("(no error)", run(jobs::rename(3, "Bass Loop", write)));
    // Names fill 12 characters: the 9 of "Bass Loop" are padded with 3 spaces, which
    // decodeNameCodes does not strip.
    EXPECT_EQ("Bass Loop   ", rc0::decodeNameCodes(rc0::memBlock(rc0::readCurrentMemory(pedal.root()), 3)));
}

// Switching the count-in off undoes only the count-in rhythm it set itself; a rhythm pattern chosen
// on the pedal stays.
TEST(PlayCountInJob, SwitchingOffTakesBackOnlyTheCountInsOwnRhythm)
{
    struct Case {
        std::int64_t state, pattern;
        std::int64_t stateAfter, patternAfter;
    };
    // Pattern 12 stands for the player's choice, so it and State 1 survive. Pattern 57 with State
    // 1 is what the count-in sets, so both go back to 0. With the rhythm already off there is
    // nothing to undo. PlayCount ends at 0 in all three.
    for (const auto& c : { Case { 1, 12, 1, 12 }, Case { 1, 57, 0, 0 }, Case { 0, 0, 0, 0 } }) {
        PedalVolume::Options o;
        o.slots = { { 4, "Groove", { { "State", c.state }, { "PlayCount", 1 }, { "Pattern", c.pattern } } } };
        PedalVolume pedal(o);
        EXPECT_EQ("(no error)", testing::errorOf([&] { jobs::setPlayCountIn(4, false, pedal.writeOptions(stamp)).body(pedal.root()); }));
        const auto block = rc0::memBlock(rc0::readCurrentMemory(pedal.root()), 4);
        // Adds the case's values to any failure below, since the three cases share the same lines.
        SCOPED_TRACE("State " + std::to_string(c.state) + ", Pattern " + std::to_string(c.pattern));
        EXPECT_EQ(0, rc0::requireSingleTag(block, "PlayCount").value);
        EXPECT_EQ(c.stateAfter, rc0::requireSingleTag(block, "State").value);
        EXPECT_EQ(c.patternAfter, rc0::requireSingleTag(block, "Pattern").value);
    }
}

TEST_F(JobsTest, EditsThatBreakTheRulesLeaveTheMemoryFiles)
{
    struct Case {
        WorkerJob job;
        // A null error means that the job has to fail but its wording is not fixed here.
        const char* error;
    };
    // 300 is 30.0 BPM, and 3001 is one step above the highest tempo. "Thirteen char" has 13
    // characters, one too many. The last name is short enough, so its accented letter is what gets
    // it refused.
    const Case cases[] = {
        { jobs::setTempo(3, 300, write), "tempo out of the pedal's 40.0-300.0 BPM range: 30.0" },
        { jobs::setTempo(3, 3001, write), "tempo out of the pedal's 40.0-300.0 BPM range: 300.1" },
        { jobs::rename(3, "Thirteen char", write), nullptr },
        { jobs::rename(3, juce::String::fromUTF8("Caf\xc3\xa9"), write), nullptr },
    };
    // Both memory files are read before the first job and compared after each one, so a partial
    // write to either is caught.
    const auto one = pedal.readMemory(1), two = pedal.readMemory(2);
    for (const auto& c : cases) {
        const auto error = run(c.job);
        if (c.error)
            EXPECT_EQ(c.error, error);
        else
            EXPECT_NE("(no error)", error) << c.job.label;
        EXPECT_EQ(one, pedal.readMemory(1)) << c.job.label;
        EXPECT_EQ(two, pedal.readMemory(2)) << c.job.label;
    }
}

TEST_F(JobsTest, LoudnessCheckDeliversItsVerdictAndNotesIt)
{
    // The zeros differ from the slot and batch passed in, so a callback that did not run is
    // noticed.
    int deliveredSlot = 0, deliveredBatch = 0;
    LoudnessVerdict delivered;
    const auto job = jobs::checkLoudness(3, -18.0, 6, [&](int slot, const LoudnessVerdict& v, int batch) {
        deliveredSlot = slot;
        delivered = v;
        deliveredBatch = batch;
    });
    EXPECT_EQ("(no error)", run(job));
    EXPECT_EQ(3, deliveredSlot);
    EXPECT_EQ(6, deliveredBatch);
    EXPECT_TRUE(delivered.readoutText.contains("above target -18"));
    EXPECT_EQ(delivered.noteText, *job.note);

    // An empty slot is reported as a failure of the job, not as a verdict.
    EXPECT_EQ("slot 5 has no audio to measure", run(jobs::checkLoudness(5, -18.0, 0, {})));
}

// A quiet file copied in beside the slot's indexed take, first by name, is not what is measured.
TEST_F(JobsTest, CheckLoudnessMeasuresTheFileTheEntryDescribes)
{
    // "001_copied.wav" sorts before "003_1.WAV". At an amplitude of 0.001 it lies far below the
    // target, so "above target" can come just from the slot's own loop.
    volume::writeWholeFile(pedal.slotDir(3) / "001_copied.wav", take(44100, 0.001));
    LoudnessVerdict delivered;
    const auto job = jobs::checkLoudness(3, -18.0, 0, [&](int, const LoudnessVerdict& v, int) { delivered = v; });
    EXPECT_EQ("(no error)", run(job));
    EXPECT_TRUE(delivered.readoutText.contains("above target -18")) << delivered.readoutText;
}

TEST_F(JobsTest, NormalizeLogsItsOutcomeAndReportsProgress)
{
    // The counter is shared between the job and its caller. It starts at -5 so that the final 1000
    // must have been stored by the job.
    auto progress = std::make_shared<std::atomic<int>>(-5);
    const auto job = jobs::normalize(8, -18.0, 2, progress, appData, pedal.trash(), write);
    EXPECT_EQ("(no error)", run(job));
    EXPECT_EQ(1000, progress->load());
    // Slot 8 holds the quiet loop, at amplitude 0.1 below the target, so the gain is positive.
    EXPECT_TRUE(job.note->startsWith("+")) << job.note->toStdString();
    const auto lines = logLines();
    ASSERT_EQ(1, lines.size());
    EXPECT_TRUE(lines[0].endsWith("  normalize slot 8: " + *job.note)) << lines[0];
    EXPECT_TRUE(fs::exists(pedal.trash() / stamp / "008_1" / "008_1.WAV"));

    // An untouched loop is logged too; a failed normalize is not.
    const auto again = jobs::normalize(8, -18.0, 0, nullptr, appData, pedal.trash(), pedal.writeOptions("s2"));
    // The first run brought the loop to the target, so this one has nothing to change and still
    // succeeds. It also passes no progress counter, which the job accepts.
    EXPECT_EQ("(no error)", run(again));
    EXPECT_TRUE(again.note->endsWith("file untouched"));
    EXPECT_NE("(no error)", run(jobs::normalize(5, -18.0, 0, nullptr, appData, pedal.trash(), write)));
    // One line from each of the two successful runs; the attempt on empty slot 5 added none.
    EXPECT_EQ(2, logLines().size());
}

} // namespace
} // namespace riffvault::ui
