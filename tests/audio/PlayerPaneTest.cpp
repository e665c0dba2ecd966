/*
 * Drives a PlayerPane on top of an AudioEngine, through its methods, buttons and mouse handlers,
 * and checks the state of both. Opening a file and measuring it happen off the message thread, so
 * after an action the tests pump messages until the result shows or a time runs out. The usual
 * path is tone() to make a file, show() to load it, then a wait for onMeasured, which fills the
 * shared measured and lastReading. The pane's readout changes only when the test, acting as the
 * owner, calls showReading(). To prove that something does not happen, a test pumps for a fixed
 * time and then looks.
 */
#include "audio/Import.h"
#include "audio/PlayerPane.h"
#include "tests/audio/Media.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace riffvault;
using namespace riffvault::testing;

namespace {

// Turns text written as escaped UTF-8 bytes into a juce::String, whose plain constructor from
// char* expects ASCII.
juce::String utf8(const char* s) { return juce::String::fromUTF8(s); }

// The shared message pump, with room by default for a read pass over a whole take.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    // The full name is needed: unqualified, the call would find this very function again and never
    // end.
    return riffvault::testing::pumpUntil(done, timeoutMs);
}

class PlayerPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("sox"))
            GTEST_SKIP() << "sox makes the audio files";
        // At 1000 pixels wide a ten-second file has 100 pixels to the second, which the mouse test
        // counts on.
        pane.setSize(1000, 160);
        // The measurements pile up across files, so a test that waits for a second one has to
        // clear measured first; otherwise its wait is over at once.
        pane.onMeasured = [this](int slot, const wav::LoudnessReading& reading) {
            measured.push_back(slot);
            lastReading = reading;
        };
    }

    // A tone of the given length made by sox.
    juce::File tone(const juce::String& name, double seconds, int rate = 44100, int channels = 2,
                    const std::string& effect = "sine 440 gain -12")
    {
        // The length is rounded to a millisecond. Samples are 32-bit floats, so a stereo frame
        // takes 8 bytes, and the cut-file test works out its offset from that.
        const auto f = dir.file(name);
        EXPECT_TRUE(run("sox -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n -e floating-point -b 32 "
                        + quoted(f) + " synth " + juce::String(seconds, 3).toStdString() + " " + effect));
        return f;
    }

    // Shows the slot and waits for its file to be open, as the user sees it once "Loading…" goes.
    void show(int slot, const juce::File& file, const juce::String& title, bool oneShot, juce::int64 frames)
    {
        // Loading also ends when the file is refused, so this serves for error cases too. The read
        // pass may still be running on return; tests that need its result wait for measured.
        pane.showSlot(slot, file, title, oneShot, frames);
        EXPECT_TRUE(pumpUntil([&] { return !pane.isLoading(); })) << "still loading " << file.getFileName();
    }

    juce::MouseEvent mouse(float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const juce::Point<float> p(x, y);
        const auto now = juce::Time::getCurrentTime();
        // Names the pane as both the event's own and original component, so x and y are the pane's
        // pixels. Position and mouse-down position are the same point, as in a press.
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &pane, &pane, now, p,
                                now, 1, false);
    }

    // Calls the handler directly, so its effect is there on return, without pumping. The default
    // height of 100 lies in the waveform, below the 30 pixels of the top row.
    void press(float x, float y = 100.0f, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        pane.mouseDown(mouse(x, y, mods));
    }
    void drag(float x, float y = 100.0f) { pane.mouseDrag(mouse(x, y)); }
    void release(float x, float y = 100.0f) { pane.mouseUp(mouse(x, y)); }

    juce::Image snapshot(const juce::String& name)
    {
        auto image = pane.createComponentSnapshot(pane.getLocalBounds());
        // Saved in the system's temp folder rather than in dir, so the picture outlives the test
        // and can be looked at.
        const auto out = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("riffvault-" + name + ".png");
        // A picture from an earlier run would otherwise be appended to.
        out.deleteFile();
        juce::FileOutputStream stream(out);
        juce::PNGImageFormat().writeImageToStream(image, stream);
        return image;
    }

    // The order matters: members are destroyed from the last to the first, so the pane goes before
    // the engine it refers to, and the files go last.
    TempFolder dir;
    AudioEngine engine;
    PlayerPane pane { engine };
    std::vector<int> measured;
    wav::LoudnessReading lastReading;
};

TEST_F(PlayerPaneTest, startsEmptyWithNothingToPlay)
{
    EXPECT_FALSE(pane.playButton.isEnabled());
    EXPECT_EQ(pane.playButton.getButtonText(), utf8("\xe2\x96\xb6"));
    EXPECT_FALSE(pane.trimButton.isVisible());
    EXPECT_FALSE(pane.resetButton.isVisible());
    EXPECT_FALSE(pane.normalizeButton.isVisible());
    // Text and tooltip are checked although the readout is hidden, since they have to be right
    // once it appears.
    EXPECT_FALSE(pane.readout.isVisible());
    EXPECT_EQ(pane.readout.text, utf8("LUFS \xe2\x80\x94"));
    EXPECT_EQ(pane.readout.getTooltip(), "Not measured.");
    EXPECT_EQ(pane.volumeSlider.getValue(), 100.0);
    snapshot("pane-empty");
}

