/*
 * Measures integrated loudness and peaks of interleaved stereo float audio, scales an image by a
 * gain, and fits a tempo to a take's length. The meter is a stream: samples pass through two
 * filters into 10 ms energy steps, the steps into overlapping 400 ms blocks, and the blocks wait
 * for the gating in integrate. A second path cleans the same samples and interpolates between them
 * to find the true peak. Filter state, step energy and FIR history live in the meter and carry
 * across feed calls, so a program must be fed in order and one meter serves one program.
 */
#include "pedal/Loudness.h"

#include "pedal/Error.h"
#include "pedal/WavBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace riffvault::wav {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kMeasureBufferFrames = 4096;
constexpr double kMeasureCapacitySeconds = 14400.0;

std::string sixDecimals(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

// Brings common rates to about 176.4 or 192 kHz: 44100 is raised by 4, 88200 by 2. A factor of 1
// leaves taps_ empty, and truePeakPath then takes the plain sample maximum.
int oversamplingFor(int sampleRate)
{
    if (sampleRate < 88200)
        return 4;
    if (sampleRate < 176400)
        return 2;
    return 1;
}

// Infinities, NaNs and denormal-range values carry no inter-sample peak and would poison the FIR.
float truePeakSample(float x)
{
    if ((floatBits(x) & 0x7F800000u) == 0x7F800000u || std::fabs(x) < 1e-30f)
        return 0.0f;
    return x;
}

} // namespace

// Sums the power series, deriving term k from the one before it by q / k², so no factorial can
// overflow. For x = 2, q is 1 and the terms 1, 1, 0.25, 0.0278 ... approach 2.28. It stops once a
// term is too small to change the double sum.
double besselI0(double x)
{
    const double q = (x / 2.0) * (x / 2.0);
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

LoudnessMeter::LoudnessMeter(int sampleRate, double capacitySeconds)
    : capacitySeconds_(capacitySeconds)
{
    if (sampleRate < 1 || sampleRate % 10 != 0)
        throw Error("loudness meter needs a positive sample rate divisible by 10 (100 ms gating sub-blocks), got "
                    + std::to_string(sampleRate));
    // Written as a negation so that NaN is refused too; it would pass a plain "<= 0" test and
    // reach the cast to an integer below.
    if (!(capacitySeconds > 0.0))
        throw Error("loudness meter needs a positive program capacity in seconds, got " + sixDecimals(capacitySeconds));
    capacityFrames_ = static_cast<std::uint64_t>(std::ceil(sampleRate * capacitySeconds));

    const double fs = sampleRate;
    {
        // The tangent prewarps the filter's corner for the bilinear transform, so the curve keeps
        // its place in hertz at different sample rates. The shelf passes DC at gain 1 and lifts
        // the top of the band towards vh, about 1.585 or 4 dB.
        const double k = std::tan(5284.078578647628 / fs);
        const double vh = std::pow(10.0, 0.19999219269866736);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double q = 0.7071752369554196;
        const double a0 = 1.0 + k / q + k * k;
        shelf_.b0 = (vh + vb * k / q + k * k) / a0;
        shelf_.b1 = 2.0 * (k * k - vh) / a0;
        shelf_.b2 = (vh - vb * k / q + k * k) / a0;
        shelf_.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf_.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double k = std::tan(119.8061151453059 / fs);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        // These three coefficients sum to zero, which blocks DC: a constant offset in a recording
        // adds no lasting energy to the loudness.
        highPass_.b0 = 1.0;
        highPass_.b1 = -2.0;
        highPass_.b2 = 1.0;
        highPass_.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass_.a2 = (1.0 - k / q + k * k) / a0;
    }

    stepLength_ = std::max(1, static_cast<int>(std::lround(fs * 0.01)));
    // One block is stored per ten steps, and the extra four cover rounding. At 44100 Hz and 10 s,
    // 441000 / 4410 + 4 gives 104 slots, while the program yields at most 97 blocks.
    blocks_.assign(static_cast<std::size_t>(capacityFrames_ / (10u * static_cast<std::uint64_t>(stepLength_))) + 4, 0.0);

    oversampling_ = oversamplingFor(sampleRate);
    if (oversampling_ > 1) {
        const int n = kHistory * oversampling_;
        // The cutoff is in cycles per oversampled sample and equals the Nyquist limit of the
        // input: at factor 4, 0.125 of the raised rate is half the original one. The taps are a
        // sinc under a Kaiser window with beta 8.
        const double fc = 0.5 / oversampling_;
        const double i0Beta = besselI0(8.0);
        std::vector<double> taps(static_cast<std::size_t>(n));
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double d = i - (n - 1) / 2.0;
            const double sinc = std::fabs(d) < 1e-9 ? 2.0 * fc : std::sin(2.0 * kPi * fc * d) / (kPi * d);
            const double r = (2.0 * i - n + 1) / (n - 1);
            // Rounding can push 1 - r² slightly below zero at the window's ends; without the clamp
            // the square root would give NaN and spoil the whole sum.
            const double window = besselI0(8.0 * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
            taps[static_cast<std::size_t>(i)] = sinc * window;
            sum += sinc * window;
        }
        // Scaled to a sum of 1 over all phases together. One phase therefore holds only about 1 /
        // oversampling_ of it, which truePeakPath makes up with its gain.
        for (const double t : taps)
            taps_.push_back(static_cast<float>(t * (1.0 / sum)));
    }
    // The zeros ahead of the first chunk stand for silence before the program, so the filter can
    // look back 11 samples from the very first one.
    for (auto& input : truePeakInput_)
        input.assign(kHistory - 1 + kChunkFrames, 0.0f);
    phaseOutput_.assign(kChunkFrames, 0.0f);
}

void LoudnessMeter::feed(const float* frames, std::uint64_t count)
{
    // Subtracting cannot wrap, because framesFed_ never passes capacityFrames_, whereas adding a
    // huge count to framesFed_ could. The test comes before any state changes.
    if (count > capacityFrames_ - framesFed_)
        throw Error("audio runs past the loudness meter's capacity of " + std::to_string(std::llround(capacitySeconds_))
                    + " s");

    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunkFrames));
        for (std::size_t j = 0; j < n; ++j) {
            for (int ch = 0; ch < kChannels; ++ch) {
                const float x = frames[kChannels * j + static_cast<std::size_t>(ch)];
                const float a = std::fabs(x);
                // A NaN compares false and leaves the peak alone, while an infinity becomes the
                // peak; both are still counted below.
                if (a > samplePeak_)
                    samplePeak_ = a;
                if (isImpossibleSample(x))
                    ++impossibleSamples_;
                truePeakInput_[static_cast<std::size_t>(ch)][kHistory - 1 + j] = truePeakSample(x);
            }
        }
        loudnessPath(frames, n);
        for (int ch = 0; ch < kChannels; ++ch)
            truePeakPath(ch, n);
        framesFed_ += n;
        frames += kChannels * n;
        count -= n;
    }
}

