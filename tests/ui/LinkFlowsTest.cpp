// The window's quit and eject flows against a pedal card: scripted, and real on a loop-mounted card.
#include "link/platform/LinuxVolumePlatform.h"
#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"
#include "tests/support/LoopCard.h"
#include "tests/support/ReadThrottle.h"
#include "tests/ui/Harness.h"
#include "tests/ui/LinuxCard.h"
#include "tests/ui/Views.h"
#include "ui/MainComponentText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PedalRig;
using testing::pumpFor;
using testing::pumpUntil;
using ui::MainComponent;
using Col = ui::SlotTable::ColumnId;
using ui::text::dash;
using ui::text::ellipsis;

juce::String status(const MainComponent& c) { return c.statusLine().getText(); }

// What the program writes on standard error meanwhile.
struct StandardError {
    std::ostringstream text;
    std::streambuf* saved = std::cerr.rdbuf(text.rdbuf());
    ~StandardError() { std::cerr.rdbuf(saved); }
};

// Destroys the window; should that wait for more than the limit, `rescue` frees what holds it, so
// that a window which waits on a stuck thread fails the test rather than hanging it.
bool destroyedWithin(std::unique_ptr<MainComponent>& c, std::chrono::seconds limit, const std::function<void()>& rescue)
{
    std::promise<void> done;
    bool rescued = false;
    std::thread watchdog([&, returned = done.get_future()] {
        if (returned.wait_for(limit) != std::future_status::ready) {
            rescued = true;
            rescue();
        }
    });
    c.reset();
    done.set_value();
    watchdog.join();
    return !rescued;
}

// A foreground job that runs until released, as a long normalize does on a card that answers.
struct LongJob {
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    explicit LongJob(MainComponent& c, const char* label = "Normalize slot 1")
    {
        WorkerJob job;
        job.label = label;
        job.slot = 1;
        job.body = [r = release](const fs::path&) {
            while (!*r)
                std::this_thread::sleep_for(2ms);
        };
        c.pedalWorker().enqueueJob(std::move(job));
    }
    ~LongJob() { *release = true; }
};

// A job queued behind, as a clear asked in the moment between two jobs is: how it ran, if it did.
struct QueuedBehind {
    std::shared_ptr<std::atomic<bool>> ran = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> ejectAskedFirst = std::make_shared<std::atomic<bool>>(false);
    QueuedBehind(MainComponent& c, std::shared_ptr<app::FakeVolumePlatform> platform)
    {
        WorkerJob job;
        job.label = "Clear slot 3";
        job.slot = 3;
        job.body = [ran = ran, first = ejectAskedFirst, platform](const fs::path&) {
            *first = !platform->ejectSteps().empty();
            *ran = true;
        };
        c.pedalWorker().enqueueJob(std::move(job));
    }
};

// Moves both clocks on by a minute in steps, ticking the window as its timer would. A tick may
// start a read of the card on a thread of its own, which a card that answers has finished long
// before five seconds are up: the platform's clock moves on only once that read is in, unless
// the card's reads are held back.
void aMinutePasses(MainComponent& c, testing::ManualClock& clock, app::FakeVolumePlatform* platform = nullptr,
                   bool readsHeld = false)
{
    for (int step = 0; step < 12; ++step) {
        clock.advance(5000);
        if (platform != nullptr)
            platform->advance(5000ms);
        c.runTimerTick();
        pumpFor(5);
        if (platform != nullptr && !readsHeld) {
            ASSERT_TRUE(c.devices().waitForProbe(5s)) << "the card's read did not end";
        }
    }
}

