/*
 * Shows one slot's audio file for listening: it loads the file, plays it through the shared
 * engine, draws its waveform, and turns mouse gestures into a section that can be trimmed. A load
 * opens the file on a detached thread; finishLoad() then installs the result in the engine on the
 * message thread and starts a read pass, which reads the file again in blocks for the waveform and
 * the loudness meter. Both threads answer with posted messages carrying a generation number, so an
 * answer overtaken by a newer load or a stop is dropped. stopReadPass() comes first wherever the
 * file changes, because it takes the waveform back from the reading thread. Section, buttons and
 * texts of the top row are derived again after each change, ending in layoutTopRow().
 */
#include "audio/PlayerPane.h"

#include "audio/Import.h"
#include "audio/SourceReader.h"
#include "pedal/Error.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace riffvault {

namespace {

// The longest stop() holds its caller in total, even when single reads keep returning in time.
constexpr int stopWaitMs = 5000;
// A block's read that has not returned after this long is a card that no longer answers.
constexpr juce::uint32 unansweredReadMs = 500;
// The stop flag is looked at once per block, so this also decides how soon a pass lets go of its
// file: 32768 frames are about 0.74 s of audio at 44.1 kHz.
constexpr int readBlockFrames = 32768;
// In seconds. A marker dragged towards the other one halts at this distance.
constexpr double minimumSection = 0.1;
// In pixels to either side of a marker, for the resize cursor and for grabbing it alike.
constexpr int markerReach = 7;
// Height in pixels of the row of controls and texts; the waveform and its mouse handling begin
// below it.
constexpr int topRow = 30;
constexpr double fullVolume = 100.0; // where the slider starts
constexpr int shortestTitle = 72;    // the slot number and the start of its name

const juce::Colour paneBackground { 0xff0e0e13 };
const juce::Colour mutedText { 0xff63636d };
const juce::Colour text { 0xffd8d8d8 };
const juce::Colour violet { 0xff9778ff };
const juce::Colour lightViolet { 0xffb9a6ff };
const juce::Colour orange { 0xffff8a3d };
const juce::Colour buttonColour { 0xff1e1e26 };
const juce::Colour accentButton { 0xff2a2440 };

juce::Font paneFont(float height, bool bold = false)
{
    // The framework's font constructors differ between its major versions 7 and 8.
    const int style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(height, style));
#else
    return juce::Font(height, style);
#endif
}

juce::String utf8(const char* s) { return juce::String::fromUTF8(s); }

const juce::String playText = utf8("\xe2\x96\xb6");   // ▶
const juce::String stopText = utf8("\xe2\x96\xa0");   // ■
const juce::String notMeasuredText = utf8("LUFS \xe2\x80\x94");
const juce::String measuringText = utf8("measuring\xe2\x80\xa6");
const juce::String loadingText = utf8("Loading\xe2\x80\xa6");
const juce::String middot = utf8(" \xc2\xb7 ");

} // namespace

// ---------------------------------------------------------------------------------------------

struct PlayerPane::ReadPass::Run {
    std::mutex feeding;                           // held while the waveform is fed, and while the pane takes it back
    juce::AudioThumbnail* thumbnail = nullptr;    // null once the pane has left the pass
    std::atomic<bool> stopped { false };
    std::atomic<bool> finished { false };
    std::atomic<juce::uint32> readingSince { 0 }; // when the read under way began; 0 between reads

    // Runs the change on the pane's waveform unless the pane has left the pass.
    template <typename Change>
    void feed(Change&& change)
    {
        // The lock is held for the whole change, not just for the null test: otherwise stop()
        // could take the waveform back while it is still being written to.
        std::lock_guard<std::mutex> lock(feeding);
        if (thumbnail != nullptr)
            change(*thumbnail);
    }
};

PlayerPane::ReadPass::ReadPass(PlayerPane& pane)
    : owner(pane)
{
}

// The thread may outlive this object when it hangs in a read. It owns a share of its Run, so the
// flags it still sets stay valid.
PlayerPane::ReadPass::~ReadPass() { stop(); }

void PlayerPane::ReadPass::start(const juce::File& file, int slotTag)
{
    // The old pass must give up the waveform before a new one gets it. This also moves the
    // generation on, if a pass was there.
    stop();
    // A fresh Run for each pass: a thread given up earlier still holds the old one, whose stopped
    // flag must stay set.
    current = std::make_shared<Run>();
    current->thumbnail = &owner.thumbnail;
    // Made here: a component's weak reference is created lazily and without a lock, so the first
    // one must not be made by the pass's thread.
    juce::Component::SafePointer<PlayerPane> target(&owner);
    // Detached, since joining would hang for as long as the card does not answer. The thread gets
    // copies of its arguments and no reference to this object.
    std::thread(read, current, file, slotTag, target, generation).detach();
}

