/*
 * Applies one gain to a slot's audio to bring its loudness to a target, then updates the memory
 * pair to match. The measurement, the gained copy and the slot's new entry are all worked out
 * first. Only then is the original kept in the trash, the audio replaced and the memory written,
 * in that order. The early returns come before these steps and carry just the measurement and the
 * capped flag.
 */
#include "pedal/Normalize.h"

#include "pedal/Error.h"
#include "pedal/Loudness.h"
#include "pedal/SlotEdit.h"
#include "pedal/SlotRewrite.h"
#include "pedal/TrimDownmix.h"

#include <cmath>
#include <cstdio>

namespace riffvault::commands {

namespace fs = std::filesystem;

namespace {

// A gain smaller than this counts as none, and a shortfall smaller than this counts as rounding
// instead of the ceiling's doing.
constexpr double gainThresholdDb = 1e-9;

// Maps an operation's own 0..1 onto its share of the whole command.
std::function<void(double)> stage(const std::function<void(double)>& progress, double from, double to)
{
    if (!progress)
        return {};
    // With from 0.3 and to 0.45, a step's own 0.5 is reported as 0.375.
    return [progress, from, to](double p) { progress(from + (to - from) * p); };
}

} // namespace

NormalizeResult normalize(const fs::path& root, std::int32_t slot, const NormalizeOptions& options)
{
    if (options.trashRoot.empty() || options.write.timestamp.empty())
        throw Error("normalize requires a trash root and a timestamp");
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(options.targetLufs < -1.0 && options.targetLufs > -70.0)) {
        char target[64];
        std::snprintf(target, sizeof target, "%f", options.targetLufs);
        throw Error(std::string("normalize target must sit between -70 and -1 LUFS, got ") + target);
    }
    SlotRewrite rewrite(root, slot, "normalize", "normalized", stage(options.progress, 0.0, 0.3));
    // A file cut short is normalized as the audio it holds, which the preview measured.
    const auto frames = rewrite.heldHeader("normalized").frames;
    const auto audio = rewrite.heldAudio();
    const auto reading = wav::measureLoudness(audio, stage(options.progress, 0.3, 0.45));
    const auto slotText = "slot " + std::to_string(slot);
    if (reading.impossibleSamples > 0)
        throw Error(slotText + " contains " + std::to_string(reading.impossibleSamples)
                    + " impossible sample value(s) — bytes that are not audio. The take looks damaged; re-push it from the original instead of normalizing it");
    if (!reading.integratedLufs)
        throw Error(slotText + " is silent or shorter than the 400 ms a loudness measurement needs");

    NormalizeResult result;
    result.measuredLufs = *reading.integratedLufs;
    const double diff = options.targetLufs - result.measuredLufs;
    if (std::fabs(diff) < normalizeToleranceLu)
        return result;
    const double gain =
        wav::normalizeGain(result.measuredLufs, options.targetLufs, reading.truePeakDb, normalizeCeilingDbtp);
    // Wanting 6 dB and getting 2 sets this; turning a loop down never does. It is set before the
    // return below, so a boost cut to nothing is still reported as capped.
    result.capped = diff > 0 && diff > gain + gainThresholdDb;
    if (std::fabs(gain) < gainThresholdDb)
        return result;

    const auto gained = wav::applyGain(audio, gain, stage(options.progress, 0.45, 0.6));
    const auto text = readMemoryToRewrite(root);
    // Built before the original is moved or replaced, so an entry that cannot be made stops the
    // command with the slot's audio still in place.
    const auto after = entryAfterRewrite(text, slot, rewrite.cutShort(), frames, "normalizing");
    result.trashedOriginal =
        rewrite.keepOriginal(options.trashRoot, options.write, stage(options.progress, 0.6, 0.78));
    rewrite.replace(std::string_view(gained.data(), gained.size()), stage(options.progress, 0.78, 0.96));
    result.changed = true;
    result.gainDb = gain;
    result.write = rewrite.writeMemory(text, after);
    if (options.progress)
        options.progress(1.0);
    return result;
}

} // namespace riffvault::commands
