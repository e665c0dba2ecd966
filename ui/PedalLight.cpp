/*
 * Paints a dot with text beside it, set against the right edge and centred vertically, glowing
 * with the owner's text when on and a hollow ring with a fixed text when off.
 */
#include "ui/PedalLight.h"

#include "appkit/Text.h"

namespace riffvault::ui {

void PedalLight::paint(juce::Graphics& g)
{
    const auto font = kettleworks::appkit::fontOf({}, 12.0f);
    const auto shownText = on ? text : juce::String("no pedal");
    const float w = kettleworks::appkit::textWidth(font, shownText);
    // At width 200 with text 60 wide, x is 113, the text starts at 130 and ends at 190, always 10
    // short of the edge.
    const float x = static_cast<float>(getWidth()) - w - 9.0f - 18.0f;
    const float y = static_cast<float>(getHeight()) * 0.5f - 4.5f;

    if (on) {
        g.setColour(juce::Colour(0x599778ffu));
        // The translucent halo goes first so the solid dot covers its middle.
        g.fillEllipse(x - 3.0f, y - 3.0f, 15.0f, 15.0f);
        g.setColour(juce::Colour(0xff9778ffu));
        g.fillEllipse(x, y, 9.0f, 9.0f);
        g.setColour(juce::Colour(0xffd8d8d8u));
    } else {
        g.setColour(juce::Colour(0xff4a4a54u));
        g.drawEllipse(x, y, 9.0f, 9.0f, 1.4f);
        g.setColour(juce::Colour(0xff63636du));
    }
    g.setFont(font);
    g.drawText(shownText, juce::Rectangle<float>(x + 9.0f + 8.0f, 0.0f, w + 4.0f, static_cast<float>(getHeight())),
               juce::Justification::centredLeft, false);
}

} // namespace riffvault::ui
