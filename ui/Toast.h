#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace riffvault::ui {

// A notice near the bottom of the window, on one line or two, that hides itself after a while and
// lets clicks pass through to what lies below. Message thread only.
class Toast : public juce::Component, public juce::Timer {
public:
    static constexpr int showMs = 3500;
    static constexpr int oneLineHeight = 34;
    static constexpr int twoLineHeight = 52;

    // The height of the box that shows the text at this width: one line, or two for a text that one
    // line would cut short (a notice told once must be read to its end).
    static int heightFor(const juce::String& text, int width);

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
