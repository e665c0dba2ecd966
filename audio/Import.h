#pragma once

#include "pedal/Loudness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>
#include <vector>

// Turns any audio file the program reads into the pedal's WAV (stereo, 32-bit float,
// 44,100 Hz), optionally normalized on the way. Runs on the pedal worker thread; holds
// nothing between calls.
namespace riffvault::audio {

struct ImportOptions {
    double targetLufs = -18.0; // read only when enabled
    bool enabled = false;      // normalize on upload
};

struct ImportResult {
    struct Loudness {
        bool measured = false;
        bool alreadyAtTarget = false;
        bool capped = false;
        double measuredLufs = 0.0;
        double gainDb = 0.0;
        bool damaged = false;
        std::uint64_t impossibleSamples = 0;
    };

    // A file that holds less audio than its header claims (cut short, or damaged): only the
    // audio present is converted.
    struct Shortfall {
        double claimedSeconds = 0.0;
        double heldSeconds = 0.0;
    };

    juce::File file;        // the source itself when kept, otherwise the converted file
    bool temporary = false; // the caller deletes a converted file after the push
    std::optional<Loudness> loudness;
    std::optional<Shortfall> shortfall;
};

// Empty on success (result filled), otherwise the error text (result untouched). The loudness
// meter's Error (a program past its capacity) passes through.
juce::String convertToPedalWav(const juce::File& source, const juce::File& destFolder, const ImportOptions& options,
                               ImportResult& result);

// The outcome's words for a file shorter than its header claims.
juce::String shortfallNote(const ImportResult::Shortfall& shortfall);

bool isPedalWav(const juce::File& file);

// The reader's length in frames once resampled to 44,100 Hz.
juce::int64 resampledLength(const juce::AudioFormatReader& reader);

// Feeds the signal at 44,100 Hz, as the conversion writes it, to the meter: resampled from other
// rates, the samples themselves at 44,100 Hz. Returns the count of impossible sample values in
// the file itself, as the preview's read pass counts them: at other rates a NaN or an infinity
// reaches the resampler, and so the meter and the converted file, as silence.
std::uint64_t readResampled(juce::AudioFormatReader& reader, wav::LoudnessMeter& meter);

// Feeds n frames of two channels (one pointer twice for mono) to the meter, interleaved through
// the scratch buffer, which holds at least 2n samples.
void feedMeter(wav::LoudnessMeter& meter, const float* left, const float* right, int n, std::vector<float>& scratch);

// The longest audio the program measures: four hours.
inline constexpr double meterCapacitySeconds = 14400.0;

// The most frames a pedal WAV can hold: its data must fit the RIFF header's 32-bit sizes.
inline constexpr juce::int64 maxPedalFrames = (0xffffffffLL - 48) / 8;

// No audio file is made at a higher rate: a header claiming one is damaged. Resampling from it
// would pull that many times more frames per block into memory than the block holds.
inline constexpr double highestSourceRate = 768000.0;

} // namespace riffvault::audio

namespace riffvault {
using audio::ImportOptions;
using audio::ImportResult;
} // namespace riffvault
