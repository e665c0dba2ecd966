#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace riffvault::ui
{

// A row of text tabs of fixed width. Starts on tab 0 without reporting it; clicks and
// setCurrentTab report changes. Message thread only.
class TabStrip : public juce::Component
{
public:
    static constexpr int tabWidth = 96;

    explicit TabStrip (juce::StringArray names);

    std::function<void (int index)> onChange;

    // Ignored for an index out of range or already current.
    void setCurrentTab (int index);
    int getCurrentTab() const noexcept { return current; }
    int getHoveredTab() const noexcept { return hovered; }
    int getNumTabs() const noexcept { return names.size(); }
    juce::String getTabName (int index) const { return names[index]; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    // The tab under a point, or -1.
    int tabAt (juce::Point<int> position) const;

    juce::StringArray names;
    int current = 0;
    int hovered = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabStrip)
};

} // namespace riffvault::ui
