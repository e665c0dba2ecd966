#pragma once

#include "link/PedalWorker.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <vector>

namespace riffvault::ui {

// The slots whose audio a queued or running job will rewrite, move or remove. The preview keeps
// off those files until the last such job has ended: a file it holds open would be truncated and
// rewritten under it. Message thread only.
class PendingRewrites {
public:
    // Called as the job is queued; `slots` are the slots whose audio it changes.
    void queued(const WorkerJob& job, std::vector<int> slots);
    // A job's done notice. Its label may carry the job's note after a dash; foreground jobs end in
    // the order they were queued, so the first entry that matches is the one that ended.
    void ended(const juce::String& label, int slot, int batchId);
    // A cancel removed the last `count` queued jobs of a batch; they never report.
    void cancelled(int batchId, int count);
    bool holds(int slot) const;

private:
    struct Entry {
        juce::String label;
        int slot = 0;
        int batchId = 0;
        std::vector<int> slots;
    };
    std::deque<Entry> entries;
};

} // namespace riffvault::ui