// A card whose reads wait behind the job's own work still answers the job: the quit waits too.
TEST(LinkFlows, AQuitDuringAJobOnACardThatAnswersWaitsForItThenEjects)
{
    using Read = app::FakeVolumePlatform::Read;
    struct Case {
        const char* name;
        bool readsWait; // the card's own reads hang while the job still runs
    };
    const Case cases[] = { { "reads answer", false }, { "reads wait behind the job", true } };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PedalRig rig;
        const auto root = rig.volume.root().string();
        rig.platform->addDrive(root, app::DriveType::Removable);
        MainComponent c(root, rig.seams());
        ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
        LongJob job(c);
        const QueuedBehind queued(c, rig.platform);
        ASSERT_TRUE(pumpUntil([&] { return c.isWorkerBusy(); }));
        const auto probeFile = volume::memoryFilePath(root, 1).string();
        if (test.readsWait)
            rig.platform->setRead(probeFile, Read::Hang);

        int quits = 0;
        const auto waiting = "Quitting once Normalize slot 1 and Clear slot 3 have finished" + ellipsis;
        EXPECT_TRUE(c.beginQuitDisconnect([&] { ++quits; }));
        EXPECT_EQ(status(c), waiting);
        EXPECT_TRUE(c.beginQuitDisconnect([&] { quits += 100; })) << "a second quit changes nothing";

        // The window keeps answering, and no fallback cuts the job short or quits without an eject.
        aMinutePasses(c, rig.clock, rig.platform.get(), test.readsWait);
        EXPECT_EQ(quits, 0);
        EXPECT_EQ(c.timerIntervalMs(), 250);
        EXPECT_TRUE(rig.platform->ejectSteps().empty());
        EXPECT_EQ(rig.pedal.count(false), 0);
        EXPECT_EQ(status(c), waiting);

        if (test.readsWait) { // the card catches up
            rig.platform->setRead(probeFile, Read::Succeed);
            const int asked = rig.platform->readsStarted(probeFile);
            rig.platform->releaseHungReads(true);
            // Once the read held back has come back, the next look at the card starts a new one.
            ASSERT_TRUE(pumpUntil([&] {
                c.runTimerTick();
                return rig.platform->readsStarted(probeFile) > asked;
            }));
        }
        *job.release = true;
        ASSERT_TRUE(pumpUntil([&] { return quits > 0; }));
        const auto steps = rig.platform->ejectSteps();
        EXPECT_NE(std::find(steps.begin(), steps.end(), "dismount"), steps.end());
        EXPECT_EQ(rig.pedal.count(false), 1) << "the pedal is sent back to its own use";
        pumpFor(100);
        EXPECT_EQ(quits, 1);
        EXPECT_TRUE(*queued.ran) << "a job asked for before the quit still runs";
        EXPECT_FALSE(*queued.ejectAskedFirst) << "and it runs before the eject";
    }
}

std::int64_t tag(const PedalRig& rig, int slot, const char* name)
{
    return rc0::requireSingleTag(rc0::memBlock(rc0::readCurrentMemory(rig.volume.root()), slot), name).value;
}

// A window on the rig's card, found among the removable drives; its menus are answered with
// `menuItem` and its questions with yes.
struct CardWindow {
    explicit CardWindow(int menuItem = 0)
    {
        c.flowPrompts().menu = [menuItem](const std::vector<ui::MenuEntry>&, std::function<void(int)> answer) {
            answer(menuItem);
        };
        c.flowPrompts().confirm = [](const ui::Confirmation&, std::function<void(int)> answer) { answer(1); };
    }
    bool connected()
    {
        return pumpUntil([&] { return c.stateName() == "connected" && c.slots().getNumRows() == 99; });
    }

    PedalRig rig;
    const std::string root = rig.volume.root().string();
    const bool listed = (rig.platform->addDrive(root, app::DriveType::Removable), true);
    MainComponent c { root, rig.seams() };
};

// A tempo typed into slot 3's cell and Return, a click on slot 1's One Shot cell: edits made while
// a job runs, which wait behind it.
void editWhileBusy(MainComponent& c)
{
    auto& table = c.slots();
    typeInCell(table, 3, Col::tempoColumn, "90");
    pumpFor(30);
    ASSERT_EQ("Set tempo on slot 3" + dash + "runs when the current job is done", c.lastToastText());
    clickCell(table, table.rowOfSlot(1), Col::oneShotColumn);
    ASSERT_EQ("Enable One Shot on slot 1" + dash + "runs when the current job is done", c.lastToastText());
}

