// Ending the two kinds of batch once every job of theirs has reported.
#include "ui/MainComponent.h"

namespace riffvault::ui {

void MainComponent::updateBatchOverlay() {}

void MainComponent::finishNormalizeBatch()
{
    normalizeBatchId = 0;
    normalizeProgress.reset();
}

void MainComponent::cancelLoudnessBatch()
{
    loudnessStopping = true;
    worker.cancelQueuedJobs(loudnessBatchId);
    refreshStatus();
}

void MainComponent::finishLoudnessBatch()
{
    loudnessBatchId = 0;
    loudnessStopping = false;
    loudnessSlots.clear();
    refreshStatus();
}

} // namespace riffvault::ui
