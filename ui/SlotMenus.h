#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The popup menus of one slot row and of a selection of rows, as data first, so what a menu
// offers can be read without opening it.
namespace riffvault::ui {

struct MenuEntry {
    int id = 0;                   // 0 with no text: a separator; 0 with children: a submenu
    juce::String text;
    bool enabled = true;
    std::vector<MenuEntry> children;
};

namespace slotMenuIds {
inline constexpr int push = 3, pull = 4, clear = 5, downmixBoth = 6, downmixA = 7, downmixB = 8, normalize = 9,
                     checkLoudness = 10, stopLoudness = 11;
}
namespace slotsMenuIds {
inline constexpr int normalize = 1, checkLoudness = 2, stopLoudness = 3;
}

// folderHoldsFiles: files the memory entry does not index yet; a push replaces them as it would a loop.
std::vector<MenuEntry> slotMenuEntries(bool hasAudio, bool loudnessCheckRunning, double targetLufs,
                                       bool folderHoldsFiles = false);
std::vector<MenuEntry> slotsMenuEntries(int slotsWithAudio, bool loudnessCheckRunning, double targetLufs);

juce::PopupMenu buildPopupMenu(const std::vector<MenuEntry>& entries);

} // namespace riffvault::ui
