/*
 * Runs a real PedalWorker thread against a generated pedal folder and checks what it reports, in
 * which order, and how it stops. The worker's probes (backing check, health scan, eject starter,
 * drive list) are replaced by stubs before the thread starts. Its notices reach the test while the
 * message loop is pumped, so log and snapshots belong to the test's thread, whereas job bodies and
 * probes run on the worker's thread and share atomics or data under the mutex. Tests therefore
 * queue work, pump until a condition holds, and then look. The last two hand the worker to a
 * PedalWorkerOwner, which decides whether a stuck thread is left behind.
 */
#include "link/PedalWorker.h"
#include "pedal/Error.h"
#include "pedal/Volume.h"
#include "pedal/FileIO.h"
#include "tests/support/BytesRead.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PedalVolume.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using lifecycle::Backing;
using Log = std::vector<std::string>;

// Stands between a job's label and its note, and inside the refusal texts. Spelling it as bytes
// keeps the comparison independent of the encoding the compiler assumes for this source.
const std::string dash = "\xE2\x80\x94";

using testing::pumpFor;
using testing::pumpUntil;

// Creates missing parent folders first, because ofstream does not and would fail without a word.
// The content is no valid WAV, which is enough for tests that look at file names.
void touch(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// A worker on a generated pedal folder; every notice it posts is logged in arrival order.
class Worker : public ::testing::Test {
protected:
    testing::PedalVolume pedal{testing::PedalVolume::Options{{{3, "Intro", {{"WavStat", 1}}, std::string("RIFF"), "A.wav"}}}};
    // Atomic because a test may change the verdict while the worker's thread is asking for it.
    std::atomic<Backing> verdict{Backing::Backed};
    std::atomic<int> backingChecks{0};
    std::atomic<int> healthScans{0};
    std::mutex mutex; // guards what the worker thread records
    Log ran;
    std::vector<std::string> ejectRoots;
    // Needs no lock: the callbacks that fill it and the snapshots run while the test's own thread
    // pumps messages.
    Log log;
    std::vector<PedalSnapshot> snapshots;
    std::unique_ptr<PedalWorker> worker;
    std::atomic<bool> release{false};
    std::atomic<bool> blocking{false};
    int repeats = 0; // snapshots delivered that equal the one before

    // Takes b by value so that its free space can be overwritten without touching the caller's
    // snapshot.
    static bool sameButFreeSpace(const PedalSnapshot& a, PedalSnapshot b)
    {
        b.freeBytes = a.freeBytes;
        return a == b;
    }

    // Counts the first snapshot as one change and adds one for each that differs from its
    // predecessor in more than free space. For A, A with other free space, then B, the result is
    // 2.
    std::size_t contentChanges() const
    {
        std::size_t n = snapshots.empty() ? 0 : 1;
        for (std::size_t i = 1; i < snapshots.size(); ++i)
            n += sameButFreeSpace(snapshots[i - 1], snapshots[i]) ? 0 : 1;
        return n;
    }

    // Release comes first, since destroying the worker waits for its running job and a blocked one
    // would never end. The reset is explicit because release and blocking are declared after
    // worker: left to member destruction, they would be gone while a job could still read them.
    // After connectedOwner the pointer is already null and the reset does nothing.
    void TearDown() override
    {
        release = true;
        worker.reset();
    }

    // Builds the worker with its stubs but does not start it, so a test can swap a hook or queue a
    // job before the thread can see either. An empty override makes the worker search driveRoots.
    void make(const std::string& override)
    {
        worker = std::make_unique<PedalWorker>(override, [this](const PedalSnapshot& s) {
            // Parallel tests move the disk's free space; a snapshot that differs only by that
            // is delivered rightly but would muddle the logs.
            const bool onlyFreeSpace = !snapshots.empty() && sameButFreeSpace(snapshots.back(), s);
            if (!snapshots.empty() && snapshots.back() == s)
                ++repeats;
            // Kept even when only free space moved, so contentChanges and repeats can judge the
            // full sequence; the log alone leaves such snapshots out.
            snapshots.push_back(s);
            if (!onlyFreeSpace)
                log.push_back(std::string("snapshot ") + lifecycle::stateName(s.state));
        });
        // Writes lines such as "busy 5" and "idle 5", with " bg" added for a background job.
        worker->onBusy = [this](bool started, int slot, bool background) {
            log.push_back(std::string(started ? "busy " : "idle ") + std::to_string(slot) + (background ? " bg" : ""));
        };
        // Writes the label, the error (empty on success), the batch and the slot: "done Trim slot
        // 2 | slot 2 holds no audio | 4 2".
        worker->onJobDone = [this](juce::String label, juce::String error, int batch, int slot) {
            log.push_back("done " + label.toStdString() + " | " + error.toStdString() + " | " + std::to_string(batch) + " "
                          + std::to_string(slot));
        };
        worker->backingCheck = [this](const fs::path&) {
            ++backingChecks;
            return verdict.load();
        };
        worker->healthScan = [this](const fs::path&, const rc0::MemoryScan&) {
            ++healthScans;
            return std::vector<HealthFinding>{{0, "all fine"}};
        };
        // Records the request and ejects nothing, so the worker stays in Ejecting until a test
        // posts the outcome. It runs on the worker's thread, hence the lock.
        worker->ejectStarter = [this](const std::string& root) {
            std::lock_guard<std::mutex> guard(mutex);
            ejectRoots.push_back(root);
        };
        // An empty list keeps the search away from drives that happen to be plugged into the test
        // machine.
        worker->driveRoots = [] { return std::vector<fs::path>{}; };
    }

    // Returns once the first snapshot has arrived, so tests may read snapshots.front() or back()
    // right after it. An empty override means the fixture's own pedal.
    void start(const std::string& override = {})
    {
        make(override.empty() ? pedal.root().string() : override);
        worker->startThread();
        ASSERT_TRUE(pumpUntil([this] { return !snapshots.empty(); }));
    }

    // The default body records the label in ran, which shows whether and in what order jobs really
    // ran. A test that replaces the body loses that record unless it writes one itself.
    WorkerJob job(const std::string& label, int slot = 0, bool background = false, int batch = 0)
    {
        WorkerJob j;
        j.label = label;
        j.slot = slot;
        j.background = background;
        j.batchId = batch;
        j.body = [this, label](const fs::path&) {
            std::lock_guard<std::mutex> guard(mutex);
            ran.push_back(label);
        };
        return j;
    }

    // Holds the worker inside a job until `release`, so that what is queued meanwhile waits.
    void block()
    {
        // Both flags are reset before the job is queued; a stale blocking would let this method
        // return before the worker is held.
        release = false;
        blocking = false;
        WorkerJob j = job("block");
        j.body = [this](const fs::path&) {
            blocking = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        worker->enqueueJob(std::move(j));
        // Waiting for the job to begin guarantees that whatever is queued next lies behind it.
        // This loop does not pump, so notices pile up meanwhile.
        while (!blocking)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Returns a copy made under the lock, so the caller can compare it while jobs go on running.
    Log ranSoFar()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return ran;
    }

    bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    // A started worker, once connected, handed to an owner as the window holds it: the card counts
    // as dead (or not) at once, and the owner reports on `report`. Null when it never connected.
    std::unique_ptr<PedalWorkerOwner> connectedOwner(bool cardDead, std::ostringstream& report)
    {
        // The tests call this once per case, and a snapshot left from the previous worker would
        // end the waits below at once.
        snapshots.clear();
        start();
        if (!pumpUntil([this] { return !snapshots.empty() && snapshots.back().state == LifecycleState::Connected; }))
            return nullptr;
        // Moving the worker leaves the fixture's pointer null: from here on, the owner alone
        // decides how the thread ends.
        auto owner = std::make_unique<PedalWorkerOwner>(std::move(worker));
        owner->cardStoppedAnswering = [cardDead] { return cardDead; };
        owner->deadCardGrace = std::chrono::milliseconds(0);
        // The owner keeps a plain pointer and writes to it when destroyed, so the stream has to
        // outlive the owner. The tests declare the stream first for that reason.
        owner->report = &report;
        return owner;
    }
};

TEST_F(Worker, FirstSnapshotShowsThePedal)
{
    start();
    const auto& s = snapshots.front();
    EXPECT_EQ(s.root, pedal.root().string());
    EXPECT_EQ(s.state, LifecycleState::Connected);
    EXPECT_EQ(s.error, "");
    ASSERT_EQ(s.slots.size(), 99u);
    // The list holds all 99 slots in order, so slot n sits at index n-1.
    EXPECT_EQ(s.slots[2].slot, 3);
    // Names come padded with blanks to twelve characters, which is why just the first five are
    // compared.
    EXPECT_EQ(s.slots[2].name.substr(0, 5), "Intro");
    EXPECT_EQ(s.slots[2].files, "A.wav");
    EXPECT_EQ(s.slots[2].wavePath, (pedal.slotDir(3) / "A.wav").string());
    EXPECT_GT(s.freeBytes, 0);
    ASSERT_EQ(s.findings.size(), 1u);
    EXPECT_EQ(s.findings[0].text, "all fine");
}

TEST_F(Worker, DeliversOnlyChanges)
{
    start();
    // Each notify asks for another pass over an unchanged volume. contentChanges tolerates a move
    // in free space, while repeats catches a delivered snapshot that equals the one before it by
    // the snapshot's own comparison.
    for (int i = 0; i < 5; ++i) {
        worker->notify();
        pumpFor(40);
    }
    EXPECT_EQ(contentChanges(), 1u) << "nothing changed, nothing delivered";
    EXPECT_EQ(repeats, 0);

    touch(pedal.slotDir(8) / "new.wav");
    worker->notify();
    ASSERT_TRUE(pumpUntil([this] { return contentChanges() == 2; }, 1000)) << "picked up within one pass";
    EXPECT_EQ(snapshots.back().slots[7].files, "new.wav");
}

TEST_F(Worker, NoticesOfAJobInOrder)
{
    start();
    log.clear();
    auto j = job("Push slot 5", 5);
    // The body writes the note and the worker appends it to the label once the body has succeeded.
    // Sharing the pointer keeps it valid in both places after the job is moved into the queue.
    j.note = std::make_shared<juce::String>();
    j.body = [this, note = j.note](const fs::path& root) {
        touch(volume::slotAudioDir(root, 5) / "005_1.WAV");
        *note = "normalized to -16 LUFS";
    };
    worker->enqueueJob(std::move(j));
    ASSERT_TRUE(pumpUntil([this] { return log.size() == 4; }));
    // The snapshot comes before the done line, so whoever reacts to the end of a job already holds
    // the volume's new content.
    EXPECT_EQ(log, (Log{"busy 5", "snapshot connected", "done Push slot 5 " + dash + " normalized to -16 LUFS |  | 0 5", "idle 5"}));
}

TEST_F(Worker, AJobQueuedBeforeTheFirstScanRunsOnTheCardTheScanFinds)
{
    make(pedal.root().string());
    worker->enqueueJob(job("Push slot 5", 5));
    worker->startThread();
    ASSERT_TRUE(pumpUntil([this] { return log.size() == 4; }));
    // The scan comes first even though the job was waiting before the thread existed, since a job
    // needs a found card. No second snapshot follows, because this body changes nothing on the
    // volume.
    EXPECT_EQ(log, (Log{"snapshot connected", "busy 5", "done Push slot 5 |  | 0 5", "idle 5"}));
    EXPECT_EQ(ranSoFar(), Log{"Push slot 5"});
}

TEST_F(Worker, AFailingJobReportsItsErrorAndTheBareLabel)
{
    start();
    log.clear();
    auto j = job("Trim slot 2", 2, false, 4);
    j.note = std::make_shared<juce::String>();
    // The note is already set when the body throws, and it must not show up: a half-finished
    // result would read like a success. The error takes its place, and idle still follows so the
    // slot does not stay busy.
    j.body = [note = j.note](const fs::path&) {
        *note = "half done";
        throw Error("slot 2 holds no audio");
    };
    worker->enqueueJob(std::move(j));
    ASSERT_TRUE(pumpUntil([this] { return log.size() == 3; }));
    EXPECT_EQ(log, (Log{"busy 2", "done Trim slot 2 | slot 2 holds no audio | 4 2", "idle 2"}));
}

TEST_F(Worker, ForegroundJobsOvertakeQueuedBackgroundOnes)
{
    start();
    // Without the block, A could start before B is queued and the order would depend on timing.
    block();
    worker->enqueueJob(job("A", 1, true));
    worker->enqueueJob(job("B", 2, false));
    worker->enqueueJob(job("C", 3, true));
    release = true;
    ASSERT_TRUE(pumpUntil([this] { return ranSoFar().size() == 3; }));
    // B jumps ahead of both background jobs, while A and C keep the order in which they were
    // queued.
    EXPECT_EQ(ranSoFar(), (Log{"B", "A", "C"}));
    EXPECT_TRUE(logged("busy 1 bg"));
}

TEST_F(Worker, CancelDropsTheQueuedJobsOfABatch)
{
    start();
    block();
    for (const auto* name : {"n1", "n2", "n3"})
        worker->enqueueJob(job(name, 1, false, 7));
    worker->enqueueJob(job("other", 1, false, 8));
    // The return value is the number of jobs dropped: three for batch 7, then none on the second
    // call. Batch 8 stays queued.
    EXPECT_EQ(worker->cancelQueuedJobs(7), 3);
    EXPECT_EQ(worker->cancelQueuedJobs(7), 0);
    release = true;
    ASSERT_TRUE(pumpUntil([this] { return ranSoFar().size() == 1; }));
    // Pumps a little longer, so that a dropped job which ran after all would still be seen.
    pumpFor(50);
    EXPECT_EQ(ranSoFar(), Log{"other"});
}

TEST_F(Worker, AGhostIsNeitherTouchedNorRead)
{
    // Set before the start, because the very first probe must already find the ghost.
    verdict = Backing::Ghost;
    start();
    const auto& s = snapshots.front();
    EXPECT_EQ(s.state, LifecycleState::Ghost);
    EXPECT_TRUE(s.slots.empty());
    EXPECT_TRUE(s.findings.empty());
    EXPECT_EQ(s.freeBytes, 0);
    EXPECT_EQ(healthScans, 0);

    log.clear();
    worker->enqueueJob(job("Clear slot 4", 4));
    ASSERT_TRUE(pumpUntil([this] { return log.size() == 3; }));
    // A refused job still gets its busy and idle lines around the error, though its body is never
    // entered.
    EXPECT_EQ(log, (Log{"busy 4", "done Clear slot 4 | pedal is ghost " + dash + " refusing to touch the volume | 0 4", "idle 4"}));
    EXPECT_TRUE(ranSoFar().empty());
    EXPECT_EQ(healthScans, 0);

    // The worker has to recover by itself: with the card backed again, one more pass must bring
    // the slots back.
    verdict = Backing::Backed;
    worker->notify();
    ASSERT_TRUE(pumpUntil([this] { return snapshots.back().state == LifecycleState::Connected; }));
    EXPECT_EQ(snapshots.back().slots.size(), 99u);
}

TEST_F(Worker, AWrongFolderShowsWhyAndRefusesJobs)
{
    const auto folder = pedal.computer() / "not-a-pedal";
    fs::create_directories(folder);
    start(folder.string());
    const auto& s = snapshots.front();
    EXPECT_EQ(s.root, folder.string());
    EXPECT_EQ(s.error, "no pedal content at this path (expected ROLAND/DATA and ROLAND/WAVE)");
    // The state follows the backing stub, which says Backed, so it reads Connected although no
    // pedal was recognised. The error text and the empty slot list tell the difference, and the
    // job below is refused all the same.
    EXPECT_EQ(s.state, LifecycleState::Connected);
    EXPECT_TRUE(s.slots.empty());
    EXPECT_TRUE(s.findings.empty());
    worker->enqueueJob(job("Rename slot 1", 1));
    ASSERT_TRUE(pumpUntil([this] { return logged("idle 1"); }));
    EXPECT_TRUE(logged("done Rename slot 1 | no pedal volume mounted | 0 1"));
}

TEST_F(Worker, UnreadableMemoryKeepsTheFindings)
{
    // Both memory files are spoiled, so the slots cannot be read from either. The health scan must
    // still deliver its finding, which shows that it does not depend on readable slots.
    pedal.writeMemory(1, "not a memory file");
    pedal.writeMemory(2, "not a memory file");
    start();
    const auto& s = snapshots.front();
    EXPECT_EQ(s.state, LifecycleState::Connected);
    EXPECT_NE(s.error, "");
    EXPECT_TRUE(s.slots.empty());
    EXPECT_EQ(s.findings.size(), 1u);
}

TEST_F(Worker, FindsThePedalAmongTheDrives)
{
    const auto stick = pedal.computer() / "usb-stick";
    fs::create_directories(stick);
    make("");
    // Replaces the empty list that make() installed, and has to happen before the thread starts.
    // The plain stick comes first to prove that the search goes on past a drive without pedal
    // content.
    worker->driveRoots = [this, stick] { return std::vector<fs::path>{stick, pedal.root()}; };
    worker->startThread();
    ASSERT_TRUE(pumpUntil([this] { return !snapshots.empty(); }));
    EXPECT_EQ(snapshots.front().root, pedal.root().string());
    EXPECT_EQ(snapshots.front().slots.size(), 99u);
}

TEST_F(Worker, RunsTheVolumeHealthScanByDefault)
{
    make(pedal.root().string());
    // make() put a stub here, so the default scan is taken from a second worker that is never
    // started.
    worker->healthScan = PedalWorker("", {}).healthScan;
    fs::create_directories(pedal.root() / "ROLAND" / "WAVE" / "SWAP_TMP");
    worker->startThread();
    ASSERT_TRUE(pumpUntil([this] { return !snapshots.empty(); }));
    const auto& findings = snapshots.front().findings;
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front().severity, 2);
    // rfind with start position 0 can match at the beginning alone, which makes this a prefix
    // test.
    EXPECT_EQ(findings.front().text.rfind("interrupted swap: ", 0), 0u);
}

// A card left in while the window idles costs the worker no reading of its memory files, however
// large they are, and what another program writes into one still shows at the next rescan.
TEST_F(Worker, TheIdleRescanReadsTheMemoryFilesOnlyWhenOneChanged)
{
    // Adds 8 MiB of junk inside the database, so reading the two files even once costs over 16 MiB
    // and clearly breaks the 1 MiB limit below.
    const auto padded = [](const std::string& name, std::uint32_t generation) {
        auto text = testing::PedalVolume::memoryText({{1, name}}, generation);
        return text.insert(text.find("</database>"), "<junk>" + std::string(8 << 20, 'x') + "</junk>");
    };
    // Both files get one fixed old time, which the replacement copies later, so neither size nor
    // time can give the change away.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int n = 1; n <= 2; ++n) {
        // The generations are 56 and 57. MEMORY2 therefore carries the higher one, and it is the
        // file replaced below.
        pedal.writeMemory(n, padded("Alpha", 55 + static_cast<std::uint32_t>(n)));
        fs::last_write_time(pedal.memoryFile(n), longAgo);
    }
    // Pads the expected name to twelve characters: "Alpha" gets seven blanks. The emptiness checks
    // matter because this is polled before a snapshot exists.
    const auto slot1Is = [this](const std::string& name) {
        return !snapshots.empty() && !snapshots.back().slots.empty()
               && snapshots.back().slots[0].name == name + std::string(12 - name.size(), ' ');
    };
    make(pedal.root().string());
    // Uses the default scan instead of the stub, so that whatever it reads counts against the
    // limit too.
    worker->healthScan = PedalWorker("", {}).healthScan;
    worker->startThread();
    ASSERT_TRUE(pumpUntil([&] { return slot1Is("Alpha"); }));

    // Taken after Alpha has shown up, so the reading needed for the first scan is not counted.
    const auto before = testing::bytesReadSoFar();
    for (int i = 0; i < 3; ++i) {
        worker->notify();
        pumpFor(100);
    }
    EXPECT_LT(testing::bytesReadSoFar() - before, 1u << 20);

    // Another program puts a file of the same size and time in MEMORY2's place.
    const auto aside = pedal.computer() / "MEMORY2.RC0";
    // "Bravo" is as long as "Alpha" and the generation is 57 again, so the file has the same size
    // to the byte.
    volume::writeWholeFile(aside, padded("Bravo", 57));
    fs::last_write_time(aside, longAgo);
    // A rename swaps the file in one step, so the worker cannot meet a half-written one.
    fs::rename(aside, pedal.memoryFile(2));
    EXPECT_TRUE(pumpUntil([&] { return slot1Is("Bravo"); }, 2500));
}