TEST_F(PlayerPaneTest, showsASlotAndHandsItsMeasurementToTheOwner)
{
    show(7, tone("seven.wav", 3.0), "07  Verse riff", false, 0);
    EXPECT_TRUE(pane.playButton.isEnabled());
    EXPECT_TRUE(pane.normalizeButton.isVisible());
    EXPECT_TRUE(pane.readout.isVisible());
    // Holds right after loading, before any messages are pumped that could bring the measurement.
    EXPECT_EQ(pane.readout.text, utf8("measuring\xe2\x80\xa6"));
    EXPECT_EQ(pane.readout.getTooltip(), utf8("Reading the file\xe2\x80\xa6"));
    EXPECT_FALSE(pane.normalizeButton.isEnabled());

    ASSERT_TRUE(pumpUntil([&] { return !measured.empty(); }));
    EXPECT_EQ(measured, std::vector<int> { 7 });
    ASSERT_TRUE(lastReading.integratedLufs.has_value());
    // A sine's power lies 3 dB below its peak and the second channel adds those 3 dB back; the
    // loudness formula's constant of -0.691 dB then gives about -12.7.
    EXPECT_NEAR(*lastReading.integratedLufs, -12.7, 0.3); // a -12 dBFS 440 Hz sine in both channels
    EXPECT_GT(pane.thumbnail.getTotalLength(), 2.9);
    // The readout waits for the owner's verdict.
    EXPECT_EQ(pane.readout.text, utf8("measuring\xe2\x80\xa6"));
    // The fourth argument marks the audio as damaged, which keeps Normalize disabled even though a
    // loudness is known.
    pane.showReading(7, "-15.0 LUFS", false, true, "Damaged audio.");
    EXPECT_FALSE(pane.normalizeButton.isEnabled());
    EXPECT_TRUE(pane.readout.damaged);
    // The readout follows the title on the top row, as wide as its line with the warning sign.
    EXPECT_EQ(pane.readout.getX(), pane.titleArea.getRight() + 8);
    EXPECT_GE(pane.readout.getWidth(), 14 + 18 + PlayerPane::lineWidth("-15.0 LUFS"));
    EXPECT_EQ(pane.readout.getHeight(), 30);
    pane.setTempoNote("tempo 120.0 bpm");
    pane.setSize(1400, 160);
    snapshot("pane-damaged");
    // The warning sign is drawn in orange before the text; without it the line has no orange.
    const auto orangePixels = [&] {
        const auto image = pane.readout.createComponentSnapshot(pane.readout.getLocalBounds());
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt(x, y).getARGB() == 0xffff8a3d ? 1 : 0;
        return n;
    };
    EXPECT_GT(orangePixels(), 30);
    pane.showReading(7, "-15.0 LUFS", false, false, "");
    EXPECT_EQ(orangePixels(), 0);
    EXPECT_TRUE(pane.normalizeButton.isEnabled());
    std::vector<int> normalizeAsked;
    pane.onNormalizeRequested = [&](int slot) { normalizeAsked.push_back(slot); };
    // triggerClick posts the click instead of running it, so the handler runs only once messages
    // are pumped.
    pane.normalizeButton.triggerClick();
    pumpUntil([&] { return !normalizeAsked.empty(); }, 1000);
    EXPECT_EQ(normalizeAsked, std::vector<int> { 7 });
    pane.showReading(8, "not mine", true, true, ""); // another slot's verdict is dropped
    EXPECT_EQ(pane.readout.text, "-15.0 LUFS");
}

TEST_F(PlayerPaneTest, readPassResultsOnlyReachTheSlotThatStartedThem)
{
    // A minute of audio, so that its read pass is likely still at work when the next slot replaces
    // it.
    const auto three = tone("three.wav", 60.0);
    const auto five = tone("five.wav", 1.0);
    show(3, three, "03", false, 0);
    show(5, five, "05", false, 0);
    pane.applyReadResult(3, wav::LoudnessReading {}); // results of slot 3 already on their way
    pane.applyReadResult(3, std::nullopt);
    EXPECT_EQ(pane.readout.text, utf8("measuring\xe2\x80\xa6"));
    ASSERT_TRUE(pumpUntil([&] { return !measured.empty(); }));
    // The condition cannot come true, so this simply pumps for 200 ms and gives a stray result of
    // slot 3 time to arrive.
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(measured, std::vector<int> { 5 });
    EXPECT_EQ(pane.readout.text, utf8("measuring\xe2\x80\xa6")); // until the owner's verdict

    // Cleared while a pass runs: it stops, nothing is posted.
    measured.clear();
    show(3, three, "03", false, 0);
    // The long file's pass has just started; clear() has to stop its thread as well as reset the
    // texts.
    pane.clear();
    pumpUntil([] { return false; }, 300);
    EXPECT_TRUE(measured.empty());
    EXPECT_FALSE(pane.readPass.isThreadRunning());
    EXPECT_EQ(pane.readout.text, utf8("LUFS \xe2\x80\x94"));
    EXPECT_EQ(pane.readout.getTooltip(), "Not measured.");
    EXPECT_FALSE(pane.playButton.isEnabled());
}

