/*
 * Checks the loudness meter, the gain applied to a whole take and the tempo fitted to a length, on
 * signals made in memory. The file-level tests wrap interleaved frames as a WAV image for
 * measureLoudness or applyGain; the LoudnessMeter tests feed the meter directly and then read its
 * peaks and counters. Results are held against libebur128 over the same samples, or against
 * figures that follow from the signal. Refusals are compared as whole messages, so their wording
 * is part of what is tested.
 */
#include "pedal/Error.h"
#include "pedal/Loudness.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TestWav.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace riffvault::wav {
namespace {

using namespace riffvault::testing;

constexpr double kPi = 3.14159265358979323846;

// The same samples through libebur128, an independent implementation of the measure.
struct Reference {
    std::optional<double> lufs;
    double truePeakDb = 0.0;
    double samplePeak = 0.0;
};

Reference referenceFor(const Frames& frames, int sampleRate)
{
    // ebur128_destroy takes the address of the pointer and sets it to null, so the deleter hands
    // it the address of its own copy.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(2, static_cast<unsigned long>(sampleRate),
                     EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    EXPECT_EQ(EBUR128_SUCCESS, ebur128_add_frames_float(state.get(), frames.data(), frames.size() / 2));
    Reference r;
    double lufs = 0.0;
    EXPECT_EQ(EBUR128_SUCCESS, ebur128_loudness_global(state.get(), &lufs));
    // The library reports minus infinity when no block gets through the gates; that, and a figure
    // at or below the absolute gate of -70, leaves lufs empty.
    if (std::isfinite(lufs) && lufs > -70.0)
        r.lufs = lufs;
    double peak = 0.0;
    for (unsigned ch = 0; ch < 2; ++ch) {
        ebur128_true_peak(state.get(), ch, &peak);
        // truePeakDb holds a plain amplitude until the loop is done. A maximum taken in decibels
        // would be wrong, since the starting value 0.0 would already mean full scale.
        r.truePeakDb = std::max(r.truePeakDb, peak);
        ebur128_sample_peak(state.get(), ch, &peak);
        r.samplePeak = std::max(r.samplePeak, peak);
    }
    r.truePeakDb = 20.0 * std::log10(r.truePeakDb);
    return r;
}

std::size_t framesIn(double seconds, int rate) { return static_cast<std::size_t>(std::llround(seconds * rate)); }

double amp(double dbfs) { return std::pow(10.0, dbfs / 20.0); }

// Noise with little left near the top of the band, as played material has: four one-pole
// low passes at 4 kHz, then scaled to peak at the amplitude.
Samples darkNoise(double amplitude, std::size_t count, std::uint32_t seed, int rate = 44100)
{
    std::vector<double> s(count);
    const Samples white = noise(1.0, count, seed);
    std::copy(white.begin(), white.end(), s.begin());
    // About 0.566 at 44100 Hz, so a pass adds 0.434 of the new sample to 0.566 of its last output.
    // The two weights add up to 1, which leaves low frequencies at their level.
    const double a = std::exp(-2.0 * kPi * 4000.0 / rate);
    for (int pass = 0; pass < 4; ++pass) {
        double y = 0.0;
        for (auto& x : s)
            x = y = (1.0 - a) * x + a * y;
    }
    // Scaling has to come after the filter, which lowers the peak by an amount that depends on the
    // noise.
    double peak = 0.0;
    for (const double x : s)
        peak = std::max(peak, std::fabs(x));
    Samples out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(s[i] * amplitude / peak);
    return out;
}

// Loudness may differ by 0.01 and the true peak by 0.25 dB, where interpolation filters part ways;
// sample peaks have to match exactly, as no filter touches them.
TEST(LoudnessMeasure, AgreesWithAnIndependentMeterOverManySignals)
{
    const int cd = 44100;
    const std::size_t s1 = framesIn(1.0, cd);
    // Interpolators legitimately part on energy at the very top of the band: over full-band white
    // noise, where an ideal band-limited reconstruction peaks higher than either meter, only the
    // loudness and the sample peak are compared.
    struct Case {
        const char* what;
        Frames frames;
        int rate;
        bool fullBand = false;
    };
    // Several rows sit on either side of a gate. The relative gate lies 10 LU under the loudness
    // of the blocks above -70, so a passage 39 dB down is dropped and one 8 dB down still counts.
    // A 1 kHz tone in both channels reads close to its dBFS figure, so -66 is measured and -75 is
    // not.
    const Case cases[] = {
        {"1 kHz at -20 dBFS", both(sine(1000, amp(-20), 5 * s1)), cd},
        {"997 Hz at -3 dBFS", both(sine(997, amp(-3), 5 * s1)), cd},
        {"100 Hz at -12 dBFS (high pass region)", both(sine(100, amp(-12), 5 * s1)), cd},
        {"6 kHz at -30 dBFS (shelf region)", both(sine(6000, amp(-30), 5 * s1)), cd},
        {"30 Hz bass", both(sine(30, amp(-6), 5 * s1)), cd},
        {"independent noise per channel", stereo(darkNoise(0.5, 8 * s1, 7), darkNoise(0.5, 8 * s1, 11)), cd},
        {"full-band white noise", stereo(noise(0.5, 8 * s1, 7), noise(0.5, 8 * s1, 11)), cd, true},
        {"tone on the left only", stereo(sine(440, 0.5, 4 * s1), silence(4 * s1)), cd},
        {"noise on the right only", stereo(silence(4 * s1), darkNoise(0.25, 4 * s1, 3)), cd},
        {"silence between takes is gated out",
         both(concat(concat(sine(500, 0.3, 3 * s1), silence(5 * s1)), sine(500, 0.3, 3 * s1))), cd},
        {"quiet passage under the relative gate",
         both(concat(concat(sine(800, amp(-6), 4 * s1), sine(800, amp(-45), 6 * s1)), darkNoise(0.4, 3 * s1, 5))), cd},
        {"quiet passage inside the relative gate",
         both(concat(sine(800, amp(-6), 4 * s1), sine(800, amp(-14), 6 * s1))), cd},
        {"near the absolute gate", both(sine(1000, amp(-66), 3 * s1)), cd},
        {"below the absolute gate", both(sine(1000, amp(-75), 3 * s1)), cd},
        {"length not a whole number of steps", both(darkNoise(0.3, framesIn(2.0537, cd), 9)), cd},
        {"inter-sample peaks: quarter-rate sine at 45 degrees", both([&] {
             // The samples fall at 45, 135, 225 and 315 degrees, so their size is 0.9 times 0.707,
             // or 0.636, while the wave between them reaches 0.9. A meter that looked at the
             // samples alone would read 3 dB low.
             Samples s(3 * s1);
             for (std::size_t i = 0; i < s.size(); ++i)
                 s[i] = static_cast<float>(0.9 * std::sin(kPi / 2 * static_cast<double>(i) + kPi / 4));
             return s;
         }()), cd},
        {"48 kHz tone and noise", stereo(sine(2000, 0.4, framesIn(4, 48000), 48000), darkNoise(0.2, framesIn(4, 48000), 13, 48000)),
         48000},
        {"96 kHz (twofold oversampling)", both(sine(3000, 0.5, framesIn(3, 96000), 96000)), 96000},
    };
    for (const auto& c : cases) {
        const LoudnessReading got = measureLoudness(pedalWav(c.frames, c.rate), {});
        const Reference want = referenceFor(c.frames, c.rate);
        ASSERT_EQ(want.lufs.has_value(), got.integratedLufs.has_value()) << c.what;
        if (want.lufs) {
            EXPECT_NEAR(*want.lufs, *got.integratedLufs, 0.01) << c.what;
        }
        if (!c.fullBand) {
            EXPECT_NEAR(want.truePeakDb, got.truePeakDb, 0.25) << c.what;
        }
        // Interpolation may find a higher peak between samples but must not report less than the
        // samples themselves.
        EXPECT_GE(got.truePeakDb, 20.0 * std::log10(static_cast<double>(got.samplePeak))) << c.what;
        EXPECT_EQ(want.samplePeak, static_cast<double>(got.samplePeak)) << c.what;
        EXPECT_EQ(0u, got.impossibleSamples) << c.what;
    }
}

TEST(LoudnessMeasure, ReadsTheSamplesWhereverTheDataChunkLies)
{
    // Takes recorded elsewhere carry other chunks: the samples start where the walk finds them.
    const Frames frames = stereo(darkNoise(0.5, 3 * 44100, 21), sine(300, 0.25, 3 * 44100));
    const LoudnessReading canonical = measureLoudness(pedalWav(frames), {});
    const std::string fmt = chunk("fmt ", fmtBody(3, 2, 44100, 32));
    const std::string data = chunk("data", floatBytes(frames));
    // The first layout puts a chunk of odd length before the samples (INFOabc is 7 bytes), which
    // RIFF pads to an even offset. The second has the samples ahead of the format, so measuring
    // cannot start until both have been found.
    const std::string layouts[] = {
        riff(chunk("LIST", "INFOabc") + fmt + chunk("fact", u32le(3 * 44100)) + data),
        riff(data + chunk("JUNK", std::string(9, 'j')) + fmt),
    };
    // Two empty values compare equal, so without this the loop could pass with no loudness
    // measured.
    ASSERT_TRUE(canonical.integratedLufs.has_value());
    for (const auto& image : layouts) {
        const LoudnessReading got = measureLoudness(image, {});
        EXPECT_EQ(canonical.integratedLufs, got.integratedLufs);
        EXPECT_EQ(canonical.samplePeak, got.samplePeak);
        EXPECT_EQ(canonical.truePeakDb, got.truePeakDb);
    }
}

TEST(LoudnessMeasure, FullScale997HzSineReadsTheReferenceFigures)
{
    // At 48 kHz, the rate of the reference figures; the meter takes the file's own rate.
    const std::size_t n = framesIn(6, 48000);
    const Samples tone = sine(997, 1.0, n, 48000);
    const LoudnessReading oneChannel = measureLoudness(pedalWav(stereo(tone, silence(n)), 48000), {});
    ASSERT_TRUE(oneChannel.integratedLufs.has_value());
    // A full-scale sine has a mean square of 0.5, which is -3.01 dB; the same tone in the second
    // channel doubles the power and brings the sum to 0.
    EXPECT_NEAR(-3.01, *oneChannel.integratedLufs, 0.01);
    const LoudnessReading bothChannels = measureLoudness(pedalWav(both(tone), 48000), {});
    ASSERT_TRUE(bothChannels.integratedLufs.has_value());
    EXPECT_NEAR(0.0, *bothChannels.integratedLufs, 0.02);
    EXPECT_NEAR(0.0, bothChannels.truePeakDb, 0.1);
}

TEST(LoudnessMeasure, SilenceAndShortTakesAreNotMeasurable)
{
    const LoudnessReading silent = measureLoudness(pedalWav(both(silence(44100 * 2))), {});
    EXPECT_FALSE(silent.integratedLufs.has_value());
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), silent.truePeakDb);
    EXPECT_EQ(0.0f, silent.samplePeak);

    // Loudness is gated in blocks of 400 ms, 17640 frames at 44100 Hz. 0.39 s is 17199 frames and
    // fills none; 0.41 s is 18081 and fills one. The sample peak needs no block and is still
    // reported.
    const LoudnessReading short390ms = measureLoudness(toneWav(0.39, 1000, 0.9), {});
    EXPECT_FALSE(short390ms.integratedLufs.has_value());
    EXPECT_GT(short390ms.samplePeak, 0.89f);
    EXPECT_TRUE(measureLoudness(toneWav(0.41, 1000, 0.9), {}).integratedLufs.has_value());
}

