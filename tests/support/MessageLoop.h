#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace riffvault::testing {

// Runs the message loop until the condition holds; false when it did not within the time.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (!done()) {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

inline void pumpFor(int ms) { pumpUntil([] { return false; }, ms); }

} // namespace riffvault::testing
