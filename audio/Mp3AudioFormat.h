#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace riffvault {

// Lets a format manager open ".mp3" files: float output, gapless when the file's
// Info tag gives the encoder delay and padding, length from a scan of the frames,
// sample-exact seeking. Reads only. Stateless: one object may be shared by threads.
class Mp3AudioFormat : public juce::AudioFormat {
public:
    Mp3AudioFormat();
    ~Mp3AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream,
                                             bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                             unsigned int numberOfChannels, int bitsPerSample,
                                             const juce::StringPairArray& metadataValues,
                                             int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;

    // The reader's metadata key for the length the Info tag claims, set when the file holds less.
    static constexpr const char* claimedLengthKey = "InfoTagLength";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Mp3AudioFormat)
};

} // namespace riffvault
