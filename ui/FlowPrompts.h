#pragma once

#include "pedal/Wav.h"
#include "ui/SlotMenus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The confirmations and choosers the window's flows ask through, and their texts. Both kinds of
// question are answered later on the message thread; tests answer them through the seam.
namespace riffvault::ui {

// Return answers the first button (the default) and Escape the last ("Cancel", 0), wherever the
// focus is in the window; Space answers the focused button.
struct Confirmation {
    struct Button {
        juce::String text;
        int result = 0;
    };
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon;
    juce::String title;
    juce::String message;
    std::vector<Button> buttons;
};

struct ChooserRequest {
    juce::String title;
    juce::File initialFolder; // juce::File() for none
    juce::String patterns;    // empty: any file
    bool folders = false;     // choose a folder rather than a file
};

// Unset members mean the real dialogs: an alert window entered modally, a native chooser.
struct FlowPrompts {
    std::function<void(const Confirmation&, std::function<void(int result)>)> confirm;
    // The answer is juce::File() when the chooser was dismissed.
    std::function<void(const ChooserRequest&, std::function<void(const juce::File&)>)> choose;
    // A popup menu: its entries, and the id chosen (0 when dismissed).
    std::function<void(const std::vector<MenuEntry>&, std::function<void(int id)>)> menu;
};

// The alert window the confirmation describes, not yet shown.
std::unique_ptr<juce::AlertWindow> makeAlertWindow(const Confirmation& confirmation);
// Shows it modally and calls answer with the button's result; returns the window, which deletes
// itself when dismissed (deleting it first answers 0).
juce::AlertWindow* showConfirmation(const Confirmation& confirmation, std::function<void(int)> answer);

// "7" or "7 (Bass)".
juce::String slotText(int slot, const juce::String& name);

Confirmation replaceConfirmation(int slot);
Confirmation clearConfirmation(int slot, const juce::String& name);
// The frames are the slot file's own, at its rate.
Confirmation trimConfirmation(int slot, std::int64_t startFrame, std::int64_t endFrame, double sampleRate = 44100.0);
Confirmation downmixConfirmation(int slot, const juce::String& name, wav::Placement placement);
Confirmation normalizeConfirmation(int slot, const juce::String& name, double targetLufs);
Confirmation normalizeBatchConfirmation(int slots, const juce::String& targetLufsText);

ChooserRequest pushChooser(int slot, const juce::File& musicFolder);
ChooserRequest pullChooser(int slot, const juce::File& musicFolder);

} // namespace riffvault::ui