// Filters each channel with its own state and adds up squared output. A step may begin in one
// chunk and end in another, since energy_ and stepFill_ outlive the call.
void LoudnessMeter::loudnessPath(const float* frames, std::size_t count)
{
    const Biquad s = shelf_;
    const Biquad h = highPass_;
    for (std::size_t j = 0; j < count; ++j) {
        for (int ch = 0; ch < kChannels; ++ch) {
            auto& z = shelfState_[static_cast<std::size_t>(ch)];
            auto& w = highPassState_[static_cast<std::size_t>(ch)];
            // Two biquads in transposed direct form II, in double: the shelf, then the high pass.
            const double x = frames[kChannels * j + static_cast<std::size_t>(ch)];
            const double y1 = s.b0 * x + z[0];
            z[0] = s.b1 * x - s.a1 * y1 + z[1];
            z[1] = s.b2 * x - s.a2 * y1;
            const double y2 = h.b0 * y1 + w[0];
            w[0] = h.b1 * y1 - h.a1 * y2 + w[1];
            w[1] = h.b2 * y1 - h.a2 * y2;
            energy_[static_cast<std::size_t>(ch)] += y2 * y2;
        }
        if (++stepFill_ == stepLength_)
            completeStep();
    }
}

void LoudnessMeter::completeStep()
{
    double step = 0.0;
    for (auto& e : energy_) {
        // Each channel's energy becomes a mean square, and the channels are summed, not averaged,
        // with weight 1.0 for both.
        step += e / stepLength_ * 1.0;
        e = 0.0;
    }
    stepFill_ = 0;
    ring_[static_cast<std::size_t>(ringWrite_)] = step;
    ringWrite_ = (ringWrite_ + 1) % kRingSteps;
    ringFill_ = std::min(ringFill_ + 1, kRingSteps);
    ++stepCount_;
    // A 400 ms block every 100 ms: consecutive blocks overlap by 300 ms.
    if (stepCount_ % 10 == 0 && ringFill_ >= 40) {
        // The first block comes at step 40, the next at step 50. A full list is counted rather
        // than overrun, and integrate then refuses to give a result.
        if (blockCount_ < blocks_.size())
            blocks_[blockCount_++] = recentMean(40);
        else
            ++droppedBlocks_;
    }
}

