#pragma once

#include "link/platform/MidiPorts.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace riffvault {
namespace midi {

// The first output, in the system's order, whose name holds "RC-5" (case-sensitive).
std::optional<juce::MidiDeviceInfo> findRc5Output(MidiPorts& ports = systemMidiPorts());

} // namespace midi

namespace app {

// A Roland data-set (DT1) message writing `data` to the pedal's storage-mode parameter.
std::vector<std::uint8_t> buildSysexFrame(const std::vector<std::uint8_t>& data);

// Asks the pedal to hand over its card (true) or take it back (false). Empty when sent,
// else the reason. Message thread.
juce::String sendPedalSysex(bool enterStorage, midi::MidiPorts& ports = midi::systemMidiPorts());

} // namespace app
} // namespace riffvault
