// Loudness checks (one slot or a batch, in the background) and normalize (one slot or a batch
// behind the overlay), with the batch accounting that ends each batch with its summary.
#include "ui/MainComponent.h"

#include "ui/settings/AppSettings.h"
#include "ui/SettingsDialog.h"
#include "ui/SlotJobs.h"

namespace riffvault::ui {

// Read from the settings on each call; code that shows the target first and acts on it later keeps
// the value it read, so the two agree.
double MainComponent::normalizeTargetLufs()
{
    return readSetting(userSettings(), settingKeys::normalizeTargetLufs);
}

void MainComponent::showSlotsMenu(std::vector<int> slots, juce::Point<int> screenPosition)
{
    if (workerBusy)
        return;
    std::vector<int> withAudio;
    // Slots with no record or no audio drop out here, so the count in the menu and both batches
    // cover only slots that hold a loop.
    for (int slot : slots)
        if (const auto* record = slotRecord(slot); record != nullptr && record->hasAudio)
            withAudio.push_back(slot);
    // Taken once, so the menu text, the confirmation and the normalize jobs share one figure even
    // if the setting changes while the menu is open. A loudness batch reads the setting again when
    // it starts.
    const double target = normalizeTargetLufs();
    const auto targetLabel = formatLufs(target) + " LUFS";
    showPopup(slotsMenuEntries(static_cast<int>(withAudio.size()), loudnessBatch.id != 0, target), screenPosition,
              [this, withAudio, target, targetLabel](int id) {
                  if (id == slotsMenuIds::stopLoudness)
                      cancelLoudnessBatch();
                  else if (id == slotsMenuIds::checkLoudness && !withAudio.empty())
                      startLoudnessBatch(withAudio);
                  else if (id == slotsMenuIds::normalize && !withAudio.empty())
                      confirmNormalizeBatch(withAudio, target, targetLabel);
              });
}

void MainComponent::checkSlotLoudness(int slot)
{
    // A background check may be queued while a foreground job runs.
    enqueueLoudnessRead(slot, normalizeTargetLufs(), 0);
}

// Marks the row and the player as measuring, then queues the check. The reading comes back through
// applyLoudnessReading, and the end of the job through onJobFinished. A batchId of 0 means the
// check belongs to no batch.
void MainComponent::enqueueLoudnessRead(int slot, double targetLufs, int batchId)
{
    SlotTable::LoudnessEntry pending;
    pending.cell = juce::String::fromUTF8("\xe2\x80\xa6");
    pending.measuring = true;
    slotTable.setLoudness(slot, pending);
    player.showMeasuring(slot);
    juce::Component::SafePointer<MainComponent> self(this);
    // Posted from the body, so it reaches the message thread before the job's own notices.
    worker.enqueueJob(jobs::checkLoudness(slot, targetLufs, batchId,
                                          [self](int s, const LoudnessVerdict& verdict, int batch) {
                                              // The component is touched only inside the posted
                                              // call, on the message thread. If it has been
                                              // deleted by then, the pointer is null and the
                                              // reading is dropped.
                                              juce::MessageManager::callAsync([self, s, verdict, batch] {
                                                  if (auto* component = self.getComponent())
                                                      component->applyLoudnessReading(s, verdict, batch);
                                              });
                                          }));
}

// Shows a verdict in the table and the player alike. Queued checks end up here, and so does the
// player's own measurement, which passes batch 0.
void MainComponent::applyLoudnessReading(int slot, const LoudnessVerdict& verdict, int batchId)
{
    SlotTable::LoudnessEntry entry;
    entry.cell = verdict.cellText;
    entry.attention = verdict.attention;
    entry.measuring = false;
    entry.readout = verdict.readoutText;
    entry.damaged = verdict.damaged;
    entry.tooltip = verdict.tooltip;
    slotTable.setLoudness(slot, entry);
    player.showReading(slot, verdict.readoutText, verdict.attention, verdict.damaged, verdict.tooltip);
    // A single check carries 0, the same id as an idle batch, hence the first test; a reading from
    // a batch that has ended matches nothing. Only attention and damaged are tallied here. The
    // measured count waits for the job's end, so the reading must arrive first to be in the
    // summary.
    if (loudnessBatch.id != 0 && batchId == loudnessBatch.id) {
        loudnessBatch.attention += verdict.attention ? 1 : 0;
        loudnessBatch.damaged += verdict.damaged ? 1 : 0;
    }
}

void MainComponent::startLoudnessBatch(std::vector<int> slots)
{
    // One loudness batch at a time: a request made during another is dropped without a message.
    if (slots.empty() || loudnessBatch.id != 0)
        return;
    const double target = normalizeTargetLufs();
    loudnessBatch = {};
    // The counter is shared with the normalize batches, so a job of one kind cannot match the
    // running batch of the other.
    loudnessBatch.id = ++batchSerial;
    loudnessBatch.total = static_cast<int>(slots.size());
    // Kept so that a cancel can find the rows still marked as measuring.
    loudnessBatch.slots = slots;
    for (int slot : slots)
        enqueueLoudnessRead(slot, target, loudnessBatch.id);
    showToast(loudnessBatchStarted(loudnessBatch.total));
    refreshStatus();
}

// Takes the queued checks out and lets a running one end. With 10 slots, 3 done and 1 running, 6
// are dropped and the total becomes 4; the batch then ends when the fourth reports. With none
// running, 7 are dropped, the total is 3 and the batch ends at once. Returns the number dropped.
int MainComponent::cancelLoudnessBatch()
{
    if (loudnessBatch.id == 0)
        return 0;
    const int dropped = worker.cancelQueuedJobs(loudnessBatch.id);
    loudnessBatch.total -= dropped;
    for (int slot : loudnessBatch.slots) {
        const auto* entry = slotTable.loudnessEntry(slot);
        // Rows that already have a reading keep it. The row of a check still running is reset too,
        // and its reading fills it again on arrival.
        if (entry == nullptr || !entry->measuring)
            continue;
        slotTable.cancelMeasuring(slot);
        // A removed check never reports: the player must not keep waiting for it (and keep Normalize off).
        player.showNotMeasured(slot);
    }
    // Set before either branch, since both the status line and the summary read it.
    loudnessBatch.stopping = true;
    if (loudnessBatch.done() < loudnessBatch.total)
        refreshStatus();
    else
        finishLoudnessBatch();
    return dropped;
}

void MainComponent::finishLoudnessBatch()
{
    showToast(loudnessBatchSummary(loudnessBatch.stopping, loudnessBatch.measured, loudnessBatch.attention,
                                   loudnessBatch.damaged, loudnessBatch.failed));
    // Cleared only after the summary has read the counts. The id is then 0, which lets a new batch
    // start and takes the progress out of the status line.
    loudnessBatch = {};
    refreshStatus();
}

void MainComponent::normalizeSlot(int slot, const juce::String& name)
{
    const double target = normalizeTargetLufs();
    // The job gets the target named in the question, not one set while the question was open.
    ask(normalizeConfirmation(slot, name, target), [this, slot, target](int result) {
        if (result == 1)
            enqueueNormalize(slot, target, 0, nullptr);
    });
}

void MainComponent::requestNormalize(int slot)
{
    // Must stay first: the record is dereferenced below without a null test.
    if (slotActionIgnored(slot))
        return;
    normalizeSlot(slot, juce::String::fromUTF8(slotRecord(slot)->name.c_str()).trimEnd());
}

void MainComponent::enqueueNormalize(int slot, double targetLufs, int batchId,
                                     std::shared_ptr<std::atomic<int>> progress)
{
    // The job rewrites this slot's file, so the player lets go of it before the job is queued.
    if (player.slot == slot)
        player.clear();
    const auto folders = appDataFolder();
    queueRewrite(jobs::normalize(slot, targetLufs, batchId, std::move(progress), folders.root,
                                 toPath(folders.trash()), jobStamp()),
                 { slot });
}

void MainComponent::confirmNormalizeBatch(std::vector<int> slots, double targetLufs, juce::String targetLabel)
{
    ask(normalizeBatchConfirmation(static_cast<int>(slots.size()), targetLabel),
        [this, slots, targetLufs, targetLabel](int result) {
            if (result == 1)
                startNormalizeBatch(slots, targetLufs, targetLabel);
        });
}

void MainComponent::startNormalizeBatch(std::vector<int> slots, double targetLufs, juce::String targetLabel)
{
    player.clear();
    normalizeBatch = {};
    normalizeBatch.id = ++batchSerial;
    normalizeBatch.total = static_cast<int>(slots.size());
    // Shared by the jobs and the overlay, so the counter lives until the last of them lets go.
    normalizeBatch.progress = std::make_shared<std::atomic<int>>(0);
    for (int slot : slots)
        enqueueNormalize(slot, targetLufs, normalizeBatch.id, normalizeBatch.progress);
    batchOverlay.show("Normalizing " + juce::String(normalizeBatch.total) + " slots to " + targetLabel,
                      normalizeBatch.total, normalizeBatch.progress);
    // Released by finishNormalizeBatch, so each way a batch can end has to go through there.
    holdSlotViews(true);
}

int MainComponent::cancelNormalizeBatch()
{
    if (normalizeBatch.id == 0)
        return 0;
    // Cancel and a quit may both ask: what the first took out is not counted again.
    const int dropped = worker.cancelQueuedJobs(normalizeBatch.id);
    normalizeBatch.cancelled += dropped;
    // Dropped jobs never reach onJobFinished, where a rewrite is otherwise struck off, so they are
    // reported here.
    pendingRewrites.cancelled(normalizeBatch.id, dropped);
    // With 5 slots, 2 done, 1 running and 2 dropped, the total becomes 3 and the overlay stays
    // until the running job is counted.
    normalizeBatch.total -= dropped;
    batchOverlay.cancelButton.setButtonText(juce::String::fromUTF8("finishing this slot\xe2\x80\xa6"));
    batchOverlay.cancelButton.setEnabled(false);
    updateBatchOverlay();
    if (normalizeBatch.done() >= normalizeBatch.total)
        finishNormalizeBatch();
    return dropped;
}

void MainComponent::updateBatchOverlay()
{
    batchOverlay.setProgress(normalizeBatch.done());
}

void MainComponent::finishNormalizeBatch()
{
    batchOverlay.stopTimer();
    batchOverlay.progress.reset();
    batchOverlay.setVisible(false);
    holdSlotViews(false);
    showToast(normalizeBatchSummary(normalizeBatch.succeeded, normalizeBatch.untouched, normalizeBatch.failed,
                                    normalizeBatch.cancelled));
    // The summary above needs the counts, so the reset follows it. If a job is still marked busy
    // here, onBusyChanged previews the selection once it stops.
    normalizeBatch = {};
    // A cancel can end the batch with no job left to report; the pane shows the selection again.
    if (!workerBusy && selectedSlot > 0)
        previewSlot(selectedSlot, false);
}

} // namespace riffvault::ui
