// Worker notices: busy state, job outcomes, the status line and the two link buttons.
#include "ui/JobLabel.h"
#include "ui/MainComponent.h"
#include "ui/MainComponentText.h"

namespace riffvault::ui {
namespace {

const juce::Colour secondaryText { 0xff8a8a92 };
const juce::Colour orange { 0xffff8a3d };

using text::dash;
using text::dot;
using text::ellipsis;
using text::wideDash;

} // namespace

void MainComponent::onBusyChanged(bool started, int slot, bool background)
{
    // Comes before the background test, so the row of a running loudness check is marked as well;
    // 0 stands for no slot.
    slotTable.setBusySlot(started ? slot : 0);
    // Loudness checks run in the background and never block the window.
    if (background)
        return;
    // Set before the two calls below, which both read it.
    workerBusy = started;
    refreshStatus();
    updateButtons();
    if (!started && selectedSlot > 0)
        previewSlot(selectedSlot, false);
}

// Settles one ended job: strikes it off the pending rewrites, updates the banner and the views,
// then counts it in its batch or shows a toast. The error path returns early, so the steps after
// it run only for a job that succeeded.
void MainComponent::onJobFinished(juce::String label, juce::String error, int batchId, int slot)
{
    const auto kind = JobLabel::read(label);
    // Must come before the holds() test below, or the trim that just ended would itself count as a
    // job still to come and block the reload.
    pendingRewrites.ended(label, slot, batchId);
    // The pane keeps a trimmed slot; it opens the file again unless another job on it is still to come.
    const bool reloadTrimmed = kind.trim && player.filePath.isNotEmpty() && !pendingRewrites.holds(player.slot);
    // Jobs outside a batch carry 0, as an idle batch does; the first test keeps those two from
    // matching.
    const bool inNormalizeBatch = normalizeBatch.id != 0 && batchId == normalizeBatch.id;
    const bool inLoudnessBatch = loudnessBatch.id != 0 && batchId == loudnessBatch.id;

    if (error.isNotEmpty()) {
        banner.setBannerText(true, label + ": " + error);
        if (quitWait.waiting() && !kind.loudnessCheck)
            quitFailures.add(label + ": " + error); // the window is about to go, and this line with it
        // The trim only stopped the preview; a refused one left the file as it was, so it plays again.
        if (reloadTrimmed)
            player.reloadFile();
        // Undoes the measuring mark set by enqueueLoudnessRead, so the row and the player do not
        // go on waiting for a reading.
        if (kind.loudnessCheck && slot > 0) {
            player.showNotMeasured(slot);
            slotTable.cancelMeasuring(slot);
        }
        // A failure counts towards the total too; otherwise the batch would never reach its end.
        if (inNormalizeBatch)
            countNormalizeOutcome(false, false);
        if (inLoudnessBatch)
            countLoudnessOutcome(false);
        return;
    }

    // Taken before the error is cleared, because bannerChanged is given the old height.
    const int heightBefore = banner.bannerHeight();
    banner.clearJobError();
    bannerChanged(heightBefore);

    if (reloadTrimmed)
        player.reloadFile();
    // A swap affects two slots but the notice names at most one, so the table's readings are
    // cleared as a whole. Other rewrites forget only their own slot's.
    if (kind.swap) {
        slotTable.clearLoudness();
        player.showNotMeasured(0);
    } else if (kind.forgetsLoudness && slot > 0) {
        slotTable.forgetLoudness(slot);
        player.showNotMeasured(slot);
    }

    // Jobs of a batch show no toast of their own; the summary at the end speaks for them.
    if (inLoudnessBatch) {
        countLoudnessOutcome(true);
    } else if (inNormalizeBatch) {
        countNormalizeOutcome(true, kind.untouched);
    } else {
        auto toastText = label + dash + "done";
        if (kind.altersPedal)
            toastText << dash << "Disconnect to hear it on the pedal.";
        showToast(toastText);
    }
}

// An untouched slot is also a success: 5 successes of which 2 were untouched give succeeded 5 and
// untouched 2.
void MainComponent::countNormalizeOutcome(bool succeeded, bool untouched)
{
    ++(succeeded ? normalizeBatch.succeeded : normalizeBatch.failed);
    if (untouched)
        ++normalizeBatch.untouched;
    updateBatchOverlay();
    // Compared with the current total, which a cancel may have lowered since the batch began.
    if (normalizeBatch.done() >= normalizeBatch.total)
        finishNormalizeBatch();
}

void MainComponent::countLoudnessOutcome(bool measured)
{
    ++(measured ? loudnessBatch.measured : loudnessBatch.failed);
    // finishLoudnessBatch refreshes the status itself, so only the other branch has to.
    if (loudnessBatch.done() >= loudnessBatch.total)
        finishLoudnessBatch();
    else
        refreshStatus();
}

// A label "LOOPS" on root "E:\" gives "LOOPS (E:)". With no label the root is returned as it
// stands, backslash included.
juce::String MainComponent::volumeTitle() const
{
    const auto label = volumeLabel();
    if (label.isEmpty())
        return juce::String::fromUTF8(snapshot.root.c_str());
    auto path = juce::String::fromUTF8(snapshot.root.c_str());
    while (path.endsWithChar('\\'))
        path = path.dropLastCharacters(1);
    return label + " (" + path + ")";
}

juce::String MainComponent::volumeLabel() const
{
    // With no volume the platform is not asked at all.
    if (snapshot.root.empty())
        return {};
    return juce::String::fromUTF8(seams.volumePlatform->volumeLabel(snapshot.root).c_str());
}

// Rebuilds the whole line from the current state, so it has to be called after whatever it reads
// has changed. Ghost, ejecting and ejected come first, then a missing volume, then a volume error,
// and only then the slot count with its extras.
void MainComponent::refreshStatus()
{
    juce::String text;
    juce::Colour colour = secondaryText;
    const bool hasRoot = !snapshot.root.empty();
    switch (snapshot.state) {
    case LifecycleState::Ghost:
        text = volumeTitle() + dash + "device detached (ghost mount)";
        colour = orange;
        break;
    case LifecycleState::Ejecting:
        text = "Ejecting" + ellipsis;
        break;
    case LifecycleState::Ejected:
        text = "Ejected" + dash + "safe to disconnect the pedal";
        break;
    default:
        if (!hasRoot) {
            if (connectAttempt.inFlight())
                text = "Connecting to the pedal" + ellipsis;
            else if (pedalDetected)
                text = "RC-5 on USB" + dash + "ready to connect";
            else
                text = "No looper found";
        } else if (!snapshot.error.empty()) {
            text = volumeTitle() + dash + juce::String::fromUTF8(snapshot.error.c_str());
            colour = orange;
        } else {
            int withAudio = 0;
            for (const auto& record : snapshot.slots)
                withAudio += record.hasAudio ? 1 : 0;
            text = volumeTitle() + wideDash + juce::String(withAudio) + " of " + juce::String((int) snapshot.slots.size())
                   + " slots hold a loop";
            // Decimal gigabytes with one digit: 31,900,000,000 bytes read "31.9 GB free". Zero
            // leaves the part out.
            if (snapshot.freeBytes > 0)
                text << dot << juce::String(static_cast<double>(snapshot.freeBytes) / 1e9, 1) << " GB free";
            if (workerBusy)
                text << dot << "working" << ellipsis;
            // Separate from "working", since background checks do not set workerBusy.
            if (loudnessBatch.id != 0) {
                text << dot << "checking loudness " << loudnessBatch.done() << " / " << loudnessBatch.total;
                if (loudnessBatch.stopping)
                    text << ", stopping" << ellipsis;
            }
            if (audioDeviceError.isNotEmpty())
                text << dot << "audio device: " << audioDeviceError;
        }
        break;
    }
    // A quit in progress replaces any text chosen above, and the colour goes back with it because
    // a ghost or an error may have left it orange.
    if (const auto quitting = quitStatusText(); quitting.isNotEmpty()) {
        text = quitting;
        colour = secondaryText;
    }
    statusLabel.setText(text, juce::dontSendNotification);
    statusLabel.setColour(juce::Label::textColourId, colour);
}

void MainComponent::updateButtons()
{
    // Ejecting writes nothing, so a card whose memory cannot be read can still be let go from here.
    disconnectButton.setEnabled(snapshot.state == LifecycleState::Connected && !workerBusy);
    // 0 means no hold. The time is compared only here, so a hold that has run out shows on the
    // button at the next call.
    const bool heldOff = connectHoldUntilMs != 0 && nowMs() < connectHoldUntilMs;
    connectButton.setEnabled(pedalDetected && !workerBusy && snapshot.state == LifecycleState::Disconnected
                             && !connectAttempt.inFlight() && !heldOff);
    if (menuModel != nullptr)
        menuModel->menuItemsChanged();
}

} // namespace riffvault::ui
