#pragma once

#include "tests/support/PedalVolume.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A slot command run in a child process of the test program under strace, with the system calls
// it makes failed with EIO one at a time and in pairs, and the card checked after every run: the
// memory files and the slot folders agree with each other and with the message.
namespace riffvault::testing {

// A command line the child understands, on the fixture volume (see runCommand).
//   "push 5" "push-junk 5" "clear 7" "clear-delete 7" "swap 3 8" "pull 5" "trim 4" "downmix 4"
//   "normalize 4" "rename 6" "tempo 6"
//   "trim-chosen 4": the trim as the window asks it, with the file's frames and identity as they were
// push takes computer/picked/take.wav (push-junk: ._take.wav); pull writes to computer/pulled.
std::string runCommand(const std::filesystem::path& root, const std::string& command);

struct FaultScenario {
    std::string command;
    PedalVolume::Options volume;
    std::function<void(const PedalVolume&)> layOut = [](const PedalVolume&) {};
    // The command may delete audio as asked (a clear with the trash off).
    bool deletesAudio = false;
    // Pairs of failures are tried after the single failures whose command undid something.
    int pairBudget = 40;
};

// Runs the scenario once without faults, then once for every call of each failing kind (status
// queries, renames, unlinks, folder creation, writes, flushes) the command makes, sampled when
// there are many, then pairs. Reports every run that breaks the rule as a test failure.
void expectTruthfulUnderFaults(const FaultScenario& scenario);

// False, with the reason in skipReason, when strace cannot run here.
bool straceAvailable(std::string& skipReason);

} // namespace riffvault::testing