TEST_F(Worker, NoDriveNoSnapshotContent)
{
    make("");
    worker->startThread();
    ASSERT_TRUE(pumpUntil([this] { return !snapshots.empty(); }));
    // With no override and no drives the worker still delivers a snapshot, equal to a default one,
    // so the window learns that nothing was found.
    EXPECT_EQ(snapshots.front(), PedalSnapshot{});
}

TEST_F(Worker, ASecondEjectRequestInTheSameBatchIsReported)
{
    start();
    // Holding the worker makes both requests wait together. The first moves it to Ejecting, and
    // the second then meets that state.
    block();
    worker->postEvent(PedalEvent::EjectRequested);
    worker->postEvent(PedalEvent::EjectRequested);
    log.clear();
    release = true;
    ASSERT_TRUE(pumpUntil([this] { return logged("done Eject | eject requested while ejecting " + dash
                                                 + " eject is only legal while connected | 0 0"); }));
    std::lock_guard<std::mutex> guard(mutex);
    // One root means the starter was called once: the second request was answered with an error
    // and not passed on.
    EXPECT_EQ(ejectRoots, std::vector<std::string>{pedal.root().string()});
}

TEST_F(Worker, WhileEjectingTheVolumeIsLeftAlone)
{
    start();
    worker->postEvent(PedalEvent::EjectRequested);
    ASSERT_TRUE(pumpUntil([this] { return snapshots.back().state == LifecycleState::Ejecting; }));
    EXPECT_EQ(snapshots.back().slots.size(), 99u) << "the last scan's content stays on screen";
    // Taken once Ejecting has been reported. From here until the eject ends, neither counter may
    // move, however often the worker is notified.
    const int checks = backingChecks;
    const int scans = healthScans;
    // Written during the eject so that the last check can tell a real rescan from old content
    // shown again.
    touch(pedal.slotDir(9) / "late.wav");
    for (int i = 0; i < 3; ++i) {
        worker->notify();
        pumpFor(30);
    }
    EXPECT_EQ(backingChecks, checks) << "no probe read may hold the volume";
    EXPECT_EQ(healthScans, scans);
    EXPECT_EQ(snapshots.back().state, LifecycleState::Ejecting);

    // Stands in for the outcome the stub starter never sends. It brings the worker back to
    // Connected, where it reads the volume again.
    worker->postEvent(PedalEvent::EjectFailed);
    ASSERT_TRUE(pumpUntil([this] { return snapshots.back().state == LifecycleState::Connected; }));
    EXPECT_EQ(snapshots.back().slots[8].files, "late.wav");
}

