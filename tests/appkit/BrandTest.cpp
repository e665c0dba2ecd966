/*
 * Checks the kit's text helpers against tables of cases and its drawn parts by rendering them into
 * images and probing pixels. Small parent components paint a known background, so whatever the
 * tested component draws can be told from it. Mouse handlers and paintButton are called directly
 * with made-up events and states, and a recorder takes the place of the browser, so a click leaves
 * an entry in a list instead of opening a page.
 */
#include "Pictures.h"

#include "appkit/Brand.h"
#include "appkit/Platform.h"
#include "appkit/Text.h"

#include <gtest/gtest.h>

using namespace kettleworks::appkit;

TEST (TaggedUrl, AddsFilteredProductPlatformAndFormat)
{
    struct Case
    {
        juce::String product, address, format, expected;
    };
    // Names are lower-cased and cut down to plain letters and digits: "My App 2!" gives "myapp2",
    // "Plug-In" gives "plugin", and the accented letters drop out to leave "ncode". When nothing
    // is left, as for "!?* -", or the format is empty, the whole parameter is missing rather than
    // blank.
    const Case cases[] = {
        { "My App 2!", "https://example.org/feed", "App", "https://example.org/feed?from=myapp2&platform=linux&format=app" },
        { "My App 2!", "https://example.org/feed", "", "https://example.org/feed?from=myapp2&platform=linux" },
        { "!?* -", "https://example.org/feed", "App", "https://example.org/feed?platform=linux&format=app" },
        { "Riffvault", "https://example.org/feed", "App", "https://example.org/feed?from=riffvault&platform=linux&format=app" },
        { juce::String::fromUTF8 ("\xc3\x9c" "n\xc3\xaf" "code"), "https://example.org/", "Plug-In", "https://example.org/?from=ncode&platform=linux&format=plugin" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (taggedUrl (c.product, c.address, c.format).toString (true), c.expected) << c.product;
    // the same name the about panel shows for the running system
    EXPECT_EQ (platformName(), "Linux");
}

TEST (VersionText, NormalisesTheLeadingV)
{
    struct Case
    {
        juce::String in, out;
    };
    // The "v" is added or lower-cased only in front of a digit, after outer blanks are trimmed:
    // "V1" becomes "v1", while "version" and "dev" stay as they are.
    const Case cases[] = { { "1.2", "v1.2" }, { "V1", "v1" }, { "  v0.9.5 ", "v0.9.5" },
                           { "dev", "dev" },  { "", "" },     { "0.9.5-3-g1234567", "v0.9.5-3-g1234567" },
                           { " ", "" },       { "version", "version" } };
    for (const auto& c : cases)
        EXPECT_EQ (versionText (c.in), c.out) << '"' << c.in << '"';
}

TEST (TextWidth, EmptyIsZeroAndLongerTextIsWider)
{
    const auto font = kitFont (14.0f, true);
    EXPECT_EQ (textWidth (font, ""), 0.0f);
    EXPECT_EQ (textWidth (font, "   "), 0.0f);
    EXPECT_GT (textWidth (font, "v0.9.5"), 20.0f);
    EXPECT_GT (textWidth (font, "v0.10.5"), textWidth (font, "v0.9.5"));
}

namespace
{
struct MarkCanvas : juce::Component
{
    // Read at paint time; each snapshot paints anew, so setting it between two snapshots is
    // enough.
    bool hovered = false;
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::white);
        brand::drawMark (g, 30.0f, 30.0f, 40.0f, hovered);
    }
};
} // namespace

TEST (BrandMark, DiscRingAndDotHaveTheirSizesAtForty)
{
    MarkCanvas canvas;
    canvas.setSize (60, 60);
    const auto image = snapshot (canvas, "brand-mark");

    // Pixel x covers [x, x + 1); the centre is (30, 30). Centre dot radius 3.5, inner ring at radius 12
    // (1.6 wide), outer ring at 18.5 (2 wide), disc to radius 20, white beyond.
    struct Probe
    {
        int x, y;
        juce::Colour colour;
        int tolerance;
    };
    // Pixel 34 spans 4 to 5 from the centre, just past the dot's 3.5, and so shows the disc. Pixel
    // 48 spans 18 to 19, inside the outer ring. Pixel 50 on the right and pixel 9 on the left both
    // span 20 to 21, just off the disc; they are not mirrored numbers because a pixel extends to
    // the right of its index.
    const Probe probes[] = {
        { 30, 30, brand::orange, 12 },      { 32, 30, brand::orange, 12 },    { 34, 30, brand::disc, 12 },
        { 40, 30, brand::lightViolet, 12 }, { 41, 30, brand::lightViolet, 12 }, { 43, 30, brand::disc, 12 },
        { 48, 30, brand::markViolet, 12 },  { 50, 30, juce::Colours::white, 4 }, { 9, 30, juce::Colours::white, 4 },
        { 30, 11, brand::markViolet, 12 },  { 30, 9, juce::Colours::white, 4 },  { 30, 19, brand::lightViolet, 12 },
    };
    for (const auto& p : probes)
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), p.colour, p.tolerance))
            << p.x << "," << p.y << " is " << image.getPixelAt (p.x, p.y).toDisplayString (false);

    canvas.hovered = true;
    const auto hovered = snapshot (canvas, "brand-mark-hovered");
    // The tolerance is 4 here because the hover change is slight. The second check proves that the
    // hovered ring really differs, and is not merely close to both colours.
    EXPECT_TRUE (near (hovered.getPixelAt (48, 30), brand::markViolet.brighter (0.2f), 4));
    EXPECT_FALSE (near (hovered.getPixelAt (48, 30), brand::markViolet, 4));
}