TEST(LoudnessMeasure, RefusesWhatTheMeterCannotTake)
{
    // In the row with no frames these bytes follow an empty data chunk, to show that what lies
    // past it is not taken for samples.
    const std::string tenFrames(80, '\0');
    struct Case {
        const char* what;
        std::string image;
        const char* measured;
        const char* normalized;
    };
    // The truncated row cuts its image at 70 bytes. The data chunk starts at 48 and its 8-byte
    // header ends at 56, so 14 of the 80 bytes claimed are left.
    const Case cases[] = {
        {"16-bit PCM", riff(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", tenFrames)),
         "only the pedal's own 32-bit float format can be measured, got pcm16",
         "only the pedal's own 32-bit float format can be normalized, got pcm16"},
        {"mono float", riff(chunk("fmt ", fmtBody(3, 1, 44100, 32)) + chunk("data", tenFrames)),
         "only a stereo file can be measured, got 1 channel(s)", "only a stereo file can be normalized, got 1 channel(s)"},
        {"no frames", riff(chunk("fmt ", fmtBody(3, 2, 44100, 32)) + chunk("data", "") + chunk("LIST", tenFrames)),
         "file has no frames to be measured", "file has no frames to be normalized"},
        {"truncated", pedalWav(Frames(20, 0.1f)).substr(0, 70),
         "truncated file: chunk at offset 48 claims 80 bytes, file has 14 left",
         "truncated file: chunk at offset 48 claims 80 bytes, file has 14 left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.measured, errorOf([&] { measureLoudness(c.image, {}); })) << c.what;
        EXPECT_EQ(c.normalized, errorOf([&] { applyGain(c.image, 3.0, {}); })) << c.what;
    }
    // A float file at a rate the meter cannot gate reaches the meter's own refusal.
    EXPECT_EQ("loudness meter needs a positive sample rate divisible by 10 (100 ms gating sub-blocks), got 44101",
              errorOf([] { measureLoudness(pedalWav(Frames(200, 0.1f), 44101), {}); }));
}

TEST(LoudnessMeasure, ReportsProgressUpToOne)
{
    std::vector<double> seen;
    measureLoudness(pedalWav(both(noise(0.1, 10000))), [&](double f) { seen.push_back(f); });
    // Progress comes after each 4096 frames and once more for the rest, so the last value is 10000
    // / 10000, exactly 1.0.
    EXPECT_EQ((std::vector<double>{4096.0 / 10000, 8192.0 / 10000, 1.0}), seen);
}

TEST(LoudnessMeter, ChecksItsSampleRateAndCapacity)
{
    struct Case {
        int rate;
        double seconds;
        const char* message;
    };
    // 0 and -44100 both divide by 10 without a remainder, so the sign has to be tested apart from
    // the divisibility.
    const Case cases[] = {
        {44100, 14400, "(no error)"},
        {48000, 1, "(no error)"},
        {44101, 1, "loudness meter needs a positive sample rate divisible by 10 (100 ms gating sub-blocks), got 44101"},
        {0, 1, "loudness meter needs a positive sample rate divisible by 10 (100 ms gating sub-blocks), got 0"},
        {-44100, 1, "loudness meter needs a positive sample rate divisible by 10 (100 ms gating sub-blocks), got -44100"},
        {44100, 0, "loudness meter needs a positive program capacity in seconds, got 0.000000"},
        {44100, -1.5, "loudness meter needs a positive program capacity in seconds, got -1.500000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf([&] { LoudnessMeter meter(c.rate, c.seconds); })) << c.rate << " " << c.seconds;
}

TEST(LoudnessMeter, RefusesAudioPastItsCapacityAndStaysUsable)
{
    const float frame[2] = {0.5f, 0.5f};
    LoudnessMeter fourHours(44100, 14400);
    fourHours.feed(frame, 1);
    // Refused before any sample is read, so the pointer need not hold that many frames.
    EXPECT_EQ("audio runs past the loudness meter's capacity of 14400 s",
              errorOf([&] { fourHours.feed(frame, 44100ull * 14400); }));

    // 22050 frames fill the half second exactly and one more is refused. The message gives the
    // capacity in whole seconds, so 0.5 shows as 1.
    LoudnessMeter halfSecond(44100, 0.5);
    const Frames loud = both(sine(1000, 0.5, 22050));
    halfSecond.feed(loud.data(), 22050);
    // Louder than the tone's 0.5, so the sample peak below would show it if the refused frame had
    // been counted.
    const float spike[2] = {0.99f, 0.99f};
    EXPECT_EQ("audio runs past the loudness meter's capacity of 1 s", errorOf([&] { halfSecond.feed(spike, 1); }));
    float loudest = 0.0f;
    for (const float x : loud)
        loudest = std::max(loudest, std::fabs(x));
    EXPECT_EQ(loudest, halfSecond.samplePeak());
    EXPECT_EQ(0u, halfSecond.droppedBlocks());
    EXPECT_TRUE(halfSecond.integrate().has_value());
}

TEST(LoudnessMeter, CountsImpossibleSamplesWithoutPoisoningTheTruePeak)
{
    struct Case {
        float value;
        std::uint64_t impossible;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The limit is a magnitude of 8, itself still allowed. NaN and both infinities count as
    // impossible too.
    const Case cases[] = {
        {9.0f, 1}, {-9.0f, 1}, {std::nanf(""), 1}, {inf, 1}, {-inf, 1}, {8.0f, 0}, {-8.0f, 0}, {7.99f, 0}, {0.0f, 0},
    };
    for (const auto& c : cases) {
        Frames frames = both(sine(1000, 0.25, 1000));
        // The left sample of frame 500, in the middle of the feed, so the interpolation has
        // ordinary samples on both sides of it.
        frames[1000] = c.value;
        LoudnessMeter meter(44100, 1);
        meter.feed(frames.data(), 1000);
        EXPECT_EQ(c.impossible, meter.impossibleSamples()) << c.value;
        EXPECT_TRUE(std::isfinite(meter.truePeak())) << c.value;
    }
}

// A boost is the smaller of target minus measured and ceiling minus peak, but not less than 0: a
// peak of 0.5 under a ceiling of -1 leaves -1.5, so the gain is 0. A cut is target minus measured
// whatever the peak.
TEST(LoudnessGain, BoostStopsAtThePeakCeilingAndCutsIgnoreIt)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double measured, target, peak, ceiling, gain;
    };
    const Case cases[] = {
        {-20, -14, -3, -1, 2},     // 2 dB of headroom limit the 6 dB boost
        {-20, -14, -10, -1, 6},    // room for all of it
        {-10, -14, -0.5, -1, -4},  // turning down ignores the peak
        {-20, -14, 0.5, -1, 0},    // already above the ceiling
        {-14, -14, inf, -1, 0},    // no change looks at no peak
        {-10, -14, -inf, -1, -4},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.gain, normalizeGain(c.measured, c.target, c.peak, c.ceiling)) << c.measured << " " << c.peak;
    // A peak of minus infinity would leave endless room for a boost, so it is refused here, while
    // the cut in the last row above accepts it.
    for (const double peak : {inf, -inf, std::nan("")})
        EXPECT_EQ("normalize boost needs a finite peak level; a measurable track cannot be silent — measure and peak "
                  "must come from the same pass",
                  errorOf([&] { normalizeGain(-20, -14, peak, -1); }));
}

TEST(LoudnessGain, ScalesEverySampleOfTheCanonicalImageWithoutClipping)
{
    const Frames frames = stereo(sine(440, 0.8, 5000), noise(0.6, 5000));
    const std::string messy = riff(chunk("LIST", "INFOabc") + chunk("fmt ", fmtBody(3, 2, 44100, 32))
                                   + chunk("data", floatBytes(frames)));
    // About 6.02 dB, which has to come back as a factor of exactly 2, since the samples are
    // compared for equality. The 0.8 sine then reaches 1.6.
    const std::vector<float> doubled = samplesOf(view(applyGain(messy, 20.0 * std::log10(2.0), {})));
    ASSERT_EQ(frames.size(), doubled.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i] * 2.0f, doubled[i]) << i; // beyond 1.0 too: no clipping

    // At 0 dB the samples pass unchanged but the LIST chunk is gone: the result equals the plain
    // image that pedalWav builds.
    EXPECT_EQ(pedalWav(frames), view(applyGain(messy, 0.0, {})));

    std::vector<double> seen;
    applyGain(pedalWav(both(silence(8192))), -6.0, [&](double f) { seen.push_back(f); });
    EXPECT_EQ((std::vector<double>{0.5, 1.0, 1.0}), seen);
}

TEST(LoudnessTempo, FitsTheLengthIntoThePedalsTempoRange)
{
    struct Case {
        std::int64_t frames;
        // The tempo is in tenths of a BPM, with four beats to a measure.
        std::int32_t measures, tempo;
    };
    // The tempo is measures times 105840000 / frames, cut to a whole number, and the measures
    // double from 1 while it stays within 1600. 441000 frames give 960 at 4 measures, and 8 would
    // give 1920. 66109 frames give 1600.99, which is cut to 1600 and accepted.
    const Case cases[] = {
        {441000, 4, 960},         // 10 s
        {66150, 1, 1600},         // 1.5 s
        {66109, 1, 1600},         // the division truncates
        {88200, 1, 1200},         // 2 s: two measures would be 240 BPM
        {176400, 2, 1200},        // 4 s: of 60 and 120 BPM the larger count wins
        {2167603200, 4096, 200},  // the longest take the cap allows
    };
    for (const auto& c : cases) {
        const TempoFit fit = tempoFromLength(c.frames);
        EXPECT_EQ(c.measures, fit.measures) << c.frames;
        EXPECT_EQ(c.tempo, fit.tempo) << c.frames;
    }
    struct Refusal {
        std::int64_t frames;
        const char* message;
    };
    // Two rows lie one frame past the limits above: 66108 frames give 1601, one over, and
    // 2167603201 give 199 at 4096 measures, one under 200. The largest 64-bit count has to reach
    // its refusal without overflowing on the way.
    const Refusal refusals[] = {
        {0, "frames must be a positive integer, got 0"},
        {-44100, "frames must be a positive integer, got -44100"},
        {66108, "sample of 66108 frames is too short: tempo exceeds 160 BPM even at 1 measure"},
        {1, "sample of 1 frames is too short: tempo exceeds 160 BPM even at 1 measure"},
        {2167603201, "sample of 2167603201 frames implies 19.9 BPM even at 4096 measures — below the pedal's tempo range"},
        {std::numeric_limits<std::int64_t>::max(),
         "sample of 9223372036854775807 frames implies 0.0 BPM even at 4096 measures — below the pedal's tempo range"},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(r.message, errorOf([&] { tempoFromLength(r.frames); })) << r.frames;
}

TEST(LoudnessWindow, BesselI0MatchesTheLibraryFunction)
{
    // The tolerance is relative, because the function grows from 1 at 0 to about 4.4e7 at 20.
    for (const double x : {0.0, 0.5, 1.0, 4.0, 8.0, 20.0})
        EXPECT_NEAR(std::cyl_bessel_i(0.0, x), besselI0(x), 1e-13 * std::cyl_bessel_i(0.0, x)) << x;
}

} // namespace
} // namespace riffvault::wav