TEST_F(Worker, AnEjectWithoutStarterReportsAndStaysConnected)
{
    make(pedal.root().string());
    // Cleared after make(), which installs a stub, and before the thread starts.
    worker->ejectStarter = nullptr;
    worker->startThread();
    ASSERT_TRUE(pumpUntil([this] { return !snapshots.empty(); }));
    worker->postEvent(PedalEvent::EjectRequested);
    ASSERT_TRUE(pumpUntil([this] { return logged("done Eject | eject requested but no eject starter is wired | 0 0"); }));
    pumpFor(50);
    EXPECT_EQ(snapshots.back().state, LifecycleState::Connected);
    // A job that runs proves that the failed request did not leave the worker refusing work.
    worker->enqueueJob(job("Rename slot 1", 1));
    ASSERT_TRUE(pumpUntil([this] { return ranSoFar().size() == 1; }));
}

TEST_F(Worker, DestructionDropsUndeliveredNotices)
{
    make(pedal.root().string());
    worker->startThread();
    while (backingChecks == 0) // scanned: connected, so the job will run
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker->enqueueJob(job("Pull slot 3", 3));
    // Sleeps instead of pumping on purpose: the scan and the job have posted notices by the end,
    // but none has been delivered.
    while (ranSoFar().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The notices still waiting refer to callbacks that use this fixture. Destroying the worker
    // has to cancel them, and the pumping afterwards would bring any survivor to light.
    worker.reset();
    pumpFor(100);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(snapshots.empty());
}

TEST_F(Worker, StoppingLetsTheRunningJobFinishAndDropsTheQueue)
{
    start();
    std::atomic<bool> finished{false};
    auto slow = job("Push slot 1", 1);
    slow.body = [&](const fs::path&) {
        blocking = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
    };
    blocking = false;
    worker->enqueueJob(std::move(slow));
    worker->enqueueJob(job("queued", 2));
    while (!blocking)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Must wait out the running job's 300 ms. That job refers to local variables of this test, so
    // returning early would also leave it with dangling references.
    worker.reset();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(ranSoFar().empty()) << "the queued job never ran";
}

// A card judged dead may only be slow, its reads waiting behind the job's own work: stopping leaves
// the worker only once its thread has stopped running too.
TEST_F(Worker, OnADeadCardStoppingLeavesOnlyAWorkerThatNoLongerRuns)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool stuck; // in one call that never comes back; else it runs now and then
    };
    const Case cases[] = { { "the job still runs", false }, { "the job is stuck in a call", true } };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::ostringstream report;
        auto owner = connectedOwner(true, report);
        ASSERT_TRUE(owner);
        // Longer than a loaded test machine may keep the running job off the processor, shorter
        // than the job: only the look at the thread keeps it from being left.
        owner->deadCardGrace = 500ms;

        // A stuck call is modelled by waiting on a future that the test fulfils later, so the
        // abandoned thread can still be brought to an end.
        std::promise<void> letGo;
        auto held = letGo.get_future().share();
        // Shared ownership, not references: the worker may be left running after its owner is
        // gone, and the body still writes to these flags.
        auto started = std::make_shared<std::atomic<bool>>(false);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        WorkerJob j = job("Normalize slot 3", 3);
        j.body = [stuck = test.stuck, held, started, finished](const fs::path&) {
            *started = true;
            // The running variant sleeps 400 times 5 ms, at least 2 s and four times the grace
            // period. It wakes over and over, and that is what sets it apart from a thread stuck
            // in one call.
            if (stuck)
                held.wait();
            else
                for (int i = 0; i < 400; ++i)
                    std::this_thread::sleep_for(5ms);
            *finished = true;
        };
        owner->get().enqueueJob(std::move(j));
        while (!*started)
            std::this_thread::sleep_for(1ms);

        // For the stuck job this returns while the body is still waiting; for the other it returns
        // after the body has finished, and nothing is reported.
        owner.reset();
        if (test.stuck) {
            EXPECT_FALSE(*finished);
            EXPECT_NE(report.str().find("stopped answering"), std::string::npos) << report.str();
            // The job has to be let go before freeLeftWorkers, which would otherwise wait in vain
            // for the thread to end. It also keeps a left worker from reaching into the next case.
            letGo.set_value();
            EXPECT_TRUE(PedalWorkerOwner::freeLeftWorkers(5s));
        } else {
            EXPECT_TRUE(report.str().empty()) << report.str();
        }
        EXPECT_TRUE(*finished);
    }
}

