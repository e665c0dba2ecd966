/*
 * Builds tagged product links and paints the kit's brand artwork, from single glyphs to the header
 * band. The header's mouse handlers set hover flags and ask for a repaint, and paint picks its
 * colours from them. In return paint measures the tag and stores its rectangle in tagArea, which
 * the hover and click tests read, so a tag can be hit only once it has been painted. Clicks on the
 * brand go to the browser through platform(), clicks on the tag to the owner's callback.
 */
#include "appkit/Brand.h"

#include "appkit/Platform.h"
#include "appkit/Text.h"

namespace kettleworks::appkit
{
namespace
{
juce::String lettersAndDigits (const juce::String& text)
{
    // Lower-casing has to come first, since the retained set holds no capitals: "Riff Box 2"
    // becomes "riffbox2".
    return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}
} // namespace

juce::URL taggedUrl (const juce::String& productName, const juce::String& address, const juce::String& format)
{
    juce::URL url (address);
    // withParameter returns a changed copy and leaves its own URL alone, hence the reassignments.
    if (const auto from = lettersAndDigits (productName); from.isNotEmpty())
        url = url.withParameter ("from", from);
    url = url.withParameter ("platform", platformName().toLowerCase());
    if (const auto f = lettersAndDigits (format); f.isNotEmpty())
        url = url.withParameter ("format", f);
    return url;
}

namespace brand
{
void drawMark (juce::Graphics& g, float cx, float cy, float size, bool hovered)
{
    const auto k = size / 40.0f;
    // Maps a grid point to the target. At size 80, k is 2, so (16, 6) lands 8 left of cx and 28
    // above cy.
    const auto at = [&] (float x, float y) { return juce::Point<float> (cx + (x - 20.0f) * k, cy + (y - 20.0f) * k); };
    const auto circle = [&] (float diameter) {
        return juce::Rectangle<float> (diameter * k, diameter * k).withCentre ({ cx, cy });
    };

    g.setColour (disc);
    // A corner radius of half the side turns the square into a full disc.
    g.fillRoundedRectangle (circle (40.0f), 20.0f * k);

    g.setColour (hovered ? markViolet.brighter (0.2f) : markViolet);
    g.drawEllipse (circle (37.0f), 2.0f * k);

    g.setColour (lightViolet);
    g.drawEllipse (circle (24.0f), 1.6f * k);

    const juce::PathStrokeType stroke (2.0f * k, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    // Three points per chevron, in the order top, bottom, left, right. The middle point is the
    // tip; it faces the centre and ends 10 units from it, just inside the inner ring's radius of
    // 12.
    const float chevrons[4][6] = { { 16, 6, 20, 10, 24, 6 },
                                   { 16, 34, 20, 30, 24, 34 },
                                   { 6, 16, 10, 20, 6, 24 },
                                   { 34, 16, 30, 20, 34, 24 } };
    for (const auto& c : chevrons)
    {
        juce::Path p;
        p.startNewSubPath (at (c[0], c[1]));
        p.lineTo (at (c[2], c[3]));
        p.lineTo (at (c[4], c[5]));
        g.strokePath (p, stroke);
    }

    g.setColour (orange);
    g.fillEllipse (circle (7.0f));
}

juce::Path pawPath (float cx, float cy, float size)
{
    // w and h are an ellipse's size, x and y its centre on the grid, and angle its clockwise turn
    // in radians.
    struct Part
    {
        float w, h, x, y, angle;
    };
    static constexpr Part parts[] = { { 19.0f, 14.0f, 20.0f, 26.0f, 0.0f },
                                      { 6.6f, 9.4f, 9.0f, 15.0f, -0.55f },
                                      { 6.6f, 9.4f, 31.0f, 15.0f, 0.55f },
                                      { 6.6f, 9.4f, 15.6f, 9.6f, -0.18f },
                                      { 6.6f, 9.4f, 24.4f, 9.6f, 0.18f } };
    juce::Path paw;
    for (const auto& part : parts)
    {
        juce::Path toe;
        toe.addEllipse (part.x - part.w / 2.0f, part.y - part.h / 2.0f, part.w, part.h);
        // Turned about its own centre, so the tilt does not shift the ellipse on the grid.
        toe.applyTransform (juce::AffineTransform::rotation (part.angle, part.x, part.y));
        paw.addPath (toe);
    }
    const auto k = size / 40.0f;
    // The steps apply in written order: grid centre to the origin, scale, then move to the target.
    // At size 20 the point (20, 26) ends 3 below cy; moving before scaling would scale cx and cy
    // too.
    paw.applyTransform (juce::AffineTransform::translation (-20.0f, -20.0f).scaled (k).translated (cx, cy));
    return paw;
}

void GearButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Pressed wins over highlighted, as a pressed button is usually both.
    const auto opacity = down ? 0.6f : (highlighted ? 0.95f : 0.7f);
    g.setColour (white.withAlpha (opacity));
    // Follows the shorter side: a 20 by 30 button gets a font height of 25.
    g.setFont (kitFont (1.25f * static_cast<float> (juce::jmin (getWidth(), getHeight()))));
    g.drawText (juce::String::fromUTF8 ("\xe2\x9a\x99"), getLocalBounds(), juce::Justification::centred, true);
}
} // namespace brand

BrandHeader::BrandHeader (const void* svgData, size_t svgSize, const void* fontData, size_t fontSize,
                          juce::String productNameToUse, juce::String productUrlToUse)
    : productName (std::move (productNameToUse)),
      productUrl (std::move (productUrlToUse))
{
    // The logo stays null when the data is absent, does not parse or has a root other than svg.
    // Paint then leaves the logo's square empty and the rest keeps its place.
    if (svgData != nullptr && svgSize > 0)
        if (auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (svgData), static_cast<int> (svgSize))))
            if (xml->hasTagNameIgnoringNamespace ("svg"))
                logo = juce::Drawable::createFromSVG (*xml);
    typeface = loadTypeface (fontData, fontSize);
}

