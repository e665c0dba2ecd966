/*
 * Keeps a list of the jobs that are still to change audio: entries join at the back as jobs are
 * queued, leave on an end notice or a cancel, and a slot is held while some entry names it.
 */
#include "ui/PendingRewrites.h"

#include "ui/MainComponentText.h"

#include <algorithm>

namespace riffvault::ui {

void PendingRewrites::queued(const WorkerJob& job, std::vector<int> slots)
{
    entries.push_back({ job.label, job.slot, job.batchId, std::move(slots) });
}

void PendingRewrites::ended(const juce::String& label, int slot, int batchId)
{
    const auto match = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return e.slot == slot && e.batchId == batchId && (label == e.label || label.startsWith(e.label + text::dash));
    });
    if (match != entries.end())
        entries.erase(match);
}

void PendingRewrites::cancelled(int batchId, int count)
{
    // Walks from the newest entry back; erase returns the entry after the gap, so the next
    // decrement lands on the one before it.
    for (auto it = entries.end(); count > 0 && it != entries.begin();) {
        --it;
        if (it->batchId == batchId) {
            it = entries.erase(it);
            --count;
        }
    }
}

bool PendingRewrites::holds(int slot) const
{
    return std::any_of(entries.begin(), entries.end(), [slot](const Entry& e) {
        return std::find(e.slots.begin(), e.slots.end(), slot) != e.slots.end();
    });
}

} // namespace riffvault::ui