// The edits the user made while a job ran were promised to run when it is done: a quit waits for
// them, and for a clear queued behind, as for the job, says so, and ejects once they are done.
TEST(LinkFlows, AQuitRunsTheEditsQueuedBehindTheJobBeforeItEjects)
{
    CardWindow w;
    auto& c = w.c;
    auto& rig = w.rig;
    ASSERT_TRUE(w.connected());
    LongJob job(c);
    ASSERT_TRUE(pumpUntil([&] { return c.isWorkerBusy(); }));
    editWhileBusy(c);
    const QueuedBehind clear(c, rig.platform);

    int quits = 0;
    EXPECT_TRUE(c.beginQuitDisconnect([&] { ++quits; }));
    EXPECT_EQ(status(c), "Quitting once Normalize slot 1 and the 3 jobs queued behind it have finished" + ellipsis);
    aMinutePasses(c, rig.clock, rig.platform.get());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(rig.platform->ejectSteps().empty());

    *job.release = true;
    ASSERT_TRUE(pumpUntil([&] { return quits > 0; }));
    EXPECT_EQ(tag(rig, 3, "Tempo"), 900);
    EXPECT_EQ(tag(rig, 1, "One"), 1);
    EXPECT_TRUE(c.jobErrorText().isEmpty()) << "every edit ran before the eject: " << c.jobErrorText();
    EXPECT_TRUE(*clear.ran);
    EXPECT_FALSE(*clear.ejectAskedFirst);
    const auto steps = rig.platform->ejectSteps();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "dismount"), steps.end());
    EXPECT_EQ(rig.pedal.count(false), 1);
}

// A quit is the last focus loss of an editor: what is typed there and not yet committed is
// committed as a focus loss commits it, and reaches the card before the eject; with nothing typed,
// nothing is written.
TEST(LinkFlows, AQuitCommitsWhatIsTypedInAnOpenEditorFirst)
{
    enum class Typed { inTable, inPane, nothing };
    struct Case {
        const char* name;
        Typed typed;
    };
    const Case cases[] = { { "the table's name cell", Typed::inTable },
                           { "the Properties pane's tempo", Typed::inPane },
                           { "nothing, with both editors shown", Typed::nothing } };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CardWindow w;
        auto& c = w.c;
        ASSERT_TRUE(w.connected());
        auto& table = c.slots();
        const auto before = w.rig.volume.readMemory(1);
        clickCell(table, table.rowOfSlot(3), Col::nameColumn);
        c.tabStrip().setCurrentTab(1);
        doubleClickCell(table, table.rowOfSlot(3), Col::nameColumn);
        ASSERT_NE(table.inlineEditor(), nullptr);
        if (test.typed == Typed::inTable) {
            table.inlineEditor()->setText({}, false);
            typeInto(*table.inlineEditor(), "Typed3");
        } else if (test.typed == Typed::inPane) {
            auto& tempo = c.slotInspector().tempoEditor;
            tempo.setText({}, false);
            typeInto(tempo, "90");
        }

        int quits = 0;
        EXPECT_TRUE(c.beginQuitDisconnect([&] { ++quits; }));
        ASSERT_TRUE(pumpUntil([&] { return quits > 0; }));
        const auto summaries = rc0::readSlotSummaries(rc0::readCurrentMemory(w.rig.volume.root()));
        if (test.typed == Typed::inTable)
            EXPECT_EQ(summaries[2].name, "Typed3      ");
        else if (test.typed == Typed::inPane)
            EXPECT_EQ(tag(w.rig, 3, "Tempo"), 900);
        else
            EXPECT_EQ(w.rig.volume.readMemory(1), before);
        const auto steps = w.rig.platform->ejectSteps();
        EXPECT_NE(std::find(steps.begin(), steps.end(), "dismount"), steps.end());
    }
}

