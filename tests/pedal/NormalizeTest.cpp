/*
 * Runs commands::normalize on temporary pedal volumes and checks what it leaves in the slot, the
 * trash and the memory entry. The resulting loudness is read back by a meter built here directly
 * on libebur128, so the code under test does not only confirm its own figures; its own
 * measureLoudness is used where the exact peak ceiling matters. Refusals and failures are judged
 * by snapshots of the folder tree taken before and after the call, which must not differ. The last
 * test runs the command under injected system call faults and is skipped where strace cannot be
 * used.
 */
#include "pedal/Normalize.h"

#include "pedal/FileIO.h"
#include "pedal/Loudness.h"
#include "pedal/RenameTempo.h"
#include "pedal/Wav.h"
#include "tests/pedal/CommandTree.h"
#include "tests/pedal/InjectedFaults.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/TestWav.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// 5 s of 997 Hz on both channels: its loudness in LUFS is 20 log10(amplitude).
Samples tone(double amplitude) { return sine(997, amplitude, 5 * 44100); }

// Loudness and true peak of a pedal WAV by an independent meter.
struct Reference {
    // Both are logarithmic: truePeakDb is relative to full scale, so 0 dB is a linear peak of 1.0.
    double lufs = 0, truePeakDb = 0;
};

// Feeds the whole file to libebur128 in one call, then reads the gated loudness and the louder
// channel's true peak. The state belongs to this function and is freed before it returns.
Reference reference(const std::string& image)
{
    const auto samples = samplesOf(image);
    ebur128_state* st = ebur128_init(2, 44100, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    // The samples are interleaved stereo while the meter counts frames, hence the division by 2.
    ebur128_add_frames_float(st, samples.data(), samples.size() / 2);
    Reference r;
    ebur128_loudness_global(st, &r.lufs);
    double peak = 0, right = 0;
    ebur128_true_peak(st, 0, &peak);
    ebur128_true_peak(st, 1, &right);
    // libebur128 reports true peak as a linear factor, so it is converted here: 0.5 becomes about
    // -6.02 dB.
    r.truePeakDb = 20 * std::log10(std::max(peak, right));
    ebur128_destroy(&st);
    return r;
}

// One take and the outcome expected of it. The take's bytes serve twice, as the slot's file and as
// the reference for what must turn up in the trash; capped means the peak ceiling, not the target,
// decided the gain.
struct Take {
    const char* what;
    std::string take;
    double target;
    bool capped;
};

TEST(Normalize, ReachesTheTargetOrStopsAtTheCeiling)
{
    // Puts one loud sample into each second (indices 1000, 45100 and so on, five in all). That
    // raises the peak a great deal and the loudness very little, so the ceiling is met long before
    // the target.
    auto spiked = [](double amplitude, float spike) {
        auto s = tone(amplitude);
        for (std::size_t i = 1000; i < s.size(); i += 44100)
            s[i] = spike;
        return pedalWav(both(s));
    };
    // Amplitude 0.0316 is about -30 LUFS, 0.316 about -10 and 0.01 about -40, so the gains asked
    // for are roughly +12, -8, -59.9, +38.5 and +12 dB. The tone's peak in dB equals its LUFS, so
    // even a target of -1.5 stays below the -1 dBTP ceiling. The 0.5 spike peaks near -6 dB and
    // leaves only about 5 of the last 12 dB. A target of -69.9 is just above the -70 LUFS gate,
    // below which a loudness meter counts nothing.
    const Take cases[] = {
        {"boost", pedalWav(both(tone(0.0316))), -18.0, false},
        {"cut", pedalWav(both(tone(0.316))), -18.0, false},
        {"cut to the lowest target", pedalWav(both(tone(0.316))), -69.9, false},
        {"boost to the highest target", pedalWav(both(tone(0.01))), -1.5, false},
        {"boost capped by a peak", spiked(0.0316, 0.5f), -18.0, true},
    };
    for (const auto& c : cases) {
        PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}}, c.take)}));
        const auto result = commands::normalize(pedal.root(), 4, normalizeTo(pedal, c.target));
        EXPECT_TRUE(result.changed) << c.what;
        EXPECT_EQ(c.capped, result.capped) << c.what;
        EXPECT_EQ(c.take, volume::readWholeFile(result.trashedOriginal)) << c.what;
        const auto now = reference(volume::readWholeFile(pedal.slotDir(4) / "004_1.WAV"));
        const auto before = reference(c.take);
        // measuredLufs is the loudness before the gain, not the loudness reached.
        EXPECT_NEAR(before.lufs, result.measuredLufs, 0.1) << c.what;
        // A gain in dB shifts loudness by the same number of LU, so two independent readings must
        // differ by the reported gain: from -30 to -18 is 12.
        EXPECT_NEAR(now.lufs - before.lufs, result.gainDb, 0.05) << c.what;
        if (c.capped) {
            EXPECT_LE(now.truePeakDb, -1.0 + 1e-3) << c.what;
            // The whole headroom to the ceiling is given, not less.
            EXPECT_NEAR(-1.0 - wav::measureLoudness(c.take, {}).truePeakDb, result.gainDb, 1e-6) << c.what;
        }
        else
            EXPECT_NEAR(c.target, now.lufs, 0.1) << c.what;
        // The written file is measured again by the command's own meter, where the ceiling must
        // hold to 1e-6 dB; the independent meter above is allowed 1e-3.
        const auto own = wav::measureLoudness(volume::readWholeFile(pedal.slotDir(4) / "004_1.WAV"), {});
        EXPECT_LE(own.truePeakDb, -1.0 + 1e-6) << c.what;
        EXPECT_TRUE(result.write.backup) << c.what;
    }
}

