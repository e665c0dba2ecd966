#pragma once

#include <juce_core/juce_core.h>

namespace riffvault::ui::text {

// The joining marks of the window's sentences; built from UTF-8, which juce::String(const char*)
// would read as Latin-1.
inline const juce::String dash = juce::String::fromUTF8(" \xe2\x80\x94 ");
inline const juce::String wideDash = juce::String::fromUTF8("  \xe2\x80\x94  ");
inline const juce::String dot = juce::String::fromUTF8("  \xc2\xb7  ");
inline const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

// A shortcut of the command key and a letter as this platform writes it: "Ctrl+I", or "⌘I" on a Mac.
inline juce::String commandShortcut(char letter)
{
    const auto key = juce::String::charToString(static_cast<juce::juce_wchar>(letter)).toUpperCase();
#if JUCE_MAC
    return juce::String::fromUTF8("\xe2\x8c\x98") + key;
#else
    return "Ctrl+" + key;
#endif
}

// Told once, with the slot menu: where the slot's own settings are edited, and the key to get there.
inline juce::String settingsMovedNotice(const juce::String& tabName)
{
    return "Name, tempo, One Shot and Play Count-In moved to the " + tabName + " tab (" + commandShortcut('i') + ")"
           + dash + "the One Shot and Play Count-In cells still switch them.";
}

} // namespace riffvault::ui::text
