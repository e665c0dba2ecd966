#pragma once

#include "app/CommandLine.h"
#include "link/platform/MidiPorts.h"
#include "ui/MainComponent.h"

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace riffvault::app {

// Headless modes that exercise the real system and end in an exit code. They run on the
// message thread and pump its loop themselves. Each log line is flushed as it is written.

// Lists the MIDI outputs and sends the pedal one message: leave storage when the argument after
// "--midi-probe" is "exit", else enter. 0 when sent, 1 when the send reported an error.
int runMidiProbe(const CommandLine& line, std::ostream& out, midi::MidiPorts& ports = midi::systemMidiPorts());

// The signal that asked the process to end while a mode runs, 0 while none has. A mode asked to end
// stops at its next wait, but never before the job it started on the card has ended, and ends with
// 128 + that signal.
using StopRequest = std::function<int()>;

// Connect, optionally play a slot ("--play N"), disconnect, on the line's volume. 0 when both
// happened, 1 when nothing mounted within 30 s, 2 when the volume was still mounted 30 s after the
// disconnect. Asked to end once the card is there, it goes straight to the disconnect.
int runCycleMode(const CommandLine& line, std::ostream& out, ui::MainComponentSeams seams = {},
                 const StopRequest& stop = {});

// Renders the main component on the line's volume and selected slot to the line's PNG path, after
// its sub-options. 0 when written, 2 when no path was given, a push failed, loading did not finish
// in time, or the file could not be written. Asked to end, it writes no picture.
int runSnapshotMode(const CommandLine& line, std::ostream& out, std::ostream& err, ui::MainComponentSeams seams = {},
                    const StopRequest& stop = {});

// One 250 ms turn of the message loop, then the banner lines not printed before and a change of
// the lifecycle state. Returns the current state's name.
std::string printDiagnostics(ui::MainComponent& component, std::vector<std::string>& seen, std::string& lastState,
                             std::ostream& out);

} // namespace riffvault::app
