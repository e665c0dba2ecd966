#pragma once

#include "link/Lifecycle.h"
#include "link/PedalSnapshot.h"
#include "link/platform/ThreadActivity.h"
#include "pedal/MemoryPair.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace riffvault {

// One queued unit of work on the pedal's volume. The body uses only values copied when the job
// was queued and reports failure by throwing.
struct WorkerJob {
    juce::String label;
    int slot = 0; // 0: no single slot
    std::function<void(const std::filesystem::path& root)> body;
    std::shared_ptr<juce::String> note; // filled by the body; appended to the label on success
    int batchId = 0;
    bool background = false; // yields to every queued foreground job; does not make the window busy
};

// The one thread that touches the pedal's volume for the window ("Riffvault PedalWorker"): it
// applies lifecycle events, runs queued jobs one at a time (foreground first) and rescans the
// volume, posting busy and job-done notices and changed snapshots to the message thread.
// Set the public callbacks, then start the thread; the callbacks run on the message thread,
// except backingCheck, ejectStarter, driveRoots and healthScan, which run on the worker's.
class PedalWorker : public juce::Thread {
public:
    PedalWorker(std::string volumeOverride, std::function<void(const PedalSnapshot&)> onSnapshot);

    // The snapshot's error for a folder given with --volume that does not hold the pedal's folders.
    static constexpr const char* noPedalContent = "no pedal content at this path (expected ROLAND/DATA and ROLAND/WAVE)";
    // Waits for a running job to finish, however long it takes (a job killed half-way through
    // a write corrupts the card); queued jobs are dropped, and notices not yet delivered too.
    ~PedalWorker() override;

    std::function<void(bool started, int slot, bool background)> onBusy;
    std::function<void(juce::String label, juce::String error, int batchId, int slot)> onJobDone;

    // Message thread.
    void enqueueJob(WorkerJob job);
    int cancelQueuedJobs(int batchId);
    // The queued jobs `which` picks (every one when unset), taken out and returned oldest first;
    // the rest keep their order, and the one running is not affected.
    std::vector<WorkerJob> dropQueuedJobs(const std::function<bool(const WorkerJob&)>& which = {});
    void postEvent(PedalEvent event);
    // The label of the job running now; empty between jobs.
    juce::String runningJob() const;
    // The labels of the job running now and of the queued ones, oldest first, read at one moment:
    // empty only when the worker has nothing left to do.
    juce::StringArray pendingJobs() const;
    // Whether a job is queued or running, or one that ended has notices not yet handled here: its
    // outcome and the preview's reload it brings are still to come.
    bool workLeft() const;
    // Asks the thread to end after the job it runs; the queued jobs are dropped and returned.
    std::vector<WorkerJob> beginStopping();

    // One scan without lifecycle update.
    PedalSnapshot takeSnapshot();

private:
    const std::string volumeOverride;
    const std::function<void(const PedalSnapshot&)> onSnapshot;

public:
    std::function<lifecycle::Backing(const std::filesystem::path& root)> backingCheck;
    std::function<void(const std::string& root)> ejectStarter;
    // The drives searched when no folder is given, in order; the platform's own by default.
    std::function<std::vector<std::filesystem::path>()> driveRoots;
    // The volume health scan run with every snapshot of a live volume (commands::scanVolume), given
    // what the snapshot read of the memory files.
    std::function<std::vector<HealthFinding>(const std::filesystem::path& root, const rc0::MemoryScan& memory)>
        healthScan;

private:
    std::optional<std::filesystem::path> findVolumeRoot();
    PedalSnapshot takeSnapshot(rc0::MemoryScanCache& memoryFiles);
    PedalSnapshot refreshSnapshot();
    void applyPendingEvents();
    void maybeDeliverSnapshot(PedalSnapshot snapshot);
    void deliver(std::function<void()> fn);
    void runJob(WorkerJob& job);
    void run() override;

    friend class PedalWorkerOwner;

    mutable juce::CriticalSection lock; // guards jobs, events and the running job's label only
    std::deque<WorkerJob> jobs;
    std::deque<int> events;
    std::optional<juce::String> running; // the label of the job taken; none between jobs
    std::atomic<int> undelivered{0};     // jobs taken whose last notice has not run on the message thread
    // Set when the owner gave up on a thread stuck on a dead card: whatever it does once the card
    // lets go, nothing more reaches the owner.
    std::atomic<bool> left{false};
    app::ThreadActivity activity; // looked at by the owner, to tell a stuck thread from a slow one
    LifecycleStatus status;
    std::optional<PedalSnapshot> lastDelivered;
    std::optional<PedalSnapshot> lastScan;
    rc0::MemoryScanCache memoryCache; // worker thread only
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PedalWorker)
};

// Owns the window's worker. Its destruction stops the thread and waits for a running job however
// long it takes (a job killed half-way through a write corrupts the card), unless the worker is
// stuck on a card that has stopped answering: once it has been for `deadCardGrace` on end, it says
// so on `report` and leaves the thread to the system, which ends it with the process. Owner's thread.
class PedalWorkerOwner {
public:
    explicit PedalWorkerOwner(std::unique_ptr<PedalWorker> worker);
    ~PedalWorkerOwner();

    PedalWorker& get() const { return *worker; }

    // Whether the worker is stuck on a dead card: the card is judged to have stopped answering and
    // the thread has not run since the last look. A card whose reads only wait behind the worker's
    // own work still answers it, and its job must be let to end.
    bool stuckOnDeadCard();

    // Asked while stopping: whether the pedal's card has stopped answering. Unset: never.
    std::function<bool()> cardStoppedAnswering;
    std::chrono::milliseconds deadCardGrace{5000};
    std::ostream* report = &std::cerr;

    // Frees the workers left on a dead card whose thread has ended within the timeout; true when
    // none is left running.
    static bool freeLeftWorkers(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<PedalWorker> worker;

    PedalWorkerOwner(const PedalWorkerOwner&) = delete;
    PedalWorkerOwner& operator=(const PedalWorkerOwner&) = delete;
};

} // namespace riffvault
