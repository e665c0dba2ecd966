#pragma once

#include "audio/AudioEngine.h"
#include "pedal/Loudness.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace riffvault {

// The "Audio" pane: previews the selected slot's loop through the engine with a play button,
// a loop toggle and a volume slider, draws its waveform with a play head, lets the user mark a
// section that loops, and shows the loop's loudness. Message thread only, except the read pass.
class PlayerPane : public juce::Component, public juce::Timer, public juce::ChangeListener {
public:
    // Reads the shown file once in the background: fills the waveform and measures loudness. Each
    // pass runs on a thread of its own that the pane may leave behind: a card that stops answering
    // holds it in a read for as long as it likes, and the pane never waits for that. Message thread.
    class ReadPass {
    public:
        explicit ReadPass(PlayerPane& owner);
        ~ReadPass();
        void start(const juce::File& file, int slot);
        // Ends the pass under way and waits for it to let go of the file, unless it sits in a read
        // the card does not answer; a pass left behind touches nothing of the pane again and posts
        // nothing.
        void stop();
        // A pass is still at work for the pane.
        bool isThreadRunning() const;

    private:
        struct Run;
        static void read(std::shared_ptr<Run> run, juce::File file, int slot,
                         juce::Component::SafePointer<PlayerPane> target, int generation);

        PlayerPane& owner;
        std::shared_ptr<Run> current;
        int generation = 0; // results of earlier passes are dropped
    };

    // The small loudness line on the top row, after the title.
    class LoudnessReadout : public juce::Component, public juce::SettableTooltipClient {
    public:
        void setReading(const juce::String& text, bool attention, bool damaged, const juce::String& tooltip);
        void paint(juce::Graphics& g) override;

        juce::String text;
        bool attention = false;
        bool damaged = false;

        // The width the line needs to show text whole.
        int widthFor(const juce::String& line) const;
    };

    explicit PlayerPane(AudioEngine& engine);
    ~PlayerPane() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // frames is the length the slot's memory entry records; the pane goes by the file itself.
    void showSlot(int slotNumber, const juce::File& file, const juce::String& titleText, bool isOneShot,
                  juce::int64 frames);
    // Starts loading the file and shows "Loading…" until it is open; a later load, clear or stop
    // drops the result of one still under way.
    void loadFile(const juce::File& file);
    void reloadFile();
    void clear();
    void stop();
    // Plays the loaded file from where it stands, or the file being loaded once it is open.
    void play();
    bool isLoading() const { return loading; }
    // The line drawn over the waveform area in place of a waveform; empty while the waveform shows.
    juce::String waveformText() const;
    // The file is still being opened, or read for its waveform and loudness.
    bool isReading() const { return loading || readPass.isThreadRunning(); }
    void setTempoNote(const juce::String& note);
    void setVolume(double value);
    void setSection(double start, double end);
    bool hasSection() const;

    void showNotMeasured(int slotTag);
    void showMeasuring(int slotTag);
    void showReading(int slotTag, const juce::String& text, bool attention, bool damaged, const juce::String& tooltip);
    void applyReadResult(int slotTag, const std::optional<wav::LoudnessReading>& result);

    static juce::String formatTime(double seconds);
    // The width a single line takes in the pane's font, rounded up so it is drawn whole in it.
    static int lineWidth(const juce::String& line, float height = 13.0f);

    std::function<void(double)> onVolumeChanged;
    std::function<void(int slot, juce::int64 startSample, juce::int64 endSample)> onTrimRequested;
    std::function<void(int slot, const wav::LoudnessReading&)> onMeasured;
    std::function<void(int slot)> onNormalizeRequested;

    // Opens the file to show, on a loader thread of its own for each load: it must not touch the
    // pane, and may wait on the file for as long as the file's card makes it.
    std::function<AudioEngine::Opened(const juce::File&)> opener = AudioEngine::open;

    AudioEngine& engine;
    juce::AudioThumbnailCache thumbnailCache { 8 };
    juce::AudioThumbnail thumbnail;
    juce::TextButton playButton;
    juce::ToggleButton loopToggle;
    juce::Slider volumeSlider;
    juce::Rectangle<int> volumeIconArea;
    juce::TextButton trimButton;
    juce::TextButton resetButton;
    juce::TextButton normalizeButton;
    juce::String title;
    juce::String errorText;
    juce::String filePath;
    juce::String tempoNote;
    LoudnessReadout readout;
    // Where the top row's texts are drawn (empty when not drawn), laid out so that none of them
    // touches another or a control: a text that does not fit is shortened or left out, the less
    // important ones first.
    juce::Rectangle<int> titleArea, tempoArea, selectionArea, timeArea;
    juce::String tempoShown;    // the tempo note, or its first part when the whole does not fit
    juce::String selectionText; // the section's length, bars and tempo, or that it cannot be trimmed
    bool selectionFits = false;
    bool readoutDamaged = false;
    bool readoutMeasuring = false;
    int slot = 0;
    bool oneShot = false;
    double selStart = 0.0;
    double selEnd = 0.0;
    int dragMode = 0; // 0 none, 1 seeking, 2 moving the section start, 3 moving the section end
    bool wasPlaying = false;
    ReadPass readPass { *this };

private:
    bool loaded() const { return engine.readerSource != nullptr; }
    double lengthSec() const;
    juce::Rectangle<int> waveformArea() const;
    juce::Rectangle<int> timeBlock; // the end of the row kept for the time text
    juce::String laidOutTitle;      // the title the top row was last laid out for
    bool loading = false;           // the file in filePath is being opened
    bool playOnLoad = false;
    bool readoutGiven = false;      // the owner set the readout while the file was loading
    int loadGeneration = 0;         // a load's result applies only while no other load, clear or stop came
    void startLoad(const juce::File& file);
    void finishLoad(int generation, AudioEngine::Opened opened);
    double xToSeconds(double x) const;
    double secondsToX(double t) const;
    juce::int64 toSourceSamples(double t) const;
    void seekTo(double x);
    bool inside(juce::Point<int> p) const;
    void applySection();
    void updateButtons();
    void updatePlayButton();
    void layoutTopRow();
    void stopReadPass();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PlayerPane)
};

} // namespace riffvault
