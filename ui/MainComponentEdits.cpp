// Edits of a slot's memory entry: name, tempo, One Shot and Play Count-In.
#include "ui/MainComponent.h"

#include "ui/SlotJobs.h"

namespace riffvault::ui {

// The name rules and the tempo range are the jobs' to enforce: the views report what was typed.
void MainComponent::renameSlot(int slot, juce::String name)
{
    if (slotActionIgnored(slot))
        return;
    worker.enqueueJob(jobs::rename(slot, name, jobStamp()));
}

void MainComponent::setSlotTempo(int slot, std::int64_t tenths)
{
    if (slotActionIgnored(slot))
        return;
    worker.enqueueJob(jobs::setTempo(slot, tenths, jobStamp()));
}

void MainComponent::clickOneShot(int slot)
{
    if (slotActionIgnored(slot))
        return;
    worker.enqueueJob(jobs::setOneShot(slot, !slotRecord(slot)->oneShot, jobStamp()));
}

void MainComponent::clickCountIn(int slot)
{
    if (slotActionIgnored(slot))
        return;
    worker.enqueueJob(jobs::setPlayCountIn(slot, !slotRecord(slot)->playCountIn, jobStamp()));
}

} // namespace riffvault::ui
