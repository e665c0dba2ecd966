/*
 * Checks a DeviceWatcher's verdicts on whether a file is still backed by its drive, against a fake
 * platform whose drives, read outcomes and clock the tests set. A check answers from what is
 * already known and may start a read in the background, whose result shows only in a later check.
 * So the tests check, wait for the probe to settle and check again, and they count started reads
 * to tell a remembered answer from a new probe. Removal and arrival notices land in counters that
 * the watcher's callbacks raise.
 */
#include "link/DeviceWatcher.h"
#include "link/platform/FakeVolumePlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>

namespace riffvault::app {
namespace {

using lifecycle::Backing;
using namespace std::chrono_literals;

// Member order matters: the watcher is built from the platform and its callbacks raise the
// counters, so it is declared after them and destroyed before them.
struct Watched {
    std::shared_ptr<FakeVolumePlatform> platform = std::make_shared<FakeVolumePlatform>();
    std::atomic<int> removals{0};
    std::atomic<int> arrivals{0};
    DeviceWatcher watcher{[this] { ++removals; }, [this] { ++arrivals; }, platform};
    const std::string file = "/E/ROLAND/DATA/MEMORY1.RC0";

    Watched() { platform->addDrive("/E", DriveType::Removable); }
    // The body runs before the members are destroyed, so a read left hanging by a test is released
    // while the watcher still exists.
    ~Watched() { platform->releaseHungReads(); }