void PlayerPane::ReadPass::stop()
{
    // Makes a repeated stop cheap: nothing is waited for and the generation stays as it is.
    if (current == nullptr)
        return;
    // Leaves current null, so from here on isThreadRunning() says false, even if the thread has to
    // be left behind.
    const auto run = std::move(current);
    // Drops a result that is already in the message queue, which the stopped flag can no longer
    // hold back.
    ++generation;
    run->stopped = true;
    {
        // Waits for a feed under way. Once the pointer is null the thread cannot reach the
        // waveform, so the pane may clear or destroy it even if the wait below gives up.
        std::lock_guard<std::mutex> lock(run->feeding);
        run->thumbnail = nullptr;
    }
    // A job may rewrite the file next: the pass lets go of it first, which takes one block's read
    // on a card that answers. One that has not answered a read for this long is not waited for.
    const auto begun = juce::Time::getMillisecondCounter();
    // A detached thread cannot be joined, so its end is seen by polling. Between reads
    // readingSince is 0 and only the overall limit applies.
    while (!run->finished) {
        const auto now = juce::Time::getMillisecondCounter();
        const auto since = run->readingSince.load();
        if ((since != 0 && now - since > unansweredReadMs) || now - begun > stopWaitMs)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool PlayerPane::ReadPass::isThreadRunning() const { return current != nullptr && !current->finished; }

void PlayerPane::ReadPass::read(std::shared_ptr<Run> run, juce::File file, int tag,
                                juce::Component::SafePointer<PlayerPane> pane, int generation)
{
    juce::Thread::setCurrentThreadName("Riffvault player read pass");
    // Sets the flag on each way out, early returns and exceptions included. It is declared ahead
    // of the try block, so the reader opened in there is already destroyed, and the file released,
    // when stop() sees the flag.
    struct Finished {
        Run& run;
        ~Finished() { run.finished = true; }
    } finished { *run };

    std::optional<wav::LoudnessReading> result;
    // Hands the result to the message thread by value, as this thread's locals are gone by the
    // time the message runs. Called without a reading it reports that measuring failed.
    const auto post = [&] {
        if (run->stopped)
            return;
        juce::MessageManager::callAsync([pane, tag, generation, result] {
            // The pane may have been deleted, or have stopped this pass, between the posting and
            // this call.
            if (auto* p = pane.getComponent(); p != nullptr && p->readPass.generation == generation)
                p->applyReadResult(tag, result);
        });
    };

    // A crafted file must not end the process: whatever a reader or the meter throws ends the
    // pass without a reading.
    try {
        // Opened as the engine opens it: regular files only, the length the file really holds.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The opening reads the card too (its header, and a whole FLAC or Ogg to count its frames):
        // a card that stops answering there is not waited for either.
        run->readingSince = std::max<juce::uint32>(1, juce::Time::getMillisecondCounter());
        auto opened = audio::openAudioFile(formats, file, audio::Links::refuse, true);
        run->readingSince = 0;
        const auto& reader = opened.reader;
        // More than two channels are refused before anything is sized from the count.
        if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 2 || reader->sampleRate <= 0) {
            // Still posted, with an empty result, so that the pane leaves its measuring state.
            post();
            return;
        }
        const int channels = int(reader->numChannels);
        // A negative length is taken as an empty file: the loop below then does not run.
        const juce::int64 length = std::max<juce::int64>(0, reader->lengthInSamples);
        const double rate = reader->sampleRate;
        // Gives the waveform its channel count and full length before the first block is added to
        // it.
        run->feed([&](juce::AudioThumbnail& t) { t.reset(channels, rate, length); });

        std::unique_ptr<wav::LoudnessMeter> meter;
        try {
            meter = std::make_unique<wav::LoudnessMeter>(int(reader->sampleRate), audio::meterCapacitySeconds);
        } catch (const Error&) {
            // e.g. a rate the meter's 100 ms blocks cannot divide: the waveform is still drawn
        }

        juce::AudioBuffer<float> block(channels, readBlockFrames);
        // Scratch space for the meter, two floats a frame even for mono. It is made once here and
        // used again for each block.
        std::vector<float> stereo(size_t(readBlockFrames) * 2);
        juce::int64 p = 0;
        bool complete = true;
        while (p < length) {
            // No message is posted on this path: whoever stopped the pass no longer wants its
            // result.
            if (run->stopped)
                return;
            // The last block is the shorter one: 70,000 frames are read as 32768, 32768 and 4464.
            const int n = int(std::min<juce::int64>(length - p, readBlockFrames));
            // Tells stop() that a read is under way and since when. The counter may itself be 0,
            // which here means no read, hence the least value of 1.
            run->readingSince = std::max<juce::uint32>(1, juce::Time::getMillisecondCounter());
            const bool got = reader->read(&block, 0, n, p, true, true);
            run->readingSince = 0;
            if (!got) {
                // The waveform drawn so far stays, but a loudness of part of the file is not
                // reported as that of the whole.
                complete = false;
                break;
            }
            run->feed([&](juce::AudioThumbnail& t) { t.addBlock(p, block, 0, n); });
            if (meter != nullptr) {
                try {
                    // A mono file is measured with its one channel given as both left and right.
                    audio::feedMeter(*meter, block.getReadPointer(0), block.getReadPointer(channels > 1 ? 1 : 0), n, stereo);
                } catch (const Error&) {
                    // Gives up measuring only; the loop goes on, so the waveform is still
                    // completed.
                    meter.reset();
                }
            }
            p += n;
        }
        if (run->stopped)
            return;
        // A read that failed was handed on as silence: what was measured is not the file.
        complete = complete && opened.health->ok();
        if (complete && meter != nullptr) {
            wav::LoudnessReading reading;
            reading.integratedLufs = meter->integrate();
            reading.samplePeak = meter->samplePeak();
            // Peak as decibels relative to full scale: 1.0 gives 0 dB, 0.5 about -6.02 dB. A peak
            // of 0 gives minus infinity, which whoever takes the reading must expect.
            reading.truePeakDb = 20.0 * std::log10(double(meter->truePeak()));
            reading.impossibleSamples = meter->impossibleSamples();
            result = reading;
        }
    } catch (...) {
        result.reset();
    }
    // Reached with a reading, after an incomplete read and after an exception alike; the last two
    // arrive as an empty result.
    post();
}

// ---------------------------------------------------------------------------------------------

void PlayerPane::LoudnessReadout::setReading(const juce::String& newText, bool isAttention, bool isDamaged,
                                             const juce::String& tooltip)
{
    // Only a repaint follows here. The new text may need another width, so the pane's methods call
    // updateButtons() afterwards, which lays the row out again.
    text = newText;
    attention = isAttention;
    damaged = isDamaged;
    setTooltip(tooltip);
    repaint();
}

int PlayerPane::LoudnessReadout::widthFor(const juce::String& line) const
{
    // Must agree with the steps in paint(): 10 pixels for the dot and 4 of space, then 12 for the
    // warning sign and 6 of space. A damaged reading with a line of 100 pixels needs 132.
    return 14 + (damaged ? 18 : 0) + lineWidth(line);
}

void PlayerPane::LoudnessReadout::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setFont(paneFont(13.0f));
    g.setColour(mutedText);
    g.drawText(utf8("\xc2\xb7"), 0, 0, std::min(w, 10), h, juce::Justification::centredLeft, false);
    // Each step to the right is capped by what is left of the width, so x cannot pass w and the
    // text below is not given a negative width.
    int x = std::min(w, 10);
    x += std::min(w - x, 4);
    if (damaged) {
        // Centres the sign, 12 pixels high, in the row.
        const float t = float(h - 12) / 2.0f;
        juce::Path sign;
        sign.addTriangle(float(x) + 6.0f, t, float(x) + 12.0f, t + 12.0f, float(x), t + 12.0f);
        g.setColour(orange);
        g.fillPath(sign);
        g.setColour(paneBackground);
        g.setFont(paneFont(9.0f, true));
        g.drawText("!", juce::Rectangle<float>(float(x), t + 1.5f, 12.0f, 10.5f), juce::Justification::centred, false);
        x += std::min(w - x, 18);
    }
    // Too narrow for the whole verdict: its first clause, the loudness itself, if that fits.
    auto line = text;
    // If not even the first clause fits, the whole line is kept and drawText ends it in an
    // ellipsis.
    if (lineWidth(line) > w - x && lineWidth(text.upToFirstOccurrenceOf(middot, false, false)) <= w - x)
        line = text.upToFirstOccurrenceOf(middot, false, false);
    g.setFont(paneFont(13.0f));
    g.setColour(attention ? orange : mutedText);
    g.drawText(line, x, 0, w - x, h, juce::Justification::centredLeft, true);
}