// A file cut short (a card pulled while it was written) is normalized as the audio it holds, which
// the preview plays and measures; the trash keeps the file as it was.
TEST(Normalize, AFileCutShortIsNormalizedAsTheAudioItHolds)
{
    const auto whole = pedalWav(both(tone(0.0316)));
    const auto held = std::size_t(3 * 44100);
    // A frame is 8 bytes, two channels of 4-byte floats. Three seconds are 132300 whole frames,
    // and the 5 bytes after them are part of a frame that must not be counted as audio.
    const auto cut = whole.substr(0, std::size_t(wav::findDataChunk(whole)) + held * 8 + 5);
    // The entry describes the whole take, as the pedal recorded it before the file was cut.
    const auto claimed = wav::parseWavHeader(whole).frames;
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}, {"Tempo", 1200}, {"WavLen", claimed}}, cut)}));
    const auto result = commands::normalize(pedal.root(), 4, normalizeTo(pedal, -18.0));
    EXPECT_TRUE(result.changed);
    // It then describes the file as it now is.
    EXPECT_EQ(std::int64_t(held), tag(pedal, 4, "WavLen"));
    // The measure count has to follow the shortened length too. It is computed from the entry's
    // own tempo, which stays at 1200.
    EXPECT_EQ(commands::measuresFromTempo(1200, std::int64_t(held)), tag(pedal, 4, "MeasLen"));
    EXPECT_TRUE(volume::readWholeFile(result.trashedOriginal) == cut);
    const auto now = volume::readWholeFile(pedal.slotDir(4) / "004_1.WAV");
    EXPECT_EQ(std::int64_t(held), wav::parseWavHeader(now).frames);
    EXPECT_NEAR(-18.0, reference(now).lufs, 0.1);
    // Builds the expected input as a proper WAV of frames 0 to 132300, so that measuredLufs is
    // compared with the held audio and not with the header's claim.
    const auto heldImage = wav::writeWavImage(whole, 0, std::int64_t(held));
    EXPECT_NEAR(reference(std::string(heldImage.begin(), heldImage.end())).lufs, result.measuredLufs, 0.1);
}

// Two ways to end with no gain: the target is already near enough, or the peak leaves no room.
// Only the second reports capped. A peak already above the ceiling, here -0.8 against -1, does not
// lead to a cut either: the gain is exactly 0.
TEST(Normalize, LeavesALoopThatIsCloseEnoughOrCannotBeRaised)
{
    auto atCeiling = tone(0.0316);
    atCeiling[100] = 0.91f; // -0.8 dBTP
    const Take cases[] = {
        {"within 0.2 LU", pedalWav(both(tone(0.0316))), -29.9, false},
        {"peak already at the ceiling", pedalWav(both(atCeiling)), -18.0, true},
    };
    for (const auto& c : cases) {
        PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}}, c.take)}));
        double last = -1;
        auto options = normalizeTo(pedal, c.target);
        options.progress = [&](double p) { last = std::max(last, p); };
        // The snapshot starts at the root's parent, so a file added beside the volume would show
        // up as well as one added inside it.
        const auto before = treeOf(pedal.root().parent_path());
        const auto result = commands::normalize(pedal.root(), 4, options);
        EXPECT_FALSE(result.changed) << c.what;
        EXPECT_EQ(c.capped, result.capped) << c.what;
        EXPECT_EQ(0.0, result.gainDb) << c.what;
        EXPECT_NEAR(-30.0, result.measuredLufs, 0.2) << c.what;
        EXPECT_TRUE(result.trashedOriginal.empty()) << c.what;
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root().parent_path()))) << c.what;
        // A run that changes nothing ends by the second stage mark of the progress test below and
        // does not go on to 1.0.
        EXPECT_LE(last, 0.45) << c.what;
    }
}