// What a quit drops is what the user could cancel anyway: the slots of a normalize batch that have
// not started, and loudness checks. The toast says what went; the job running is still waited for.
TEST(LinkFlows, AQuitDropsTheBatchesQueuedSlotsAndSaysSo)
{
    struct Case {
        const char* name;
        int menuItem;
        const char* toast;
        bool edits; // made while the job runs; the batch's overlay keeps them from the slots
    };
    const Case cases[] = {
        { "normalize batch", ui::slotsMenuIds::normalize, "dropped 2 slots of the normalize batch", false },
        { "loudness checks", ui::slotsMenuIds::checkLoudness, "dropped 2 loudness checks", true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CardWindow w(test.menuItem);
        auto& c = w.c;
        auto& rig = w.rig;
        ASSERT_TRUE(w.connected());
        const auto before = rig.volume.readMemory(1);
        const auto slot3 = volume::readWholeFile(rig.volume.slotDir(3) / "003_1.WAV");
        testing::HeldWorker held(c);
        // asked in the moment before the window hears the held job started
        c.slots().onSlotsMenu({ 3, 1 }, {});
        ASSERT_EQ(c.pedalWorker().pendingJobs().size(), 3);
        ASSERT_TRUE(pumpUntil([&] { return c.isWorkerBusy(); }));
        if (test.edits)
            editWhileBusy(c);

        int quits = 0;
        EXPECT_TRUE(c.beginQuitDisconnect([&] { ++quits; }));
        EXPECT_EQ(c.lastToastText(), "Quitting" + dash + test.toast + ", which had not started.");
        EXPECT_FALSE(c.overlay().isVisible());
        EXPECT_EQ(c.slots().loudnessEntry(3), nullptr) << "no cell waits for a check that will not run";
        const auto kept = test.edits ? "Pull slot 1 and the 2 jobs queued behind it" : "Pull slot 1";
        EXPECT_EQ(status(c), juce::String("Quitting once ") + kept + (test.edits ? " have" : " has") + " finished"
                                 + ellipsis);
        *held.release = true;
        ASSERT_TRUE(pumpUntil([&] { return quits > 0; }));
        EXPECT_EQ(rig.pedal.count(false), 1);
        EXPECT_EQ(volume::readWholeFile(rig.volume.slotDir(3) / "003_1.WAV"), slot3);
        if (test.edits) {
            EXPECT_EQ(tag(rig, 3, "Tempo"), 900);
            EXPECT_EQ(tag(rig, 1, "One"), 1);
        } else {
            EXPECT_EQ(rig.volume.readMemory(1), before);
        }
    }
}

// The batch's Cancel took out the slot not yet started while another is normalized; a quit then
// finds nothing more to drop, waits for that slot, and the summary still counts the cancelled one.
TEST(LinkFlows, AQuitAfterTheBatchsCancelWaitsForItsSlotAndKeepsItsCount)
{
    CardWindow w(ui::slotsMenuIds::normalize);
    auto& c = w.c;
    auto& rig = w.rig;
    ASSERT_TRUE(w.connected());
    testing::HeldWorker held(c);
    testing::ScanGate gate(c.pedalWorker(), 2);
    c.slots().onSlotsMenu({ 3, 1 }, {});
    *held.release = true;
    ASSERT_TRUE(gate.reached(2)) << "slot 3 is normalized, its outcome not yet reported";
    c.overlay().onCancel();

    int quits = 0;
    EXPECT_TRUE(c.beginQuitDisconnect([&] { ++quits; }));
    EXPECT_EQ(status(c), "Quitting once Normalize slot 3 has finished" + ellipsis);
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return c.lastToastText().startsWith("Batch done"); })) << c.lastToastText();
    EXPECT_EQ(c.lastToastText(), "Batch done: 1 slot normalized, 1 cancelled before starting" + dash
                                     + "Disconnect to hear it on the pedal.");
    ASSERT_TRUE(pumpUntil([&] { return quits > 0; }));
    EXPECT_EQ(rig.pedal.count(false), 1);
}

