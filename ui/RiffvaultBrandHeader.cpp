/*
 * Draws the header band's emblem and decides when it lights up. Layout sets the clickable width
 * from the emblem and the two text widths; the mouse handlers compare the pointer with that width
 * and keep the result in one flag, which paint passes to the emblem drawing. Sizes follow the
 * header height, so the drawing and the clickable width have to use the same proportions.
 */
#include "ui/RiffvaultBrandHeader.h"

#include "appkit/Text.h"
#include "ui/AboutConfig.h"

namespace riffvault::ui
{

namespace
{
    using namespace kettleworks::appkit::brand;

    // Moves each channel a sixth of the way to white.
    juce::Colour lifted (juce::Colour c)
    {
        // The distance to 255 shrinks to five sixths: 0 becomes 43 and 255 stays 255, so the
        // rounded result fits the byte.
        auto lift = [] (juce::uint8 v) {
            return static_cast<juce::uint8> (juce::roundToInt (255.0 - (255.0 - v) * 0.8333333));
        };
        return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
    }

    // The emblem right of the kit's mark, for a header h pixels tall.
    float emblemSize (float h) { return 0.86f * h; }
    // At h = 50 the emblem is 43 wide and its centre lies at 50 + 6 + 21.5 = 77.5. The sum in
    // resized() repeats this gap and size, so change them together.
    float emblemCentreX (float h) { return h + 6.0f + emblemSize (h) / 2.0f; }
} // namespace

void drawEmblem (juce::Graphics& g, float cx, float cy, float size, bool hovered)
{
    // Stroke widths scale with k as well, so the emblem keeps its look at every size.
    const float k = size / 40.0f;
    auto at = [&] (float x, float y) { return juce::Point<float> (cx + (x - 20.0f) * k, cy + (y - 20.0f) * k); };
    auto stroke = [&] (const juce::Path& p, float width) {
        g.strokePath (p, juce::PathStrokeType (width * k, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    g.setColour (disc);
    g.fillEllipse (juce::Rectangle<float> (40.0f * k, 40.0f * k).withCentre ({ cx, cy }));

    juce::Path ring;
    ring.addEllipse (juce::Rectangle<float> (37.0f * k, 37.0f * k).withCentre ({ cx, cy }));
    g.setColour (hovered ? lifted (markViolet) : markViolet);
    stroke (ring, 2.0f);

    g.setColour (lightViolet);
    juce::Path arc;
    // Angles run clockwise from the top in radians: about 205 to 515 degrees, a sweep of 310 that
    // leaves a 50 degree gap at the bottom. The first polyline below has its corner near the arc's
    // end.
    arc.addCentredArc (cx, cy, 10.5f * k, 10.5f * k, 0.0f, 3.577925f, 8.988445f, true);
    stroke (arc, 1.8f);

    struct Polyline
    {
        juce::Point<float> a, b, c;
        float width;
    };
    const Polyline lines[] = {
        { { 25.71f, 25.39f }, { 23.44f, 29.98f }, { 28.42f, 31.19f }, 2.0f },
        { { 27.16f, 12.32f }, { 27.5f, 7.01f }, { 23.07f, 9.96f }, 1.8f },
        { { 16.93f, 9.96f }, { 12.5f, 7.01f }, { 12.84f, 12.32f }, 1.8f },
    };
    for (const auto& l : lines)
    {
        juce::Path p;
        p.startNewSubPath (at (l.a.x, l.a.y));
        p.lineTo (at (l.b.x, l.b.y));
        p.lineTo (at (l.c.x, l.c.y));
        stroke (p, l.width);
    }

    g.setColour (orange);
    g.fillEllipse (juce::Rectangle<float> (7.0f * k, 7.0f * k).withCentre ({ cx, cy }));
}

void RiffvaultBrandHeader::paint (juce::Graphics& g)
{
    // The base paints first; the other way round, its drawing could cover the emblem.
    BrandHeader::paint (g);
    const auto h = static_cast<float> (getHeight());
    drawEmblem (g, emblemCentreX (h), h / 2.0f, emblemSize (h), emblemHover);
}

void RiffvaultBrandHeader::resized()
{
    // Mark, emblem, wordmark and maker line, in the display face the kit draws them with.
    using kettleworks::appkit::fontOf;
    using kettleworks::appkit::textWidth;
    const auto h = static_cast<float> (getHeight());
    const auto face = kettleworks::appkit::kitTypeface (true);
    // At h = 50 the fixed part is 50 + 6 + 43 + 14 + 14 + 8 = 135 pixels, plus both text widths.
    const float width = textWidth (fontOf (face, wordmarkScale * h), ui::productName)
                        + (h + 6.0f + emblemSize (h) + 14.0f) + 14.0f
                        + textWidth (fontOf (face, makerScale * h), ui::makerLine) + 8.0f;
    clickableWidth = juce::roundToInt (width);
}

void RiffvaultBrandHeader::updateEmblemHover (const juce::MouseEvent& e)
{
    const bool over = e.position.x < static_cast<float> (clickableWidth);
    // Repaints on a change of state, not on each movement of the mouse.
    if (over != emblemHover)
    {
        emblemHover = over;
        repaint();
    }
}

void RiffvaultBrandHeader::mouseMove (const juce::MouseEvent& e)
{
    updateEmblemHover (e);
    BrandHeader::mouseMove (e);
}

void RiffvaultBrandHeader::mouseEnter (const juce::MouseEvent& e)
{
    updateEmblemHover (e);
    BrandHeader::mouseEnter (e);
}

void RiffvaultBrandHeader::mouseExit (const juce::MouseEvent& e)
{
    emblemHover = false;
    BrandHeader::mouseExit (e);
}

} // namespace riffvault::ui