TEST (GearButton, DrawsItsGlyphWithInkThatFollowsTheState)
{
    brand::GearButton gear ("gear");
    gear.setSize (20, 16);
    struct Holder : juce::Component
    {
        // White ink on black makes a pixel's brightness equal to the ink's opacity, which the
        // state cases below also rely on.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    } holder;
    holder.setSize (20, 16);
    holder.addAndMakeVisible (gear);
    const auto picture = snapshot (holder, "gear");
    EXPECT_GT (inkPixels (picture, holder.getLocalBounds(), juce::Colours::black), 40)
        << "the gear glyph must draw (the font has to carry it)";

    // The glyph's ink is as tall as the glyph of a 20 px font (1.25 x the smaller side), and
    // its brightest pixel shows the state's opacity of white.
    juce::GlyphArrangement reference;
    reference.addLineOfText (kitFont (20.0f), juce::String::fromUTF8 ("\xe2\x9a\x99"), 0.0f, 0.0f);
    // This is the height of the glyph's line box; the outline's bounds below give the ink alone.
    // The box has to be the taller one, or the height check could not tell one from the other.
    const auto glyphHeight = reference.getBoundingBox (0, 1, false).getHeight();
    juce::Path outline;
    reference.createPath (outline);
    const auto inkHeight = outline.getBounds().getHeight();
    ASSERT_GT (inkHeight, 10.0f);
    ASSERT_GT (glyphHeight, inkHeight);

    struct Case
    {
        bool highlighted, down;
        float opacity;
    };
    // Pressed wins over highlighted: both rows with down set expect 0.6. An opacity of 0.7 should
    // give a brightest value of about 178.
    const Case cases[] = { { false, false, 0.7f }, { true, false, 0.95f }, { true, true, 0.6f }, { false, true, 0.6f } };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 20, 16, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            gear.paintButton (g, c.highlighted, c.down);
        }
        // Both start outside the image, so a button that draws nothing gets a height of -1 - 16 +
        // 1 = -16 and fails.
        int brightest = 0, top = 16, bottom = -1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x)
                if (const int red = image.getPixelAt (x, y).getRed(); red > 0)
                {
                    brightest = std::max (brightest, red);
                    // Leaves the faint smoothed edge pixels out of the measured height, though
                    // they still count towards the brightest value.
                    if (red > 60)
                    {
                        top = std::min (top, y);
                        bottom = std::max (bottom, y);
                    }
                }
        EXPECT_NEAR (brightest, c.opacity * 255.0f, 12.0f) << c.highlighted << c.down;
        // The image is 16 rows high, so taller ink is cut off and cannot measure more than that.
        EXPECT_NEAR (static_cast<float> (bottom - top + 1), juce::jmin (inkHeight, 16.0f), 2.5f);
    }
}

TEST (BrandHeaderTest, PaintsLogoMarkWordmarkAndBottomLine)
{
    const auto svg = makerLogoSvg();
    const auto font = titleFontData();
    BrandHeader header (svg.data, svg.size, font.data, font.size, "Riffvault", "https://example.org/riffvault");
    EXPECT_TRUE (header.hasLogo());
    header.setSize (480, 50);
    struct Holder : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff121218)); }
    } holder;
    holder.setSize (480, 50);
    holder.addAndMakeVisible (header);
    const auto image = snapshot (holder, "brand-header");
    const juce::Colour background (0xff121218);

    // brand mark centred at (H + 6 + 0.43 H, H / 2): its orange dot
    EXPECT_TRUE (near (image.getPixelAt (50 + 6 + 21, 25), brand::orange));
    EXPECT_GT (inkPixels (image, { 4, 2, 46, 46 }, background), 400) << "logo";
    EXPECT_GT (inkPixels (image, { 114, 5, 140, 40 }, background), 300) << "wordmark";
    // The narrow tolerance of 8 lets a line only a little different from the background count as
    // ink. Ten of the 480 pixels may fail.
    EXPECT_GT (inkPixels (image, { 0, 49, 480, 1 }, background, 8), 470) << "bottom line";
    // The area ends at row 47, so the bottom line in row 49 does not disturb the count.
    EXPECT_EQ (inkPixels (image, { 400, 0, 80, 48 }, background, 8), 0) << "no tag unless set";
}