// The file opens on a thread of its own; until it is open the pane says so and offers nothing to
// play, and an opening that returns after the pane moved on changes nothing.
TEST_F(PlayerPaneTest, whileAFileOpensThePaneSaysSoAndALateOpeningIsDropped)
{
    // Holds each opening back until the test lets it go, in the order they arrive. The first
    // opener takes ticket 1 and passes once released reaches 1; the second needs 2. Since releases
    // are counted, one that comes before its opener is waiting is not lost.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        int released = 0;
        int waiting = 0;
    };
    auto gate = std::make_shared<Gate>();
    // The opener holds the gate by shared pointer, because it stays in the pane after this test's
    // own variables are gone.
    pane.opener = [gate](const juce::File& file) {
        std::unique_lock<std::mutex> lock(gate->mutex);
        const int ticket = ++gate->waiting;
        gate->opened.wait(lock, [&] { return gate->released >= ticket; });
        // The lock is held until the opening returns, so openings that were let go together still
        // run one after the other.
        return AudioEngine::open(file);
    };
    const auto release = [&] {
        std::lock_guard<std::mutex> lock(gate->mutex);
        ++gate->released;
        gate->opened.notify_all();
    };
    const auto three = tone("three.wav", 3.0), five = tone("five.wav", 1.0);

    pane.showSlot(3, three, "03  Verse riff", false, 0);
    // Time in which a wrongly early result would show.
    pumpFor(100);
    EXPECT_TRUE(pane.isLoading());
    EXPECT_EQ(pane.waveformText(), utf8("Loading\xe2\x80\xa6"));
    EXPECT_EQ(pane.title, "03  Verse riff");
    EXPECT_FALSE(pane.playButton.isEnabled());
    EXPECT_FALSE(pane.readout.isVisible());
    EXPECT_FALSE(pane.normalizeButton.isVisible());
    pane.setSection(1.0, 2.0); // nothing to mark a section in yet
    EXPECT_FALSE(pane.trimButton.isVisible());
    snapshot("pane-loading");

    // Another slot asked for meanwhile: the first opening's result, once it comes, is dropped.
    pane.showSlot(5, five, "05", false, 0);
    // One release for slot 3's opening and one for slot 5's.
    release();
    release();
    ASSERT_TRUE(pumpUntil([&] { return !pane.isLoading(); }));
    ASSERT_TRUE(pumpUntil([&] { return !measured.empty(); }));
    pumpFor(100);
    EXPECT_EQ(pane.slot, 5);
    // One second is the length of slot 5's file; slot 3's would give 3.
    EXPECT_NEAR(engine.lengthSeconds(), 1.0, 1e-9);
    EXPECT_EQ(measured, std::vector<int> { 5 });

    // Cleared, or stopped, while the file opens: it is not loaded when the opening returns.
    for (const bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "stop" : "clear");
        pane.showSlot(3, three, "03", false, 0);
        // Play is asked for before there is anything to play. The stop or clear that follows has
        // to cancel that wish too, or the late opening would start the sound.
        pane.play();
        stop ? pane.stop() : pane.clear();
        // Each round lets go the one opening it started, so tickets and releases stay in step.
        release();
        pumpFor(200);
        EXPECT_FALSE(pane.isLoading());
        EXPECT_EQ(engine.readerSource, nullptr);
        EXPECT_FALSE(engine.transport.isPlaying());
    }
}

// Covers both ways a measurement can fail: after the waveform has been read, and before any of it.
TEST_F(PlayerPaneTest, filesThatCannotBeMeasuredStillShowTheirWaveform)
{
    struct Case {
        const char* name;
        int rate, channels;
        bool waveform;
    };
    // At 11025 Hz a 100 ms block would be 1102.5 frames, which is no whole number.
    const Case cases[] = {
        { "odd-rate.wav", 11025, 2, true },  // the meter's 100 ms blocks do not divide the rate
        { "six.wav", 44100, 6, false },      // more channels than the pass takes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(4, tone(c.name, 2.0, c.rate, c.channels), "04", false, 0);
        // Waits on the tooltip, because the owner is not called when a measurement fails and
        // measured stays empty.
        ASSERT_TRUE(pumpUntil([&] { return pane.readout.getTooltip() == "Could not measure this file."; }));
        EXPECT_EQ(pane.readout.text, utf8("LUFS \xe2\x80\x94"));
        EXPECT_FALSE(pane.readoutMeasuring);
        EXPECT_TRUE(measured.empty());
        EXPECT_EQ(pane.thumbnail.getTotalLength() > 1.9, c.waveform);
    }
}

TEST_F(PlayerPaneTest, aMonoFileMeasuresLikeTheSameSignalInBothChannels)
{
    std::optional<double> lufs[2];
    // The channel count serves as slot number and, less one, as index of the result.
    for (int channels : { 1, 2 }) {
        measured.clear();
        show(channels, tone("c" + juce::String(channels) + ".wav", 3.0, 44100, channels), "x", false, 0);
        ASSERT_TRUE(pumpUntil([&] { return !measured.empty(); }));
        lufs[channels - 1] = lastReading.integratedLufs;
    }
    ASSERT_TRUE(lufs[0] && lufs[1]);
    // Counted as a single channel, the mono file would come out about 3 dB lower than the stereo
    // one.
    EXPECT_NEAR(*lufs[0], *lufs[1], 0.01);
}