TEST(Normalize, ReportsProgressStageByStage)
{
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}}, pedalWav(both(tone(0.0316))))}));
    std::vector<double> seen;
    auto options = normalizeTo(pedal, -18.0);
    options.progress = [&](double p) { seen.push_back(p); };
    commands::normalize(pedal.root(), 4, options);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(1.0, seen.back());
    // Equal neighbours are allowed; only a step backwards fails.
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1], seen[i]) << i;
    // The search compares doubles exactly, so each stage has to end on the very value listed: a
    // sum such as 0.1 + 0.2, which is not the double 0.3, would not be found.
    for (double stageEnd : {0.3, 0.45, 0.6, 0.78, 0.96})
        EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), stageEnd)) << stageEnd;
}

TEST(Normalize, RepeatedInTheSameSecondKeepsEveryTake)
{
    const auto take = pedalWav(both(tone(0.0316)));
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}}, take)}));
    commands::normalize(pedal.root(), 4, normalizeTo(pedal, -18.0));
    const auto once = volume::readWholeFile(pedal.slotDir(4) / "004_1.WAV");
    // Both runs use the same timestamp, so their trash folders would collide; the second gets the
    // suffix _2. Its target is 6 dB away from the first because a target within 0.2 LU would leave
    // the file alone and put nothing in the trash.
    commands::normalize(pedal.root(), 4, normalizeTo(pedal, -24.0));
    EXPECT_EQ(take, volume::readWholeFile(pedal.trash() / stamp / "004_1" / "004_1.WAV"));
    EXPECT_EQ(once, volume::readWholeFile(pedal.trash() / (stamp + "_2") / "004_1" / "004_1.WAV"));
}

