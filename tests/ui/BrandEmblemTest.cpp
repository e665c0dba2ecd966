/*
 * Renders the emblem alone and inside the brand header, and compares single pixels with the
 * expected colours. The probes are worked out from a drawing grid of 40 units across the emblem's
 * diameter, scaled to the size under test. Hovering is tested in two ways: as a flag given to the
 * drawing function, and as the result of mouse events on the header, where only the clickable
 * block at the left counts.
 */
#include "tests/appkit/Pictures.h"
#include "appkit/Text.h"
#include "ui/RiffvaultBrandHeader.h"

#include <gtest/gtest.h>

using namespace riffvault::ui;

namespace
{
const juce::Colour white { 0xffffffff };
const juce::Colour disc { 0xff0b0b11 };
const juce::Colour violet { 0xff9778ff };
const juce::Colour orange { 0xffff8a3d };

// The white background makes the dark disc's edge countable. size is the diameter in pixels and
// does not depend on the component, so a test has to leave room around the emblem itself.
struct EmblemCanvas : juce::Component
{
    float size = 40.0f;
    bool hovered = false;
    void paint (juce::Graphics& g) override
    {
        g.fillAll (white);
        drawEmblem (g, getWidth() / 2.0f, getHeight() / 2.0f, size, hovered);
    }
};

// Pixels of a row that pass the test.
int runAcross (const juce::Image& image, int y, std::function<bool (juce::Colour)> inside)
{
    int n = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        if (inside (image.getPixelAt (x, y)))
            ++n;
    return n;
}

RiffvaultBrandHeader makeHeader()
{
    const auto logo = kettleworks::appkit::makerLogoSvg();
    const auto font = kettleworks::appkit::titleFontData();
    // Built directly in the return statement, because a juce::Component can be neither copied nor
    // moved; returning a named local would not compile.
    return RiffvaultBrandHeader (logo.data, logo.size, font.data, font.size, "Riffvault", "https://quillmoor.example/riffvault");
}
} // namespace

TEST (Emblem, AtSize40TheDiscIs40PixelsAcrossAndTheDot7)
{
    EmblemCanvas canvas;
    // A diameter of 40 around x = 30 covers pixels 10 to 49, so 9 and 50 are the first white ones
    // on either side.
    canvas.setSize (60, 60);
    const auto image = snapshot (canvas, "settings-emblem-40");
    // Whole pixels only: the centre (30, 30) lies on pixel edges.
    EXPECT_EQ (runAcross (image, 30, [] (juce::Colour c) { return ! near (c, white, 4); }), 40);
    EXPECT_TRUE (near (image.getPixelAt (9, 30), white, 4));
    EXPECT_TRUE (near (image.getPixelAt (50, 30), white, 4));
    // The dot covers 7 pixels of the centre row in full orange (plus its soft rim).
    const int dot = runAcross (image, 30, [] (juce::Colour c) { return near (c, orange, 40); });
    // Seven pixels centred on x = 30 run from 26.5 to 33.5: six whole pixels and two half-covered
    // ones, whose blend with the disc may or may not be near enough to orange.
    EXPECT_GE (dot, 6);
    EXPECT_LE (dot, 7);
    EXPECT_TRUE (near (image.getPixelAt (30, 30), orange, 4));
}

