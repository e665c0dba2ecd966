#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace riffvault::app {

// Keeps to one window of the program per user and settings folder: two windows on one card would
// rewrite its memory files over each other. The framework's own lock is one file for every user of
// the machine, so it stopped other users and left out those who could not open it; this one lives
// in the user's runtime folder and in the settings folder, so that two starts that see different
// runtime folders still meet. The system releases it when the process ends, however it ends.
// Message thread only.
class InstanceLock {
public:
    enum class Outcome {
        held,        // this process is the one
        heldElsewhere,
        unavailable, // no lock file could be opened: the window runs without one
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Every lock file of where() that can be opened is locked; one held by another process means
    // that process is the one.
    Outcome acquire(const juce::File& settingsFolder, const char* runtimeFolder);

    // Where the lock for a settings folder lives: in the runtime folder (when it is an absolute
    // folder of this user's own), named after the settings folder, and in the settings folder.
    static juce::Array<juce::File> where(const juce::File& settingsFolder, const char* runtimeFolder);

private:
    void release();

    std::vector<int> held;
};

} // namespace riffvault::app
