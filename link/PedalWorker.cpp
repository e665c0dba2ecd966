#include "link/PedalWorker.h"

#include "link/platform/VolumePlatform.h"
#include "pedal/Error.h"
#include "pedal/HealthScan.h"
#include "pedal/MemoryPair.h"
#include "pedal/Volume.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace riffvault {
namespace fs = std::filesystem;

namespace {

const juce::String dash = juce::String::fromUTF8(" \xE2\x80\x94 ");

juce::String textOf(const std::exception& e) { return juce::String::fromUTF8(e.what()); }

} // namespace

PedalWorker::PedalWorker(std::string override, std::function<void(const PedalSnapshot&)> snapshotCallback)
    : juce::Thread("Riffvault PedalWorker"), volumeOverride(std::move(override)), onSnapshot(std::move(snapshotCallback)),
      driveRoots([] { return app::systemVolumePlatform()->driveRoots(); }), healthScan([](const fs::path& r, const rc0::MemoryScan& memory) { return commands::scanVolume(r, memory); })
{
}

PedalWorker::~PedalWorker()
{
    beginStopping();
    // Never stopThread: it kills the thread when its timeout passes, mid-write if need be.
    waitForThreadToExit(-1);
    *alive = false;
}

std::vector<WorkerJob> PedalWorker::beginStopping()
{
    signalThreadShouldExit();
    auto dropped = dropQueuedJobs();
    notify();
    return dropped;
}

std::vector<WorkerJob> PedalWorker::dropQueuedJobs(const std::function<bool(const WorkerJob&)>& which)
{
    std::vector<WorkerJob> dropped;
    const juce::ScopedLock guard(lock);
    auto kept = jobs.begin();
    for (auto it = jobs.begin(); it != jobs.end(); ++it) {
        if (!which || which(*it))
            dropped.push_back(std::move(*it));
        else
            *kept++ = std::move(*it);
    }
    jobs.erase(kept, jobs.end());
    return dropped;
}

juce::StringArray PedalWorker::pendingJobs() const
{
    const juce::ScopedLock guard(lock);
    juce::StringArray labels;
    // The next job is taken out of the queue and named running under one hold of the lock, so no
    // moment between two jobs reads as nothing left.
    if (running)
        labels.add(*running);
    for (const auto& job : jobs)
        labels.add(job.label);
    return labels;
}

bool PedalWorker::workLeft() const
{
    const juce::ScopedLock guard(lock);
    return running || !jobs.empty() || undelivered.load() > 0;
}

juce::String PedalWorker::runningJob() const
{
    const juce::ScopedLock guard(lock);
    return running.value_or(juce::String());
}

void PedalWorker::enqueueJob(WorkerJob job)
{
    {
        const juce::ScopedLock guard(lock);
        jobs.push_back(std::move(job));
    }
    notify();
}

int PedalWorker::cancelQueuedJobs(int batchId)
{
    const juce::ScopedLock guard(lock);
    const auto before = jobs.size();
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [batchId](const WorkerJob& j) { return j.batchId == batchId; }),
               jobs.end());
    return static_cast<int>(before - jobs.size());
}

void PedalWorker::postEvent(PedalEvent event)
{
    {
        const juce::ScopedLock guard(lock);
        events.push_back(static_cast<int>(event));
    }
    notify();
}

void PedalWorker::run()
{
    activity.markCurrentThread();
    // The lifecycle state comes from the scan: a job queued before the first one (a diagnostic mode
    // queues at once) would otherwise meet "disconnected" on a card that is there.
    bool scanned = false;
    while (!threadShouldExit()) {
        applyPendingEvents();
        if (!scanned) {
            scanned = true;
            try {
                maybeDeliverSnapshot(refreshSnapshot());
            } catch (const std::exception&) {
            }
            continue;
        }
        std::optional<WorkerJob> job;
        {
            const juce::ScopedLock guard(lock);
            if (!jobs.empty()) {
                auto chosen = std::find_if(jobs.begin(), jobs.end(), [](const WorkerJob& j) { return !j.background; });
                if (chosen == jobs.end())
                    chosen = jobs.begin();
                job = std::move(*chosen);
                jobs.erase(chosen);
                running = job->label;
                ++undelivered;
            }
        }
        if (job) {
            runJob(*job);
            const juce::ScopedLock guard(lock);
            running.reset();
            continue;
        }
        try {
            maybeDeliverSnapshot(refreshSnapshot());
        } catch (const std::exception&) {
            // A volume vanishing mid-scan; the next pass looks again.
        }
        wait(1500);
    }
}

