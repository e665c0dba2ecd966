#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "pedal/FileIO.h"

#include <atomic>

namespace riffvault {

// Sits between the file reader and the transport and makes a section of the file repeat.
// Without a section it passes everything through. The read-ahead thread calls the audio
// methods; the bounds and the position are atomics, read once per block, because the
// message thread sets them and asks for the position.
class SectionLoopSource : public juce::PositionableAudioSource {
public:
    explicit SectionLoopSource(juce::AudioFormatReaderSource* source);
    ~SectionLoopSource() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition(juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;

    // Sets the section in sample frames, [start, end); start >= end means no section.
    void setSection(juce::int64 start, juce::int64 end);
    bool hasSection() const { return sectionStart.load() < sectionEnd.load(); }

    juce::AudioFormatReaderSource* source;
    std::atomic<juce::int64> sectionStart { 0 };
    std::atomic<juce::int64> sectionEnd { 0 };
    std::atomic<juce::int64> position { 0 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SectionLoopSource)
};

// Plays one file at a time on the audio output for the preview: whole (optionally looping)
// or a section that repeats. Owns the application's audio device manager. Call everything
// on the message thread.
class AudioEngine : public juce::AudioIODeviceCallback {
public:
    AudioEngine();
    ~AudioEngine() override;

    void audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                          float* const* outputChannelData, int numOutputChannels,
                                          int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // A file opened for the preview: its reader, or why it cannot be previewed ("cannot read " and
    // the file's full path, with the reason when there is one).
    struct Opened {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String error;
        volume::FileIdentity identity = {}; // of the file the reader reads
    };

    // Opens a file for the preview with formats of its own, so it holds nothing of an engine: any
    // thread may call it, and a card that no longer answers may keep it waiting for as long as it
    // likes. The length is what the file holds; a FLAC or Ogg Vorbis file is decoded once to count it.
    static Opened open(const juce::File& file);
    // Makes the file just opened the loaded one; with an error nothing is loaded. Returns the error.
    juce::String install(Opened opened);
    // Opens and installs at once, waiting on the file: never for a card's file on the message thread.
    juce::String load(const juce::File& file) { return install(open(file)); }
    void unload();
    void play();
    // Stops the transport where it is. Without a running device nothing pulls audio, and the
    // transport's own stop would wait a full second for a callback that never comes.
    void stop();
    double positionSeconds() const;
    // The length of the file last loaded.
    double lengthSeconds() const { return fileSampleRate > 0 ? double(lengthInSamples) / fileSampleRate : 0.0; }
    void setSection(double startSec, double endSec);
    void clearSection();

    juce::AudioDeviceManager deviceManager;
    juce::AudioFormatManager formatManager;
    juce::TimeSliceThread readAheadThread { "Riffvault audio read-ahead" };
    juce::AudioSourcePlayer player;
    juce::AudioTransportSource transport;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<SectionLoopSource> sectionSource;
    double fileSampleRate = 44100.0;
    juce::int64 lengthInSamples = 0;
    volume::FileIdentity fileIdentity; // of the file last loaded, as it was when it was opened
    double sectionStartSec = 0.0;
    double sectionEndSec = 0.0;
    bool looping = true;

private:
    std::atomic<bool> deviceRunning { false };

    // Swaps the section while no read-ahead buffer exists, so the frames it held for the old
    // section (up to the whole read-ahead) can never play, then resumes at the given time.
    void replaceSection(juce::int64 start, juce::int64 end, double resumeAtSec);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioEngine)
};

} // namespace riffvault
