/*
 * Runs the MIDI probe, the connect cycle and the window snapshot against a simulated pedal and
 * checks their exit codes and printed lines. lineOf turns words into a CommandLine, the mode
 * writes to string streams, and linesOf and hasLine take that text apart. The rig hands its pedal
 * to the mode and can be asked afterwards what reached it. Snapshot tests also look at the file
 * system and at pixels. The codes expected are 0 for success, 1 for no pedal, 2 for a failed
 * snapshot and 128 plus the signal number for a stopped cycle.
 */
#include "app/Diagnostics.h"
#include "tests/ui/Harness.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <sstream>

namespace riffvault::app {
namespace {

using testing::PedalRig;

// A line that parse refuses is returned like any other, with its error set, so a test can hand it
// straight to a mode.
CommandLine lineOf(std::initializer_list<const char*> args)
{
    juce::StringArray array;
    for (const auto* a : args)
        array.add(a);
    return CommandLine::parse(array);
}

// The newline at the end of the output adds no empty last line. Output without any text gives an
// empty vector, on which back() must not be called.
std::vector<std::string> linesOf(const std::ostringstream& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string text; std::getline(in, text);)
        lines.push_back(text);
    return lines;
}

// Compares whole lines, so leading spaces count: the state lines of the cycle are found only with
// their two-space indent.
bool hasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(MidiProbe, ListsTheOutputsAndSendsTheMessageTheLineAsksFor)
{
    struct Case {
        std::initializer_list<const char*> args;
        bool plugged;
        juce::uint8 data;
        int exitCode;
        const char* sendLine;
    };
    // Only the word exit changes the message to 0x00; another word after the option, here
    // --volume, leaves it at 0x01. The data of the unplugged row is never compared, since nothing
    // is sent.
    const Case cases[] = {
        { { "--midi-probe" }, true, 0x01, 0, "send: reported ok" },
        { { "--midi-probe", "exit" }, true, 0x00, 0, "send: reported ok" },
        { { "--midi-probe", "--volume" }, true, 0x01, 0, "send: reported ok" },
        { { "--midi-probe" }, false, 0, 1, "send: no RC-5 MIDI device on the bus" },
    };
    for (const auto& test : cases) {
        PedalRig rig;
        rig.pedal.plugged = test.plugged;
        // The pedal takes the message and does nothing, yet the probe is expected to report ok:
        // its result speaks of the sending, not of a card that appears.
        rig.pedal.answer = testing::SimulatedPedal::Answer::Ignores;
        std::ostringstream out;
        EXPECT_EQ(runMidiProbe(lineOf(test.args), out, rig.pedal), test.exitCode);
        const auto lines = linesOf(out);
        SCOPED_TRACE(out.str());
        EXPECT_EQ(hasLine(lines, "midi out: [RC-5] id=[usb-rc5]"), test.plugged);
        EXPECT_TRUE(hasLine(lines, test.plugged ? "found: RC-5" : "found: NOTHING"));
        EXPECT_EQ(lines.back(), test.sendLine);
        if (test.plugged) {
            // Has to stop the test when nothing was sent, because the next line reads the first
            // message.
            ASSERT_EQ(rig.pedal.sent.size(), 1u);
            EXPECT_EQ(rig.pedal.sent[0][12], test.data);
        }
    }
}

TEST(CycleMode, ConnectsAndDisconnectsTheSimulatedPedal)
{
    PedalRig rig;
    std::ostringstream out;
    EXPECT_EQ(runCycleMode(lineOf({ "--cycle" }), out, rig.seams()), 0);
    const auto lines = linesOf(out);
    SCOPED_TRACE(out.str());
    const auto root = rig.volume.root().string();
    // at() throws when the output is too short, which the test library reports as a failure, where
    // an index would read past the end.
    EXPECT_EQ(lines.at(0), "start: state=disconnected volume=[]");
    EXPECT_EQ(lines.at(1), "--- Connect ---");
    EXPECT_TRUE(hasLine(lines, "  state: disconnected -> connected"));
    EXPECT_TRUE(hasLine(lines, "after Connect: mounted=yes volume=[" + root + "] state=connected"));
    EXPECT_TRUE(hasLine(lines, "after Disconnect: volume=[] state=disconnected"));
    EXPECT_EQ(lines.back(), "banners seen in total: 0");
    // One call to connect and one to disconnect: a repeated message would pass the line checks
    // above but not these counts.
    EXPECT_EQ(rig.pedal.count(true), 1);
    EXPECT_EQ(rig.pedal.count(false), 1);
}

TEST(CycleMode, WithoutAPedalNothingMountsWithinTheWait)
{
    PedalRig rig;
    rig.pedal.plugged = false;
    std::ostringstream out;
    EXPECT_EQ(runCycleMode(lineOf({ "--cycle" }), out, rig.seams()), 1);
    const auto lines = linesOf(out);
    // The line after Connect is also the last one: without a mounted card the mode prints neither
    // a disconnect nor the banner total.
    EXPECT_EQ(lines.back(), "after Connect: mounted=NO volume=[] state=disconnected");
}

// A signal that asks the process to end (StopRequest gives it): waiting for a card that is not there
// ends at once; a card that is there is let go first, whatever was still to come.
TEST(CycleMode, AskedToEndItStopsWaitingAndLetsAMountedCardGoFirst)
{
    struct Case {
        const char* what;
        bool cardComes;
        int signal;
    };
    // The exit code follows the shell's custom for signals: SIGINT is 2 and gives 130, SIGTERM is
    // 15 and gives 143.
    const Case cases[] = { { "before the card is there", false, SIGINT }, { "once the card is there", true, SIGTERM } };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        PedalRig rig;
        rig.pedal.answer = test.cardComes ? testing::SimulatedPedal::Answer::Obeys : testing::SimulatedPedal::Answer::Ignores;
        std::ostringstream out;
        // The || binds tighter than the ?:, so the signal is given when either condition holds.
        // Without a card that is at the first question; with one it is as soon as the mode has
        // printed mounted=yes. The lambda has to watch the same stream the mode writes to.
        const StopRequest stop = [&] {
            return !test.cardComes || out.str().find("mounted=yes") != std::string::npos ? test.signal : 0;
        };
        // --play 1 gives the mode something still to do after the card is there, so the check
        // below can show that it was skipped.
        EXPECT_EQ(runCycleMode(lineOf({ "--cycle", "--play", "1" }), out, rig.seams(), stop), 128 + test.signal);
        const auto lines = linesOf(out);
        SCOPED_TRACE(out.str());
        EXPECT_EQ(lines.back(), std::string("stopped by a signal (") + ::strsignal(test.signal) + ")");
        EXPECT_FALSE(hasLine(lines, "--- playing slot 1 ---"));
        EXPECT_EQ(rig.pedal.count(true), 1) << "no second call for the card";
        if (test.cardComes) {
            EXPECT_TRUE(hasLine(lines, "after Disconnect: volume=[] state=disconnected"));
            EXPECT_EQ(rig.pedal.count(false), 1);
        } else {
            EXPECT_TRUE(hasLine(lines, "after Connect: mounted=NO volume=[] state=disconnected"));
            // No card came, so there is none to let go and no disconnect message may go out.
            EXPECT_EQ(rig.pedal.count(false), 0);
        }
    }
}

