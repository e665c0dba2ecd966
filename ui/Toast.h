#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace riffvault::ui {

// A one-line notice near the bottom of the window that hides itself after a while and lets clicks
// pass through to what lies below. Message thread only.
class Toast : public juce::Component, public juce::Timer {
public:
    static constexpr int showMs = 3500;

    Toast();

    juce::String text;

    // Replaces any visible notice at once; the new one gets the full time.
    void show(const juce::String& newText);

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Toast)
};

} // namespace riffvault::ui