// A card pulled while a quit waits: the job fails, and so do the edits queued behind it, since the
// card is gone. The quit goes on at once, and the window with it, so standard error names them all.
TEST(LinkFlows, AQuitNamesTheJobsThatFailedWhileItWaited)
{
    CardWindow w;
    auto& c = w.c;
    ASSERT_TRUE(w.connected());
    auto release = std::make_shared<std::atomic<bool>>(false);
    WorkerJob job;
    job.label = "Normalize slot 1";
    job.slot = 1;
    job.body = [release](const fs::path& root) {
        while (!*release)
            std::this_thread::sleep_for(2ms);
        fs::rename(root / "ROLAND", root.parent_path() / "pulled"); // the card is gone
        throw Error("writing 001_1.WAV failed: Input/output error");
    };
    c.pedalWorker().enqueueJob(std::move(job));
    ASSERT_TRUE(pumpUntil([&] { return c.isWorkerBusy(); }));
    editWhileBusy(c);

    int quits = 0;
    EXPECT_TRUE(c.beginQuitDisconnect([&] { ++quits; }));
    StandardError err;
    w.rig.platform->removeDrive(w.root);
    *release = true;
    ASSERT_TRUE(pumpUntil([&] { return quits > 0; }));
    const auto text = err.text.str();
    EXPECT_NE(text.find("Riffvault: while quitting, these jobs failed: Normalize slot 1: writing 001_1.WAV failed: "
                        "Input/output error; Set tempo on slot 3: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("; Enable One Shot on slot 1: "), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// A job that has ended still counts until the window has heard how: its outcome and the preview's
// reload are still on their way, and the eject must come after them.
TEST(LinkFlows, AQuitWaitsForTheNoticesOfTheLastJob)
{
    CardWindow w;
    auto& c = w.c;
    ASSERT_TRUE(w.connected());
    WorkerJob refused;
    refused.label = "Rename slot 2";
    refused.slot = 2;
    refused.body = [](const fs::path&) { throw Error("the name holds a character the pedal cannot show"); };
    c.pedalWorker().enqueueJob(std::move(refused));
    int quits = 0;
    EXPECT_TRUE(c.beginQuitDisconnect([&] { ++quits; }));
    // No message is handled meanwhile: the job's notices wait in the queue.
    while (c.pedalWorker().runningJob().isNotEmpty() || !c.pedalWorker().pendingJobs().isEmpty())
        std::this_thread::sleep_for(1ms);
    c.runTimerTick();
    EXPECT_TRUE(status(c).startsWith("Quitting once")) << status(c);
    EXPECT_TRUE(w.rig.platform->ejectSteps().empty());

    StandardError err;
    ASSERT_TRUE(pumpUntil([&] { return quits > 0; }));
    EXPECT_NE(err.text.str().find("these jobs failed: Rename slot 2: the name holds"), std::string::npos)
        << err.text.str();
}

TEST(LinkFlows, AQuitOnACardThatStoppedAnsweringEndsAfterItsBoundedWait)
{
    using Read = app::FakeVolumePlatform::Read;
    PedalRig rig;
    const auto root = rig.volume.root().string();
    rig.platform->addDrive(root, app::DriveType::Removable);
    auto c = std::make_unique<MainComponent>(root, rig.seams());
    ASSERT_TRUE(pumpUntil([&] { return c->stateName() == "connected"; }));
    ASSERT_TRUE(c->devices().waitForProbe(5s)) << "a read of the card while it still answers did not end";

    // The card stops answering while a job reads it: the job is stuck in that read.
    const auto probeFile = volume::memoryFilePath(root, 1).string();
    const auto wav = (rig.volume.slotDir(1) / "001_1.WAV").string();
    rig.platform->setRead(probeFile, Read::Hang);
    rig.platform->setRead(wav, Read::Hang);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    WorkerJob stuck;
    stuck.label = "Normalize slot 1";
    stuck.slot = 1;
    stuck.body = [platform = rig.platform, wav, finished](const fs::path&) {
        platform->probeRead(wav);
        *finished = true;
    };
    c->pedalWorker().enqueueJob(std::move(stuck));
    ASSERT_TRUE(rig.platform->waitForReadsStarted(wav, 1));
    pumpFor(50); // the job's thread settles into the read; from then on it no longer runs
    const testing::OnExit letGo([&, platform = rig.platform] { // before the window goes
        for (const auto& file : { probeFile, wav })
            platform->setRead(file, Read::Succeed);
        platform->releaseHungReads();
    });
    ASSERT_TRUE(pumpUntil([&] { return c->isWorkerBusy(); }));
    editWhileBusy(*c);

    int quits = 0;
    EXPECT_TRUE(c->beginQuitDisconnect([&] { ++quits; }));
    EXPECT_EQ(status(*c), "Quitting once Normalize slot 1 and the 2 jobs queued behind it have finished" + ellipsis);
    c->runTimerTick(); // asks the card: that read hangs too
    rig.platform->advance(2001ms);
    c->runTimerTick(); // hung for over two seconds: the card is judged dead, the bounded wait begins
    rig.clock.advance(4999);
    c->runTimerTick();
    EXPECT_EQ(quits, 0);
    rig.clock.advance(1);
    c->runTimerTick();
    ASSERT_EQ(quits, 1);
    EXPECT_TRUE(rig.platform->ejectSteps().empty()) << "nothing is ejected from a card that does not answer";
    EXPECT_EQ(rig.pedal.count(false), 0);

    // The window goes at once; the stuck thread is left to the system.
    StandardError err;
    EXPECT_TRUE(destroyedWithin(c, 10s, [&] { rig.platform->releaseHungReads(); }));
    EXPECT_FALSE(*finished);
    EXPECT_NE(err.text.str().find("the pedal's card stopped answering"), std::string::npos) << err.text.str();
    EXPECT_NE(err.text.str().find("(Normalize slot 1)"), std::string::npos) << err.text.str();
    EXPECT_NE(err.text.str().find("These queued jobs could not run: Set tempo on slot 3, Enable One Shot on slot 1."),
              std::string::npos)
        << err.text.str();

    rig.platform->releaseHungReads();
    EXPECT_TRUE(PedalWorkerOwner::freeLeftWorkers(5s));
    EXPECT_TRUE(*finished);
}

// The hint where the slots would be says what the card's state asks of the user: a card that is
// mounted but whose memory cannot be read is not "to connect", and ejecting it still works.
TEST(LinkFlows, TheHintMatchesACardWhoseMemoryCannotBeRead)
{
    struct Case {
        const char* name;
        std::function<void(const testing::PedalVolume&)> spoil;
        bool pedalContent; // the folder holds the pedal's folders, so Disconnect ejects it
    };
    const auto garbage = [](const testing::PedalVolume& v) {
        v.writeMemory(1, "not a memory file");
        v.writeMemory(2, "not a memory file either");
    };
    const auto folders = [](const testing::PedalVolume& v) {
        for (int file : { 1, 2 }) {
            fs::remove(v.memoryFile(file));
            fs::create_directory(v.memoryFile(file));
        }
    };
    const auto noContent = [](const testing::PedalVolume& v) { fs::remove_all(v.root() / "ROLAND"); };
    const Case cases[] = {
        { "both memory files unreadable", folders, true },
        { "both memory files garbled", garbage, true },
        { "no pedal folders", noContent, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PedalRig rig;
        const auto root = rig.volume.root().string();
        rig.platform->addDrive(root, app::DriveType::Removable);
        test.spoil(rig.volume);
        MainComponent c(root, rig.seams());
        testing::OnScreen screen(c);
        ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected" && !c.currentSnapshot().error.empty(); }));
        c.runTimerTick(); // the pedal's port is seen meanwhile
        const auto error = juce::String::fromUTF8(c.currentSnapshot().error.c_str());
        const juce::String hint = test.pedalContent ? "The card is mounted, but its memory cannot be read" + dash
                                                          + "Disconnect still ejects it safely.\n" + error
                                                    : "No pedal content at this path (expected ROLAND/DATA and ROLAND/WAVE)";
        EXPECT_TRUE(c.hint().isVisible());
        EXPECT_FALSE(c.slots().isVisible());
        EXPECT_EQ(c.hint().getText(), hint);
        // The snapshot mode pictures a scan before the worker has judged it: the same hint.
        c.applySnapshot(c.pedalWorker().takeSnapshot());
        EXPECT_EQ(c.hint().getText(), hint);
        if (!test.pedalContent)
            continue;
        screen.click(c.disconnectControl(), c.disconnectControl().getLocalBounds().getCentre());
        ASSERT_TRUE(pumpUntil([&] { return rig.pedal.count(false) == 1; })) << c.linkErrorText();
        const auto steps = rig.platform->ejectSteps();
        EXPECT_NE(std::find(steps.begin(), steps.end(), "dismount"), steps.end());
    }
}

// The hint follows the other states a card passes through, and a pedal's port coming or going
// meanwhile does not turn it back into the invitation to connect.
TEST(LinkFlows, TheHintFollowsTheCardsStateWhateverThePortDoes)
{
    struct Case {
        LifecycleState state;
        juce::String hint;
    };
    const Case cases[] = {
        { LifecycleState::Ghost, "The pedal's card no longer answers (ghost mount)" + dash
                                     + "clearing it; if this stays, unplug the pedal's USB cable, then plug it back." },
        { LifecycleState::Ejecting, "Ejecting the card" + ellipsis },
        { LifecycleState::Ejected, "Ejected" + dash + "safe to disconnect the pedal" },
        { LifecycleState::Disconnected, "RC-5 detected" + dash + "click Connect to browse loops" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(lifecycle::stateName(test.state));
        PedalRig rig;
        MainComponent c({}, rig.seams());
        PedalSnapshot snap;
        snap.root = test.state == LifecycleState::Disconnected ? std::string() : rig.volume.root().string();
        snap.state = test.state;
        c.applySnapshot(snap);
        c.runTimerTick(); // the port appears
        EXPECT_TRUE(c.hint().isVisible());
        EXPECT_EQ(c.hint().getText(), test.hint);
    }
}

// An eject refused for good, or with nothing to eject, says so; it does not send the user to
// press Disconnect again for a busy card that is not busy.
TEST(LinkFlows, AnEjectThatCannotPassSaysWhatIsWrongWithoutBlamingABusyCard)
{
    struct Case {
        const char* name;
        bool drive; // the folder is a removable drive's own root
        app::FakeVolumePlatform::EjectScript script;
        juce::String banner; // after the dash; the folder's path follows for the folder case
    };
    const Case cases[] = {
        { "refused for good", true, { 0, 5, 1, 0, 0, 0, true },
          "locking the volume failed (error 1): Operation not permitted" + dash + "ask for the rights" },
        { "a folder that is no drive", false, {}, "not the root of a mounted removable drive: " },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PedalRig rig;
        const auto root = rig.volume.root().string();
        if (test.drive)
            rig.platform->addDrive(root, app::DriveType::Removable);
        rig.platform->setEject(test.script);
        rig.platform->setErrorText(1, "Operation not permitted");
        rig.platform->setStepHelp(1, "ask for the rights");
        MainComponent c(root, rig.seams());
        ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
        c.disconnect();
        ASSERT_TRUE(pumpUntil([&] { return c.linkErrorText().isNotEmpty(); }));
        auto expected = "The volume would not eject" + dash + test.banner;
        if (!test.drive)
            expected << root;
        EXPECT_EQ(c.linkErrorText(), expected);
        const auto steps = rig.platform->ejectSteps();
        EXPECT_LE(std::count_if(steps.begin(), steps.end(), [](const auto& s) { return s.rfind("lock", 0) == 0; }), 1)
            << "tried once";
        EXPECT_EQ(rig.pedal.count(false), 0);
        ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
    }
}

using testing::LinuxCard;

// The mount table shows the eject's own unmount as the card going; it is not the pedal leaving.
TEST_F(LinuxCard, ASuccessfulEjectWhoseExitCallFailsEndsInEjected)
{
    ports.unopenable.add("usb-rc5");
    MainComponent c({}, seams());
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }, 10000));
    EXPECT_EQ(c.volumePath(), card->mountPoint().string());
    c.disconnect();
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "ejected"; }, 10000)) << c.stateName();
    EXPECT_FALSE(card->mounted());
    EXPECT_FALSE(pumpUntil([&] { return c.stateName() != "ejected"; }, 500)) << c.stateName();
    EXPECT_EQ(c.linkErrorText(), "Volume ejected, but the exit call did not reach the pedal (cannot open MIDI device "
                                 "RC-5)"
                                     + dash + "leave STORAGE on the pedal itself.");
    EXPECT_EQ(status(c), "Ejected" + dash + "safe to disconnect the pedal");
    c.runTimerTick(); // the pedal's port is listed, yet it is still in storage mode
    EXPECT_FALSE(c.connectControl().isEnabled());
}