void PedalWorker::runJob(WorkerJob& job)
{
    deliver([cb = onBusy, slot = job.slot, background = job.background] { if (cb) cb(true, slot, background); });
    juce::String error;
    try {
        if (status.state != LifecycleState::Connected)
            throw Error(std::string("pedal is ") + lifecycle::stateName(status.state)
                        + " \xE2\x80\x94 refusing to touch the volume");
        const auto root = findVolumeRoot();
        if (!root || !volume::isPedalRoot(*root))
            throw Error("no pedal volume mounted");
        job.body(*root);
    } catch (const std::exception& e) {
        error = textOf(e);
    } catch (...) {
        error = "internal: the job failed with an unknown error";
    }
    // When stopping, nobody is left to show the job's effect.
    if (!threadShouldExit()) {
        try {
            maybeDeliverSnapshot(refreshSnapshot());
        } catch (const std::exception&) {
        }
    }
    auto label = job.label;
    if (error.isEmpty() && job.note != nullptr && job.note->isNotEmpty())
        label += dash + *job.note;
    deliver([cb = onJobDone, label, error, batch = job.batchId, slot = job.slot] { if (cb) cb(label, error, batch, slot); });
    // Runs only while this worker is alive (the flag of deliver), so it may count on it.
    deliver([this, cb = onBusy, slot = job.slot, background = job.background] {
        --undelivered;
        if (cb)
            cb(false, slot, background);
    });
}

void PedalWorker::applyPendingEvents()
{
    std::deque<int> batch;
    {
        const juce::ScopedLock guard(lock);
        batch.swap(events);
    }
    for (const auto code : batch) {
        try {
            status.apply(static_cast<PedalEvent>(code), ejectStarter, lastScan ? lastScan->root : std::string());
        } catch (const std::exception& e) {
            deliver([cb = onJobDone, text = textOf(e)] { if (cb) cb("Eject", text, 0, 0); });
        }
    }
}

std::optional<fs::path> PedalWorker::findVolumeRoot()
{
    if (!volumeOverride.empty())
        return fs::path(volumeOverride);
    return volume::firstPedalRoot(driveRoots ? driveRoots() : std::vector<fs::path>{});
}

PedalSnapshot PedalWorker::takeSnapshot()
{
    // Any thread: the worker's own memory of the last scan is not shared.
    rc0::MemoryScanCache fresh;
    return takeSnapshot(fresh);
}

PedalSnapshot PedalWorker::takeSnapshot(rc0::MemoryScanCache& memoryFiles)
{
    PedalSnapshot snapshot;
    const auto root = findVolumeRoot();
    if (!root)
        return snapshot;
    if (!volume::isPedalRoot(*root)) {
        if (!volumeOverride.empty()) {
            snapshot.root = root->string();
            snapshot.error = noPedalContent;
        }
        return snapshot;
    }
    snapshot.root = root->string();
    const auto verdict = backingCheck ? backingCheck(*root) : lifecycle::Backing::Unknown;
    if (verdict == lifecycle::Backing::Ghost) {
        // Reads of a ghost can hang: nothing more is read from it until it answers again.
        snapshot.state = LifecycleState::Ghost;
        return snapshot;
    }
    snapshot.state = LifecycleState::Connected;

    std::error_code ec;
    const auto space = fs::space(*root, ec);
    if (!ec)
        snapshot.freeBytes = static_cast<std::int64_t>(space.available);

    // Both memory files are read only when either changed; the health scan works from the same reading.
    const auto& memory = memoryFiles.scan(*root);
    try {
        if (!memory.currentError.empty())
            throw Error(memory.currentError);
        for (const auto& summary : memory.current)
            snapshot.slots.push_back(makeSlotRecord(*root, summary, volume::listSlotAudio(*root, summary.slot)));
    } catch (const std::exception& e) {
        snapshot.error = e.what();
        snapshot.slots.clear();
    }
    if (healthScan) {
        try {
            snapshot.findings = healthScan(*root, memory);
        } catch (const std::exception&) {
            // The scan stops where the memory files cannot be read; the error above says why.
        }
    }
    return snapshot;
}

