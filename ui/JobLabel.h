#pragma once

#include <juce_core/juce_core.h>

namespace riffvault::ui {

// What a finished job's label says about its outcome. The label's first words name the
// operation; the queuing code chooses them, and the result handler routes by them.
struct JobLabel {
    bool altersPedal = false;    // changes what the pedal plays: the toast says to disconnect
    bool trim = false;           // the player reloads the trimmed audio
    bool swap = false;           // every loudness reading is void
    bool forgetsLoudness = false; // the slot's loudness reading is void
    bool loudnessCheck = false;  // "Check slot…": a failure leaves the slot unmeasured
    bool untouched = false;      // a normalize that left the file as it was

    static JobLabel read(const juce::String& label);
};

} // namespace riffvault::ui
