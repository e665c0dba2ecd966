// The one-slot menu with its one-time notice, swapping two rows, the maintenance jobs, and the
// wiring of the views' slot actions to the flows.
#include "ui/MainComponent.h"

#include "ui/settings/AppSettings.h"
#include "ui/AboutConfig.h"
#include "ui/MainComponentText.h"
#include "ui/SlotJobs.h"

namespace riffvault::ui {

void MainComponent::wireFlows()
{
    slotTable.onSlotMenu = [this](int slot, juce::Point<int> at) { showSlotMenu(slot, at); };
    slotTable.onSlotsMenu = [this](std::vector<int> slots, juce::Point<int> at) { showSlotsMenu(std::move(slots), at); };
    // The table's cells and the inspector edit through the same flows, so both views act the same.
    slotTable.onToggleOneShot = inspector.onToggleOneShot = [this](int slot) { clickOneShot(slot); };
    slotTable.onToggleCountIn = inspector.onToggleCountIn = [this](int slot) { clickCountIn(slot); };
    slotTable.onRename = inspector.onRename = [this](int slot, juce::String name) { renameSlot(slot, std::move(name)); };
    slotTable.onTempo = inspector.onTempo = [this](int slot, std::int64_t tenths) { setSlotTempo(slot, tenths); };
    // An occupied slot makes pushWav ask before replacing; an empty one is queued at once. The
    // check comes first because the record is dereferenced without a null test.
    slotTable.onFileDropped = [this](int slot, juce::String path) {
        if (!slotActionIgnored(slot))
            pushWav(slot, path, isOccupied(*slotRecord(slot)));
    };
    slotTable.onSwap = [this](int first, int second) { requestSwap(first, second); };
    slotTable.onChooseFile = [this](int slot) {
        if (!slotActionIgnored(slot))
            choosePushWav(slot, isOccupied(*slotRecord(slot)));
    };
    slotTable.onCheckLoudness = [this](int slot) { checkSlotLoudness(slot); };
    // The player's own measurement is judged against the target set at that moment. Batch 0 keeps
    // it out of a running batch's tallies.
    player.onMeasured = [this](int slot, const wav::LoudnessReading& reading) {
        applyLoudnessReading(slot, loudnessVerdictText(reading, normalizeTargetLufs()), 0);
    };
    player.onNormalizeRequested = [this](int slot) { requestNormalize(slot); };
    player.onTrimRequested = [this](int slot, juce::int64 start, juce::int64 end) { requestTrim(slot, start, end); };
    batchOverlay.onCancel = [this] { cancelNormalizeBatch(); };
}

// The name and the occupied state are read when the menu opens and captured by value, so the
// chosen action works with what the menu was built from.
void MainComponent::showSlotMenu(int slot, juce::Point<int> screenPosition)
{
    if (slotActionIgnored(slot))
        return;
    const auto* record = slotRecord(slot);
    const bool hasAudio = record->hasAudio;
    const bool occupied = isOccupied(*record);
    const auto name = juce::String::fromUTF8(record->name.c_str()).trimEnd();
    const auto entries = slotMenuEntries(hasAudio, loudnessBatch.id != 0, normalizeTargetLufs(), occupied);

    // Without a settings file the notice is skipped, as there would be nowhere to note that it was
    // shown. The flag is saved at once, so the notice does not return with the next menu.
    if (auto* file = userSettings(); file != nullptr && !readSetting(file, settingKeys::settingsMovedNotice)) {
        writeSetting(file, settingKeys::settingsMovedNotice.name, true, Save::now);
        showToast(text::settingsMovedNotice(tabs.getTabName(1)));
    }

    showPopup(entries, screenPosition, [this, slot, name, occupied](int id) {
        using namespace slotMenuIds;
        switch (id) {
        // The occupied flag decides whether the push asks for confirmation before replacing.
        case push: choosePushWav(slot, occupied); break;
        case pull: pullSlot(slot); break;
        case downmixBoth: downmixSlot(slot, name, wav::Placement::BothOutputs); break;
        case downmixA: downmixSlot(slot, name, wav::Placement::OutputAOnly); break;
        case downmixB: downmixSlot(slot, name, wav::Placement::OutputBOnly); break;
        case normalize: normalizeSlot(slot, name); break;
        case checkLoudness: checkSlotLoudness(slot); break;
        case stopLoudness: cancelLoudnessBatch(); break;
        case clear: clearSlot(slot, name); break;
        // JUCE reports 0 when a menu is closed with nothing chosen, which ends up here.
        default: break;
        }
    });
}

// Goes ahead only if both slots accept actions. No question is asked: the swap is queued directly.
void MainComponent::requestSwap(int firstSlot, int secondSlot)
{
    if (slotActionIgnored(firstSlot) || slotActionIgnored(secondSlot))
        return;
    // A file still being opened or read, or a waveform still loading, would read a folder the swap moves.
    if (player.isReading() || !player.thumbnail.isFullyLoaded())
        player.clear();
    // A fully loaded preview of some third slot is left alone; one of either swapped slot would
    // show audio that is about to change place.
    if (player.slot == firstSlot || player.slot == secondSlot)
        player.clear();
    // Both slots are registered as awaiting a rewrite, so a reload of either can wait for this
    // job.
    queueRewrite(jobs::swap(firstSlot, secondSlot, jobStamp()), { firstSlot, secondSlot });
}

// Goes straight to the worker and not through queueRewrite, so no slot is marked as awaiting a
// rewrite. The junk cleaning below does the same.
void MainComponent::runBackup()
{
    worker.enqueueJob(jobs::backupConfigs(jobStamp()));
}

void MainComponent::runCleanJunk()
{
    worker.enqueueJob(jobs::cleanJunk());
}

} // namespace riffvault::ui