// The queued jobs a stop drops are named on the report, whether the thread ends or is left stuck
// on a dead card; a background check that never ran loses nothing and is not named.
TEST_F(Worker, StoppingNamesTheQueuedJobsThatCouldNotRun)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool stuck;
        const char* report;
    };
    // The second text begins with a blank because it is the tail of a longer report that first
    // tells of the stuck card.
    const Case cases[] = {
        { "the job ends", false, "Riffvault: quitting before these queued jobs could run: Rename slot 3, Set tempo on slot 1.\n" },
        { "the job is stuck on a dead card", true, " These queued jobs could not run: Rename slot 3, Set tempo on slot 1.\n" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::ostringstream report;
        auto owner = connectedOwner(test.stuck, report);
        ASSERT_TRUE(owner);

        std::promise<void> letGo;
        auto held = letGo.get_future().share();
        auto started = std::make_shared<std::atomic<bool>>(false);
        // The replaced body records nothing in ran, so any entry there would come from a job that
        // should have been dropped.
        WorkerJob running = job("Normalize slot 3", 3);
        running.body = [stuck = test.stuck, held, started](const fs::path&) {
            *started = true;
            if (stuck)
                held.wait();
            else
                std::this_thread::sleep_for(50ms);
        };
        owner->get().enqueueJob(std::move(running));
        owner->get().enqueueJob(job("Rename slot 3", 3));
        // Queued between the two named jobs to show that a background job is left out without
        // disturbing the order of the others.
        owner->get().enqueueJob(job("Check slot 3 loudness", 3, true));
        owner->get().enqueueJob(job("Set tempo on slot 1", 1));
        // The first job must have begun before the stop, or it would count as queued itself and be
        // named too.
        while (!*started)
            std::this_thread::sleep_for(1ms);

        owner.reset();
        const auto text = report.str();
        EXPECT_GE(text.size(), std::strlen(test.report));
        // Compares the end of the report. The min keeps the start position from wrapping below
        // zero when the text is shorter than expected, so such a case fails with a message instead
        // of an exception from substr.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::strlen(test.report))), test.report) << text;
        EXPECT_TRUE(ranSoFar().empty());
        if (test.stuck) {
            letGo.set_value();
            EXPECT_TRUE(PedalWorkerOwner::freeLeftWorkers(5s));
        }
    }
}

} // namespace
} // namespace riffvault