// ---------------------------------------------------------------------------------------------

PlayerPane::PlayerPane(AudioEngine& audioEngine)
    : engine(audioEngine), thumbnail(512, audioEngine.formatManager, thumbnailCache)
{
    playButton.setButtonText(playText);
    playButton.setColour(juce::TextButton::buttonColourId, buttonColour);
    playButton.setEnabled(false);

    loopToggle.setButtonText("Loop");
    loopToggle.setColour(juce::ToggleButton::textColourId, mutedText);
    loopToggle.setColour(juce::ToggleButton::tickColourId, violet);

    volumeSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    volumeSlider.setRange(0.0, 100.0, 1.0);
    volumeSlider.setValue(fullVolume, juce::dontSendNotification);
    volumeSlider.setColour(juce::Slider::trackColourId, violet);
    volumeSlider.setColour(juce::Slider::thumbColourId, lightViolet);
    volumeSlider.setColour(juce::Slider::backgroundColourId, buttonColour);

    trimButton.setButtonText("Trim");
    trimButton.setColour(juce::TextButton::buttonColourId, accentButton);
    trimButton.setColour(juce::TextButton::textColourOffId, lightViolet);
    resetButton.setButtonText("Reset");
    resetButton.setColour(juce::TextButton::buttonColourId, buttonColour);
    normalizeButton.setButtonText(utf8("Normalize\xe2\x80\xa6"));
    normalizeButton.setColour(juce::TextButton::buttonColourId, accentButton);
    normalizeButton.setColour(juce::TextButton::textColourOffId, lightViolet);

    playButton.onClick = [this] {
        if (engine.transport.isPlaying())
            engine.stop();
        else
            engine.play();
        // Shows the new state at once instead of at the next timer tick.
        updatePlayButton();
    };
    loopToggle.onClick = [this] {
        // Kept in the engine as well as in the source, because there may be no source yet;
        // finishLoad() passes the value on to the one it gets.
        engine.looping = loopToggle.getToggleState();
        if (engine.readerSource != nullptr)
            engine.readerSource->setLooping(engine.looping);
    };
    volumeSlider.onValueChange = [this] {
        engine.transport.setGain(float(volumeSlider.getValue() / 100.0));
        if (onVolumeChanged)
            onVolumeChanged(volumeSlider.getValue());
    };
    trimButton.onClick = [this] {
        // The section is handed over in frames of the source file, not in seconds or pixels.
        if (onTrimRequested && hasSection())
            onTrimRequested(slot, toSourceSamples(selStart), toSourceSamples(selEnd));
    };
    resetButton.onClick = [this] {
        // A section from 0 to the full length counts as none, so applySection() clears it in the
        // engine and hides Trim and Reset.
        selStart = 0.0;
        selEnd = lengthSec();
        applySection();
    };
    normalizeButton.onClick = [this] {
        // Slot 0 stands for no slot shown.
        if (onNormalizeRequested && slot > 0)
            onNormalizeRequested(slot);
    };

    // The read pass adds blocks from its own thread; the waveform's change messages arrive on the
    // message thread and cause the repaints that let it grow on screen.
    thumbnail.addChangeListener(this);
    addAndMakeVisible(playButton);
    addAndMakeVisible(loopToggle);
    addAndMakeVisible(volumeSlider);
    // These four start hidden; updateButtons() shows them when the state calls for it.
    addChildComponent(trimButton);
    addChildComponent(resetButton);
    addChildComponent(normalizeButton);
    addChildComponent(readout);
    showNotMeasured(0);
    // About 30 ticks a second, for the playhead and the play button.
    startTimer(33);
}