TEST (Emblem, RingBrightensWhenHoveredAndTheRestStays)
{
    EmblemCanvas canvas;
    canvas.setSize (240, 240);
    // 200 pixels for 40 units gives the 5 pixels per unit used in the probes below.
    canvas.size = 200.0f;
    const auto plain = snapshot (canvas, "settings-emblem-200");
    canvas.hovered = true;
    const auto lit = snapshot (canvas, "settings-emblem-200-hovered");

    // The ring's middle on the left of the centre row: diameter 37 of 40 units, 5 pixels per unit.
    const int ringX = 120 - juce::roundToInt (18.5f * 5.0f);
    EXPECT_TRUE (near (plain.getPixelAt (ringX, 120), violet, 6));
    // The hovered ring moves one sixth of the way to white. Red goes from 151 to 255 - 104 * 5 / 6
    // = 169 and green from 120 to 143, while blue is already at 255. Multiplying first keeps the
    // integer division from losing more than the last fraction.
    const auto expected = juce::Colour (static_cast<juce::uint8> (255 - (255 - 0x97) * 5 / 6),
                                        static_cast<juce::uint8> (255 - (255 - 0x78) * 5 / 6), 255);
    EXPECT_TRUE (near (lit.getPixelAt (ringX, 120), expected, 6)) << lit.getPixelAt (ringX, 120).toDisplayString (true);
    EXPECT_TRUE (near (lit.getPixelAt (120, 120), orange, 2));
    // 80 pixels above the centre is 16 units, between the arc at 10.5 and the ring at 18.5, so
    // this is plain disc.
    EXPECT_TRUE (near (lit.getPixelAt (120, 40), disc, 2));
    // Strokes in light violet: the arc crosses the centre row left of the dot (radius 10.5 units).
    EXPECT_TRUE (near (plain.getPixelAt (120 - juce::roundToInt (10.5f * 5.0f), 120), juce::Colour (0xffb9a6ff), 10));
}

TEST (RiffvaultHeader, EmblemLightsOnlyOverTheClickableBlock)
{
    auto header = makeHeader();
    header.setSize (700, 56);
    header.clickableWidth = 300;
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool emblem;
        bool brand;
    };
    auto at = [&] (float x) { return mouseAt (header, { x, 20.0f }, { x, 20.0f }); };
    // The steps share one header and run in order, each starting from the hover state the last one
    // left. The block is half-open: with a width of 300, x = 299 is inside and x = 300 is outside.
    // Entering the header beyond the block lights nothing.
    const Step steps[] = {
        { "enter inside", [&] { header.mouseEnter (at (10.0f)); }, true, true },
        { "move past the block", [&] { header.mouseMove (at (300.0f)); }, false, false },
        { "move back", [&] { header.mouseMove (at (299.0f)); }, true, true },
        { "leave", [&] { header.mouseExit (at (800.0f)); }, false, false },
        { "enter outside", [&] { header.mouseEnter (at (650.0f)); }, false, false },
    };
    for (const auto& s : steps)
    {
        s.act();
        EXPECT_EQ (header.isEmblemHovered(), s.emblem) << s.what;
        EXPECT_EQ (header.isBrandHovered(), s.brand) << s.what;
    }
}

TEST (RiffvaultHeader, PaintsTheEmblemOverTheKitsMark)
{
    auto header = makeHeader();
    header.setSize (700, 56);
    header.clickableWidth = 320;
    const auto idle = snapshot (header, "settings-brand-header");
    // x = 40 is left of the emblem, which starts near x = 62, but inside the clickable block;
    // hovering anywhere in the block lights it.
    header.mouseEnter (mouseAt (header, { 40.0f, 20.0f }, { 40.0f, 20.0f }));
    const auto lit = snapshot (header, "settings-brand-header-hovered");

    // Emblem centre: x = H + 6 + 0.43 H, y = H / 2.
    const int cx = juce::roundToInt (56 + 6 + 0.43 * 56);
    EXPECT_TRUE (near (idle.getPixelAt (cx, 28), orange, 6));
    EXPECT_TRUE (near (idle.getPixelAt (cx, 28 - 11), disc, 6)); // between the dot and the arc
    // The emblem is 0.86 of the header's height across, about 48 pixels, so the ring's 18.5 units
    // are 22 pixels and ringY is 6.
    const int ringY = 28 - juce::roundToInt (18.5 * 56 * 0.86 / 40);
    EXPECT_TRUE (near (idle.getPixelAt (cx, ringY), violet, 24)) << idle.getPixelAt (cx, ringY).toDisplayString (true);
    // At this size the ring is thin and blends with its surroundings, so only the direction of the
    // change is compared, not an exact colour.
    EXPECT_GT (lit.getPixelAt (cx, ringY).getRed(), idle.getPixelAt (cx, ringY).getRed());
}
