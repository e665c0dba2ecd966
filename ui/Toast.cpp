#include "ui/Toast.h"

#include "appkit/Text.h"

#include <algorithm>

namespace riffvault::ui {

Toast::Toast()
{
    setInterceptsMouseClicks(false, false);
}

void Toast::show(const juce::String& newText)
{
    text = newText;
    setVisible(true);
    toFront(false);
    repaint();
    startTimer(showMs);
}

void Toast::timerCallback()
{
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
    g.setFont(kettleworks::appkit::fontOf({}, 13.0f));
    g.drawText(text, 14, 0, std::max(getWidth() - 28, 0), std::max(getHeight(), 0), juce::Justification::centred,
               true);
}

} // namespace riffvault::ui