PlayerPane::~PlayerPane()
{
    // The read pass must have let go of the waveform before the members are destroyed. Loads still
    // under way find their weak reference to the pane empty.
    stopTimer();
    stopReadPass();
    thumbnail.removeChangeListener(this);
}

void PlayerPane::stopReadPass()
{
    // May hold the message thread for a while, as it waits for the block being read.
    readPass.stop();
    // A load still under way is forgotten too: its file is no longer the one to show.
    ++loadGeneration;
    // A wish to play belongs to the load it was made during, so it goes together with that load.
    loading = false;
    playOnLoad = false;
}

double PlayerPane::lengthSec() const
{
    return engine.lengthSeconds();
}

juce::Rectangle<int> PlayerPane::waveformArea() const
{
    return { 0, topRow, getWidth(), std::max(0, getHeight() - topRow) };
}

double PlayerPane::xToSeconds(double x) const
{
    // Positions left or right of the pane clamp to the ends of the file. In a pane 600 wide with a
    // 12 s file, x = 150 gives 3 s and x = -20 gives 0.
    if (getWidth() <= 0)
        return 0.0;
    return juce::jlimit(0.0, 1.0, x / double(getWidth())) * lengthSec();
}

double PlayerPane::secondsToX(double t) const
{
    // The reverse of xToSeconds(), but without clamping; with no length it gives 0 rather than
    // dividing by it.
    const double len = lengthSec();
    return len > 0 ? t / len * double(getWidth()) : 0.0;
}

juce::int64 PlayerPane::toSourceSamples(double t) const
{
    // The file's own frames, as the trim counts them: the memory entry's length may be another's
    // (an edited or unindexed file), and the file's rate need not be the pedal's.
    if (lengthSec() <= 0)
        return 0;
    // Rounded to the nearest frame and kept inside the file: 1.5 s at 48,000 Hz is frame 72,000.
    return juce::jlimit<juce::int64>(0, engine.lengthInSamples, std::llrint(t * engine.fileSampleRate));
}

int PlayerPane::lineWidth(const juce::String& line, float height)
{
    if (line.isEmpty())
        return 0;
    // The height must be the one the text is drawn with, such as 12 for the tempo note, or the
    // reserved width will not match. Rounding up and adding a pixel keeps a text that just fits
    // from being cut.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(paneFont(height), line, 0.0f, 0.0f);
    return int(std::ceil(glyphs.getBoundingBox(0, -1, true).getRight())) + 1;
}

juce::String PlayerPane::formatTime(double seconds)
{
    // Cuts off the fraction, so 75.9 s reads 1:15; a negative time reads 0:00.
    const auto whole = juce::int64(std::max(0.0, seconds));
    return juce::String(whole / 60) + ":" + juce::String(whole % 60).paddedLeft('0', 2);
}

void PlayerPane::seekTo(double x)
{
    if (!loaded())
        return;
    engine.transport.setPosition(juce::jlimit(0.0, lengthSec(), xToSeconds(x)));
    repaint();
}

bool PlayerPane::inside(juce::Point<int> p) const
{
    // The row of controls does not count, and a pane no higher than that row has no waveform to
    // click.
    return getHeight() > topRow && p.x >= 0 && p.x < getWidth() && p.y >= topRow && p.y < getHeight();
}

// ---------------------------------------------------------------------------------------------

void PlayerPane::showSlot(int slotNumber, const juce::File& file, const juce::String& titleText, bool isOneShot,
                          juce::int64 /*frames*/)
{
    // Set before the load, because the read pass is tagged with the slot and later readings are
    // compared with it.
    slot = slotNumber;
    title = titleText;
    oneShot = isOneShot;
    loadFile(file);
}

void PlayerPane::loadFile(const juce::File& file)
{
    // Comes first: the pass must stop feeding the waveform cleared below, and the raised load
    // generation makes an older load's answer void.
    stopReadPass();
    engine.unload();
    errorText.clear();
    thumbnail.clear();
    selStart = selEnd = 0.0;
    showNotMeasured(0);
    readoutGiven = false;
    filePath = file.getFullPathName();
    // Must follow stopReadPass(), which resets this flag.
    loading = true;
    // Shown at once, and what the toggle is set to while the file opens stands once it is open.
    engine.looping = !oneShot;
    startLoad(file);
    // Start and end are both 0 here, so this clears the old file's section in the engine and hides
    // its buttons.
    applySection();
    updatePlayButton();
    repaint();
}

