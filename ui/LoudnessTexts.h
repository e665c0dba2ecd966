#pragma once

#include "audio/Import.h"
#include "pedal/Loudness.h"
#include "pedal/Normalize.h"

#include <juce_core/juce_core.h>

// The words the window uses for loudness: a check's verdict, a normalize's outcome, the note of
// a normalize on upload and the summaries of the two kinds of batch. Pure; any thread.
namespace riffvault::ui {

struct LoudnessVerdict {
    juce::String cellText;    // the slot's LUFS cell
    juce::String readoutText; // the player's loudness readout
    juce::String noteText;    // appended to the check job's label
    juce::String tooltip;
    bool attention = false;   // normalize would change it, or the audio is damaged
    bool damaged = false;     // impossible sample values
};

LoudnessVerdict loudnessVerdictText(const wav::LoudnessReading& reading, double targetLufs);
juce::String normalizeOutcomeText(const commands::NormalizeResult& result, double targetLufs);
juce::String uploadLoudnessNote(const ImportResult::Loudness& loudness, double targetLufs);

// "1 slot", "4 slots".
juce::String slotCount(int n);

juce::String normalizeBatchSummary(int succeeded, int untouched, int failed, int cancelled);
juce::String loudnessBatchSummary(bool stopped, int measured, int attention, int damaged, int failed);
juce::String loudnessBatchStarted(int slots);

} // namespace riffvault::ui