TEST(Normalize, RefusalsLeaveTheCardAsItWas)
{
    auto damaged = tone(0.0316);
    // One bad sample before both() copies the channel, hence the 2 impossible values in the
    // expected message.
    damaged[10] = std::numeric_limits<float>::quiet_NaN();
    // Each slot fails for its own reason. Slot 7 holds 10000 frames, about 227 ms. Slot 10 has
    // format tag 0xFFFE, which is 65534. In slot 11 the RIFF header takes 12 bytes and the fmt
    // chunk 24, so LIST starts at offset 36; after its 8-byte header the 80-byte file has 36 bytes
    // left of the 100 claimed. Slot 9 is not set up at all.
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}}, pedalWav(both(tone(0.0316)))),
                                  slotWith(5, "", {{"WavStat", 1}}, pedalWav(both(damaged))),
                                  slotWith(6, "", {{"WavStat", 1}}, pedalWav(both(silence(44100)))),
                                  slotWith(7, "", {{"WavStat", 1}}, pedalWav(both(sine(997, 0.5, 10000)))),
                                  slotWith(8, "", {{"WavStat", 1}},
                                           riff(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", std::string(4000, '\1')))),
                                  slotWith(10, "", {{"WavStat", 1}},
                                           riff(chunk("fmt ", fmtBody(0xFFFE, 2, 44100, 32)) + chunk("data", std::string(800, '\1')))),
                                  slotWith(11, "", {{"WavStat", 1}},
                                           riff(chunk("fmt ", fmtBody(3, 2, 44100, 32)) + chunk("LIST", std::string(100, 'x'))).substr(0, 80))}));
    const auto fileInTheWay = pedal.computer() / "not-a-folder";
    volume::writeWholeFile(fileInTheWay, "x");
    // The target range excludes both ends: -70 and -1 are refused here, while -69.9 and -1.5 are
    // accepted above. NaN needs a check of the right form, since it compares false with everything
    // and would pass a test that only looks for values outside the range.
    struct Case {
        const char* what;
        int slot;
        std::function<void(commands::NormalizeOptions&)> adjust;
        std::string message;
    } cases[] = {
        {"no trash root", 4, [](auto& o) { o.trashRoot.clear(); }, "normalize requires a trash root and a timestamp"},
        {"target -1", 4, [](auto& o) { o.targetLufs = -1.0; },
         "normalize target must sit between -70 and -1 LUFS, got -1.000000"},
        {"target -70", 4, [](auto& o) { o.targetLufs = -70.0; },
         "normalize target must sit between -70 and -1 LUFS, got -70.000000"},
        {"target -75", 4, [](auto& o) { o.targetLufs = -75.0; },
         "normalize target must sit between -70 and -1 LUFS, got -75.000000"},
        {"target NaN", 4, [](auto& o) { o.targetLufs = std::nan(""); },
         "normalize target must sit between -70 and -1 LUFS, got nan"},
        {"no audio", 9, [](auto&) {}, "slot 9 has no audio to normalize"},
        {"a NaN sample", 5, [](auto&) {},
         "slot 5 contains 2 impossible sample value(s) — bytes that are not audio. The take looks damaged; re-push it from the original instead of normalizing it"},
        {"silence", 6, [](auto&) {}, "slot 6 is silent or shorter than the 400 ms a loudness measurement needs"},
        {"shorter than 400 ms", 7, [](auto&) {},
         "slot 7 is silent or shorter than the 400 ms a loudness measurement needs"},
        {"16-bit audio", 8, [](auto&) {}, "only the pedal's own 32-bit float format can be measured, got pcm16"},
        {"a layout the commands cannot read", 10, [](auto&) {},
         "slot 10's file cannot be normalized: unsupported WAVE format tag 65534 — nothing was changed"},
        {"cut short before its audio", 11, [](auto&) {},
         "slot 11's file cannot be normalized: truncated file: chunk at offset 36 claims 100 bytes, file has 36 left — nothing was changed"},
        {"unusable trash", 4, [&](auto& o) { o.trashRoot = fileInTheWay; },
         "cannot create " + (fileInTheWay / stamp).string()},
        {"unusable backup", 4, [&](auto& o) { o.write.backupRoot = fileInTheWay; },
         "cannot create backup directory " + (fileInTheWay / stamp).string()},
    };
    for (const auto& c : cases) {
        auto options = normalizeTo(pedal, -18.0);
        c.adjust(options);
        const auto before = treeOf(pedal.root());
        EXPECT_EQ(c.message, errorOf([&] { commands::normalize(pedal.root(), c.slot, options); })) << c.what;
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root()))) << c.what;
        // The take must not be left in the trash either, which matters most for the unusable
        // backup, where the trash itself is usable.
        EXPECT_FALSE(fs::exists(pedal.trash() / stamp / "004_1" / "004_1.WAV")) << c.what;
    }
    // This comes after the loop because it alters both memory files of the shared volume, and
    // normalize refuses to rewrite them from then on.
    for (int n : {1, 2})
        pedal.writeMemory(n, PedalVolume::withTrailer(pedal.readMemory(n), std::nullopt));
    const auto before = treeOf(pedal.root());
    EXPECT_EQ("unrecognized trailer after </database>; refusing to rewrite it",
              errorOf([&] { commands::normalize(pedal.root(), 4, normalizeTo(pedal, -18.0)); }));
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
}

TEST(Normalize, AFailedMemoryWritePutsTheAudioBack)
{
    PedalVolume pedal(volumeWith({slotWith(4, "", {{"WavStat", 1}}, pedalWav(both(tone(0.0316))))}));
    // A folder in place of the file makes the write fail even for root, whom permission bits would
    // not stop.
    fs::remove(pedal.memoryFile(2));
    fs::create_directory(pedal.memoryFile(2));
    const auto before = treeOf(pedal.root());
    EXPECT_EQ("cannot write " + pedal.memoryFile(2).string() + " — nothing was changed: slot 4 is as it was",
              errorOf([&] { commands::normalize(pedal.root(), 4, normalizeTo(pedal, -18.0)); }));
    EXPECT_EQ("", treeDiff(before, treeOf(pedal.root())));
}

// Every status query, rename, unlink, folder creation, write and flush a normalize makes, failed
// in turn and in pairs: the memory files and the slot file agree with each other and the message.
TEST(NormalizeUnderFaults, TheCardIsAsTheMessageSays)
{
    std::string skip;
    if (!straceAvailable(skip))
        GTEST_SKIP() << skip;
    const auto whole = testing::toneWav(1.0);
    // 30000 of the 44100 frames remain, plus 3 bytes of a broken one. The entry's WavLen of 44100
    // therefore fits the whole take but not this one, so the memory has to change along with the
    // file.
    const auto cut = whole.substr(0, static_cast<std::size_t>(wav::findDataChunk(whole)) + 30000 * 8 + 3);
    for (const auto& take : {whole, cut})
        expectTruthfulUnderFaults(
            {"normalize 4", volumeWith({slotWith(4, "", {{"WavStat", 1}, {"WavLen", 44100}, {"Tempo", 1200}}, take)})});
}

} // namespace
} // namespace riffvault
