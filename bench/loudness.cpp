// Throughput of the loudness meter beside libebur128 on the same five minutes of stereo audio.
// Prints figures; never fails on speed. Usage: bench_loudness [runs]
#include "bench/BestOf.h"
#include "pedal/Loudness.h"
#include "tests/support/TestWav.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
// 44100 * 300 = 13,230,000 frames, where a frame is one left and one right sample.
constexpr std::size_t kFrames = static_cast<std::size_t>(kRate) * 300;

// A played-sounding programme: a chord with harmonics, slow tremolo, and some hiss.
std::vector<float> programme()
{
    std::vector<float> out(2 * kFrames);
    // The fixed seed makes the programme identical from run to run. It must not be zero, because
    // the shifts and xors below would then yield zero forever.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        // Four notes with six harmonics weighted 1/h sum to at most 4 * 0.05 * 2.45 = 0.49, so the
        // signal stays well inside full scale even with the hiss added.
        for (const double f : {110.0, 164.8, 220.0, 277.2})
            for (int h = 1; h <= 6; ++h)
                v += 0.05 / h * std::sin(2.0 * 3.14159265358979 * f * h * t);
        // The gain swings between 0.5 and 1.0 once every two seconds.
        v *= 0.75 + 0.25 * std::sin(2.0 * 3.14159265358979 * 0.5 * t);
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Dividing the 32-bit state by half its range gives 0 to 2, so the hiss lies within -0.01
        // to 0.01.
        const double hiss = 0.01 * (static_cast<double>(state) / 2147483647.5 - 1.0);
        out[2 * i] = static_cast<float>(v + hiss);
        out[2 * i + 1] = static_cast<float>(0.9 * v - hiss);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // A non-numeric or zero argument becomes one run, so bestSeconds never returns its starting
    // 1e300.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::vector<float> samples = programme();
    // Built before the clock starts, so encoding the image is not timed.
    const std::string image = riffvault::testing::pedalWav(samples, kRate);

    double ours = 0.0;
    const double meterSeconds = bestSeconds(runs, [&] {
        // A new meter for each run keeps earlier audio out of the result, and its construction
        // counts towards the time.
        riffvault::wav::LoudnessMeter meter(kRate, 14400.0);
        meter.feed(samples.data(), kFrames);
        // A missing result prints as minus infinity.
        ours = meter.integrate().value_or(-HUGE_VAL);
    });

    double fromImage = 0.0;
    const double imageSeconds = bestSeconds(runs, [&] {
        fromImage = riffvault::wav::measureLoudness(image, {}).integratedLufs.value_or(-HUGE_VAL);
    });

    double reference = 0.0;
    const double referenceSeconds = bestSeconds(runs, [&] {
        // Both peak modes are requested although no peak is read, so the library's time includes
        // that work.
        ebur128_state* state = ebur128_init(2, kRate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_float(state, samples.data(), kFrames);
        reference = -HUGE_VAL;
        ebur128_loudness_global(state, &reference);
        ebur128_destroy(&state);
    });

    const double audioSeconds = static_cast<double>(kFrames) / kRate;
    std::printf("programme: %.0f s stereo float at %d Hz, best of %d run(s); integrated loudness with sample and true peak\n",
                audioSeconds, kRate, runs);
    std::printf("%-28s %9.3f s %9.1f x realtime %8.2f LUFS\n", "LoudnessMeter::feed", meterSeconds,
                audioSeconds / meterSeconds, ours);
    std::printf("%-28s %9.3f s %9.1f x realtime %8.2f LUFS\n", "measureLoudness (image)", imageSeconds,
                audioSeconds / imageSeconds, fromImage);
    std::printf("%-28s %9.3f s %9.1f x realtime %8.2f LUFS\n", "libebur128", referenceSeconds,
                audioSeconds / referenceSeconds, reference);
    // For example, 2.0 s for the library against 0.5 s for the meter prints 4.00.
    std::printf("ratio libebur128 time / meter time: %.2f (above 1: the meter is faster)\n",
                referenceSeconds / meterSeconds);
    return 0;
}
