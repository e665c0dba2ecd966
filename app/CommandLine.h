#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace riffvault::app {

// What the command line asks for. Options are whole arguments, compared exactly; the
// diagnostic modes exclude each other and are chosen in the order of `Mode`, whatever
// their order on the line.
struct CommandLine {
    enum class Mode { Window, MidiProbe, Cycle, Snapshot };

    Mode mode = Mode::Window;
    std::string volumeOverride; // the folder after the first "--volume"; empty: search the drives
    juce::String snapshotPath;  // after the first "--snapshot"
    int selectSlot = 0;         // the number after the first "--select"; 0 when absent or not a number
    juce::StringArray arguments;
    // Why the line is refused, before anything starts: an option that needs a value has none (it
    // is last, or followed by an empty argument or by another of the program's options) or is
    // given twice, a slot is not one of 1 to 99, or a push or section is asked for a picture
    // without a slot.
    juce::String error;

    static CommandLine parse(const juce::StringArray& arguments);

    // The argument after the first one equal to option; empty when absent or last.
    juce::String valueAfter(const juce::String& option) const;
    bool has(const juce::String& option) const { return arguments.contains(option); }
};

// A diagnostic mode may run beside a running instance. The test is on the raw parameter text,
// so an option hidden inside another argument (a path, say) counts too.
bool allowsSecondInstance(const juce::String& parameterText);

} // namespace riffvault::app
