/*
 * Shows a notice over its sibling components and hides it when a timer runs out. Showing stores
 * the text, raises the component and starts the countdown that the timer callback ends. Measuring
 * and painting share one font and side margin, so the height chosen for a text fits how it is
 * drawn.
 */
#include "ui/Toast.h"

#include "appkit/Text.h"

#include <algorithm>

namespace riffvault::ui {

Toast::Toast()
{
    setInterceptsMouseClicks(false, false);
}

namespace {

juce::Font toastFont()
{
    return kettleworks::appkit::fontOf({}, 13.0f);
}

constexpr int sideMargin = 14;

} // namespace

int Toast::heightFor(const juce::String& text, int width)
{
    const auto room = static_cast<float>(std::max(width - 2 * sideMargin, 0));
    return kettleworks::appkit::textWidth(toastFont(), text) <= room ? oneLineHeight : twoLineHeight;
}

void Toast::show(const juce::String& newText)
{
    text = newText;
    setVisible(true);
    toFront(false);
    repaint();
    // Starting a timer that already runs resets its countdown.
    startTimer(showMs);
}

void Toast::timerCallback()
{
    // The timer repeats until stopped.
    stopTimer();
    setVisible(false);
}

void Toast::paint(juce::Graphics& g)
{
    if (text.isEmpty())
        return;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    g.setColour(juce::Colour(0xf0242430u));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 10.0f);
    g.setColour(juce::Colour(0xff9778ffu).withAlpha(static_cast<juce::uint8>(0x80)));
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), 10.0f, 1.0f);
    g.setColour(juce::Colour(0xffe6e6eeu));
    g.setFont(toastFont());
    const juce::Rectangle<int> area(sideMargin, 0, std::max(getWidth() - 2 * sideMargin, 0), std::max(getHeight(), 0));
    // The layout follows the height the component was given, not the text, so the owner has to
    // apply heightFor.
    if (getHeight() >= twoLineHeight)
        g.drawFittedText(text, area, juce::Justification::centred, 2, 1.0f);
    else
        g.drawText(text, area, juce::Justification::centred, true);
}

} // namespace riffvault::ui
