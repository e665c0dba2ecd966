#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace riffvault::testing {

// Opening a pipe for reading waits for a writer without end. Once the time is up this watchdog
// becomes that writer, again and again until stopped, so a test that would hang fails instead.
class PipeWatchdog {
public:
    PipeWatchdog(std::filesystem::path pipePath, int ms)
        : pipe(std::move(pipePath)), thread([this, ms] {
              const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
              while (!done && std::chrono::steady_clock::now() < end)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              while (!done) {
                  stuck = true;
                  if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                      ::close(fd);
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~PipeWatchdog() { stop(); }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    // true when someone was still waiting on the pipe when the time was up.
    bool stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
        return stuck;
    }

private:
    std::filesystem::path pipe;
    std::atomic<bool> done { false };
    std::atomic<bool> stuck { false };
    std::thread thread;
};

} // namespace riffvault::testing