PedalSnapshot PedalWorker::refreshSnapshot()
{
    if (status.state == LifecycleState::Ejecting) {
        // Our own open files would make the eject's lock fail: no scan, no probe read.
        auto snapshot = lastScan.value_or(PedalSnapshot{});
        snapshot.state = status.state;
        return snapshot;
    }
    auto snapshot = takeSnapshot(memoryCache);
    snapshot.state = status.onScan(!snapshot.root.empty(), snapshot.state == LifecycleState::Ghost);
    lastScan = snapshot;
    return snapshot;
}

void PedalWorker::maybeDeliverSnapshot(PedalSnapshot snapshot)
{
    if (lastDelivered && *lastDelivered == snapshot)
        return;
    lastDelivered = snapshot;
    deliver([cb = onSnapshot, snapshot = std::move(snapshot)] { if (cb) cb(snapshot); });
}

void PedalWorker::deliver(std::function<void()> fn)
{
    if (left)
        return;
    juce::MessageManager::callAsync([flag = alive, fn = std::move(fn)] {
        if (*flag)
            fn();
    });
}

namespace {

// Workers left running on a dead card. Never destroyed: a worker's destruction waits for its
// thread, and at the process's end that may still be stuck.
struct LeftWorkers {
    std::mutex mutex;
    std::vector<std::unique_ptr<PedalWorker>> workers;
};

LeftWorkers& leftWorkers()
{
    static auto& left = *std::make_unique<LeftWorkers>().release();
    return left;
}

} // namespace

PedalWorkerOwner::PedalWorkerOwner(std::unique_ptr<PedalWorker> w) : worker(std::move(w)) {}

PedalWorkerOwner::~PedalWorkerOwner()
{
    using Clock = std::chrono::steady_clock;
    // A background check that never ran loses nothing; any other job was asked for and is named.
    juce::StringArray unrun;
    for (const auto& job : worker->beginStopping())
        if (!job.background)
            unrun.add(job.label);
    const auto unrunText = unrun.joinIntoString(", ").toStdString();
    std::optional<Clock::time_point> deadSince;
    while (!worker->waitForThreadToExit(100)) {
        if (!stuckOnDeadCard()) {
            deadSince.reset(); // the card answers: the job will end, and must be let to
            continue;
        }
        const auto now = Clock::now();
        if (!deadSince)
            deadSince = now;
        if (now - *deadSince < deadCardGrace)
            continue;
        worker->left = true;
        const auto job = worker->runningJob();
        if (report != nullptr)
            *report << "Riffvault: the pedal's card stopped answering; quitting without waiting for the work stuck on it"
                    << (job.isNotEmpty() ? " (" + job.toStdString() + ")" : std::string())
                    << ". The system ends that thread once the card lets go."
                    << (unrun.isEmpty() ? std::string() : " These queued jobs could not run: " + unrunText + ".")
                    << std::endl;
        auto& left = leftWorkers();
        const std::lock_guard<std::mutex> guard(left.mutex);
        left.workers.push_back(std::move(worker));
        return;
    }
    worker.reset();
    if (report != nullptr && !unrun.isEmpty())
        *report << "Riffvault: quitting before these queued jobs could run: " << unrunText << "." << std::endl;
}

bool PedalWorkerOwner::stuckOnDeadCard()
{
    // Both are asked every time: the next look at the thread compares with this one, and asking the
    // card starts the read that tells.
    const bool idle = worker->activity.idleSinceLastLook();
    const bool dead = cardStoppedAnswering && cardStoppedAnswering();
    return idle && dead;
}

bool PedalWorkerOwner::freeLeftWorkers(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    auto& left = leftWorkers();
    const std::lock_guard<std::mutex> guard(left.mutex);
    for (auto it = left.workers.begin(); it != left.workers.end();) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if ((*it)->waitForThreadToExit(static_cast<int>(std::max<std::int64_t>(remaining.count(), 0)))) {
            it = left.workers.erase(it);
        } else {
            ++it;
        }
    }
    return left.workers.empty();
}

} // namespace riffvault
