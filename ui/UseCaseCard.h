#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace riffvault::ui {

// A clickable card that explains a slot setting in its current state, with an optional warning and
// a drawn switch. Message thread only.
class UseCaseCard : public juce::Component {
public:
    explicit UseCaseCard(juce::String cardTitle);

    std::function<void()> onClick;
    juce::String title;
    juce::String description;
    juce::String warning; // empty: none
    bool on = false;
    bool hover = false;

    void setTexts(bool isOn, const juce::String& newDescription, const juce::String& newWarning);

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void enablementChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UseCaseCard)
};

} // namespace riffvault::ui