TEST_F(PlayerPaneTest, sectionsAreAtLeastATenthOfASecondAndNeverTheWholeFile)
{
    show(1, tone("ten.wav", 10.0), "01", false, 0);
    struct Case {
        double start, end, expectedStart, expectedEnd;
        bool section;
    };
    // A section that is too short grows at its end: 5.0..5.0 becomes 5.0..5.1. Limits are applied
    // as well: -1.0..0.05 starts at 0.0 and is widened to 0.1. At the end of the file there is no
    // room to grow, so 9.99..20.0 ends at 10.0 and its start moves back to 9.9. In the last two
    // cases the marks stay as given, but they span the file and do not count as a section.
    const Case cases[] = {
        { 5.0, 5.0, 5.0, 5.1, true },
        { 2.0, 3.0, 2.0, 3.0, true },
        { -1.0, 0.05, 0.0, 0.1, true },
        { 9.99, 20.0, 9.9, 10.0, true },
        { 0.0005, 9.9995, 0.0005, 9.9995, false }, // within 0.001 s of both ends
        { 0.0, 10.0, 0.0, 10.0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end);
        pane.setSection(c.start, c.end);
        EXPECT_NEAR(pane.selStart, c.expectedStart, 1e-9);
        EXPECT_NEAR(pane.selEnd, c.expectedEnd, 1e-9);
        EXPECT_EQ(pane.hasSection(), c.section);
        EXPECT_EQ(pane.trimButton.isVisible(), c.section);
        EXPECT_EQ(pane.resetButton.isVisible(), c.section);
        // Trim and Reset take turns with Normalize and the readout: a section shows the first pair
        // and hides the second.
        EXPECT_EQ(pane.normalizeButton.isVisible(), !c.section);
        EXPECT_EQ(pane.readout.isVisible(), !c.section);
        // The engine's section has to follow the pane's, or playback would loop something other
        // than what is shown.
        EXPECT_EQ(engine.sectionSource->hasSection(), c.section);
    }
    pane.setSection(2.0, 3.0);
    pane.resetButton.triggerClick();
    pumpUntil([] { return false; }, 50);
    EXPECT_FALSE(pane.hasSection());
    EXPECT_FALSE(engine.sectionSource->hasSection());
}

TEST_F(PlayerPaneTest, trimIsRequestedInTheFilesOwnFrames)
{
    struct Case {
        int rate;
        juce::int64 slotFrames; // the length the slot's memory entry records
        juce::int64 start, end;
    };
    // Four seconds, trimmed to 0.5 s .. 2.0 s: one bar at 160 BPM, a length the pedal takes.
    const Case cases[] = {
        { 44100, 176400, 22050, 88200 },
        { 44100, 177000, 22050, 88200 }, // an entry that disagrees with the file
        { 44100, 0, 22050, 88200 },      // unknown length
        { 48000, 176400, 24000, 96000 }, // a file at another rate: its own frames
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(juce::String(c.rate) + " Hz, entry " + juce::String(c.slotFrames));
        std::vector<juce::int64> request;
        pane.onTrimRequested = [&](int slot, juce::int64 start, juce::int64 end) { request = { slot, start, end }; };
        show(9, tone("four" + juce::String(c.rate) + ".wav", 4.0, c.rate), "09", false, c.slotFrames);
        // The section lasts 1.5 s; four beats in that time make 4 * 60 / 1.5 = 160 BPM.
        pane.setSection(0.5, 2.0);
        ASSERT_TRUE(pane.trimButton.isEnabled());
        // The tempo fits the length that is heard, at any rate.
        EXPECT_TRUE(pane.selectionText.endsWith(utf8("1 bars \xc2\xb7 160.0 bpm"))) << pane.selectionText;
        pane.trimButton.triggerClick();
        pumpUntil([&] { return !request.empty(); }, 1000);
        // Comparing the whole vector checks the slot number along with both frames.
        EXPECT_EQ(request, (std::vector<juce::int64> { 9, c.start, c.end }));
    }
}

