// The pedal link as the window sees it: connecting, ejecting, ghost mounts, snapshots, quitting.
#include "ui/MainComponent.h"
#include "ui/MainComponentText.h"

#include "link/VolumeEject.h"
#include "pedal/Volume.h"

namespace riffvault::ui {
namespace {

using text::ellipsis;
using text::dash;

constexpr int idleTickMs = 2000;
constexpr int busyTickMs = 250;
constexpr std::int64_t reconnectHoldOffMs = 2500;

// The hint shown where the slots would be: what the pedal's state asks of the user now.
juce::String hintFor(const PedalSnapshot& snap, bool detected)
{
    // Whatever state a scan not yet judged by the worker carries (the snapshot mode pictures one).
    if (snap.error == PedalWorker::noPedalContent)
        return juce::String(snap.error).replaceSection(0, 1, "N");
    switch (snap.state) {
    case LifecycleState::Ghost:
        return "The pedal's card no longer answers (ghost mount)" + dash
               + "clearing it; if this stays, unplug the pedal's USB cable, then plug it back.";
    case LifecycleState::Ejecting:
        return "Ejecting the card" + ellipsis;
    case LifecycleState::Ejected:
        return "Ejected" + dash + "safe to disconnect the pedal";
    case LifecycleState::Connected: {
        const auto error = juce::String::fromUTF8(snap.error.c_str());
        if (error.isNotEmpty())
            // Ejecting writes nothing, so the card can be let go whatever its memory holds.
            return "The card is mounted, but its memory cannot be read" + dash + "Disconnect still ejects it safely.\n"
                   + error;
        break;
    }
    case LifecycleState::Disconnected:
        break;
    }
    return detected ? "RC-5 detected" + dash + "click Connect to browse loops" : juce::String("Connect your looper via USB");
}

} // namespace

void MainComponent::sendEnterStorage()
{
    lastSendError = app::sendPedalSysex(true, *seams.midiPorts);
}

void MainComponent::connect()
{
    // The button is disabled while an attempt runs; a stray second press changes nothing.
    if (connectAttempt.inFlight())
        return;
    connectAttempt.begin(nowMs());
    sendEnterStorage();
    showToast("Connecting to the pedal" + ellipsis);
    startTimer(busyTickMs);
    refreshStatus();
    updateButtons();
}

void MainComponent::disconnect()
{
    engine.stop();
    player.clear();
    worker.postEvent(PedalEvent::EjectRequested);
}

void MainComponent::timerCallback()
{
    bool detected = false;
    for (const auto& device : seams.midiPorts->outputs())
        detected = detected || device.name.contains("RC-5");
    if (detected != pedalDetected) {
        pedalDetected = detected;
        emptyHint.setText(hintFor(snapshot, pedalDetected), juce::dontSendNotification);
        refreshStatus();
        updateButtons();
    }

    if (connectAttempt.inFlight()) {
        ConnectPoll poll = ConnectPoll::Wait;
        try {
            poll = connectAttempt.poll(nowMs());
        } catch (const std::exception&) {
            // Only a clock that went backwards gets here: start the pacing again from now.
            connectAttempt.lastSendMs = nowMs();
        }
        if (poll == ConnectPoll::Resend) {
            sendEnterStorage();
        } else if (poll == ConnectPoll::GaveUp) {
            setLinkError(lastSendError.isNotEmpty()
                             ? "Could not reach the pedal (" + lastSendError + ")" + dash
                                   + "check the USB cable, then try again."
                             : juce::String("The pedal did not hand over its card. If a loop is playing or "
                                            "recording, stop it, then press Connect again."));
            refreshStatus();
            updateButtons();
        }
    }

    if (connectHoldUntilMs != 0 && nowMs() >= connectHoldUntilMs) {
        connectHoldUntilMs = 0;
        updateButtons();
    }

    pollQuit();

    if (!connectAttempt.inFlight() && connectHoldUntilMs == 0 && !quitWait.waiting() && getTimerInterval() != idleTickMs)
        startTimer(idleTickMs);
}

void MainComponent::onEjectOutcome(bool ok, const juce::String& message)
{
    worker.postEvent(ok ? PedalEvent::EjectSucceeded : PedalEvent::EjectFailed);
    if (ok) {
        const auto exitError = app::sendPedalSysex(false, *seams.midiPorts);
        if (exitError.isNotEmpty()) {
            // Shown now, and again once the worker reports Ejected, which clears older link errors.
            ejectedLinkError = "Volume ejected, but the exit call did not reach the pedal (" + exitError + ")" + dash
                               + "leave STORAGE on the pedal itself.";
            setLinkError(ejectedLinkError);
        } else {
            pedalDetected = false;
            connectHoldUntilMs = nowMs() + reconnectHoldOffMs;
            startTimer(busyTickMs);
            worker.postEvent(PedalEvent::VolumeGone);
            showToast("Pedal disconnected" + dash + "back on the looper screen");
        }
    } else if (app::ejectFailedBusy(message.toStdString())) {
        setLinkError("The volume would not eject" + dash
                     + "something is still using the card. Press Disconnect again in a moment. (" + message + ")");
    } else {
        // Refused for good, or nothing to eject: trying again would not help, so no busy card is blamed.
        setLinkError(message.isNotEmpty() ? "The volume would not eject" + dash + message
                                          : juce::String("The volume would not eject."));
    }
    if (quitWait.phase == QuitWait::ForEject)
        quitWait.end();
    quitContinuation.fire();
}

void MainComponent::applySnapshot(const PedalSnapshot& snap)
{
    const auto previousState = snapshot.state;
    // Loudness readings belong to the volume they were taken on.
    if (snap.root != snapshot.root)
        slotTable.clearLoudness();
    snapshot = snap;
    const bool connectedOk = snapshot.state == LifecycleState::Connected && snapshot.error.empty();

    // The status line and the buttons below tell that the attempt is over.
    if (snapshot.state == LifecycleState::Connected && connectAttempt.inFlight())
        connectAttempt.cancel();
    refreshStatus();

    const int heightBefore = banner.bannerHeight();
    banner.setPedalState(snapshot.state, snapshot.findings);
    if (snapshot.state == LifecycleState::Ejected && ejectedLinkError.isNotEmpty())
        setLinkError(ejectedLinkError);
    if (snapshot.state != LifecycleState::Ejecting)
        ejectedLinkError.clear();
    bannerChanged(heightBefore);

    if (snapshot.state != LifecycleState::Connected) {
        player.clear();
    } else if (player.filePath.isNotEmpty()) {
        const auto shown = player.filePath.toStdString();
        const bool stillThere = std::any_of(snapshot.slots.begin(), snapshot.slots.end(),
                                            [&](const SlotRecord& r) { return r.wavePath == shown; });
        if (!stillThere)
            player.clear();
        else if (const auto* record = slotRecord(player.slot))
            player.setTempoNote(tempoLabelText(*record));
    }

    if (snapshot.state == LifecycleState::Ghost && !ghostCleanupRunning)
        cleanUpGhostMount();
    else if (snapshot.state != LifecycleState::Ghost && previousState == LifecycleState::Ghost)
        ghostCleanupRunning = false;

    const auto label = volumeLabel();
    if (pedalLight.on != connectedOk || pedalLight.text != label) {
        pedalLight.on = connectedOk;
        pedalLight.text = label;
        pedalLight.repaint();
    }

    refreshRows();
    updateButtons();

    slotTable.setVisible(connectedOk);
    tabs.setVisible(connectedOk);
    emptyHint.setText(hintFor(snapshot, pedalDetected), juce::dontSendNotification);
    emptyHint.setVisible(!connectedOk);
    showPane(tabs.getCurrentTab());

    if (!connectedOk)
        selectedSlot = 0;
    showSelectedInInspector();
    if (!workerBusy && slotRecord(selectedSlot) != nullptr)
        previewSlot(selectedSlot, false);
}

void MainComponent::cleanUpGhostMount()
{
    ghostCleanupRunning = true;
    app::ejectVolumeAsync(
        snapshot.root,
        [this, flag = alive](bool ok, std::string message) {
            juce::MessageManager::callAsync([this, flag, ok, text = juce::String::fromUTF8(message.c_str())] {
                if (!*flag)
                    return;
                if (!ok)
                    setLinkError("Could not clear the stale mount (" + text + ")" + dash
                                 + "unplug the pedal's USB cable, then plug it back.");
                worker.notify();
            });
        },
        seams.volumePlatform);
}

bool MainComponent::beginQuitDisconnect(std::function<void()> continuation)
{
    if (quitAfterJob || quitContinuation.continuation)
        return true; // the first quit's continuation stays
    // The window goes with the quit, and so would the banner's word of a job that failed meanwhile.
    if (continuation)
        continuation = [this, quit = std::move(continuation)] {
            if (!quitFailures.isEmpty() && workerOwner.report != nullptr)
                *workerOwner.report << "Riffvault: while quitting, these jobs failed: "
                                    << quitFailures.joinIntoString("; ").toStdString() << std::endl;
            quitFailures.clear();
            quit();
        };
    // The quit is the open editors' last focus loss, and a focus loss commits what is typed.
    slotTable.finishCellEdit(true);
    inspector.commitName();
    inspector.commitTempo();
    dropCancellableJobs();
    if (workPending()) {
        // Never cut a job short on a card that answers, nor drop one the user asked for: the
        // disconnect waits until the worker has done them all.
        quitAfterJob = QuitGate::arm(std::move(continuation));
        quitWait.forJob();
        startTimer(busyTickMs);
        refreshStatus();
        return true;
    }
    return decideQuit(std::move(continuation));
}

// What a quit may leave undone is what the user can cancel anyway: the queued slots of a normalize
// batch and loudness checks, which change nothing on the card. Every other queued job was asked
// for one by one (an edit typed while a job ran, a push, a clear…) and still runs before the eject.
void MainComponent::dropCancellableJobs()
{
    const int batchSlots = normalizeBatch.id != 0 ? cancelNormalizeBatch() : 0;
    int checks = loudnessBatch.id != 0 ? cancelLoudnessBatch() : 0;
    for (const auto& job : worker.dropQueuedJobs([](const WorkerJob& j) { return j.background; })) {
        ++checks;
        if (job.slot > 0) {
            slotTable.cancelMeasuring(job.slot);
            player.showNotMeasured(job.slot);
        }
    }
    juce::StringArray dropped;
    if (batchSlots > 0)
        dropped.add(slotCount(batchSlots) + " of the normalize batch");
    if (checks > 0)
        dropped.add(juce::String(checks) + (checks == 1 ? " loudness check" : " loudness checks"));
    if (!dropped.isEmpty())
        showToast("Quitting" + dash + "dropped " + dropped.joinIntoString(" and ") + ", which had not started.");
}

bool MainComponent::decideQuit(std::function<void()> continuation)
{
    const auto decision = quitContinuation.decide(snapshot.state, std::move(continuation));
    if (decision == QuitDecision::QuitNow)
        return false;
    if (decision == QuitDecision::DisconnectFirst)
        disconnect(); // stops the preview, clears the player, asks the worker to eject
    if (decision == QuitDecision::DisconnectFirst || decision == QuitDecision::WaitForEject) {
        quitWait.forEject(nowMs());
        startTimer(busyTickMs);
    }
    return true;
}

bool MainComponent::workPending() const
{
    // Until the last job's notices are in, its preview reload may still come after the disconnect.
    return workerBusy || worker.workLeft();
}

bool MainComponent::cardStoppedAnswering()
{
    if (snapshot.root.empty())
        return false;
    const std::filesystem::path root = snapshot.root;
    return deviceWatcher.checkBacking(root, volume::memoryFilePath(root, 1)) == lifecycle::Backing::Ghost;
}

juce::String MainComponent::quitStatusText() const
{
    if (quitWait.phase != QuitWait::ForJob)
        return {};
    const auto jobs = worker.pendingJobs();
    if (jobs.isEmpty())
        return "Quitting once the running job has finished" + ellipsis;
    if (jobs.size() == 1)
        return "Quitting once " + jobs[0] + " has finished" + ellipsis;
    const auto behind = jobs.size() == 2 ? jobs[1] : "the " + juce::String(jobs.size() - 1) + " jobs queued behind it";
    return "Quitting once " + jobs[0] + " and " + behind + " have finished" + ellipsis;
}

void MainComponent::pollQuit()
{
    if (!quitWait.waiting())
        return;
    const bool forJob = quitWait.phase == QuitWait::ForJob;
    const bool pending = forJob && workPending();
    const bool dead = pending && workerOwner.stuckOnDeadCard();
    switch (quitWait.poll(nowMs(), pending, dead)) {
    case QuitPoll::Wait:
        if (forJob)
            refreshStatus(); // the next queued job has started, or one more was asked for
        break;
    case QuitPoll::JobEnded: {
        auto next = std::move(quitAfterJob);
        quitAfterJob = nullptr;
        refreshStatus();
        if (!decideQuit(next))
            next();
        break;
    }
    case QuitPoll::CardDead: {
        // The waiting is done here; stopping the worker then leaves it at once if still stuck.
        workerOwner.deadCardGrace = std::chrono::milliseconds(0);
        auto next = std::move(quitAfterJob);
        quitAfterJob = nullptr;
        next();
        break;
    }
    case QuitPoll::EjectOverdue:
        quitContinuation.fire();
        break;
    }
}

} // namespace riffvault::ui