    Backing check(const std::string& root = "/E") { return watcher.checkBacking(root, file); }
    // The verdict is taken before the wait, so it never reflects the read this call started; that
    // read's outcome is what the next call reports.
    Backing checkAndSettle(const std::string& root = "/E")
    {
        const auto verdict = check(root);
        EXPECT_TRUE(watcher.waitForProbe(1s));
        return verdict;
    }
};

TEST(DeviceWatcher, VerdictsThatNeedNoRead)
{
    struct Case {
        const char* name;
        std::string root;
        DriveType type;
        Backing verdict;
    };
    const Case cases[] = {
        {"not on any drive", "/elsewhere/pedal", DriveType::Removable, Backing::Unknown},
        {"a folder on the drive", "/E/ROLAND", DriveType::Removable, Backing::Unknown},
        {"a fixed disk", "/E", DriveType::Fixed, Backing::Unknown},
        {"some other kind of drive", "/E", DriveType::Other, Backing::Unknown},
        {"the drive has no root any more", "/E", DriveType::NoRootDir, Backing::Ghost},
    };
    for (const auto& c : cases) {
        Watched w;
        // Replaces the Removable type given by the constructor, so each row starts from a fresh
        // watcher and differs only in root and type.
        w.platform->setDriveType("/E", c.type);
        EXPECT_EQ(w.check(c.root), c.verdict) << c.name;
        EXPECT_EQ(w.platform->readsStarted(w.file), 0) << c.name;
    }
}

TEST(DeviceWatcher, RemovableVerdictComesFromThePreviousRead)
{
    Watched w;
    w.platform->setRead(w.file, FakeVolumePlatform::Read::Fail);
    // With no earlier read to go by, the first verdict is Backed even though the read it starts
    // will fail; the second check reports that failure.
    EXPECT_EQ(w.checkAndSettle(), Backing::Backed);
    EXPECT_EQ(w.platform->readsStarted(w.file), 1);
    EXPECT_EQ(w.checkAndSettle(), Backing::Ghost);
    EXPECT_EQ(w.platform->readsStarted(w.file), 2);

    w.platform->setRead(w.file, FakeVolumePlatform::Read::Succeed);
    EXPECT_EQ(w.checkAndSettle(), Backing::Ghost); // still the failed read's answer
    EXPECT_EQ(w.checkAndSettle(), Backing::Backed);
}

TEST(DeviceWatcher, AHangingReadIsAnsweredFromThePreviousReadForTwoSeconds)
{
    using Read = FakeVolumePlatform::Read;
    struct Case {
        const char* name;
        std::optional<Read> previous; // a read that completed before the one that hangs
        Backing withinTwoSeconds;
    };
    const Case cases[] = {
        {"no read before", std::nullopt, Backing::Backed},
        {"the read before answered", Read::Succeed, Backing::Backed},
        {"the read before failed", Read::Fail, Backing::Ghost},
    };
    for (const auto& c : cases) {
        Watched w;
        // Expected total of started reads: 1 for the hanging read alone, 2 when a completed read
        // comes before it.
        int reads = 1;
        if (c.previous) {
            w.platform->setRead(w.file, *c.previous);
            w.checkAndSettle();
            ++reads;
        }
        w.platform->setRead(w.file, Read::Hang);
        w.check(); // starts the read that hangs
        // The read has to be in flight before the clock moves, or the two seconds would not be
        // measured against it.
        ASSERT_TRUE(w.platform->waitForReadsStarted(w.file, reads)) << c.name;
        EXPECT_EQ(w.check(), c.withinTwoSeconds) << c.name;
        // The limit is inclusive: at exactly 2000 ms the earlier answer still holds, and one more
        // millisecond turns the verdict to Ghost.
        w.platform->advance(2000ms);
        EXPECT_EQ(w.check(), c.withinTwoSeconds) << c.name;
        w.platform->advance(1ms);
        EXPECT_EQ(w.check(), Backing::Ghost) << c.name;
        EXPECT_EQ(w.platform->readsStarted(w.file), reads) << c.name << ": a hung read is not piled up on";
    }
}

TEST(DeviceWatcher, AReadHangingOnAnotherFileHoldsTheProbeForTwoSecondsOnly)
{
    Watched w;
    const std::string old = "/E/old/MEMORY1.RC0";
    w.platform->setRead(old, FakeVolumePlatform::Read::Hang);
    w.watcher.checkBacking("/E", old);
    ASSERT_TRUE(w.platform->waitForReadsStarted(old, 1));
    w.platform->advance(2000ms);
    EXPECT_EQ(w.check(), Backing::Backed);
    EXPECT_EQ(w.platform->readsStarted(w.file), 0) << "within two seconds nothing new starts";
    w.platform->advance(1ms);
    // Set before the next check, because that check is the one that starts this file's first read.
    w.platform->setRead(w.file, FakeVolumePlatform::Read::Fail);
    EXPECT_EQ(w.checkAndSettle(), Backing::Backed) << "it is not this file's read that hangs";
    EXPECT_EQ(w.platform->readsStarted(w.file), 1);
    EXPECT_EQ(w.check(), Backing::Ghost) << "this file's own read failed";
}

TEST(DeviceWatcher, AResultBelongsToTheFileItRead)
{
    Watched w;
    const std::string other = "/E/other.bin";
    w.platform->setRead(other, FakeVolumePlatform::Read::Fail);
    // Backed here only means that nothing was known yet; the failure arrives during the wait below
    // and is stored for the other file.
    EXPECT_EQ(w.watcher.checkBacking("/E", other), Backing::Backed);
    ASSERT_TRUE(w.watcher.waitForProbe(1s));
    EXPECT_EQ(w.check(), Backing::Backed) << "the failed read was of another file";
}

TEST(DeviceWatcher, ArrivalForgetsOldReads)
{
    Watched w;
    w.platform->setRead(w.file, FakeVolumePlatform::Read::Fail);
    w.checkAndSettle();
    w.platform->setRead(w.file, FakeVolumePlatform::Read::Succeed);
    w.platform->arrive({"/E"});
    // Without the arrival this check would still answer Ghost from the failed read, as a changed
    // read outcome shows only one check later.
    EXPECT_EQ(w.check(), Backing::Backed) << "a pedal plugged back in is not judged by the old read";
}

// A read still hanging on the pedal's card, or one that failed, is the card's verdict until the
// pedal's own drive comes or goes: a USB stick plugged in or pulled elsewhere says nothing of it.
TEST(DeviceWatcher, OnlyThePedalsOwnDriveComingOrGoingVoidsTheVerdict)
{
    using Read = FakeVolumePlatform::Read;
    struct Case {
        const char* name;
        Read read;
        std::function<void(FakeVolumePlatform&)> elsewhere;
    };
    const Case cases[] = {
        {"a stick arrives while the read hangs", Read::Hang, [](FakeVolumePlatform& p) { p.arrive({"/F"}); }},
        {"some volume arrives while the read hangs", Read::Hang, [](FakeVolumePlatform& p) { p.arrive(); }},
        {"a stick goes while the read hangs", Read::Hang, [](FakeVolumePlatform& p) { p.remove({"/F"}); }},
        {"a stick arrives after the read failed", Read::Fail, [](FakeVolumePlatform& p) { p.arrive({"/F"}); }},
        {"a stick goes after the read failed", Read::Fail, [](FakeVolumePlatform& p) { p.remove({"/F"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watched w;
        w.platform->addDrive("/F", DriveType::Removable);
        // Leaves one successful read behind, so a watcher that wrongly dropped the hang would have
        // no reason to answer Ghost.
        EXPECT_EQ(w.checkAndSettle(), Backing::Backed);
        w.platform->setRead(w.file, c.read);
        w.check(); // the read that fails or hangs
        ASSERT_TRUE(w.platform->waitForReadsStarted(w.file, 2));
        if (c.read == Read::Fail) {
            ASSERT_TRUE(w.watcher.waitForProbe(1s));
        }
        // Takes a hanging read just past its limit; a failed read gives Ghost without any waiting.
        w.platform->advance(2001ms);
        EXPECT_EQ(w.check(), Backing::Ghost);

        c.elsewhere(*w.platform);
        // Asked twice, since a verdict wrongly voided by the event could surface only once a
        // further check has run.
        EXPECT_EQ(w.check(), Backing::Ghost);
        EXPECT_EQ(w.check(), Backing::Ghost);
        // Counted for the hang only: after a failed read the drive may be probed again, so the
        // total is not fixed there.
        if (c.read == Read::Hang) {
            EXPECT_EQ(w.platform->readsStarted(w.file), 2) << "the hung read is still the one in flight";
        }
        EXPECT_EQ(w.removals, 0);

        // The pedal's own drive going is what voids it: the next answer is the new read's.
        w.platform->setRead(w.file, Read::Succeed);
        w.platform->remove({"/E"});
        EXPECT_EQ(w.removals, 1);
        EXPECT_EQ(w.checkAndSettle(), Backing::Ghost) << "gone, until a read answers";
        EXPECT_EQ(w.checkAndSettle(), Backing::Backed);
    }
}

TEST(DeviceWatcher, TheRemovedDriveIsAGhostUntilAReadAnswers)
{
    Watched w;
    w.checkAndSettle();
    w.platform->remove({"/E"});
    // The removal outweighs the successful read made before it, and the read started here clears
    // the Ghost for the next check.
    EXPECT_EQ(w.checkAndSettle(), Backing::Ghost) << "the letter lingers, its device went";
    EXPECT_EQ(w.check(), Backing::Backed) << "a fresh read answered";

    w.platform->remove({"/E"});
    w.platform->arrive({"/E"});
    // No read settles between the removal and this check, so it is the arrival alone that lifts
    // the Ghost.
    EXPECT_EQ(w.check(), Backing::Backed) << "plugged back in";
}

TEST(DeviceWatcher, ForgetsAHungReadOnArrival)
{
    Watched w;
    w.platform->setRead(w.file, FakeVolumePlatform::Read::Hang);
    w.check();
    ASSERT_TRUE(w.platform->waitForReadsStarted(w.file, 1));
    w.platform->advance(3000ms);
    w.platform->arrive({"/E"});
    w.platform->setRead(w.file, FakeVolumePlatform::Read::Succeed);
    EXPECT_EQ(w.checkAndSettle(), Backing::Backed);
    // The second read shows that the arrival let a new probe start instead of leaving the hung one
    // in its place.
    EXPECT_EQ(w.platform->readsStarted(w.file), 2);
}

TEST(DeviceWatcher, RemovalNoticesOnlyForTheArmedDrive)
{
    Watched w;
    w.platform->addDrive("/F", DriveType::Removable);
    w.platform->remove({"/E"});
    EXPECT_EQ(w.removals, 0) << "nothing armed yet";
    // Checking a file on the drive is what arms its removal notice; one notice uses it up, and the
    // later check arms it again.
    w.checkAndSettle();
    w.platform->remove({"/F"});
    EXPECT_EQ(w.removals, 0);
    // One event naming several drives gives a single notice as long as the armed drive is among
    // them.
    w.platform->remove({"/F", "/E"});
    EXPECT_EQ(w.removals, 1);
    w.platform->remove({"/E"});
    EXPECT_EQ(w.removals, 1) << "reported once until examined again";
    w.checkAndSettle();
    w.platform->remove({"/E"});
    EXPECT_EQ(w.removals, 2);
}

TEST(DeviceWatcher, EveryArrivalIsReported)
{
    Watched w;
    w.checkAndSettle();
    // Arrivals need no match with the examined drive: another drive, the pedal's own and an
    // unnamed volume each count once.
    w.platform->arrive({"/F"});
    w.platform->arrive({"/E"});
    w.platform->arrive();
    EXPECT_EQ(w.arrivals, 3);
    EXPECT_EQ(w.removals, 0);
}

} // namespace
} // namespace riffvault::app
