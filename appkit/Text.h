#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kettleworks::appkit
{

// "v" + the version for texts that start with a digit or "v"/"V"; other texts only trimmed.
juce::String versionText (const juce::String& text);

// Width of the text's glyph boxes laid out on one line (0 for an empty text).
float textWidth (const juce::Font& font, const juce::String& text);

// Fonts made in one place, so that the framework's font constructors (which differ between its
// major versions 7 and 8) are named only here:
// a typeface at a height (the default face when null), the default face in a style, the
// default monospaced face.
juce::Font fontOf (const juce::Typeface::Ptr& typeface, float height);
juce::Font defaultFont (float height, int styleFlags = juce::Font::plain);
juce::Font monospacedFont (float height);

// A typeface from TrueType/OpenType data, or null when the data is not a font. The framework's
// loader dereferences a null face for data it cannot read, so the font's table directory is
// checked first.
juce::Typeface::Ptr loadTypeface (const void* data, size_t size);

// The kit's embedded faces (bold and plain). They carry every symbol the kit draws as text,
// which the framework's default face may lack (it has no fallback).
juce::Typeface::Ptr kitTypeface (bool bold);
juce::Font kitFont (float height, bool bold = false);

// Embedded artwork, always with its size.
struct Blob
{
    const void* data = nullptr;
    size_t size = 0;
};
Blob makerLogoSvg();
Blob titleFontData();

} // namespace kettleworks::appkit
