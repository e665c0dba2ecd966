#pragma once

#include "tests/appkit/Pictures.h"

#include <juce_gui_basics/juce_gui_basics.h>


// Renders a view as the screen would and keeps the PNG, named "ui-" + name, for a person to look at.
inline juce::Image picture(juce::Component& c, const juce::String& name)
{
    return snapshot(c, "ui-" + name);
}

// The ink pixel of the area furthest from the background: text and shapes show their own colour
// there, free of antialiasing.
inline juce::Colour inkColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    auto distance = [&](juce::Colour c) {
        return std::abs(c.getRed() - background.getRed()) + std::abs(c.getGreen() - background.getGreen())
             + std::abs(c.getBlue() - background.getBlue());
    };
    auto best = background;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt(x, y); distance(c) > distance(best))
                best = c;
    return best;
}
