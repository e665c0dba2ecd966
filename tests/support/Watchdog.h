#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace riffvault::testing {

// Bounds a wait on a call that might never return: unless disarmed (destroyed) within the time,
// it runs the action on its own thread, and again every 100 ms until disarmed. The action either
// releases what the call waits for (opens the other end of a FIFO) so that the test goes on to
// fail, or ends the program with hangedUp.
class Watchdog {
public:
    Watchdog(int ms, std::function<void()> onExpiry)
        : thread([this, ms, action = std::move(onExpiry)] {
              std::unique_lock<std::mutex> lock(mutex);
              auto wait = std::chrono::milliseconds(ms);
              while (!woken.wait_for(lock, wait, [this] { return disarmed; })) {
                  expired = true;
                  lock.unlock();
                  action();
                  lock.lock();
                  wait = std::chrono::milliseconds(100);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            disarmed = true;
        }
        woken.notify_all();
        thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // True once the time ran out; read it after the guarded call.
    bool fired()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return expired;
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool disarmed = false;
    bool expired = false;
    std::thread thread; // last: it starts once the rest exists
};

// For a hang nothing can release: the test program fails instead of never ending.
[[noreturn]] inline void hangedUp(const std::string& what)
{
    std::fprintf(stderr, "FAILED: %s did not return in time\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace riffvault::testing