// dragMode tells what a press took hold of: 0 nothing, 1 the play position, 2 the start marker, 3
// the end marker. The press chooses it, drags act on it and the release sets it back to 0.
TEST_F(PlayerPaneTest, theMouseMovesMarkersSeeksAndStartsSections)
{
    show(2, tone("ten.wav", 10.0), "02", false, 0); // 100 pixels a second
    // Puts the markers at 200 and 300 pixels.
    pane.setSection(2.0, 3.0);
    const double before = engine.positionSeconds();

    press(205.0f); // within 7 pixels of the start marker: drags it, never seeks
    EXPECT_EQ(pane.dragMode, 2);
    EXPECT_EQ(engine.positionSeconds(), before);
    // The marker jumps to the pointer itself: 250 pixels give 2.5 s, with no allowance for having
    // grabbed it 5 pixels off.
    drag(250.0f);
    EXPECT_NEAR(pane.selStart, 2.5, 1e-9);
    drag(400.0f); // not past the end less a tenth
    EXPECT_NEAR(pane.selStart, 2.9, 1e-9);
    release(400.0f);
    EXPECT_EQ(pane.dragMode, 0);

    // The drags above moved the start, so the section is set anew.
    pane.setSection(2.0, 3.0);
    press(294.0f); // the end marker
    EXPECT_EQ(pane.dragMode, 3);
    drag(100.0f); // onto the start: a tenth remains
    EXPECT_NEAR(pane.selEnd, 2.1, 1e-9);
    // Twice the pane's width; the marker stops at the end of the file.
    drag(2000.0f);
    EXPECT_NEAR(pane.selEnd, 10.0, 1e-9);
    release(2000.0f);

    // A marker reaches 7 pixels to either side; one pixel further is the waveform.
    for (auto [x, mode] : { std::pair { 193.0f, 2 }, { 207.0f, 2 }, { 192.0f, 1 }, { 208.0f, 1 }, { 293.0f, 3 },
                            { 307.0f, 3 }, { 308.0f, 1 } }) {
        // Set again in each round, so that what one press did cannot shift the markers for the
        // next.
        pane.setSection(2.0, 3.0);
        press(x);
        EXPECT_EQ(pane.dragMode, mode) << "pressed at " << x;
        release(x);
    }

    // The section runs to the end of the file, so both seek targets, 7.0 and 8.0 s, lie inside it.
    pane.setSection(2.0, 10.0);
    press(700.0f); // elsewhere: seek
    EXPECT_EQ(pane.dragMode, 1);
    EXPECT_NEAR(engine.positionSeconds(), 7.0, 0.001);
    drag(800.0f);
    EXPECT_NEAR(engine.positionSeconds(), 8.0, 0.001);
    release(800.0f);

    // The right button, and the left one with Alt held, both start a section.
    for (auto mods : { juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier) }) {
        // The whole file means no section, so the press finds no marker left over from before.
        pane.setSection(0.0, 10.0);
        press(500.0f, 100.0f, mods); // a new section of a tenth at the pointer
        EXPECT_EQ(pane.dragMode, 3);
        EXPECT_NEAR(pane.selStart, 5.0, 1e-9);
        EXPECT_NEAR(pane.selEnd, 5.1, 1e-9);
        // drag() sends a plain left button, and the section still grows: the mode set by the press
        // counts, not the buttons held during the drag.
        drag(650.0f);
        EXPECT_NEAR(pane.selEnd, 6.5, 1e-9);
        release(650.0f);
    }

    press(100.0f, 10.0f); // the top row is not the waveform
    EXPECT_EQ(pane.dragMode, 0);
    // The last section made is 5.0..6.5 s, so 503 is 3 pixels from its start marker, while 580 is
    // at least 70 from either one.
    pane.mouseMove(mouse(503.0f, 100.0f));
    EXPECT_EQ(pane.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::LeftRightResizeCursor));
    pane.mouseMove(mouse(580.0f, 100.0f));
    EXPECT_EQ(pane.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));

    pumpUntil([&] { return !measured.empty(); }); // the whole waveform
    // Moves the playhead into the section, so the picture shows both.
    engine.transport.setPosition(5.5);
    snapshot("pane-section");
}

TEST_F(PlayerPaneTest, aSectionOutOfThePedalsTempoRangeCannotBeTrimmed)
{
    show(2, tone("ten.wav", 10.0), "02", false, 0);
    pane.setSection(1.0, 1.2); // 0.2 s: above 160 BPM even at one measure
    snapshot("pane-out-of-range");
    EXPECT_FALSE(pane.trimButton.isEnabled());
    // Two seconds are one bar at 120 BPM, which is within range.
    pane.setSection(1.0, 3.0);
    snapshot("pane-in-range");
    EXPECT_TRUE(pane.trimButton.isEnabled());
}

TEST_F(PlayerPaneTest, aClearedOrStoppedPaneOffersNoSectionButtons)
{
    const auto file = tone("ten.wav", 10.0);
    // stop() and clear() are separate ways to unload a slot, and both have to take the section's
    // buttons away.
    for (const bool stop : { false, true }) {
        SCOPED_TRACE(stop ? "stop" : "clear");
        show(2, file, "02", false, 0);
        pane.setSection(2.0, 3.0);
        // Makes sure the buttons were there, or the checks after it would prove nothing.
        ASSERT_TRUE(pane.trimButton.isVisible());
        if (stop)
            pane.stop();
        else
            pane.clear();
        EXPECT_FALSE(pane.trimButton.isVisible());
        EXPECT_FALSE(pane.resetButton.isVisible());
    }
}

