#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "appkit/Platform.h"

#include <vector>

// Renders a component the way the screen would, and keeps a PNG of it for a person to look at.
inline juce::Image snapshot (juce::Component& c, const juce::String& pngName)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("appkit-pictures");
    folder.createDirectory();
    const auto file = folder.getChildFile (pngName + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

// Whether two colours agree within a tolerance per channel.
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// Counts pixels within the area that differ from the background.
inline int inkPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance = 40)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! near (image.getPixelAt (x, y), background, tolerance))
                ++n;
    return n;
}

// A mouse event at a point of a component, as the framework would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                                 juce::ModifierKeys mods = {})
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), downAt, juce::Time::getCurrentTime(), 1, false);
}

// Records what the kit would open in the browser or copy to the clipboard, for one test.
struct PlatformRecorder
{
    PlatformRecorder()
        : saved (kettleworks::appkit::platform())
    {
        kettleworks::appkit::platform().openInBrowser = [this] (const juce::URL& u) { opened.push_back (u.toString (true)); };
        kettleworks::appkit::platform().copyToClipboard = [this] (const juce::String& t) { copied.push_back (t); };
    }
    ~PlatformRecorder() { kettleworks::appkit::platform() = saved; }

    kettleworks::appkit::Platform saved;
    std::vector<juce::String> opened;
    std::vector<juce::String> copied;
};
