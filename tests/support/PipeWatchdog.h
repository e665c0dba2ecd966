#pragma once

#include "tests/support/Watchdog.h"

#include <atomic>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace riffvault::testing {

// Opening a pipe for reading waits for a writer without end. Once the time is up this watchdog
// becomes that writer, again and again until stopped, so a test that would hang fails instead.
class PipeWatchdog {
public:
    PipeWatchdog(std::filesystem::path pipe, int ms)
    {
        watchdog.emplace(ms, [this, pipe = std::move(pipe)] {
            stuck = true;
            if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close(fd);
        });
    }
    ~PipeWatchdog() { stop(); }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    // true when someone was still waiting on the pipe when the time was up.
    bool stop()
    {
        watchdog.reset();
        return stuck;
    }

private:
    std::atomic<bool> stuck { false };
    std::optional<Watchdog> watchdog;
};

} // namespace riffvault::testing