TEST(Diagnostics, ABannerLineIsPrintedOnceAndAStateChangeWhenItHappens)
{
    PedalRig rig;
    ui::MainComponent component({}, rig.seams());
    // The caller keeps seen and lastState between calls. They are what stops a banner or state
    // from being printed again, so both must outlive the loop of turns.
    std::vector<std::string> seen;
    std::string lastState = "disconnected";
    std::ostringstream out;
    component.bannerStrip().setBannerText(false, "Could not reach the pedal");
    // The banner stands unchanged over three turns and may appear in the output once.
    for (int turn = 0; turn < 3; ++turn)
        EXPECT_EQ(printDiagnostics(component, seen, lastState, out), "disconnected");
    PedalSnapshot ejected;
    ejected.state = LifecycleState::Ejected;
    // One snapshot changes the banner and the state together; the expected text below has the
    // banner line before the state line.
    component.applySnapshot(ejected);
    printDiagnostics(component, seen, lastState, out);
    printDiagnostics(component, seen, lastState, out);
    // The three hex escapes are the UTF-8 bytes of a long dash. The space after \x94 ends the
    // escape; a letter from a to f there would be read as part of it.
    EXPECT_EQ(linesOf(out), (std::vector<std::string> {
                                "  banner: ERROR Could not reach the pedal",
                                "  banner: info  Volume ejected \xe2\x80\x94 safe to disconnect the pedal.",
                                "  state: disconnected -> ejected",
                            }));
    EXPECT_EQ(lastState, "ejected");
}

