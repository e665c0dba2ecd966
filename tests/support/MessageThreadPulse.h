#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace riffvault::testing {

// Checks from a thread of its own that the message thread keeps answering while the test pumps
// it: a message is posted every 50 ms, and one that waits longer than the limit means the
// message thread is held. `rescue` then runs once (it frees what holds the thread, so that the
// test goes on to fail instead of hanging) and stalled() turns true.
class MessageThreadPulse {
public:
    MessageThreadPulse(int limitMs, std::function<void()> rescue)
        : thread([this, limitMs, action = std::move(rescue)] {
              std::unique_lock<std::mutex> lock(mutex);
              while (!done) {
                  auto answered = std::make_shared<std::atomic<bool>>(false);
                  juce::MessageManager::callAsync([answered] { *answered = true; });
                  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
                  while (!done && !*answered && std::chrono::steady_clock::now() < limit)
                      woken.wait_for(lock, std::chrono::milliseconds(5));
                  if (!done && !*answered && !stalledOnce) {
                      stalledOnce = true;
                      lock.unlock();
                      action();
                      lock.lock();
                  }
                  woken.wait_for(lock, std::chrono::milliseconds(50), [this] { return done; });
              }
          })
    {
    }

    ~MessageThreadPulse()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        woken.notify_all();
        thread.join();
    }

    MessageThreadPulse(const MessageThreadPulse&) = delete;
    MessageThreadPulse& operator=(const MessageThreadPulse&) = delete;

    bool stalled()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stalledOnce;
    }

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    bool stalledOnce = false;
    std::thread thread; // last: it starts once the rest exists
};

} // namespace riffvault::testing
