#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace riffvault::audio {

// A reader whose reads are made on a thread of its own and waited for only so long. The preview's
// read-ahead reads under a lock that the audio callback waits for, and the callback holds the
// transport's lock that the message thread waits for: a card that stops answering must hold
// none of them. A read not answered in time gives silence, and so does every read after it while
// the card still holds that one. One thread reads at a time (the read-ahead); the thread that
// reads the file is left behind, never waited for, when the reader goes.
class GuardedReader final : public juce::AudioFormatReader {
public:
    GuardedReader(std::unique_ptr<juce::AudioFormatReader> inner, int waitMs);
    ~GuardedReader() override;

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

    // Reads of a card slower than this are not waited for.
    static constexpr int defaultWaitMs = 250;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    int waitMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GuardedReader)
};

} // namespace riffvault::audio