TEST (LoadTypeface, RefusesDataThatIsNoFont)
{
    const auto font = titleFontData();
    EXPECT_NE (loadTypeface (font.data, font.size), nullptr);

    const auto* bytes = static_cast<const char*> (font.data);
    std::string truncated (bytes, 400);
    std::string noSignature (bytes, font.size);
    noSignature[0] = 'x';
    // The 400-byte piece keeps the font's start but loses most of its data, and the last one has
    // its full length with only the first byte changed. Both must be refused, not just text that
    // looks nothing like a font.
    const std::string cases[] = { "", "not a font", std::string (12, '\0'), truncated, noSignature };
    for (const auto& c : cases)
        EXPECT_EQ (loadTypeface (c.data(), c.size()), nullptr) << c.size();
    // Tested apart from the others, since a std::string cannot supply a null pointer with a
    // length.
    EXPECT_EQ (loadTypeface (nullptr, 100), nullptr);
}

TEST (BrandHeaderTest, BrokenArtworkIsSkipped)
{
    const char notSvg[] = "<html><body/></html>";
    const char notFont[] = "not a font";
    // The sizes leave out the terminating zero, which is not part of the data.
    BrandHeader header (notSvg, sizeof (notSvg) - 1, notFont, sizeof (notFont) - 1, "Riffvault", "https://example.org");
    EXPECT_FALSE (header.hasLogo());
    header.setSize (300, 40);
    const auto image = snapshot (header, "brand-header-broken");
    EXPECT_TRUE (image.isValid());
}

TEST (BrandHeaderTest, ClicksOpenTheProductPageOnlyInsideTheBrandBlock)
{
    // Declared before the header and so destroyed after it: the real browser hook comes back only
    // once the header is gone.
    PlatformRecorder recorder;
    const auto svg = makerLogoSvg();
    const auto font = titleFontData();
    BrandHeader header (svg.data, svg.size, font.data, font.size, "Riffvault", "https://example.org/riffvault");
    header.setSize (400, 40);
    int tagClicks = 0;
    header.onTagClick = [&] { ++tagClicks; };

    // until the owner sets it, the whole header is the brand block
    header.mouseMove (mouseAt (header, { 390, 20 }, { 390, 20 }));
    EXPECT_TRUE (header.isBrandHovered());
    header.mouseUp (mouseAt (header, { 390, 20 }, { 390, 20 }));
    ASSERT_EQ (recorder.opened.size(), 1u);
    EXPECT_EQ (recorder.opened[0], "https://example.org/riffvault");

    // released outside the header: nothing
    header.mouseUp (mouseAt (header, { 10, 60 }, { 10, 20 }));
    // The press was inside at y 20 but the release at y 60, below the 40 px header, so the place
    // of release decides.
    EXPECT_EQ (recorder.opened.size(), 1u);

    // Now x 300 lies between the brand block, which ends at 200, and the tag at the right end, so
    // it belongs to neither; x 380 is on the tag.
    header.clickableWidth = 200;
    header.tag = "Beta";
    header.tagDot = true;
    snapshot (header, "brand-header-tag"); // measures the tag area
    header.mouseMove (mouseAt (header, { 300, 20 }, { 300, 20 }));
    EXPECT_FALSE (header.isBrandHovered());
    EXPECT_FALSE (header.isTagHovered());
    header.mouseUp (mouseAt (header, { 300, 20 }, { 300, 20 }));
    header.mouseMove (mouseAt (header, { 380, 20 }, { 380, 20 }));
    EXPECT_TRUE (header.isTagHovered());
    header.mouseUp (mouseAt (header, { 380, 20 }, { 380, 20 }));
    // Still the one page from the first click: neither the gap nor the tag opened another.
    EXPECT_EQ (recorder.opened.size(), 1u);
    EXPECT_EQ (tagClicks, 1);

    // The position is still over the tag, so it is the exit itself that has to clear the hover.
    header.mouseExit (mouseAt (header, { 380, 20 }, { 380, 20 }));
    EXPECT_FALSE (header.isTagHovered());
}
