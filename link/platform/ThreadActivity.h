#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace riffvault::app {

// Tells whether a thread has run since it was last looked at. A thread stuck in a system call on
// a device that stopped answering never runs; one whose device answers, however slowly, runs
// each time a call of it comes back.
class ThreadActivity {
public:
    // On the thread to be watched, before anything else it does.
    void markCurrentThread();

    // One looking thread at a time. False when the thread ran since the last look, or when this
    // is the first look; true when it did not, and when the system cannot tell.
    bool idleSinceLastLook();

private:
    std::atomic<long> thread{0};
    std::optional<std::string> lastSeen;
};

} // namespace riffvault::app