juce::Font BrandHeader::headerFont (float height) const
{
    return typeface != nullptr ? fontOf (typeface, height) : defaultFont (height);
}

void BrandHeader::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    if (brandHover)
    {
        // This overload takes alpha out of 255, so 0x24 is about 14 percent; the cast keeps the
        // float overload, which expects 0 to 1, from being considered.
        g.setColour (brand::markViolet.withAlpha (static_cast<juce::uint8> (0x24)));
        g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (clickableWidth), h, 8.0f);
    }

    if (logo != nullptr)
        logo->drawWithin (g, { 4.0f, 2.0f, h - 4.0f, h - 4.0f }, juce::RectanglePlacement::centred, 1.0f);

    // The mark starts 6 past the logo's square and is 0.86 h wide. At h 100 its centre is at x 149
    // and the wordmark starts at 206.
    brand::drawMark (g, h + 6.0f + 0.43f * h, h / 2.0f, 0.86f * h, brandHover);

    const auto wordmark = headerFont (wordmarkScale * h);
    // Centres the span from ascent to descent. With h 50, ascent 20 and descent 6 the baseline is
    // 32, leaving 12 above and below. The maker line shares this baseline despite its smaller
    // font.
    const auto baseline = (h + wordmark.getAscent() - wordmark.getDescent()) / 2.0f;
    const auto wordmarkX = h + 6.0f + 0.86f * h + 14.0f;
    g.setFont (wordmark);
    g.setColour (brandHover ? brand::white : brand::wordmarkGrey);
    g.drawSingleLineText (productName, juce::roundToInt (wordmarkX), juce::roundToInt (baseline));

    const auto maker = headerFont (makerScale * h);
    g.setFont (maker);
    g.setColour (brandHover ? brand::markViolet.brighter (0.3f) : brand::markViolet);
    g.drawSingleLineText (makerLine, juce::roundToInt (wordmarkX + textWidth (wordmark, productName) + 14.0f),
                          juce::roundToInt (baseline));

    if (tag.isNotEmpty())
    {
        const auto font = headerFont (0.24f * h);
        const auto d = 0.15f * h;
        const auto r = tagDot ? d + 7.0f : 0.0f;
        const auto tw = textWidth (font, tag);
        // Laid out from the right edge, with r reserving room for the dot and its gap. At w 500, h
        // 100 and a text width of 60 with the dot, r is 22 and x is 406; tagArea then runs from
        // 398 to the edge at 500.
        const auto x = w - 12.0f - tw - r;
        tagArea = { x - 8.0f, 0.0f, r + tw + 20.0f, h };
        if (tagDot)
        {
            g.setColour (brand::orange);
            g.fillEllipse (x, h / 2.0f - d / 2.0f, d, d);
        }
        g.setFont (font);
        g.setColour (brand::white.withAlpha (tagHover ? 0.8f : 0.35f));
        g.drawText (tag, juce::Rectangle<float> (x + r, 0.0f, tw + 2.0f, h), juce::Justification::centredLeft, false);
    }

    g.setColour (brand::white.withAlpha (static_cast<juce::uint8> (0x22)));
    g.fillRect (0.0f, h - 1.0f, w, 1.0f);
}

void BrandHeader::updateHover (juce::Point<float> position)
{
    const bool brand = position.x < static_cast<float> (clickableWidth);
    const bool onTag = tagArea.contains (position);
    setMouseCursor (brand || onTag ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Mouse moves arrive often, so a repaint is asked for only when a flag changes.
    if (brand != brandHover || onTag != tagHover)
    {
        brandHover = brand;
        tagHover = onTag;
        repaint();
    }
}

void BrandHeader::mouseMove (const juce::MouseEvent& e) { updateHover (e.position); }
void BrandHeader::mouseEnter (const juce::MouseEvent& e) { updateHover (e.position); }

void BrandHeader::mouseExit (const juce::MouseEvent&)
{
    brandHover = false;
    tagHover = false;
    repaint();
}

void BrandHeader::mouseUp (const juce::MouseEvent& e)
{
    // The release is delivered here even after a drag off the header; letting go outside cancels
    // the click.
    if (! getLocalBounds().contains (e.getPosition()))
        return;
    // The brand area is tested first, and the default clickableWidth covers the whole band. The
    // owner has to set it to end left of the tag for onTagClick to run.
    if (e.position.x < static_cast<float> (clickableWidth))
        platform().openInBrowser (juce::URL (productUrl));
    else if (tagArea.contains (e.position) && onTagClick)
        onTagClick();
}

} // namespace kettleworks::appkit
