/*
 * Lists the choices for one slot or for several slots from the values passed in, and turns such a
 * list into a juce::PopupMenu. The builders keep no state, so a list must be built again once the
 * audio, the running check or the target has changed. The ids of the two lists overlap (3 is push
 * in one and stopLoudness in the other), so a chosen id has to be read against the list it came
 * from.
 */
#include "ui/SlotMenus.h"

#include "ui/LoudnessTexts.h"
#include "ui/SettingsDialog.h"

namespace riffvault::ui {
namespace {

const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

} // namespace

std::vector<MenuEntry> slotMenuEntries(bool hasAudio, bool loudnessCheckRunning, double targetLufs,
                                       bool folderHoldsFiles)
{
    using namespace slotMenuIds;
    std::vector<MenuEntry> menu;
    menu.push_back({ push, (hasAudio || folderHoldsFiles ? "Replace audio" : "Push audio here") + ellipsis, true, {} });
    menu.push_back({ pull, "Pull to folder" + ellipsis, hasAudio, {} });
    // The parent keeps id 0 because it can't be chosen itself; only its three children carry ids.
    menu.push_back({ 0, "Downmix to mono", hasAudio,
                     { { downmixBoth, "Both outputs" + ellipsis, true, {} },
                       { downmixA, "OUTPUT A only" + ellipsis, true, {} },
                       { downmixB, "OUTPUT B only" + ellipsis, true, {} } } });
    menu.push_back({ normalize, "Normalize to " + formatLufs(targetLufs) + " LUFS" + ellipsis, hasAudio, {} });
    // Stopping does not depend on hasAudio, while starting a check does.
    if (loudnessCheckRunning)
        menu.push_back({ stopLoudness, "Stop loudness check", true, {} });
    else
        menu.push_back({ checkLoudness, "Check loudness", hasAudio, {} });
    menu.push_back({});
    menu.push_back({ clear, "Clear slot" + ellipsis, true, {} });
    return menu;
}

std::vector<MenuEntry> slotsMenuEntries(int slotsWithAudio, bool loudnessCheckRunning, double targetLufs)
{
    using namespace slotsMenuIds;
    const auto count = slotCount(slotsWithAudio);
    std::vector<MenuEntry> menu;
    if (loudnessCheckRunning)
        menu.push_back({ stopLoudness, "Stop loudness check", true, {} });
    else
        menu.push_back({ checkLoudness, "Check loudness (" + count + ")", slotsWithAudio > 0, {} });
    menu.push_back({ normalize, "Normalize " + count + " to " + formatLufs(targetLufs) + " LUFS" + ellipsis,
                     slotsWithAudio > 0, {} });
    return menu;
}

juce::PopupMenu buildPopupMenu(const std::vector<MenuEntry>& entries)
{
    juce::PopupMenu menu;
    for (const auto& e : entries) {
        // Children are tested first: a submenu's parent has id 0 as well and would otherwise turn
        // into a separator.
        if (!e.children.empty())
            menu.addSubMenu(e.text, buildPopupMenu(e.children), e.enabled);
        else if (e.id == 0)
            menu.addSeparator();
        else
            menu.addItem(e.id, e.text, e.enabled);
    }
    return menu;
}

} // namespace riffvault::ui