// n may not exceed ringFill_, or unwritten slots would count as silence. ringWrite_ is the next
// slot to write, so i = 1 is the newest step; with ringWrite_ = 5, i = 40 wraps to slot 265.
double LoudnessMeter::recentMean(int n) const
{
    double sum = 0.0;
    for (int i = n; i >= 1; --i)
        sum += ring_[static_cast<std::size_t>((ringWrite_ - i + kRingSteps) % kRingSteps)];
    return sum / n;
}

// Interpolates without building the raised-rate signal: phase k uses every m-th tap from k on, so
// at factor 4 phase 1 takes taps 1, 5, ... 45. The input must already hold count cleaned samples
// behind the 11 of history.
void LoudnessMeter::truePeakPath(int channel, std::size_t count)
{
    std::vector<float>& input = truePeakInput_[static_cast<std::size_t>(channel)];
    const float* x = input.data() + (kHistory - 1); // x[j - n] is the sample n steps before sample j
    float peak = truePeak_;
    for (std::size_t j = 0; j < count; ++j)
        peak = std::max(peak, std::fabs(x[j]));

    const int m = oversampling_;
    if (m > 1) {
        float* y = phaseOutput_.data();
        const auto gain = static_cast<float>(m);
        for (int k = 0; k < m; ++k) {
            std::fill(y, y + count, 0.0f);
            // Sum over the taps in order for each output, one tap across the chunk at a time.
            for (int n = 0; n < kHistory; ++n) {
                const float tap = taps_[static_cast<std::size_t>(k + m * n)];
                const float* from = x - n;
                for (std::size_t j = 0; j < count; ++j)
                    y[j] += tap * from[j];
            }
            for (std::size_t j = 0; j < count; ++j)
                peak = std::max(peak, std::fabs(gain * y[j]));
        }
    }
    truePeak_ = peak;
    // The last samples become the history of the next chunk.
    std::copy(input.begin() + static_cast<std::ptrdiff_t>(count),
              input.begin() + static_cast<std::ptrdiff_t>(count + kHistory - 1), input.begin());
}

std::optional<double> LoudnessMeter::integrate() const
{
    if (droppedBlocks_ > 0)
        throw Error("internal: the loudness meter dropped " + std::to_string(droppedBlocks_)
                    + " gating block(s) past its capacity — the adapter's capacity guard let a program through");

    // The exponent is (-70 + 0.691) / 10, which undoes the -0.691 offset applied to the final
    // loudness, so blocks can be compared as plain energies.
    const double absoluteGate = std::pow(10.0, -6.9309); // -70 LUFS
    double absoluteSum = 0.0;
    std::size_t absoluteCount = 0;
    for (std::size_t i = 0; i < blockCount_; ++i) {
        if (blocks_[i] > absoluteGate) {
            absoluteSum += blocks_[i];
            ++absoluteCount;
        }
    }
    if (absoluteCount == 0)
        return std::nullopt;

    // A tenth of the mean energy lies 10 dB below it: a mean of 0.01 is -20.691 LUFS and puts the
    // gate at -30.691.
    const double relativeGate = 0.1 * (absoluteSum / static_cast<double>(absoluteCount));
    double sum = 0.0;
    std::size_t passing = 0;
    for (std::size_t i = 0; i < blockCount_; ++i) {
        if (blocks_[i] > absoluteGate && blocks_[i] > relativeGate) {
            sum += blocks_[i];
            ++passing;
        }
    }
    double loudness = -120.0;
    if (passing > 0) {
        const double mean = sum / static_cast<double>(passing);
        if (mean > 1e-12)
            loudness = 10.0 * std::log10(mean) - 0.691;
    }
    if (loudness <= -70.0)
        return std::nullopt;
    return loudness;
}

WavInfo checkMeasurable(std::string_view image, const std::string& verb)
{
    const WavInfo info = parseWavHeader(image);
    const std::string description = describeFormat(info);
    if (description != "float32")
        throw Error("only the pedal's own 32-bit float format can be " + verb + ", got " + description);
    if (info.channels != 2)
        throw Error("only a stereo file can be " + verb + ", got " + std::to_string(info.channels) + " channel(s)");
    if (info.frames <= 0)
        throw Error("file has no frames to be " + verb);
    return info;
}

