#pragma once

#include "link/PedalSnapshot.h"
#include "ui/UseCaseCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace riffvault::ui {

// The Properties pane: one slot's name and tempo editors, a live bar-count hint, and the cards that
// explain and switch Play Count-In and One Shot. It reports edits through callbacks and changes
// nothing itself; what is typed stays until the user commits or drops it. Message thread only.
class SlotInspector : public juce::Component {
public:
    SlotInspector();

    std::function<void(int slot, juce::String name)> onRename;
    std::function<void(int slot, std::int64_t tempoTenths)> onTempo;
    std::function<void(int slot)> onToggleOneShot;
    std::function<void(int slot)> onToggleCountIn;

    bool hasRecord = false;
    rc0::SlotSummary shown;
    juce::Label nameCaption;
    juce::Label tempoCaption;
    juce::Label tempoHint;
    juce::Label note;
    juce::TextEditor nameEditor;
    juce::TextEditor tempoEditor;
    UseCaseCard countInCard{"Play Count-In"};
    UseCaseCard oneShotCard{"One Shot"};

    // Null shows no slot. Typing left for another slot is committed to that slot first, as the
    // focus loss that took the user away means.
    void showSlot(const SlotRecord* record);
    void refresh();
    void commitName();
    void commitTempo();
    void updateTempoHint();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    // Escape: the shown value comes back, also while the editor keeps the focus.
    void dropTyping();
    // An editor holds typing when its text is not the one the pane last put there.
    bool typingIn(const juce::TextEditor& editor) const;

    juce::String nameSet, tempoSet; // the texts the pane last put in the editors

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlotInspector)
};

} // namespace riffvault::ui
