#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace riffvault::ui {

// The connection light in the header: a dot and the volume's label. The owner sets the fields and
// repaints. Message thread only.
class PedalLight : public juce::Component {
public:
    PedalLight() = default;

    bool on = false;
    juce::String text;

    void paint(juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PedalLight)
};

} // namespace riffvault::ui