void PlayerPane::startLoad(const juce::File& file)
{
    // Opening reads the card: a card that has stopped answering would hold the message thread
    // until it answers again, and maybe never. The result comes back as a message.
    juce::Component::SafePointer<PlayerPane> target(this);
    // Takes copies of the opener, the file and the generation, so that the thread does not touch
    // the pane. The catch below is needed because an exception leaving a thread would end the
    // process.
    std::thread([open = opener, file, generation = loadGeneration, target] {
        juce::Thread::setCurrentThreadName("Riffvault preview loader");
        // Shared, so that the posted function stays copyable while the opened file can still be
        // moved out of it.
        auto opened = std::make_shared<AudioEngine::Opened>();
        try {
            *opened = open(file);
        } catch (...) {
            opened->reader.reset();
            opened->error = "cannot read " + file.getFullPathName();
        }
        juce::MessageManager::callAsync([target, generation, opened] {
            if (auto* pane = target.getComponent())
                pane->finishLoad(generation, std::move(*opened));
        });
    }).detach();
}

void PlayerPane::finishLoad(int generation, AudioEngine::Opened opened)
{
    // A result that came too late is discarded along with its reader before the engine sees it.
    if (generation != loadGeneration || !loading)
        return;
    loading = false;
    // Taken and cleared before the install, so that a failed load leaves no wish to play behind
    // for the next one.
    const bool play = playOnLoad;
    playOnLoad = false;
    // An empty string means success.
    const auto err = engine.install(std::move(opened));
    if (err.isNotEmpty()) {
        errorText = err;
        // With no path, reloadFile() does nothing after a failed load.
        filePath.clear();
    } else {
        // The toggle may have been clicked during the load, when there was no source to tell.
        engine.readerSource->setLooping(engine.looping);
        // With the start at 0 this is the whole file, so no section is set yet.
        selEnd = lengthSec();
        // The pass opens the file for itself, so its reading does not move the playback position.
        readPass.start(juce::File(filePath), slot);
        // What the owner said of the slot's loudness while the file loaded stands.
        if (!readoutGiven)
            showMeasuring(slot);
        if (play)
            engine.play();
    }
    applySection();
    updatePlayButton();
    repaint();
}

void PlayerPane::reloadFile()
{
    // Slot, title and one-shot flag are kept, while section and readout start anew with the load.
    if (filePath.isEmpty())
        return;
    loadFile(juce::File(filePath));
}

void PlayerPane::clear()
{
    stopReadPass();
    engine.unload();
    thumbnail.clear();
    title.clear();
    errorText.clear();
    filePath.clear();
    tempoNote.clear();
    slot = 0;
    selStart = selEnd = 0.0;
    showNotMeasured(0);
    updatePlayButton();
    repaint();
}

void PlayerPane::stop()
{
    // Unlike clear(), this keeps title, slot and path, so that reloadFile() can bring the same
    // file back.
    stopReadPass();
    engine.unload();
    updatePlayButton();
    repaint();
}

void PlayerPane::play()
{
    if (loading) {
        // Remembered until finishLoad(), which starts playback if the file opens.
        playOnLoad = true;
        return;
    }
    if (loaded() && !engine.transport.isPlaying())
        engine.play();
    updatePlayButton();
}

void PlayerPane::setTempoNote(const juce::String& note)
{
    if (note == tempoNote)
        return;
    tempoNote = note;
    layoutTopRow();
    repaint();
}

void PlayerPane::setVolume(double value)
{
    // The limits let NaN through, and a slider given NaN never settles: its value differs from
    // itself, so it posts itself one more update for ever.
    if (!std::isfinite(value))
        value = fullVolume;
    // Goes through the slider with a notification, so that its handler sets the gain and tells the
    // owner.
    volumeSlider.setValue(juce::jlimit(0.0, 100.0, value), juce::sendNotificationSync);
}

void PlayerPane::setSection(double start, double end)
{
    const double len = lengthSec();
    // Keeps room for the shortest section. In a 10 s file, 9.97 to 10 becomes 9.9 to 10, and a
    // reversed 2 to 1 becomes 2 to 2.1.
    start = start < 0 ? 0.0 : std::min(start, std::max(0.0, len - minimumSection));
    end = std::max(start + minimumSection, std::min(end, len));
    selStart = start;
    selEnd = end;
    applySection();
}

bool PlayerPane::hasSection() const
{
    const double len = lengthSec();
    // A millisecond of tolerance at both ends, so that markers practically at the edges count as
    // the whole file.
    return loaded() && len > 0 && (selStart > 0.001 || selEnd < len - 0.001);
}

void PlayerPane::applySection()
{
    // Code that moves selStart or selEnd calls this afterwards, or the engine would go on playing
    // the old section.
    if (hasSection())
        engine.setSection(selStart, selEnd);
    else
        engine.clearSection();
    updateButtons();
    repaint();
}

void PlayerPane::updateButtons()
{
    // Derived from the section each time, so that unloading the file hides them too.
    const bool section = hasSection();
    trimButton.setVisible(section);
    resetButton.setVisible(section);
    // Normalizing is for the whole slot only. It is not offered along with Trim and Reset, whose
    // place in the row the button shares.
    const bool offerNormalize = loaded() && slot >= 1 && !section;
    normalizeButton.setVisible(offerNormalize);
    readout.setVisible(offerNormalize);
    // Stays disabled until measuring has ended, and for a reading marked as damaged.
    normalizeButton.setEnabled(!readoutDamaged && !readoutMeasuring);
    // Last, because the room for the texts depends on which buttons are visible.
    layoutTopRow();
}

