#pragma once

#include "link/PedalSnapshot.h"
#include "ui/UseCaseCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace riffvault::ui {

// The Properties pane: one slot's name and tempo editors, a live bar-count hint, and the cards that
// explain and switch Play Count-In and One Shot. It reports edits through callbacks and changes
// nothing itself; while a foreground job runs it is read-only. Message thread only.
class SlotInspector : public juce::Component {
public:
    SlotInspector();

    std::function<void(int slot, juce::String name)> onRename;
    std::function<void(int slot, std::int64_t tempoTenths)> onTempo;
    std::function<void(int slot)> onToggleOneShot;
    std::function<void(int slot)> onToggleCountIn;

    bool hasRecord = false;
    rc0::SlotSummary shown;
    bool busy = false;
    juce::Label nameCaption;
    juce::Label tempoCaption;
    juce::Label tempoHint;
    juce::Label note;
    juce::TextEditor nameEditor;
    juce::TextEditor tempoEditor;
    UseCaseCard countInCard{"Play Count-In"};
    UseCaseCard oneShotCard{"One Shot"};

    // Null shows no slot.
    void showSlot(const SlotRecord* record);
    void setBusy(bool isBusy);
    void refresh();
    void commitName();
    void commitTempo();
    void updateTempoHint();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    bool editable() const { return hasRecord && !busy; }
    // Escape: the shown value comes back, also while the editor keeps the focus.
    void dropTyping();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlotInspector)
};

} // namespace riffvault::ui
