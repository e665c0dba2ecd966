#pragma once

#include <juce_core/juce_core.h>

namespace riffvault::ui::text {

// The joining marks of the window's sentences; built from UTF-8, which juce::String(const char*)
// would read as Latin-1.
inline const juce::String dash = juce::String::fromUTF8(" \xe2\x80\x94 ");
inline const juce::String wideDash = juce::String::fromUTF8("  \xe2\x80\x94  ");
inline const juce::String dot = juce::String::fromUTF8("  \xc2\xb7  ");
inline const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

} // namespace riffvault::ui::text