TEST(SnapshotMode, WithoutAPathItFailsBeforeBuildingAnything)
{
    std::ostringstream out, err;
    // The refused line reaches the mode itself, which has to answer with code 2 and the message on
    // err, leaving out empty.
    EXPECT_EQ(runSnapshotMode(lineOf({ "--snapshot" }), out, err), 2);
    EXPECT_EQ(err.str(), "--snapshot requires a target file path\n");
    EXPECT_TRUE(out.str().empty());
}

TEST(SnapshotMode, WritesThePictureOfTheWindow)
{
    PedalRig rig;
    const auto folder = juce::File(rig.volume.computer().string());
    const auto target = folder.getChildFile("shot.png");
    std::ostringstream out, err;
    const auto root = rig.volume.root().string();
    // toRawUTF8 points into a temporary string that lives until the end of this statement; lineOf
    // has copied the text by then. root is a named variable, so its pointer lasts as well.
    EXPECT_EQ(runSnapshotMode(lineOf({ "--snapshot", target.getFullPathName().toRawUTF8(), "--volume", root.c_str() }),
                              out, err, rig.seams()),
              0);
    EXPECT_EQ(out.str(), "snapshot: " + target.getFullPathName().toStdString() + "\n");

    const auto image = juce::ImageFileFormat::loadFrom(target);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 920);
    EXPECT_EQ(image.getHeight(), 680);
    // Size alone would also fit a blank picture. The exact colour, with its opaque alpha, shows
    // that the window was painted down to this spot.
    EXPECT_EQ(image.getPixelAt(4, 640).getARGB(), 0xff121218u);
    // Set the variable to a path to keep the picture for a look; unset, getenv gives null and
    // nothing is copied.
    if (const char* keep = std::getenv("RIFFVAULT_KEEP_SNAPSHOT"))
        target.copyFileTo(juce::File(keep));
}

// What is at a path, without following it: its kind, and what a link points to or a folder holds.
std::string whatIsAt(const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat info {};
    // lstat looks at the link itself, so a link to nothing is still reported as a link. With stat
    // it would come out as "nothing".
    if (::lstat(path.c_str(), &info) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode)) {
        char target[4096] = {};
        // readlink writes no terminating zero. The zeroed buffer and the one byte held back supply
        // it, and a result of -1 becomes length 0 below.
        const auto n = ::readlink(path.c_str(), target, sizeof target - 1);
        const auto length = static_cast<size_t>(std::max<ssize_t>(0, n));
        // A relative target is resolved from the link's own folder. Its text goes into the answer,
        // so a write through the link shows as a change: "link to other.txt holding [kept]".
        const auto pointed = file.getParentDirectory().getChildFile(juce::String(target, length));
        return "link to " + std::string(target) + " holding [" + pointed.loadFileAsString().toStdString() + "]";
    }
    if (S_ISDIR(info.st_mode)) {
        std::string names;
        // Each name is followed by a space, hence "folder [shot.png ]" for one file. Subfolders
        // are named but not entered.
        for (const auto& entry : juce::RangedDirectoryIterator(file, false, "*", juce::File::findFilesAndDirectories))
            names += entry.getFile().getFileName().toStdString() + " ";
        return "folder [" + names + "]";
    }
    // Reported by kind alone; opening a pipe to read it would block while nobody writes.
    if (S_ISFIFO(info.st_mode))
        return "pipe";
    return S_ISREG(info.st_mode) ? "file" : "other";
}

