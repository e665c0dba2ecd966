// Edits of a slot's memory entry: name, tempo, One Shot and Play Count-In.
#include "ui/MainComponent.h"

#include "ui/MainComponentText.h"
#include "ui/SlotJobs.h"

namespace riffvault::ui {

// The name rules and the tempo range are the jobs' to enforce: the views report what was typed.
// An edit made while a job runs waits behind it: each edit re-reads the memory files when it runs,
// so it applies on what the running job leaves, and nothing the user typed or clicked is lost.
void MainComponent::queueSlotEdit(WorkerJob job)
{
    if (workerBusy)
        showToast(job.label + text::dash + "runs when the current job is done");
    worker.enqueueJob(std::move(job));
}

void MainComponent::renameSlot(int slot, juce::String name)
{
    if (slotRecord(slot) != nullptr)
        queueSlotEdit(jobs::rename(slot, name, jobStamp()));
}

void MainComponent::setSlotTempo(int slot, std::int64_t tenths)
{
    if (slotRecord(slot) != nullptr)
        queueSlotEdit(jobs::setTempo(slot, tenths, jobStamp()));
}

// The new value is the opposite of what the row shows now.
void MainComponent::clickOneShot(int slot)
{
    if (const auto* record = slotRecord(slot))
        queueSlotEdit(jobs::setOneShot(slot, !record->oneShot, jobStamp()));
}

void MainComponent::clickCountIn(int slot)
{
    if (const auto* record = slotRecord(slot))
        queueSlotEdit(jobs::setPlayCountIn(slot, !record->playCountIn, jobStamp()));
}

} // namespace riffvault::ui