void PlayerPane::updatePlayButton()
{
    const bool playing = engine.transport.isPlaying();
    playButton.setEnabled(loaded());
    playButton.setButtonText(playing ? stopText : playText);
    // loadFile() changes the loop setting without a click, so the toggle follows the engine here,
    // without notification.
    loopToggle.setToggleState(engine.looping, juce::dontSendNotification);
    wasPlaying = playing;
    updateButtons();
}

void PlayerPane::timerCallback()
{
    // Playback can also end by itself at the end of the file; comparing with the last state shown
    // catches that.
    if (engine.transport.isPlaying() != wasPlaying)
        updatePlayButton();
    if (engine.transport.isPlaying())
        repaint();
}

void PlayerPane::changeListenerCallback(juce::ChangeBroadcaster*) { repaint(); }

// ---------------------------------------------------------------------------------------------

void PlayerPane::showNotMeasured(int slotTag)
{
    // Tag 0 resets the readout whatever slot is shown; another tag must match, so late news about
    // a previous slot is ignored.
    if (slotTag != 0 && slotTag != slot)
        return;
    readoutDamaged = false;
    readoutMeasuring = false;
    readout.setReading(notMeasuredText, false, false, "Not measured.");
    updateButtons();
}

void PlayerPane::showMeasuring(int slotTag)
{
    if (slotTag != slot)
        return;
    readoutMeasuring = true;
    // True only if the owner calls during a load, which keeps finishLoad() from overwriting the
    // text. The call from finishLoad() itself comes after loading was cleared.
    readoutGiven = loading;
    readout.setReading(measuringText, false, false, utf8("Reading the file\xe2\x80\xa6"));
    updateButtons();
}

void PlayerPane::showReading(int slotTag, const juce::String& newText, bool attention, bool damaged,
                             const juce::String& tooltip)
{
    if (slotTag != slot)
        return;
    readoutDamaged = damaged;
    readoutMeasuring = false;
    readoutGiven = loading;
    readout.setReading(newText, attention, damaged, tooltip);
    updateButtons();
}

void PlayerPane::applyReadResult(int slotTag, const std::optional<wav::LoudnessReading>& result)
{
    if (slotTag != slot)
        return;
    if (result.has_value()) {
        // The readout stays in its measuring state here; the owner ends it with showReading() or
        // showNotMeasured().
        if (onMeasured)
            onMeasured(slotTag, *result);
        return;
    }
    readout.setReading(notMeasuredText, false, false, "Could not measure this file.");
    readoutMeasuring = false;
    updateButtons();
}

// ---------------------------------------------------------------------------------------------