LoudnessReading measureLoudness(std::string_view image, const std::function<void(double)>& progress)
{
    const WavInfo info = checkMeasurable(image, "measured");
    LoudnessMeter meter(info.sampleRate, kMeasureCapacitySeconds);

    const char* data = image.data() + findDataChunk(image);
    const auto total = static_cast<std::uint64_t>(info.frames);
    std::vector<float> buffer(2 * kMeasureBufferFrames);
    std::size_t filled = 0;
    for (std::uint64_t frame = 0; frame < total; ++frame) {
        const char* at = data + frame * static_cast<std::uint64_t>(info.blockAlign);
        buffer[2 * filled] = loadFloat(at);
        buffer[2 * filled + 1] = loadFloat(at + 4);
        if (++filled == kMeasureBufferFrames) {
            meter.feed(buffer.data(), filled);
            filled = 0;
            if (progress)
                progress(static_cast<double>(frame + 1) / static_cast<double>(total));
        }
    }
    // Feeds the remainder, which may be zero frames and then does nothing. For a length that is a
    // multiple of 4096, progress reports 1.0 twice.
    meter.feed(buffer.data(), filled);
    if (progress)
        progress(1.0);

    LoudnessReading reading;
    reading.integratedLufs = meter.integrate();
    reading.samplePeak = meter.samplePeak();
    reading.truePeakDb = 20.0 * std::log10(static_cast<double>(meter.truePeak()));
    reading.impossibleSamples = meter.impossibleSamples();
    return reading;
}

// A boost is cut to the room under the ceiling: from -20 to -14 with a peak of -3 and a ceiling of
// -1, 6 dB becomes 2. A peak already above the ceiling gives 0, not a reduction.
double normalizeGain(double measuredLufs, double targetLufs, double peakDb, double ceilingDb)
{
    const double boost = targetLufs - measuredLufs;
    if (boost <= 0.0)
        return boost;
    if (!std::isfinite(peakDb))
        throw Error("normalize boost needs a finite peak level; a measurable track cannot be silent — measure and "
                    "peak must come from the same pass");
    const double headroom = std::max(0.0, ceilingDb - peakDb);
    return std::min(boost, headroom);
}

std::vector<char> applyGain(std::string_view image, double gainDb, const std::function<void(double)>& progress)
{
    const WavInfo info = checkMeasurable(image, "normalized");
    std::vector<char> out = writeWavImage(image, 0, info.frames);
    // The loop below writes at a fixed offset, so a different header layout must stop here before
    // header bytes are scaled as samples.
    if (std::string_view(out.data() + 48, 4) != "data")
        throw Error("internal: the canonical float32 layout moved");

    const auto factor = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    char* samples = out.data() + kFloatHeaderBytes;
    const std::int64_t total = info.frames;
    for (std::int64_t frame = 0; frame < total; ++frame) {
        char* at = samples + 8 * frame;
        storeFloat(at, loadFloat(at) * factor);
        storeFloat(at + 4, loadFloat(at + 4) * factor);
        if (progress && (frame + 1) % static_cast<std::int64_t>(kMeasureBufferFrames) == 0)
            progress(static_cast<double>(frame + 1) / static_cast<double>(total));
    }
    if (progress)
        progress(1.0);
    return out;
}

// Tries measure counts downwards from 4096, halving, and takes the first tempo within the limit.
// For 441000 frames, 8 measures give 1920 and are passed over; 4 give 960, or 96.0 BPM.
TempoFit tempoFromLength(std::int64_t frames)
{
    if (frames <= 0)
        throw Error("frames must be a positive integer, got " + std::to_string(frames));
    // 44,100 frames/s x 60 s x 4 beats x 10 (tenths of BPM).
    constexpr std::uint64_t kScale = 105840000u;
    const auto length = static_cast<std::uint64_t>(frames);
    for (std::uint64_t m = 4096; m >= 1; m /= 2) {
        const std::uint64_t t = m * kScale / length;
        if (t > 1600)
            continue;
        // Only reachable at 4096 measures, for takes beyond 2,167,603,200 frames: after a rejected
        // tempo above 1600, the halved one is at least 800.
        if (t < 200)
            throw Error("sample of " + std::to_string(frames) + " frames implies " + std::to_string(t / 10) + "."
                        + std::to_string(t % 10) + " BPM even at " + std::to_string(m) + " measures — below the pedal's "
                        "tempo range");
        return TempoFit{static_cast<std::int32_t>(m), static_cast<std::int32_t>(t)};
    }
    // The division truncates, so 66109 frames still count as 160.0 BPM at one measure, while 66108
    // end up here.
    throw Error("sample of " + std::to_string(frames) + " frames is too short: tempo exceeds 160 BPM even at 1 measure");
}

} // namespace riffvault::wav
