#pragma once

#include "pedal/Wav.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// Integrated loudness (K-weighted, gated, in LUFS) with sample and true peak, the normalize gain
// under a true-peak ceiling, and the tempo a take's length implies on the pedal.
namespace riffvault::wav {

// A sample value no audio holds: not a number, infinite, or far past full scale. The meter counts
// these as damage, and so does whatever else reads a file's samples.
inline bool isImpossibleSample(float x) { return !(std::fabs(x) <= 8.0f); }

// One measurement of interleaved stereo 32-bit float audio. Belongs to one thread at a time.
// All state is allocated at construction, so feeding allocates nothing.
class LoudnessMeter {
public:
    // The program fed may not run past capacitySeconds; the gating block list is sized from it.
    LoudnessMeter(int sampleRate, double capacitySeconds);
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Throws, having processed nothing of this call, when the frames would exceed the capacity.
    void feed(const float* frames, std::uint64_t count);

    // Integrated loudness in LUFS; empty when the program is not measurable (silent, too quiet,
    // or shorter than one 400 ms block).
    std::optional<double> integrate() const;

    float samplePeak() const { return samplePeak_; }      // linear, 1.0 = full scale
    float truePeak() const { return truePeak_; }          // linear
    std::uint64_t impossibleSamples() const { return impossibleSamples_; } // isImpossibleSample
    std::uint64_t droppedBlocks() const { return droppedBlocks_; }

private:
    static constexpr int kChannels = 2;
    static constexpr std::size_t kChunkFrames = 8192;
    static constexpr int kRingSteps = 300;
    static constexpr int kHistory = 12;

    struct Biquad {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };

    double recentMean(int n) const;
    void loudnessPath(const float* frames, std::size_t count);
    void completeStep();
    void truePeakPath(int channel, std::size_t count);

    double capacitySeconds_;
    std::uint64_t capacityFrames_;
    std::uint64_t framesFed_ = 0;

    Biquad shelf_, highPass_;
    std::array<std::array<double, 2>, kChannels> shelfState_{}, highPassState_{};
    int stepLength_;
    int stepFill_ = 0;
    std::uint64_t stepCount_ = 0;
    std::array<double, kChannels> energy_{};
    std::array<double, kRingSteps> ring_{};
    int ringWrite_ = 0;
    int ringFill_ = 0;
    std::vector<double> blocks_;
    std::size_t blockCount_ = 0;
    std::uint64_t droppedBlocks_ = 0;

    int oversampling_;
    std::vector<float> taps_;
    // Per channel: the last kHistory - 1 cleaned samples, then the current chunk.
    std::array<std::vector<float>, kChannels> truePeakInput_;
    std::vector<float> phaseOutput_;
    float truePeak_ = 0.0f;
    float samplePeak_ = 0.0f;
    std::uint64_t impossibleSamples_ = 0;
};

struct LoudnessReading {
    std::optional<double> integratedLufs;
    float samplePeak = 0.0f;
    double truePeakDb = 0.0;   // dBTP; minus infinity for digital silence
    std::uint64_t impossibleSamples = 0;
};

struct TempoFit {
    std::int32_t measures = 0; // a power of two, 1 to 4096
    std::int32_t tempo = 0;    // tenths of BPM
};

// Loudness of a whole stereo float32 image, at the file's own sample rate (up to four hours).
LoudnessReading measureLoudness(std::string_view image, const std::function<void(double)>& progress);

// Gain in dB that moves measured to target without lifting the true peak above the ceiling.
// Turning down never looks at the peak.
double normalizeGain(double measuredLufs, double targetLufs, double peakDb, double ceilingDb);

// The canonical image with every sample scaled by the gain; no clipping.
std::vector<char> applyGain(std::string_view image, double gainDb, const std::function<void(double)>& progress);

// Measures and tempo (44,100 Hz, four beats a measure) that make a loop of this length fit the
// pedal's tempo range; the largest measure count whose tempo is at most 160.0 BPM wins.
TempoFit tempoFromLength(std::int64_t frames);

// Helpers, exposed for the import and preview paths and for tests.
double besselI0(double x);
// Refuses images the meter cannot take; verb completes "can be ..." in the messages.
WavInfo checkMeasurable(std::string_view image, const std::string& verb);

} // namespace riffvault::wav