TEST(SnapshotMode, OnlyARegularFileIsReplacedAndAnythingElseIsLeftAsItWas)
{
    PedalRig rig;
    const auto root = rig.volume.root().string();
    const auto base = juce::File(rig.volume.computer().string());
    struct Case {
        const char* what;
        // An ASSERT inside make leaves only that lambda, not the test, so the row runs on after a
        // failed setup and the failure is still recorded.
        std::function<void(const juce::File&)> make;
        bool written;
    };
    const Case cases[] = {
        { "nothing", [](const juce::File&) {}, true },
        { "an older picture", [](const juce::File& f) { ASSERT_TRUE(f.replaceWithText("old")); }, true },
        { "an empty folder", [](const juce::File& f) { ASSERT_TRUE(f.createDirectory()); }, false },
        { "a folder with a file in it",
          [](const juce::File& f) {
              ASSERT_TRUE(f.createDirectory());
              ASSERT_TRUE(f.getChildFile("inside").replaceWithText("kept"));
          },
          false },
        { "a link to a file",
          [](const juce::File& f) {
              ASSERT_TRUE(f.getSiblingFile("other.txt").replaceWithText("kept"));
              ASSERT_EQ(::symlink("other.txt", f.getFullPathName().toRawUTF8()), 0);
          },
          false },
        { "a link to nothing",
          [](const juce::File& f) { ASSERT_EQ(::symlink("absent.png", f.getFullPathName().toRawUTF8()), 0); }, false },
        { "a pipe", [](const juce::File& f) { ASSERT_EQ(::mkfifo(f.getFullPathName().toRawUTF8(), 0600), 0); }, false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each row, case1 to case7, so that whatever one run leaves beside its target
        // cannot appear in the next row's listing.
        const auto folder = base.getChildFile("case" + juce::String(++n));
        ASSERT_TRUE(folder.createDirectory());
        const auto target = folder.getChildFile("shot.png");
        c.make(target);
        const auto before = whatIsAt(target);
        // Taken after make, so the listing already holds what the row itself put there, such as
        // other.txt. Only what the mode adds or removes can make a difference.
        const auto othersBefore = whatIsAt(folder);
        std::ostringstream out, err;
        const int code = runSnapshotMode(
            lineOf({ "--snapshot", target.getFullPathName().toRawUTF8(), "--volume", root.c_str() }), out, err,
            rig.seams());
        if (c.written) {
            EXPECT_EQ(code, 0) << err.str();
            EXPECT_EQ(out.str(), "snapshot: " + target.getFullPathName().toStdString() + "\n");
            EXPECT_TRUE(juce::ImageFileFormat::loadFrom(target).isValid());
            EXPECT_EQ(whatIsAt(folder), "folder [shot.png ]"); // nothing left beside it
        } else {
            EXPECT_EQ(code, 2);
            EXPECT_EQ(err.str(), "cannot write snapshot to " + target.getFullPathName().toStdString() + "\n");
            EXPECT_EQ(out.str(), "");
            EXPECT_EQ(whatIsAt(target), before);
            EXPECT_EQ(whatIsAt(folder), othersBefore);
        }
    }
}

TEST(SnapshotMode, APushThatFailsEndsTheModeWithTheJobsOwnError)
{
    struct Case {
        const char* what;
        const char* slot;
        const char* file; // in the rig's computer folder
        std::string bytes; // empty: the file is missing
        const char* reason;
    };
    // Slot 3 holds a loop in the rig's volume and slot 2 is empty, so the last two rows can fail
    // only because of their file.
    const Case cases[] = {
        { "into a slot that holds a loop", "3", "tone.wav", testing::toneWav(1.5), "already holds" },
        { "of a missing file", "2", "missing.wav", "", "missing.wav" },
        { "of a file that is no audio", "2", "notes.wav", "these are words, not samples", "notes.wav" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PedalRig rig;
        const auto folder = juce::File(rig.volume.computer().string());
        const auto source = folder.getChildFile(c.file);
        if (!c.bytes.empty()) {
            ASSERT_TRUE(source.replaceWithData(c.bytes.data(), c.bytes.size()));
        }
        const auto target = folder.getChildFile("shot.png");
        const auto loopBefore = rig.volume.readMemory(1);
        std::ostringstream out, err;
        const auto root = rig.volume.root().string();
        EXPECT_EQ(runSnapshotMode(lineOf({ "--snapshot", target.getFullPathName().toRawUTF8(), "--volume", root.c_str(),
                                           "--select", c.slot, "--push", source.getFullPathName().toRawUTF8() }),
                                  out, err, rig.seams()),
                  2);
        // The error has to be a single line: the job's own text, with no second message from the
        // mode after it.
        const auto lines = linesOf(err);
        ASSERT_EQ(lines.size(), 1u) << err.str();
        // rfind with position 0 matches only at the start, so a result of 0 means the line begins
        // with, for example, "Push tone.wav to slot 3: ".
        EXPECT_EQ(lines[0].rfind("Push " + std::string(c.file) + " to slot " + c.slot + ": ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        EXPECT_EQ(out.str(), "");
        // After a failed push no picture may be written, since it would show a window without the
        // audio that was asked for.
        EXPECT_FALSE(target.exists());
        EXPECT_EQ(rig.volume.readMemory(1), loopBefore);
    }
}

TEST(SnapshotMode, ASelectedSlotIsPicturedWithItsWaveformAndSection)
{
    struct Case {
        std::initializer_list<const char*> args;
        const char* name;
        bool waveform; // the Audio pane with the loop drawn
    };
    const Case cases[] = {
        { { "--snapshot", "x", "--select", "3", "--markers", "0.5:1.5" }, "audio", true },
        { { "--snapshot", "x", "--select", "3", "--properties" }, "properties", false },
        { { "--snapshot", "x", "--select", "2" }, "empty-slot", false },
        { { "--snapshot", "x", "--select", "2", "--push", "@tone" }, "pushed", true },
        { { "--snapshot", "x", "--about" }, "about", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PedalRig rig;
        const auto target = juce::File(rig.volume.computer().string()).getChildFile("shot.png");
        std::ostringstream out, err;
        const auto tone = juce::File(rig.volume.computer().string()).getChildFile("tone.wav");
        // Written for each row, though only the pushed row reads it.
        ASSERT_TRUE(tone.replaceWithData(testing::toneWav(1.5).data(), testing::toneWav(1.5).size()));
        // "x" stands for the picture's path and "@tone" for the tone's, on the rig's volume.
        juce::StringArray args { "--volume", juce::String(rig.volume.root().string()) };
        for (const auto* a : test.args)
            args.add(juce::String(a) == "x" ? target.getFullPathName()
                                            : juce::String(a) == "@tone" ? tone.getFullPathName() : juce::String(a));
        // args is already a StringArray, so parse is called directly and lineOf is not needed.
        ASSERT_EQ(runSnapshotMode(CommandLine::parse(args), out, err, rig.seams()), 0)
            << err.str();
        const auto image = juce::ImageFileFormat::loadFrom(target);
        ASSERT_TRUE(image.isValid());
        if (const char* keep = std::getenv("RIFFVAULT_KEEP_SNAPSHOT"))
            target.copyFileTo(juce::File(keep).getSiblingFile(juce::String("main-shot-") + test.name + ".png"));
        // The waveform of a loud sine fills a row of the left channel with the accent colour.
        int violetish = 0;
        // Looks at 840 pixels of one row. The dark background 0x121218 fails on blue (24), and
        // white or grey fails because green is not below blue. More than 200 hits count as a
        // waveform, which leaves room for gaps in the drawing.
        for (int x = 40; x < 880; ++x) {
            const auto px = image.getPixelAt(x, 584);
            violetish += (px.getBlue() > 150 && px.getRed() > 90 && px.getGreen() < px.getBlue()) ? 1 : 0;
        }
        // Compared both ways: the rows without a waveform must stay at 200 hits or fewer, so a
        // loop drawn behind the wrong pane fails too.
        EXPECT_EQ(violetish > 200, test.waveform) << violetish;
    }
}

} // namespace
} // namespace riffvault::app
