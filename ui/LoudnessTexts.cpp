/*
 * Builds loudness messages from finished measurements and counts, without touching files or shared
 * mutable state. The verdict function compares a reading with the target and fills all its texts
 * and flags in one pass; the outcome and upload functions share the gain and already-at-target
 * wording. The batch functions turn job counts into one line and leave out zero counts, except the
 * leading one.
 */
#include "ui/LoudnessTexts.h"

#include "ui/SettingsDialog.h"

#include <cmath>

namespace riffvault::ui {
namespace {

const juce::String middot = juce::String::fromUTF8(" \xc2\xb7 ");
const juce::String arrow = juce::String::fromUTF8(" \xe2\x86\x92 ");
const juce::String emDash = juce::String::fromUTF8(" \xe2\x80\x94 ");
// Must stay below emDash: constants in one file are initialised in the order they are defined.
const juce::String disconnectHint = emDash + "Disconnect to hear it on the pedal.";

juce::String oneDecimal(double v)
{
    return juce::String(v, 1);
}

juce::String signedGain(double gainDb)
{
    return (gainDb >= 0.0 ? "+" : "") + oneDecimal(gainDb);
}

// A measured -20 with a gain of 6 reads "+6.0 dB (-20.0 → -14.0 LUFS)"; the second figure is
// calculated, not measured again.
juce::String gainText(double measured, double gain, bool capped)
{
    auto text = signedGain(gain) + " dB (" + oneDecimal(measured) + arrow + oneDecimal(measured + gain) + " LUFS)";
    if (capped)
        text << ", boost capped at the -1 dBTP peak ceiling";
    return text;
}

// JobLabel::read searches labels for the words "file untouched", so rewording them here changes
// how a normalize is classified.
juce::String alreadyAtTarget(double targetLufs, double measuredLufs)
{
    return "already at " + oneDecimal(targetLufs) + " LUFS (measured " + oneDecimal(measuredLufs) + "), file untouched";
}

} // namespace

juce::String slotCount(int n)
{
    return juce::String(n) + (n == 1 ? " slot" : " slots");
}

LoudnessVerdict loudnessVerdictText(const wav::LoudnessReading& reading, double targetLufs)
{
    LoudnessVerdict v;
    // Damage is tested before loudness, so a damaged file gets no LUFS figure even if one was
    // measured.
    if (reading.impossibleSamples >= 1) {
        v.cellText = "damaged";
        v.readoutText = "damaged audio";
        v.noteText = "damaged audio: " + juce::String(reading.impossibleSamples) + " impossible sample value(s)";
        v.tooltip = "This file contains bytes that are not sound. Re-push the loop from its original; "
                    "Normalize will not touch it.";
        v.attention = true;
        v.damaged = true;
        return v;
    }
    if (!reading.integratedLufs) {
        v.cellText = "n/a";
        v.readoutText = v.noteText = "silent or too short to measure";
        v.tooltip = "Nothing to measure: silence, or under 400 ms of audio.";
        return v;
    }
    const double loudness = *reading.integratedLufs;
    const double peak = reading.truePeakDb;
    const double boost = targetLufs - loudness;
    // Differences under 0.2 dB count as on target: -14.1 against -14 gives a boost of 0.1, so no
    // gain is worked out.
    const bool offTarget = std::abs(boost) >= 0.2;
    double gain = 0.0;
    bool gainPossible = false;
    if (offTarget) {
        // Without a finite peak there is no headroom to work from, so the full boost is assumed.
        gain = std::isfinite(peak) ? wav::normalizeGain(loudness, targetLufs, peak, -1.0) : boost;
        gainPossible = std::abs(gain) > 1e-9;
    }
    // Only a raise can be capped. With loudness -20 and target -14 the boost is 6; if
    // normalizeGain returns 3, the readout adds "only +3.0 dB possible". The small margin absorbs
    // rounding.
    const bool capped = offTarget && boost > 0 && boost > gain + 1e-9;
    const auto target = formatLufs(targetLufs);

    v.readoutText = oneDecimal(loudness) + " LUFS" + middot;
    if (offTarget) {
        v.readoutText << oneDecimal(std::abs(boost)) << " dB " << (boost > 0 ? "below" : "above") << " target "
                      << target;
        if (gainPossible && capped)
            v.readoutText << middot << "only +" << oneDecimal(gain) << " dB possible";
        else if (!gainPossible)
            v.readoutText << middot << "peak-limited, nothing to gain";
    } else {
        v.readoutText << "at target " << target;
    }
    const auto peakText = oneDecimal(peak) + " dBTP";
    v.tooltip = "Peak " + peakText + middot + "target " + target + " LUFS.";
    // A raise with no possible gain is also capped, so this test must come first or the tooltip
    // would offer "+0.0 dB".
    if (offTarget && !gainPossible)
        v.tooltip << " Cannot be raised without clipping.";
    else if (capped)
        v.tooltip << " Only +" << oneDecimal(gain) << " dB fits without clipping.";
    v.cellText = oneDecimal(loudness);
    v.noteText = v.readoutText + ", peak " + peakText;
    v.attention = gainPossible;
    return v;
}

juce::String normalizeOutcomeText(const commands::NormalizeResult& result, double targetLufs)
{
    // A changed file may also have been capped; testing this first reports the gain, with the cap
    // as a suffix.
    if (result.changed)
        return gainText(result.measuredLufs, result.gainDb, result.capped);
    if (result.capped)
        return "already peaking at the -1 dBTP ceiling (measured " + oneDecimal(result.measuredLufs)
               + " LUFS), nothing to give it, file untouched";
    return alreadyAtTarget(targetLufs, result.measuredLufs);
}

juce::String uploadLoudnessNote(const ImportResult::Loudness& loudness, double targetLufs)
{
    if (loudness.damaged)
        return "not normalized: " + juce::String(loudness.impossibleSamples)
               + " impossible sample value(s), the audio looks damaged";
    if (!loudness.measured)
        return "not normalized: too short or too quiet to measure";
    if (loudness.alreadyAtTarget)
        return alreadyAtTarget(targetLufs, loudness.measuredLufs);
    return "normalized " + gainText(loudness.measuredLufs, loudness.gainDb, loudness.capped);
}

// Untouched slots are part of succeeded: 5 succeeded with 2 untouched reads "3 slots normalized, 2
// already at target". The disconnect hint appears only if some slot was really normalized.
juce::String normalizeBatchSummary(int succeeded, int untouched, int failed, int cancelled)
{
    const int normalized = succeeded - untouched;
    auto text = "Batch done: " + slotCount(normalized) + " normalized";
    if (untouched > 0)
        text << ", " << untouched << " already at target";
    if (failed > 0)
        text << ", " << failed << " failed";
    if (cancelled > 0)
        text << ", " << cancelled << " cancelled before starting";
    if (normalized > 0)
        text << disconnectHint;
    return text;
}

// Damaged slots are expected to be included in attention, as the verdict sets both flags for them;
// 5 and 2 read "3 off target, 2 damaged".
juce::String loudnessBatchSummary(bool stopped, int measured, int attention, int damaged, int failed)
{
    auto text = juce::String(stopped ? "Loudness check stopped: " : "Loudness check done: ") + juce::String(measured)
                + " measured";
    if (attention - damaged > 0)
        text << ", " << (attention - damaged) << " off target";
    if (damaged > 0)
        text << ", " << damaged << " damaged";
    if (failed > 0)
        text << ", " << failed << " failed";
    return text;
}

juce::String loudnessBatchStarted(int slots)
{
    return "Checking the loudness of " + slotCount(slots) + " in the background" + emDash + "Esc stops it.";
}

} // namespace riffvault::ui
