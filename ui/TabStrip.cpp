/*
 * Draws a strip of equal-width text tabs and turns mouse positions into tab indices. Clicks take
 * the same path as setCurrentTab calls from code, so the change is stored, repainted and reported
 * in one place. Hovering only alters how a tab is drawn.
 */
#include "ui/TabStrip.h"

#include "appkit/Text.h"

namespace riffvault::ui
{

namespace
{
    const juce::Colour tabText { 0xff8a8a92 };
    const juce::Colour currentText { 0xffb9a6ff };
    const juce::Colour underline { 0xff9778ff };
    const juce::Colour baseLine { 0xff1e1e26 };
}

TabStrip::TabStrip (juce::StringArray tabNames)
    : names (std::move (tabNames))
{
}

void TabStrip::setCurrentTab (int index)
{
    // A click beside the tabs arrives here as -1 and is dropped.
    if (index < 0 || index >= names.size() || index == current)
        return;
    current = index;
    repaint();
    // The index is stored first, so a handler calling getCurrentTab sees the new tab.
    if (onChange)
        onChange (index);
}

int TabStrip::tabAt (juce::Point<int> position) const
{
    // Left of the strip a negative x would divide towards tab 0.
    if (position.x < 0)
        return -1;
    const int index = position.x / tabWidth;
    // With 3 tabs, x = 287 gives tab 2, while x = 288 gives 3 and so -1.
    return index < names.size() ? index : -1;
}

void TabStrip::mouseDown (const juce::MouseEvent& e)
{
    setCurrentTab (tabAt (e.getPosition()));
}

void TabStrip::mouseMove (const juce::MouseEvent& e)
{
    const int index = tabAt (e.getPosition());
    if (index != hovered)
    {
        hovered = index;
        repaint();
    }
}

void TabStrip::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void TabStrip::paint (juce::Graphics& g)
{
    const int h = getHeight();
    g.setFont (kettleworks::appkit::fontOf ({}, 12.0f));
    for (int i = 0; i < names.size(); ++i)
    {
        if (i == current)
            g.setColour (currentText);
        else
            g.setColour (tabText.withAlpha (i == hovered ? 0.9f : 0.6f));
        g.drawText (names[i], tabWidth * i, 0, tabWidth, h, juce::Justification::centred, false);
        if (i == current)
        {
            g.setColour (underline);
            g.fillRect (tabWidth * i + 6, h - 2, 84, 2);
        }
    }
    g.setColour (baseLine);
    g.fillRect (0, h - 1, getWidth(), 1);
}

} // namespace riffvault::ui