TEST_F(LinuxCard, AQuitDuringAJobWaitsForItThenEjectsTheCard)
{
    testing::ManualClock clock;
    MainComponent c({}, seams(&clock));
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }, 10000));
    LongJob job(c);
    ASSERT_TRUE(pumpUntil([&] { return c.isWorkerBusy(); }));
    int quits = 0;
    EXPECT_TRUE(c.beginQuitDisconnect([&] { ++quits; }));
    aMinutePasses(c, clock);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(card->mounted());
    EXPECT_EQ(leaveMessagesSent(), 0);

    *job.release = true;
    ASSERT_TRUE(pumpUntil([&] { return quits > 0; }, 10000));
    EXPECT_FALSE(card->mounted());
    EXPECT_EQ(leaveMessagesSent(), 1);
}

// Reads of the card stop for real (a block-I/O throttle on its loop device) while a job reads it
// past the cache: the worker is stuck in the kernel. The quit judges the card dead, waits its five
// seconds, and ends; the window goes without waiting for the stuck thread.
TEST_F(LinuxCard, AQuitOnAHungCardEndsAfterItsBoundedWaitAndLeavesTheStuckWorker)
{
    testing::ReadThrottle throttle(card->device());
    if (!throttle.available())
        GTEST_SKIP() << "no block-I/O cgroup throttle on this host";
    testing::ManualClock clock;
    auto c = std::make_unique<MainComponent>(std::string(), seams(&clock));
    ASSERT_TRUE(pumpUntil([&] { return c->stateName() == "connected"; }, 10000));

    auto reading = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    WorkerJob job;
    job.label = "Normalize slot 1";
    job.slot = 1;
    job.body = [reading, finished](const fs::path& root) {
        const auto wav = (volume::slotAudioDir(root, 1) / "001_1.WAV").string();
        const int fd = ::open(wav.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        void* block = std::aligned_alloc(4096, 4096);
        *reading = true;
        if (fd >= 0 && block != nullptr)
            [[maybe_unused]] auto got = ::pread(fd, block, 4096, 0);
        std::free(block);
        if (fd >= 0)
            ::close(fd);
        *finished = true;
    };
    ASSERT_TRUE(throttle.stopReads());
    const testing::OnExit resume([&] { throttle.resumeReads(); }); // before the window goes
    c->pedalWorker().enqueueJob(std::move(job));
    ASSERT_TRUE(pumpUntil([&] { return *reading && c->isWorkerBusy(); }));

    int quits = 0;
    EXPECT_TRUE(c->beginQuitDisconnect([&] { ++quits; }));
    EXPECT_EQ(status(*c), "Quitting once Normalize slot 1 has finished" + ellipsis);
    // The card's reads hang two seconds before it counts as dead; the window's clock then runs fast.
    ASSERT_TRUE(pumpUntil([&] {
        clock.advance(100);
        c->runTimerTick();
        return quits > 0;
    }, 15000));
    EXPECT_FALSE(*finished);
    EXPECT_EQ(leaveMessagesSent(), 0);

    StandardError err;
    EXPECT_TRUE(destroyedWithin(c, 10s, [&] { throttle.resumeReads(); }));
    EXPECT_FALSE(*finished) << "the window went without waiting for the stuck read";
    EXPECT_NE(err.text.str().find("the pedal's card stopped answering"), std::string::npos) << err.text.str();

    ASSERT_TRUE(throttle.resumeReads());
    EXPECT_TRUE(PedalWorkerOwner::freeLeftWorkers(10s));
    EXPECT_TRUE(*finished);
}

// The card's reads stop for real while a job keeps writing to it: a slow card whose reads wait
// behind the job's own work looks the same to the readability probe. The job still runs, so the
// quit waits for it, then ejects the card.
TEST_F(LinuxCard, AQuitWaitsForAJobThatStillWritesToACardWhoseReadsHang)
{
    testing::ReadThrottle throttle(card->device());
    if (!throttle.available())
        GTEST_SKIP() << "no block-I/O cgroup throttle on this host";
    testing::ManualClock clock;
    MainComponent c({}, seams(&clock));
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }, 10000));

    auto writes = std::make_shared<std::atomic<int>>(0);
    auto release = std::make_shared<std::atomic<bool>>(false);
    WorkerJob job;
    job.label = "Push slot 2";
    job.slot = 2;
    job.body = [writes, release](const fs::path& root) {
        const int fd = ::open((root / "incoming.part").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::vector<char> block(4096, 'x');
        while (fd >= 0 && !*release) {
            if (::write(fd, block.data(), block.size()) > 0)
                ++*writes;
            std::this_thread::sleep_for(10ms);
        }
        if (fd >= 0)
            ::close(fd);
    };
    const testing::OnExit letGo([&] { // before the window goes
        throttle.resumeReads();
        *release = true;
    });
    c.pedalWorker().enqueueJob(std::move(job));
    ASSERT_TRUE(pumpUntil([&] { return *writes > 0 && c.isWorkerBusy(); }));
    ASSERT_TRUE(throttle.stopReads());

    int quits = 0;
    StandardError err;
    EXPECT_TRUE(c.beginQuitDisconnect([&] { ++quits; }));
    // Long enough for the probe's read to hang past its limit, and for the window's clock to pass
    // the dead card's grace many times over.
    const auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until && quits == 0) {
        clock.advance(100);
        c.runTimerTick();
        pumpFor(10);
    }
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(card->mounted());
    const int writtenMeanwhile = *writes;
    pumpFor(100);
    EXPECT_GT(*writes, writtenMeanwhile) << "the job was still running";

    // The card catches up, and the job ends.
    ASSERT_TRUE(throttle.resumeReads());
    pumpFor(300); // the reads held back come back, the probe's with them
    *release = true;
    ASSERT_TRUE(pumpUntil([&] { return quits > 0; }, 10000));
    EXPECT_FALSE(card->mounted());
    EXPECT_EQ(leaveMessagesSent(), 1);
    EXPECT_EQ(err.text.str().find("stopped answering"), std::string::npos) << err.text.str();
}

} // namespace
} // namespace riffvault