void PlayerPane::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // With no section the markers stand at the two edges of the waveform, so a section can be
    // started by dragging from either edge.
    const bool overMarker = inside(p) && loaded()
                            && (std::abs(p.x - secondsToX(selStart)) <= markerReach
                                || std::abs(p.x - secondsToX(selEnd)) <= markerReach);
    setMouseCursor(overMarker ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void PlayerPane::mouseDown(const juce::MouseEvent& e)
{
    // 0 is no drag, 1 seeks, 2 moves the start marker and 3 the end marker. A press outside the
    // waveform leaves 0, so the drag that follows is ignored.
    dragMode = 0;
    const auto p = e.getPosition();
    if (!inside(p) || !loaded())
        return;
    // Tested before the end marker, so the start wins where both are within reach.
    if (std::abs(p.x - secondsToX(selStart)) <= markerReach) {
        dragMode = 2;
    } else if (std::abs(p.x - secondsToX(selEnd)) <= markerReach) {
        dragMode = 3;
    } else if (e.mods.isAltDown() || e.mods.isRightButtonDown()) {
        // Starts a new section at the press, as short as allowed, and goes on as a drag of its
        // end: a press at 4 s gives 4 to 4.1.
        selStart = xToSeconds(p.x);
        selEnd = selStart + minimumSection;
        dragMode = 3;
        applySection();
    } else {
        dragMode = 1;
        seekTo(p.x);
    }
}

void PlayerPane::mouseDrag(const juce::MouseEvent& e)
{
    const double x = e.position.x;
    if (dragMode == 1) {
        seekTo(x);
    } else if (dragMode == 2) {
        // With the end at 5 s the start gets no further than 4.9, so the markers cannot cross.
        selStart = std::min(xToSeconds(x), selEnd - minimumSection);
        applySection();
    } else if (dragMode == 3) {
        selEnd = std::max(std::min(xToSeconds(x), lengthSec()), selStart + minimumSection);
        applySection();
    }
}

void PlayerPane::mouseUp(const juce::MouseEvent&) { dragMode = 0; }

// ---------------------------------------------------------------------------------------------

void PlayerPane::resized()
{
    const int W = getWidth(), H = getHeight();
    const int rh = std::min(H, topRow);
    const int bh = std::max(0, rh - 8);
    int r = std::max(0, W - 12);
    int x = 6;
    // Hands out width from what is left, gaps included. In a narrow pane the later items shrink to
    // nothing instead of running past the edge.
    const auto take = [&r](int n) {
        const int w = std::min(r, n);
        r -= w;
        return w;
    };

    int w = take(46);
    playButton.setBounds(6, 4, w, bh);
    x += w + take(8);
    w = take(64);
    loopToggle.setBounds(x, 4, w, bh);
    x += w;
    w = take(16);
    volumeIconArea = { x, 4, w, bh };
    x += w;
    w = take(84);
    volumeSlider.setBounds(x, 7, w, rh <= 8 ? 0 : std::max(0, rh - 14));
    x += w;

    const int t = take(160); // the time text at the end of the row
    const int b = take(164);
    // At a width of 600 the slider ends at 224 and 46 pixels are left, so B is 270 and the time
    // block runs from 434 to 594.
    const int B = x + r; // what is left lies between the slider and the section buttons
    // With the full 164 pixels Reset and Trim are 54 wide with 4 between them. Normalize lies over
    // the same place, which works because it is hidden while a section exists.
    resetButton.setBounds(B + 50, 4, std::max(0, b - 110), bh);
    trimButton.setBounds(B + 108, 4, std::max(0, b - 110), bh);
    normalizeButton.setBounds(B + 72, 4, std::max(0, b - 74), bh);
    timeBlock = { B + b, 0, t, rh };

    layoutTopRow();
}

void PlayerPane::layoutTopRow()
{
    const int W = getWidth(), rh = std::min(getHeight(), topRow);
    constexpr int gap = 8;
    const bool isLoaded = loaded();
    const bool section = hasSection();

    juce::String selectionWhole, selectionBrief;
    selectionFits = false;
    if (section) {
        try {
            // The pedal plays 44,100 frames a second: the tempo fits the length that is heard.
            const auto frames = toSourceSamples(selEnd) - toSourceSamples(selStart);
            // Converts the file's frames to the pedal's rate: 2 s at 48,000 Hz are 96,000 frames,
            // which count as 88,200. A length with no tempo in range throws, and the catch below
            // turns that into a text.
            const auto fit = wav::tempoFromLength(std::llrint(double(frames) * 44100.0 / engine.fileSampleRate));
            // The tempo is held in tenths: 1205 is shown as 120.5.
            selectionWhole = selectionBrief = "sel " + formatTime(selEnd - selStart) + middot
                                              + juce::String(fit.measures) + " bars" + middot
                                              + juce::String(fit.tempo / 10) + "." + juce::String(fit.tempo % 10) + " bpm";
            selectionFits = true;
        } catch (const Error&) {
            selectionWhole = "selection out of the pedal's tempo range";
            selectionBrief = "out of the pedal's tempo range";
        }
    }
    // Trim stays visible but disabled when no tempo fits the section.
    trimButton.setEnabled(selectionFits);

    const int timeRight = std::min(timeBlock.getRight(), W - 44);
    timeArea = isLoaded && timeRight > timeBlock.getX() ? timeBlock.withRight(timeRight) : juce::Rectangle<int>();

    // The texts share the row between the volume slider and the first control right of it.
    const int left = volumeSlider.getRight() + 20;
    // At a width of 600 with a section, the texts begin at 244 and Reset at 320, which leaves 66
    // pixels after the margin of 10.
    int right = isLoaded ? timeBlock.getX() : W - 6;
    for (const auto* button : { &resetButton, &trimButton, &normalizeButton })
        if (button->isVisible() && button->getWidth() > 0)
            right = std::min(right, button->getX());
    right -= 10;
    int room = std::max(0, right - left);

    const juce::String shortNote = tempoNote.upToFirstOccurrenceOf(middot, false, false);
    struct Text {
        int least, whole, given = 0;
    };
    // A long name may end in an ellipsis sooner than the loudness goes.
    Text titleText { std::min(lineWidth(title), shortestTitle), lineWidth(title) };
    Text readoutText { 0, 0 };
    if (readout.isVisible())
        readoutText = { readout.widthFor(readout.text.upToFirstOccurrenceOf(middot, false, false)),
                        readout.widthFor(readout.text) };
    Text tempoText { lineWidth(shortNote, 12.0f), lineWidth(tempoNote, 12.0f) };
    Text sectionText { lineWidth(selectionBrief), lineWidth(selectionWhole) };

    // Most important first. Each text gets the least it is of use with while that fits, the first
    // one whatever room there is; then each grows towards its whole width in the same order.
    Text* const order[] = { section ? &sectionText : &titleText, section ? &titleText : &readoutText, &tempoText };
    bool first = true;
    // With room for 200, a title of 72 to 150, a readout of 80 to 160 and a tempo note of 60, the
    // title gets 72 and the readout 80 plus the gap of 8. The 40 left are too few for the note.
    for (auto* text : order) {
        if (text->least <= 0)
            continue;
        const int spacing = first ? 0 : gap;
        if (first)
            text->given = std::min(text->least, room);
        else if (text->least + spacing <= room)
            text->given = text->least;
        if (text->given > 0) {
            room -= text->given + spacing;
            first = false;
        }
    }
    // Only texts that got a place can grow. In the example above the title takes the remaining 40
    // and becomes 112 wide, and the readout stays at 80.
    for (auto* text : order) {
        const int more = text->given > 0 ? std::min(text->whole - text->given, room) : 0;
        text->given += more;
        room -= more;
    }

    // The title and the readout run from the left, the tempo note and the section text end on the right.
    titleArea = titleText.given > 0 ? juce::Rectangle<int>(left, 0, titleText.given, rh) : juce::Rectangle<int>();
    const int readoutX = titleArea.isEmpty() ? left : titleArea.getRight() + gap;
    readout.setBounds(readoutX, 0, readoutText.given, rh);
    selectionArea = sectionText.given > 0 ? juce::Rectangle<int>(right - sectionText.given, 0, sectionText.given, rh)
                                          : juce::Rectangle<int>();
    const int tempoRight = selectionArea.isEmpty() ? right : selectionArea.getX() - gap;
    tempoArea = tempoText.given > 0 ? juce::Rectangle<int>(tempoRight - tempoText.given, 0, tempoText.given, rh)
                                    : juce::Rectangle<int>();
    // Lets paint() notice a title that was changed without a new layout.
    laidOutTitle = title;
    // The long form is used only if it got its whole width; otherwise the short one takes its
    // place instead of a cut long one.
    tempoShown = tempoText.given >= tempoText.whole ? tempoNote : shortNote;
    selectionText = sectionText.given >= sectionText.whole ? selectionWhole : selectionBrief;
}

void PlayerPane::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // The owner may name the slot without loading a file (one that cannot be previewed).
    if (title != laidOutTitle)
        layoutTopRow();
    g.setColour(paneBackground);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);

    if (!titleArea.isEmpty()) {
        g.setColour(text);
        g.setFont(paneFont(13.0f));
        g.drawText(title, titleArea, juce::Justification::centredLeft, true);
    }
    if (!tempoArea.isEmpty()) {
        g.setColour(mutedText);
        g.setFont(paneFont(12.0f));
        g.drawText(tempoShown, tempoArea, juce::Justification::centredRight, true);
    }
    g.setFont(paneFont(13.0f));
    if (volumeIconArea.getWidth() > 0 && volumeIconArea.getHeight() > 0) {
        const float x = float(volumeIconArea.getX());
        const float cy = float(volumeIconArea.getCentreY());
        juce::Path speaker;
        speaker.startNewSubPath(x + 3, cy - 2.5f);
        speaker.lineTo(x + 6, cy - 2.5f);
        speaker.lineTo(x + 10, cy - 6);
        speaker.lineTo(x + 10, cy + 6);
        speaker.lineTo(x + 6, cy + 2.5f);
        speaker.lineTo(x + 3, cy + 2.5f);
        speaker.closeSubPath();
        g.setColour(mutedText);
        g.fillPath(speaker);
        juce::Path wave;
        // Angles run clockwise from the top, so 45 to 135 degrees is an arc on the right, facing
        // away from the speaker.
        wave.addCentredArc(x + 11, cy, 3.5f, 3.5f, 0.0f, 0.7853982f, 2.3561945f, true);
        g.strokePath(wave, juce::PathStrokeType(1.2f));
    }

    const double len = lengthSec();
    if (!selectionArea.isEmpty()) {
        g.setColour(selectionFits ? lightViolet : orange);
        g.drawText(selectionText, selectionArea, juce::Justification::centredRight, true);
    }
    if (!timeArea.isEmpty()) {
        g.setColour(mutedText);
        g.drawText(formatTime(engine.positionSeconds()) + " / " + formatTime(len), timeArea,
                   juce::Justification::centredRight, true);
    }

    const auto area = waveformArea();
    if (errorText.isNotEmpty()) {
        g.setColour(orange);
        g.drawText(errorText, area, juce::Justification::centred, true);
    } else if (const auto note = waveformText(); note.isNotEmpty()) {
        g.setColour(mutedText);
        g.drawText(note, area, juce::Justification::centred, false);
    } else {
        // 0xd9 of 255 is about 85 percent opaque; the cast selects the overload taking a byte
        // rather than a fraction.
        g.setColour(violet.withAlpha(juce::uint8(0xd9)));
        // The total length was set when the pass began, so a waveform still being read is drawn at
        // its final scale and fills up from the left.
        thumbnail.drawChannels(g, { 2, 32, std::max(0, W - 4), std::max(0, H - 34) }, 0.0, thumbnail.getTotalLength(),
                               0.95f);
        const float top = float(area.getY()), height = float(area.getHeight());
        if (hasSection()) {
            const float xs = float(secondsToX(selStart)), xe = float(secondsToX(selEnd));
            // Covers what lies outside the section with a translucent background, so the waveform
            // there looks dimmed.
            g.setColour(paneBackground.withAlpha(0.72f));
            g.fillRect(juce::Rectangle<float>(float(area.getX()), top, xs - float(area.getX()), height));
            g.fillRect(juce::Rectangle<float>(xe, top, float(area.getRight()) - xe, height));
            // The sign of flag gives the direction of the small triangle; the two calls below make
            // both point into the section.
            const auto marker = [&](float mx, float flag, juce::Colour colour) {
                g.setColour(colour);
                g.fillRect(juce::Rectangle<float>(mx - 0.75f, top, 1.5f, height));
                juce::Path f;
                f.addTriangle(mx, top, mx + flag, top, mx, top + 8.0f);
                g.fillPath(f);
            };
            marker(xs, 7.0f, orange);
            marker(xe, -7.0f, lightViolet);
        }
        if (len > 0) {
            g.setColour(orange);
            g.fillRect(juce::Rectangle<float>(float(secondsToX(engine.positionSeconds())) - 0.75f, top, 1.5f, height));
        }
    }
}

juce::String PlayerPane::waveformText() const
{
    if (errorText.isNotEmpty())
        return errorText;
    // Tested before loaded(), so that opening a file does not show the hint to select a slot. An
    // empty answer tells paint() to draw the waveform.
    if (loading)
        return loadingText;
    return loaded() ? juce::String() : juce::String("Select a slot to listen");
}

} // namespace riffvault