// Follows looping from the slot to the toggle and on to the engine, then play, volume, and a
// toggle clicked while a file is still opening.
TEST_F(PlayerPaneTest, oneShotSlotsPlayOnceAndOthersLoop)
{
    show(1, tone("a.wav", 1.0), "01", true, 0);
    EXPECT_FALSE(pane.loopToggle.getToggleState());
    EXPECT_FALSE(engine.readerSource->isLooping());
    show(2, tone("b.wav", 1.0), "02", false, 0);
    EXPECT_TRUE(pane.loopToggle.getToggleState());
    EXPECT_TRUE(engine.readerSource->isLooping());

    pane.playButton.triggerClick();
    // Time for the posted click to be handled.
    pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(engine.transport.isPlaying());
    EXPECT_EQ(pane.playButton.getButtonText(), utf8("\xe2\x96\xa0"));
    pane.playButton.triggerClick();
    pumpUntil([] { return false; }, 50);
    EXPECT_FALSE(engine.transport.isPlaying());
    EXPECT_EQ(pane.playButton.getButtonText(), utf8("\xe2\x96\xb6"));

    pane.loopToggle.triggerClick(); // whole-file looping off for the loaded file and the next
    pumpUntil([] { return false; }, 50);
    // The engine keeps the choice apart from the loaded source, so that the next file can take it
    // over.
    EXPECT_FALSE(engine.looping);
    EXPECT_FALSE(engine.readerSource->isLooping());

    double volume = -1;
    pane.onVolumeChanged = [&](double v) { volume = v; };
    // Volume is a percentage: 40 becomes a gain of 0.4, and the 150 below is cut to 100 before it
    // is reported.
    pane.setVolume(40.0);
    EXPECT_EQ(volume, 40.0);
    EXPECT_FLOAT_EQ(engine.transport.getGain(), 0.4f);
    pane.setVolume(150.0);
    EXPECT_EQ(volume, 100.0);

    // While a slot's file opens, the toggle shows that slot's looping, and a click on it stands.
    auto opening = std::make_shared<std::atomic<bool>>(false);
    // Keeps the file opening until the flag is set. The flag is shared because the opener stays in
    // the pane after this block's variables are gone.
    pane.opener = [opening](const juce::File& file) {
        while (!*opening)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return AudioEngine::open(file);
    };
    for (const bool oneShot : { true, false }) {
        SCOPED_TRACE(oneShot ? "one shot" : "loop");
        *opening = false;
        pane.showSlot(3, tone("c.wav", 1.0), "03", oneShot, 0);
        ASSERT_TRUE(pane.isLoading());
        EXPECT_EQ(!oneShot, pane.loopToggle.getToggleState());
        // Posted before the opener is let go, so the click is already queued when the opening
        // returns.
        pane.loopToggle.triggerClick();
        *opening = true;
        ASSERT_TRUE(pumpUntil([&] { return !pane.isLoading(); }));
        // The toggle began at !oneShot and was clicked once, so it now equals oneShot; loading the
        // file must not put it back.
        EXPECT_EQ(oneShot, pane.loopToggle.getToggleState());
        EXPECT_EQ(oneShot, engine.readerSource->isLooping());
    }
}

TEST_F(PlayerPaneTest, aVolumeThatIsNotANumberGivesFullVolume)
{
    // Minus infinity belongs here too: it gives full volume, not silence.
    for (const double bad : { std::nan(""), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() }) {
        SCOPED_TRACE(bad);
        double reported = -1;
        pane.onVolumeChanged = [&](double v) { reported = v; };
        // Moves the volume away from 100 first, so that 100 afterwards has to come from the bad
        // value.
        pane.setVolume(40.0);
        // A slider that never settles keeps posting itself updates, and the pump never returns.
        Watchdog watchdog(5000, [] { hangedUp("the pane given a volume that is not a number"); });
        pane.setVolume(bad);
        pumpFor(100);
        EXPECT_EQ(pane.volumeSlider.getValue(), 100.0);
        EXPECT_EQ(reported, 100.0);
        EXPECT_FLOAT_EQ(engine.transport.getGain(), 1.0f);
    }
}

// ... and a file gone since its slot was listed is said to be so.
TEST_F(PlayerPaneTest, aFifoALinkOrAFolderIsRefusedWithoutWaitingOnIt)
{
    const auto real = tone("real.wav", 1.0);
    const auto fifo = dir.file("0pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto link = dir.file("link.wav");
    ASSERT_EQ(::symlink(real.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // Refused for being a link, before what it points at matters; following it would lead to the
    // FIFO.
    const auto linkToFifo = dir.file("link-to-pipe.wav");
    ASSERT_EQ(::symlink(fifo.getFullPathName().toRawUTF8(), linkToFifo.getFullPathName().toRawUTF8()), 0);
    const auto folder = dir.file("folder.wav");
    ASSERT_TRUE(folder.createDirectory());

    struct Case {
        juce::File file;
        const char* why;
    };
    // The link to a good WAV is refused as well, so being readable does not decide it. The last
    // path lacks its parent folder too and gets the same answer as a missing file.
    const Case cases[] = {
        { fifo, "it is not a regular file" },
        { link, "it is a link, not a file" },
        { linkToFifo, "it is a link, not a file" },
        { folder, "it is a folder, not a file" },
        { dir.file("gone.wav"), "it is not there" },
        { dir.file("gone").getChildFile("001_1.WAV"), "it is not there" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.getFullPathName());
        // A playable file goes first, so the checks below show that the refusal unloads it rather
        // than that nothing was loaded.
        show(2, real, "02", false, 0);
        ASSERT_TRUE(pane.playButton.isEnabled());
        {
            // Should the pane open the FIFO, a writer comes by after a while and lets it go.
            Watchdog watchdog(5000, [&] { ::close(::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)); });
            // The watchdog lives only in this block, so its timer covers the refused file and not
            // the checks after it.
            show(1, c.file, "01", false, 0);
            EXPECT_FALSE(watchdog.fired()) << "the file was waited on";
        }
        EXPECT_EQ(pane.errorText, "cannot read " + c.file.getFullPathName() + utf8(" \xe2\x80\x94 ") + c.why);
        EXPECT_FALSE(pane.playButton.isEnabled());
        EXPECT_EQ(engine.readerSource, nullptr);
        EXPECT_FALSE(pane.readPass.isThreadRunning());
    }
}

TEST_F(PlayerPaneTest, aFifoIsNeverOpenedSoAProgramWaitingToWriteIntoItKeepsWaiting)
{
    // Opening the read end, even without waiting, would let the writer go on into a pipe that is
    // closed at once.
    const auto fifo = dir.file("001_1.WAV");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);
    std::atomic<bool> released { false };
    // Opening a FIFO for writing blocks until someone opens it for reading, so released turns true
    // only if the code under test opened the pipe.
    std::thread writer([&] {
        const int fd = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY);
        released = true;
        if (fd >= 0)
            ::close(fd);
    });
    // Gives the thread time to reach its open call.
    pumpFor(100);
    ASSERT_FALSE(released);

    show(1, fifo, "01", false, 0);
    pumpFor(200);
    EXPECT_FALSE(released) << "the preview opened the FIFO";
    EXPECT_EQ(pane.errorText, "cannot read " + fifo.getFullPathName() + utf8(" \xe2\x80\x94 it is not a regular file"));

    audio::ImportResult result;
    // A non-empty result is the error text; the import has to refuse the FIFO just as the preview
    // does.
    EXPECT_NE(audio::convertToPedalWav(fifo, dir.file("out"), { -18.0, true }, result), "");
    pumpFor(100);
    EXPECT_FALSE(released) << "the import opened the FIFO";

    // With O_NONBLOCK the read end opens at once. It has to come before the join, which would
    // otherwise wait forever for a writer that is still blocked.
    const int reader = ::open(fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK); // lets the writer go
    writer.join();
    ::close(reader);
}

