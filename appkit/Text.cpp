/*
 * Tidies version labels, measures text, and makes the fonts and embedded artwork the kit draws
 * with. Font data goes through loadTypeface, which checks its structure before the framework reads
 * it; the two kit faces are loaded that way once and then shared. A face that fails to load stays
 * null, and the font helpers answer with the default face at the same height.
 */
#include "appkit/Text.h"

#include <AppkitResources.h>

namespace kettleworks::appkit
{

juce::String versionText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return {};
    const auto first = trimmed[0];
    // Only the first letter is looked at: "V1.2" becomes "v1.2", but "Version 2" also becomes
    // "version 2".
    if (first == 'v' || first == 'V')
        return "v" + trimmed.substring (1);
    if (first >= '0' && first <= '9')
        return "v" + trimmed;
    return trimmed;
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    juce::Rectangle<float> box;
    bool any = false;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto bounds = glyphs.getBoundingBox (i, 1, false);
        // Blanks have no box, so spaces at either end add nothing; those between glyphs count
        // through the union.
        if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
            continue;
        // The first box replaces the default rectangle, as a union with it would pull the origin
        // into the width.
        box = any ? box.getUnion (bounds) : bounds;
        any = true;
    }
    return any ? box.getWidth() : 0.0f;
}

juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return defaultFont (height);
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
#else
    return juce::Font (typeface).withHeight (height);
#endif
}

juce::Font defaultFont (float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
#else
    return juce::Font (height, styleFlags);
#endif
}

juce::Font monospacedFont (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain));
#else
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
#endif
}

juce::Typeface::Ptr loadTypeface (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // Font files store numbers high byte first; assembling them from bytes gives the same result
    // on any processor.
    const auto u16 = [&] (size_t at) { return static_cast<size_t> ((bytes[at] << 8) | bytes[at + 1]); };
    const auto u32 = [&] (size_t at) { return (u16 (at) << 16) | u16 (at + 2); };

    // u16 and u32 do not check bounds, so each size test has to precede the reads it covers. The
    // header takes 12 bytes and each directory entry 16, so 10 tables need at least 172.
    if (bytes == nullptr || size < 12)
        return nullptr;
    const auto signature = u32 (0);
    if (signature != 0x00010000 && signature != 0x4f54544f /* OTTO */ && signature != 0x74727565 /* true */)
        return nullptr;
    const auto tables = u16 (4);
    if (tables == 0 || size < 12 + 16 * tables)
        return nullptr;
    for (size_t i = 0; i < tables; ++i)
    {
        const auto entry = 12 + 16 * i;
        const auto offset = u32 (entry + 8), length = u32 (entry + 12);
        // Compared by subtraction, because offset plus length could overflow a 32-bit size_t. With
        // size 1000 and offset 900, a length of 200 exceeds the 100 left and is refused.
        if (offset > size || length > size - offset)
            return nullptr;
    }
    return juce::Typeface::createSystemTypefaceFor (data, size);
}

Blob makerLogoSvg()
{
    // The blob points at the embedded data and does not own it.
    return { appkit_resources::makerlogo_svg, static_cast<size_t> (appkit_resources::makerlogo_svgSize) };
}

Blob titleFontData()
{
    return { appkit_resources::DejaVuSansBold_ttf, static_cast<size_t> (appkit_resources::DejaVuSansBold_ttfSize) };
}

namespace
{

// Made once on first use and released when the framework shuts down: held in plain statics the faces
// would outlive it, and their glyphs would be counted as leaked.
struct KitFaces final : juce::DeletedAtShutdown
{
    // Resets the singleton's pointer, which would otherwise dangle after the deletion.
    ~KitFaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr bold = loadTypeface (
        appkit_resources::DejaVuSansBold_ttf, static_cast<size_t> (appkit_resources::DejaVuSansBold_ttfSize));
    const juce::Typeface::Ptr plain = loadTypeface (
        appkit_resources::DejaVuSans_ttf, static_cast<size_t> (appkit_resources::DejaVuSans_ttfSize));

    // false lets a later getInstance create the object again after it has been deleted.
    JUCE_DECLARE_SINGLETON (KitFaces, false)
};

JUCE_IMPLEMENT_SINGLETON (KitFaces)

} // namespace

juce::Typeface::Ptr kitTypeface (bool bold)
{
    auto* faces = KitFaces::getInstance();
    return bold ? faces->bold : faces->plain;
}

juce::Font kitFont (float height, bool bold)
{
    if (auto face = kitTypeface (bold))
        return fontOf (face, height);
    // The style is passed on so that bold text stays bold without the embedded face.
    return defaultFont (height, bold ? juce::Font::bold : juce::Font::plain);
}

} // namespace kettleworks::appkit