TEST_F(PlayerPaneTest, aCutOrStreamedSlotFileShowsTheAudioItHolds)
{
    const auto whole = tone("whole.wav", 6.0);
    // Keeps the header up to the "data" id, the 8 bytes of id and size, and 2 s of audio: 2 *
    // 44100 frames of 8 bytes, or 705600 bytes. The header goes on claiming 6 s.
    const auto cut = cutCopy(whole, dir.file("cut.wav"), offsetOf(whole, "data") + 8 + 2 * 44100 * 8);
    const auto streamed = dir.file("streamed.wav");
    // The pipe keeps ffmpeg from going back to fill in the lengths once it knows them, so the
    // header does not tell how much audio follows.
    ASSERT_TRUE(run("ffmpeg -v error -i " + quoted(whole) + " -c:a pcm_f32le -f wav - | cat > " + quoted(streamed)));
    struct Case {
        juce::File file;
        double seconds;
    };
    for (const auto& c : { Case { cut, 2.0 }, Case { streamed, 6.0 } }) {
        SCOPED_TRACE(c.file.getFileName());
        measured.clear();
        show(3, c.file, "03", false, 0);
        EXPECT_NEAR(engine.lengthSeconds(), c.seconds, 1e-9);
        ASSERT_TRUE(pumpUntil([&] { return !measured.empty(); }));
        EXPECT_NEAR(pane.thumbnail.getTotalLength(), c.seconds, 512 / 44100.0); // whole thumbnail blocks
    }
}

TEST_F(PlayerPaneTest, theTopRowsTextsAndControlsNeverOverlapAtAnyWindowWidth)
{
    // The longest of each: a twelve-character name, the tempo note, a damaged verdict with its
    // advice, the widest time a pedal WAV can run to.
    show(12, tone("ten.wav", 10.0), "12  WWWWWWWWWWWW", false, 0);
    pane.setTempoNote(utf8("pedal: 120.0 BPM \xc2\xb7 preview: recorded tempo"));
    const auto verdict = utf8("-23.1 LUFS \xc2\xb7 5.1 dB below target -18 \xc2\xb7 only +2.3 dB possible");
    pane.showReading(12, verdict, true, true, "");
    // The time text's room has to fit this even though the file shown lasts ten seconds, so the
    // row does not depend on the file's length.
    const int widestTime = PlayerPane::lineWidth("202:30 / 202:30");

    struct Section {
        const char* name;
        double start, end;
        const char* text; // in full
    };
    const Section sections[] = { { "whole file", 0.0, 10.0, "" },
                                 { "in range", 1.0, 3.0, "sel 0:02 \xc2\xb7 1 bars \xc2\xb7 120.0 bpm" },
                                 { "out of range", 1.0, 1.2, "selection out of the pedal's tempo range" } };
    // The pane is the main window's width less 24 pixels: 760 to 4096.
    for (const int width : { 736, 760, 900, 1100, 1400, 2000, 4072 }) {
        for (const auto& section : sections) {
            SCOPED_TRACE(::testing::Message() << width << " wide, " << section.name);
            pane.setSize(width, 148);
            pane.setSection(section.start, section.end);
            // Gathers every box of the top row, both child components and the areas the pane draws
            // its own texts in.
            std::vector<std::pair<const char*, juce::Rectangle<int>>> boxes = {
                { "play", pane.playButton.getBounds() },   { "loop", pane.loopToggle.getBounds() },
                { "speaker", pane.volumeIconArea },        { "volume", pane.volumeSlider.getBounds() },
                { "title", pane.titleArea },               { "tempo note", pane.tempoArea },
                { "section text", pane.selectionArea },    { "time", pane.timeArea },
            };
            const std::pair<const char*, juce::Component*> children[] = { { "trim", &pane.trimButton },
                                                                         { "reset", &pane.resetButton },
                                                                         { "normalize", &pane.normalizeButton },
                                                                         { "readout", &pane.readout } };
            // Hidden children are left out, since the space they had may be in use by others.
            for (const auto& [name, child] : children)
                if (child->isVisible())
                    boxes.push_back({ name, child->getBounds() });
            for (size_t i = 0; i < boxes.size(); ++i) {
                const auto& [name, box] = boxes[i];
                // An empty box is something the pane dropped for lack of room, which is allowed
                // here.
                if (box.isEmpty())
                    continue;
                EXPECT_TRUE(juce::Rectangle<int>(0, 0, width, 30).contains(box)) << name << " " << box.toString();
                // Starting at i + 1 compares each pair once.
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(box.intersects(boxes[j].second))
                        << name << " " << box.toString() << " overlaps " << boxes[j].first << " "
                        << boxes[j].second.toString();
            }
            // What matters most is always there in full: the section's text, the time, the loudness.
            EXPECT_GE(pane.selectionArea.getWidth(), PlayerPane::lineWidth(pane.selectionText));
            EXPECT_GE(pane.timeArea.getWidth(), widestTime);
            if (pane.readout.isVisible()) {
                // On a narrow pane the verdict may be shortened, but not below its first part,
                // here "-23.1 LUFS".
                EXPECT_GE(pane.readout.getWidth(), pane.readout.widthFor(verdict.upToFirstOccurrenceOf(utf8(" \xc2\xb7"), false, false)));
            }
            if (width >= 1400) { // and on a wide window, everything
                EXPECT_GE(pane.titleArea.getWidth(), PlayerPane::lineWidth(pane.title));
                EXPECT_EQ(pane.tempoShown, pane.tempoNote);
                EXPECT_EQ(pane.selectionText, utf8(section.text));
                if (pane.readout.isVisible()) {
                    EXPECT_GE(pane.readout.getWidth(), pane.readout.widthFor(verdict));
                }
            }
        }
    }
    ASSERT_TRUE(pumpUntil([&] { return !measured.empty(); })); // the whole waveform
    for (const auto& section : sections) {
        pane.setSection(section.start, section.end);
        // One picture near each end of the range, for each of the three sections.
        for (const int width : { 736, 2000 }) {
            pane.setSize(width, 148);
            snapshot(juce::String("top-row-") + juce::String(section.name).replaceCharacter(' ', '-') + "-"
                     + juce::String(width));
        }
    }
}

TEST_F(PlayerPaneTest, aSlotNamedWithoutAFileShowsItsTitle)
{
    // What the window does for a slot whose entry is no plain file: it names the slot and says
    // why nothing plays, without loading anything.
    show(1, tone("one.wav", 1.0), "01", false, 0);
    pane.clear();
    // Set directly, as the owner does it, with no showSlot call that would start an opening.
    pane.title = "02  Pipe";
    pane.errorText = "Nothing to preview";
    const auto image = snapshot("pane-named-without-a-file");
    // A strip of the top row just right of the volume slider, where the title begins.
    const auto row = juce::Rectangle<int>(pane.volumeSlider.getRight() + 1, 0, 300, 30);
    int lit = 0;
    for (int y = row.getY(); y < row.getBottom(); ++y)
        for (int x = row.getX(); x < row.getRight(); ++x)
            lit += image.getPixelAt(x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT(lit, 20) << "no title drawn after the volume slider";
    EXPECT_GE(pane.titleArea.getWidth(), PlayerPane::lineWidth("02  Pipe"));
}

TEST_F(PlayerPaneTest, aLoadErrorShowsOverTheWaveform)
{
    const auto bad = dir.file("bad.wav");
    bad.replaceWithText("not audio");
    show(6, bad, "06", false, 0);
    // This is a regular file that no reader accepts, so the message ends at the path, without the
    // reason given for links, folders and pipes.
    EXPECT_EQ(pane.errorText, "cannot read " + bad.getFullPathName());
    EXPECT_FALSE(pane.playButton.isEnabled());
    EXPECT_FALSE(pane.normalizeButton.isVisible());
    snapshot("pane-error");
}

TEST_F(PlayerPaneTest, narrowPanesSqueezeTheControlsFromTheRight)
{
    struct Case {
        int width;
        int slider, sectionButton, normalize;
    };
    // A width of 0 means the control was given no room. Down to 300 pixels the section buttons and
    // Normalize go while the slider keeps its 84; at 200 the slider shrinks as well, to 54.
    for (const auto& c : { Case { 300, 84, 0, 0 }, Case { 600, 84, 54, 90 }, Case { 1000, 84, 54, 90 },
                           Case { 200, 54, 0, 0 } }) {
        SCOPED_TRACE(c.width);
        pane.setSize(c.width, 160);
        // The play button keeps its place and size at all of these widths.
        EXPECT_EQ(pane.playButton.getBounds(), juce::Rectangle<int>(6, 4, 46, 22));
        EXPECT_EQ(pane.volumeSlider.getWidth(), c.slider);
        EXPECT_EQ(pane.trimButton.getWidth(), c.sectionButton);
        EXPECT_EQ(pane.resetButton.getWidth(), c.sectionButton);
        EXPECT_EQ(pane.normalizeButton.getWidth(), c.normalize);
        // At 1000 pixels wide the Trim button ends at 832, at 600 wide at 432.
        if (c.sectionButton > 0) {
            // The section block ends where the 160 pixels of the time text begin.
            EXPECT_EQ(pane.trimButton.getRight(), c.width - 6 - 160 - 2);
        }
    }
}

} // namespace
