#include "pedal/FileIO.h"
#include "tests/support/OpenFiles.h"
#include "tests/support/PipeWatchdog.h"
#include "tests/ui/Harness.h"
#include "ui/JobLabel.h"
#include "ui/SettingsDialog.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace riffvault {
namespace {

using testing::PedalRig;
using testing::pumpFor;
using testing::pumpUntil;
using ui::MainComponent;

const juce::String dash = juce::String::fromUTF8(" \xe2\x80\x94 ");
const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

juce::String status(const MainComponent& c)
{
    return c.statusLine().getText();
}

TEST(MainComponent, SnapshotOfTheVolumeReachesTheStatusLineAndTheButtons)
{
    PedalRig rig;
    MainComponent c(rig.volume.root().string(), rig.seams());
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));

    const auto root = juce::String(rig.volume.root().string());
    EXPECT_TRUE(status(c).startsWith(root + juce::String::fromUTF8("  \xe2\x80\x94  ") + "2 of 99 slots hold a loop"))
        << status(c);
    EXPECT_TRUE(status(c).contains(" GB free")) << status(c);
    EXPECT_TRUE(c.disconnectControl().isEnabled());
    EXPECT_FALSE(c.connectControl().isEnabled());
    EXPECT_FALSE(c.hint().isVisible());
    EXPECT_EQ(c.getWidth(), 920);
    EXPECT_EQ(c.getHeight(), 680);
}

TEST(MainComponent, TheCardsLabelNamesTheVolumeInTheLightAndTheStatusLine)
{
    PedalRig rig;
    rig.platform->setVolumeLabel(rig.volume.root().string(), "RC-5");
    MainComponent c(rig.volume.root().string(), rig.seams());
    EXPECT_EQ(c.light().text, "");
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
    EXPECT_TRUE(c.light().on);
    EXPECT_EQ(c.light().text, "RC-5");
    EXPECT_TRUE(status(c).startsWith("RC-5 (" + juce::String(rig.volume.root().string()) + ")"
                                     + juce::String::fromUTF8("  \xe2\x80\x94  ")))
        << status(c);
}

TEST(MainComponent, ForegroundJobsMakeTheWindowBusyAndBackgroundJobsDoNot)
{
    struct Case {
        bool background;
        bool busyWhileRunning;
    };
    for (const auto& test : { Case { false, true }, Case { true, false } }) {
        SCOPED_TRACE(test.background ? "background" : "foreground");
        PedalRig rig;
        MainComponent c(rig.volume.root().string(), rig.seams());
        ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));

        auto started = std::make_shared<std::atomic<bool>>(false);
        auto release = std::make_shared<std::atomic<bool>>(false);
        WorkerJob job;
        job.label = "Pull slot 1";
        job.slot = 1;
        job.background = test.background;
        job.body = [started, release](const std::filesystem::path&) {
            *started = true;
            while (!*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        c.pedalWorker().enqueueJob(std::move(job));
        ASSERT_TRUE(pumpUntil([&] { return started->load(); }));
        pumpFor(100);

        EXPECT_EQ(c.isWorkerBusy(), test.busyWhileRunning);
        EXPECT_EQ(c.disconnectControl().isEnabled(), !test.busyWhileRunning);
        EXPECT_EQ(status(c).contains("working" + ellipsis), test.busyWhileRunning) << status(c);

        *release = true;
        ASSERT_TRUE(pumpUntil([&] { return c.lastToastText().isNotEmpty(); }));
        EXPECT_EQ(c.lastToastText(), "Pull slot 1" + dash + "done");
        EXPECT_FALSE(c.isWorkerBusy());
        EXPECT_TRUE(c.disconnectControl().isEnabled());
    }
}

TEST(MainComponent, JobOutcomesBecomeToastsOrTheBannerByTheirLabel)
{
    struct Case {
        const char* label;
        const char* error;
        juce::String toast; // empty: no toast
        juce::String jobError;
        bool dropsReading; // slot 4's pending reading goes
    };
    const juce::String onPedal = dash + "Disconnect to hear it on the pedal.";
    const juce::String untouched = "Normalize slot 4" + dash + "file untouched (already at target)";
    const Case cases[] = {
        { "Rename slot 2", "", "Rename slot 2" + dash + "done" + onPedal, "", false },
        { "Swap slots 1 and 3", "", "Swap slots 1 and 3" + dash + "done" + onPedal, "", true },
        { "Pull slot 3", "", "Pull slot 3" + dash + "done", "", false },
        { "Backup configs", "", "Backup configs" + dash + "done", "", false },
        { untouched.toRawUTF8(), "", untouched + dash + "done", "", false },
        { "Check slot 4", "cannot read the file", "", "Check slot 4: cannot read the file", true },
        { "Push slot 5", "slot out of range 1..99", "", "Push slot 5: slot out of range 1..99", false },
    };
    PedalRig rig;
    MainComponent c({}, rig.seams());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // Slot 4 is being measured; a failed check of it leaves it unmeasured.
        ui::SlotTable::LoudnessEntry measuring;
        measuring.measuring = true;
        c.slots().setLoudness(4, measuring);
        const auto toastBefore = c.lastToastText();
        c.onJobFinished(juce::String::fromUTF8(test.label), test.error, 0, 4);
        EXPECT_EQ(c.lastToastText(), test.toast.isNotEmpty() ? test.toast : toastBefore); // a failure has no toast
        EXPECT_EQ(c.jobErrorText(), test.jobError);
        EXPECT_EQ(c.slots().loudnessEntry(4) == nullptr, test.dropsReading);
    }
    // A later success clears the failed job's line.
    c.onJobFinished("Pull slot 1", {}, 0, 1);
    EXPECT_TRUE(c.jobErrorText().isEmpty());
}

TEST(JobLabel, FirstWordsNameWhatTheJobDid)
{
    struct Case {
        const char* label;
        bool altersPedal, trim, swap, forgetsLoudness, loudnessCheck;
    };
    const Case cases[] = {
        { "Rename slot 2", true, false, false, false, false },
        { "Enable One Shot on slot 2", true, false, false, false, false },
        { "Set tempo of slot 2", true, false, false, false, false },
        { "Push song.wav into slot 7", true, false, false, true, false },
        { "Trim slot 7", true, true, false, true, false },
        { "Downmix slot 7", true, false, false, true, false },
        { "Clear slot 7", true, false, false, true, false },
        { "Swap slots 2 and 9", true, false, true, false, false },
        { "Normalize slot 3 to -18 LUFS", true, false, false, true, false },
        { "Normalize slot 3 \xe2\x80\x94 file untouched", false, false, false, false, false },
        { "Check slot 3", false, false, false, false, true },
        { "Pull slot 3", false, false, false, false, false },
        { "Clean junk", false, false, false, false, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const auto kind = ui::JobLabel::read(juce::String::fromUTF8(test.label));
        EXPECT_EQ(kind.altersPedal, test.altersPedal);
        EXPECT_EQ(kind.trim, test.trim);
        EXPECT_EQ(kind.swap, test.swap);
        EXPECT_EQ(kind.forgetsLoudness, test.forgetsLoudness);
        EXPECT_EQ(kind.loudnessCheck, test.loudnessCheck);
    }
}

TEST(MainComponent, ConnectMountsTheCardAndDisconnectEjectsItAndHandsItBack)
{
    PedalRig rig;
    MainComponent c({}, rig.seams());
    pumpFor(50);
    EXPECT_EQ(status(c), "No looper found");
    EXPECT_FALSE(c.connectControl().isEnabled());

    c.runTimerTick();
    EXPECT_EQ(c.hint().getText(), "RC-5 detected" + dash + "click Connect to browse loops");
    EXPECT_EQ(status(c), "RC-5 on USB" + dash + "ready to connect");
    ASSERT_TRUE(c.connectControl().isEnabled());

    c.connect();
    EXPECT_EQ(rig.pedal.count(true), 1);
    ASSERT_EQ(rig.pedal.sent.size(), 1u);
    EXPECT_EQ(rig.pedal.sent[0], (std::vector<juce::uint8> { 0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x76, 0x12, 0x7F,
                                                              0x70, 0x00, 0x00, 0x01, 0x10, 0xF7 }));
    EXPECT_EQ(c.lastToastText(), "Connecting to the pedal" + ellipsis);
    EXPECT_EQ(c.timerIntervalMs(), 250);
    EXPECT_FALSE(c.connectControl().isEnabled());

    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
    EXPECT_EQ(c.volumePath(), rig.volume.root().string());
    EXPECT_FALSE(c.connectAttemptInFlight());
    EXPECT_TRUE(c.disconnectControl().isEnabled());
    c.runTimerTick();
    EXPECT_EQ(c.timerIntervalMs(), 2000);

    c.disconnect();
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "disconnected" && c.lastToastText().startsWith("Pedal"); }));
    EXPECT_EQ(c.lastToastText(), "Pedal disconnected" + dash + "back on the looper screen");
    EXPECT_EQ(rig.pedal.count(false), 1);
    EXPECT_EQ(rig.pedal.sent.back().at(13), 0x11);
    const auto steps = rig.platform->ejectSteps();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "dismount"), steps.end());
    EXPECT_TRUE(c.volumePath().empty());
    EXPECT_TRUE(c.linkErrorText().isEmpty());

    // Held off for 2.5 s after a disconnect, even once the port shows up again.
    c.runTimerTick();
    EXPECT_FALSE(c.connectControl().isEnabled());
    rig.clock.advance(2499);
    c.runTimerTick();
    EXPECT_FALSE(c.connectControl().isEnabled());
    rig.clock.advance(1);
    c.runTimerTick();
    EXPECT_TRUE(c.connectControl().isEnabled());
    EXPECT_EQ(c.connectHoldUntil(), 0);
}

TEST(MainComponent, AConnectThePedalDoesNotAnswerGivesUpAfterThreeSends)
{
    struct Case {
        testing::SimulatedPedal::Answer answer;
        int recordedSends;
        juce::String banner;
    };
    const Case cases[] = {
        { testing::SimulatedPedal::Answer::Ignores, 3,
          "The pedal did not hand over its card. If a loop is playing or recording, stop it, then press Connect "
          "again." },
        { testing::SimulatedPedal::Answer::Unreachable, 0,
          "Could not reach the pedal (cannot open MIDI device RC-5)" + dash + "check the USB cable, then try again." },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.recordedSends);
        PedalRig rig;
        rig.pedal.answer = test.answer;
        MainComponent c({}, rig.seams());
        c.runTimerTick();
        c.connect();
        EXPECT_EQ(status(c), "Connecting to the pedal" + ellipsis);
        const std::int64_t steps[] = { 1999, 1, 2000, 2000 };
        for (auto step : steps) {
            rig.clock.advance(step);
            c.runTimerTick();
        }
        EXPECT_EQ(static_cast<int>(rig.pedal.sent.size()), test.recordedSends);
        EXPECT_FALSE(c.connectAttemptInFlight());
        EXPECT_EQ(c.linkErrorText(), test.banner);
        EXPECT_EQ(c.timerIntervalMs(), 2000);
        EXPECT_TRUE(c.connectControl().isEnabled());
    }
}

TEST(MainComponent, AVolumeArrivalStopsTheResends)
{
    PedalRig rig;
    rig.pedal.answer = testing::SimulatedPedal::Answer::Ignores;
    MainComponent c({}, rig.seams());
    c.runTimerTick();
    c.connect();
    rig.platform->arrive(); // some volume, not yet the pedal's
    pumpFor(100);
    rig.clock.advance(2000);
    c.runTimerTick();
    EXPECT_EQ(rig.pedal.count(true), 1);
    EXPECT_TRUE(c.connectAttemptInFlight());
}

TEST(MainComponent, AGhostMountGetsOneCleanUpAndAFailedOneIsShown)
{
    PedalRig rig;
    const auto stale = rig.volume.computer().string();
    rig.platform->addDrive(stale, app::DriveType::Removable);
    rig.platform->setEject({ 5 });
    rig.platform->setErrorText(5, "Access is denied.\r\n");
    MainComponent c({}, rig.seams());

    PedalSnapshot ghost;
    ghost.root = stale;
    ghost.state = LifecycleState::Ghost;
    c.applySnapshot(ghost);
    c.applySnapshot(ghost);
    EXPECT_TRUE(status(c).endsWith("device detached (ghost mount)")) << status(c);
    ASSERT_TRUE(pumpUntil([&] { return c.linkErrorText().isNotEmpty(); }));
    EXPECT_EQ(c.linkErrorText(), "Could not clear the stale mount (opening the volume failed (error 5): Access is "
                                 "denied)"
                                     + dash + "unplug the pedal's USB cable, then plug it back.");
    const auto steps = rig.platform->ejectSteps();
    EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const auto& s) { return s.rfind("open", 0) == 0; }), 1);
}

TEST(MainComponent, AQuitWhileConnectedEjectsFirstAndContinuesOnce)
{
    PedalRig rig;
    rig.platform->addDrive(rig.volume.root().string(), app::DriveType::Removable);
    MainComponent c(rig.volume.root().string(), rig.seams());
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));

    int first = 0, second = 0;
    EXPECT_TRUE(c.beginQuitDisconnect([&] { ++first; }));
    EXPECT_TRUE(c.beginQuitDisconnect([&] { ++second; }));
    ASSERT_TRUE(pumpUntil([&] { return first > 0; }));
    EXPECT_EQ(rig.pedal.count(false), 1);
    pumpFor(200);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(MainComponent, AQuitWithNothingToWaitForGoesAtOnceAndAStuckEjectAfterFiveSeconds)
{
    PedalRig rig;
    MainComponent c({}, rig.seams());
    int quits = 0;
    EXPECT_FALSE(c.beginQuitDisconnect([&] { ++quits; }));
    EXPECT_EQ(quits, 0);

    PedalSnapshot ejecting;
    ejecting.state = LifecycleState::Ejecting;
    c.applySnapshot(ejecting);
    EXPECT_TRUE(c.beginQuitDisconnect([&] { ++quits; }));
    rig.clock.advance(4999);
    c.runTimerTick();
    EXPECT_EQ(quits, 0);
    rig.clock.advance(1);
    c.runTimerTick();
    EXPECT_EQ(quits, 1);
    rig.clock.advance(5000);
    c.runTimerTick();
    EXPECT_EQ(quits, 1);
}

TEST(MainComponent, ToolbarSharesItsRowFromTheRight)
{
    struct Case {
        int width;
        int disconnectWidth, connectWidth, statusWidth;
    };
    const Case cases[] = { { 920, 90, 72, 478 }, { 300, 24, 0, 0 } };
    PedalRig rig;
    MainComponent c({}, rig.seams());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.width);
        c.setSize(test.width, 680);
        EXPECT_EQ(c.disconnectControl().getWidth(), test.disconnectWidth);
        EXPECT_EQ(c.connectControl().getWidth(), test.connectWidth);
        EXPECT_EQ(c.statusLine().getWidth(), test.statusWidth);
        EXPECT_EQ(c.showEmptyControl().getWidth(), 134);
        EXPECT_EQ(c.disconnectControl().getY(), 56 + 3);
        EXPECT_EQ(c.disconnectControl().getHeight(), 22);
    }
}

TEST(MainComponent, SpaceIsLeftAloneWithNothingLoaded)
{
    PedalRig rig;
    MainComponent c({}, rig.seams());
    EXPECT_FALSE(c.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
}

SlotRecord recordWith(std::int64_t tempo, std::int64_t recTmp, bool hasAudio)
{
    SlotRecord r;
    r.slot = 1;
    r.tempo = tempo;
    r.recTmp = recTmp;
    r.hasAudio = hasAudio;
    return r;
}

TEST(MainComponent, TheTempoNoteNamesThePedalTempoOnlyWhenTheRecordingDiffers)
{
    struct Case {
        SlotRecord record;
        juce::String note;
    };
    const Case cases[] = {
        { recordWith(1200, 1180, true), juce::String::fromUTF8("pedal: 120.0 BPM \xc2\xb7 preview: recorded tempo") },
        { recordWith(1200, 1200, true), "" },
        { recordWith(1200, 0, true), "" },
        { recordWith(1200, 1180, false), "" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(MainComponent::tempoLabelText(test.record), test.note);
}

TEST(MainComponent, WithEmptySlotsHiddenOnlySlotsWithAudioOrFilesAreListed)
{
    using Slot = testing::PedalVolume::Slot;
    const std::vector<std::pair<std::string, std::int64_t>> loop { { "WavStat", 1 }, { "WavLen", 44100 } };
    PedalRig rig({ Slot(2, "A", loop, testing::toneWav(1.0)), Slot(5, "B", loop, testing::toneWav(1.0)),
                   Slot(9, "C", loop, testing::toneWav(1.0)), Slot(40, "", {}, std::string("notes"), "notes.txt") });
    {
        AppSettings settings;
        writeSetting(settings.getUserSettings(), settingKeys::showEmptySlots.name, false, Save::later);
        writeSetting(settings.getUserSettings(), settingKeys::columnOneShot.name, false, Save::later);
        writeSetting(settings.getUserSettings(), settingKeys::columnLoudness.name, true, Save::now);
    }
    MainComponent c(rig.volume.root().string(), rig.seams());
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
    EXPECT_FALSE(c.showEmptyControl().getToggleState());
    ASSERT_EQ(c.slots().getNumRows(), 4);
    EXPECT_EQ(c.slots().slotOfRow(3), 40);
    auto& header = c.slots().list().getHeader();
    EXPECT_FALSE(header.isColumnVisible(ui::SlotTable::oneShotColumn));
    EXPECT_FALSE(header.isColumnVisible(ui::SlotTable::countInColumn));
    EXPECT_TRUE(header.isColumnVisible(ui::SlotTable::loudnessColumn));
}

TEST(MainComponent, AConnectedVolumeShowsTheTableAndPanesAndLosingItHidesThem)
{
    PedalRig rig;
    MainComponent c(rig.volume.root().string(), rig.seams());
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
    EXPECT_TRUE(c.slots().isVisible());
    EXPECT_TRUE(c.tabStrip().isVisible());
    EXPECT_TRUE(c.playerPane().isVisible());
    EXPECT_FALSE(c.slotInspector().isVisible());
    EXPECT_TRUE(c.light().on);

    c.selectSlot(3);
    EXPECT_EQ(c.selectedSlotNumber(), 3);
    EXPECT_EQ(c.playerPane().slot, 3);
    EXPECT_TRUE(c.slotInspector().hasRecord);

    c.tabStrip().setCurrentTab(1);
    EXPECT_FALSE(c.playerPane().isVisible());
    EXPECT_TRUE(c.slotInspector().isVisible());

    PedalSnapshot gone;
    c.applySnapshot(gone);
    EXPECT_FALSE(c.slots().isVisible());
    EXPECT_FALSE(c.tabStrip().isVisible());
    EXPECT_FALSE(c.slotInspector().isVisible());
    EXPECT_TRUE(c.hint().isVisible());
    EXPECT_EQ(c.selectedSlotNumber(), 0);
    EXPECT_FALSE(c.light().on);
    EXPECT_TRUE(c.playerPane().filePath.isEmpty());
}

TEST(MainComponent, PreviewingASlotLoadsItOnceAndAnEmptySlotClearsThePlayer)
{
    PedalRig rig;
    MainComponent c(rig.volume.root().string(), rig.seams());
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));

    c.previewSlot(3, false);
    EXPECT_EQ(c.playerPane().title, "03  Verse");
    EXPECT_TRUE(c.playerPane().filePath.endsWith("003_1.WAV")) << c.playerPane().filePath;
    ASSERT_TRUE(testing::previewOpened(c));
    const auto* reader = c.audioEngine().readerSource.get();
    ASSERT_NE(nullptr, reader);
    // A second preview loads nothing again, but shows what is now known of the slot.
    ui::SlotTable::LoudnessEntry measured;
    measured.readout = "-20.5 LUFS";
    c.slots().setLoudness(3, measured);
    c.playerPane().setTempoNote("stale");
    c.previewSlot(3, false);
    EXPECT_EQ(c.audioEngine().readerSource.get(), reader);
    EXPECT_EQ(c.playerPane().readout.text, "-20.5 LUFS");
    EXPECT_EQ(c.playerPane().tempoNote, "");

    c.previewSlot(2, false);
    EXPECT_TRUE(c.playerPane().filePath.isEmpty());
    EXPECT_EQ(c.audioEngine().readerSource, nullptr);
}

// Entries of a slot's folder that the window must never open: opening a pipe waits for a writer
// for ever, on the message thread, and a link leads off the card. Each is chosen both ways a slot is
// chosen: a click on its row, and the selection the snapshot mode makes.
TEST(MainComponent, ThePreviewOpensOnlyPlainFilesOfTheCard)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        int slot;
        bool link; // a link to a file outside the card, else a pipe
    };
    const Case cases[] = {
        { "a pipe sorted before the loop", 1, false },
        { "a pipe alone", 5, false },
        { "a link beside the loop", 3, true },
        { "a link alone", 5, true },
    };
    for (const auto& test : cases) {
        for (const bool byClick : { true, false }) {
            SCOPED_TRACE(juce::String(test.name) + (byClick ? ", clicked" : ", selected"));
            PedalRig rig;
            const auto outside = rig.volume.computer() / "elsewhere.wav";
            const auto tone = testing::toneWav(1.0);
            volume::writeWholeFile(outside, tone);
            const auto odd = rig.volume.slotDir(test.slot) / (test.link ? "000link.wav" : "000pipe.wav");
            fs::create_directories(odd.parent_path());
            if (test.link)
                fs::create_symlink(outside, odd);
            else
                ASSERT_EQ(0, ::mkfifo(odd.c_str(), 0600));

            MainComponent c(rig.volume.root().string(), rig.seams());
            testing::OnScreen screen(c);
            ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected" && !c.currentSnapshot().slots.empty(); }));

            // A pipe opened for reading would wait here for ever: after 5 s a writer lets it go.
            std::optional<testing::PipeWatchdog> watchdog;
            if (!test.link)
                watchdog.emplace(odd, 5000);
            if (byClick)
                screen.click(c.slots().list(), testing::cellCentre(c.slots(), test.slot));
            else
                c.selectSlot(test.slot);
            pumpFor(200);
            const auto openNow = testing::openFilesUnder(rig.volume.computer());
            const auto openInSlot = testing::openFilesUnder(odd.parent_path());
            EXPECT_FALSE(watchdog && watchdog->stop());
            EXPECT_EQ(c.selectedSlotNumber(), test.slot);
            EXPECT_EQ(std::vector<std::string> {}, openNow);
            EXPECT_EQ(openInSlot.end(), std::find(openInSlot.begin(), openInSlot.end(), fs::weakly_canonical(odd).string()));
            auto& player = c.playerPane();
            if (c.audioEngine().readerSource == nullptr) {
                // Not a hang and not a blank: the pane says why there is nothing to hear.
                EXPECT_TRUE(player.errorText.startsWith("Nothing to preview")) << player.errorText;
                EXPECT_TRUE(player.errorText.contains(juce::String(odd.filename().string()))) << player.errorText;
            } else {
                EXPECT_EQ(fs::file_type::regular, fs::symlink_status(player.filePath.toStdString()).type());
                EXPECT_EQ(odd.parent_path(), fs::path(player.filePath.toStdString()).parent_path());
            }
        }
    }
}

// A second file copied into a slot's folder beside the one its memory entry describes: the window
// previews and measures the described one, so the LUFS cell, Duration and Bars speak of one file,
// and it names that file where it names files.
TEST(MainComponent, OfTwoFilesInASlotTheWindowShowsAndMeasuresTheOneItsEntryDescribes)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* described; // the entry's file: one second
        const char* extra;     // copied in beside it: two seconds, much quieter
    };
    const Case cases[] = {
        { "001_1.WAV", "ext.wav" },
        { "w2.wav", "ext.wav" }, // the extra sorts first
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.extra);
        PedalRig rig({ { 1, "Intro", { { "WavStat", 1 }, { "WavLen", 44100 } }, testing::toneWav(1.0), test.described } });
        volume::writeWholeFile(rig.volume.slotDir(1) / test.extra, testing::toneWav(2.0, 220.0, 0.02));
        MainComponent c(rig.volume.root().string(), rig.seams());
        ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected" && !c.currentSnapshot().slots.empty(); }));

        c.slots().selectSlot(1);
        auto& player = c.playerPane();
        EXPECT_TRUE(testing::previewOpened(c));
        EXPECT_TRUE(player.filePath.endsWith(juce::String("/") + test.described)) << player.filePath;
        EXPECT_EQ(44100, c.audioEngine().lengthInSamples); // what Duration and Bars are worked out from
        EXPECT_EQ(juce::String("01  Intro") + juce::String::fromUTF8(" \xc2\xb7 ") + test.described, player.title);
        const auto* row = c.slots().recordOfRow(c.slots().rowOfSlot(1));
        ASSERT_NE(nullptr, row);
        EXPECT_EQ(std::string(test.described) + " \xc2\xb7 also in the folder: " + test.extra, row->files);

        // The player's own reading of the previewed file and the check of the slot agree.
        ASSERT_TRUE(pumpUntil([&] { return c.slots().loudnessEntry(1) != nullptr && !c.slots().loudnessEntry(1)->measuring; }));
        const auto heard = c.slots().loudnessEntry(1)->cell;
        c.slots().onCheckLoudness(1);
        ASSERT_TRUE(pumpUntil([&] { return c.lastToastText().startsWith("Check slot 1"); }, 10000)) << c.jobErrorText();
        EXPECT_EQ(heard, c.slots().loudnessEntry(1)->cell);
        EXPECT_GT(heard.getDoubleValue(), -10.0) << heard; // the loud one-second tone, not the quiet extra
    }
}

TEST(MainComponent, ShortcutsActOnlyWhereTheyApply)
{
    PedalRig rig;
    MainComponent c(rig.volume.root().string(), rig.seams());
    const juce::KeyPress ctrlI('i', juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress ctrlA('a', juce::ModifierKeys::ctrlModifier, 0);
    EXPECT_FALSE(c.keyPressed(ctrlI)); // no table yet
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));

    EXPECT_TRUE(c.keyPressed(ctrlI));
    EXPECT_EQ(c.tabStrip().getCurrentTab(), 1);
    EXPECT_TRUE(c.keyPressed(ctrlI));
    EXPECT_EQ(c.tabStrip().getCurrentTab(), 0);

    EXPECT_TRUE(c.keyPressed(ctrlA));
    EXPECT_EQ(c.slots().list().getNumSelectedRows(), 99);

    c.previewSlot(1, false);
    ASSERT_TRUE(testing::previewOpened(c));
    EXPECT_TRUE(c.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(c.audioEngine().transport.isPlaying());
    EXPECT_TRUE(c.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_FALSE(c.audioEngine().transport.isPlaying());

    // A batch's overlay takes every key.
    c.overlay().setVisible(true);
    EXPECT_TRUE(c.keyPressed(ctrlI));
    EXPECT_TRUE(c.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(c.tabStrip().getCurrentTab(), 0);
    EXPECT_FALSE(c.audioEngine().transport.isPlaying());
}

// The window's own keys work wherever the window puts the focus: on the window itself as it opens
// (or when nothing it could give the focus back to is left), in the table, on the component.
TEST(MainComponent, TheWindowsShortcutsWorkWhereverTheFocusIs)
{
    PedalRig rig;
    MainComponent c(rig.volume.root().string(), rig.seams());
    testing::OnScreen screen(c, &c.appMenu());
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
    struct Case {
        const char* where;
        juce::Component* holder;
    };
    const Case cases[] = { { "the window", &screen.frame() }, { "the table", &c.slots().list() }, { "the component", &c } };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.where);
        c.slots().list().deselectAllRows();
        c.tabStrip().setCurrentTab(0);
        c.previewSlot(1, false);
        test.holder->grabKeyboardFocus();
        if (!screen.focused() || !test.holder->hasKeyboardFocus(false))
            GTEST_SKIP() << "the display gives the window no keyboard focus";

        EXPECT_TRUE(screen.press(juce::KeyPress('i', juce::ModifierKeys::commandModifier, 0)));
        EXPECT_EQ(1, c.tabStrip().getCurrentTab());
        test.holder->grabKeyboardFocus();
        EXPECT_TRUE(screen.press(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0)));
        EXPECT_EQ(99, c.slots().list().getNumSelectedRows());
        c.previewSlot(1, false);
        ASSERT_TRUE(testing::previewOpened(c));
        test.holder->grabKeyboardFocus();
        EXPECT_TRUE(screen.press(juce::KeyPress(juce::KeyPress::spaceKey)));
        EXPECT_TRUE(c.audioEngine().transport.isPlaying());
        c.audioEngine().stop();
    }
}

TEST(MainComponent, BannerLinesCarryTheirSeverityForTheDiagnostics)
{
    PedalRig rig;
    MainComponent c({}, rig.seams());
    PedalSnapshot ejected;
    ejected.state = LifecycleState::Ejected;
    ejected.findings = { { 1, "junk on the card" } };
    c.applySnapshot(ejected);
    c.bannerStrip().setBannerText(true, "Push slot 2: no space left");
    EXPECT_EQ(c.bannerHistoryLines(), (std::vector<std::string> { "ERROR Push slot 2: no space left",
                                                                   "info  Volume ejected \xe2\x80\x94 safe to disconnect "
                                                                   "the pedal.",
                                                                   "info  junk on the card" }));
    EXPECT_EQ(c.statusLine().getText(), "Ejected" + juce::String::fromUTF8(" \xe2\x80\x94 ") + "safe to disconnect the pedal");
}

TEST(MainComponent, TheStatusLineTellsTheStateOfTheVolume)
{
    const juce::String dot = juce::String::fromUTF8("  \xc2\xb7  ");
    auto snap = [](LifecycleState state, std::string root, std::string error, std::int64_t freeBytes, int loops) {
        PedalSnapshot s;
        s.state = state;
        s.root = std::move(root);
        s.error = std::move(error);
        s.freeBytes = freeBytes;
        for (int i = 1; i <= 99; ++i) {
            SlotRecord r;
            r.slot = i;
            r.hasAudio = i <= loops;
            s.slots.push_back(r);
        }
        if (s.root.empty() || !s.error.empty())
            s.slots.clear();
        return s;
    };
    struct Case {
        PedalSnapshot snapshot;
        juce::String text;
        juce::uint32 colour;
    };
    const Case cases[] = {
        { snap(LifecycleState::Ghost, "/media/pedal", "", 0, 0), "/media/pedal" + dash + "device detached (ghost mount)",
          0xffff8a3d },
        { snap(LifecycleState::Ejecting, "/media/pedal", "", 0, 0), juce::String::fromUTF8("Ejecting\xe2\x80\xa6"),
          0xff8a8a92 },
        { snap(LifecycleState::Ejected, "", "", 0, 0), "Ejected" + dash + "safe to disconnect the pedal", 0xff8a8a92 },
        { snap(LifecycleState::Disconnected, "", "", 0, 0), "No looper found", 0xff8a8a92 },
        { snap(LifecycleState::Connected, "/media/pedal", "not an RC0 memory file: missing </database>", 0, 0),
          "/media/pedal" + dash + "not an RC0 memory file: missing </database>", 0xffff8a3d },
        { snap(LifecycleState::Connected, "/media/pedal", "", 0, 3),
          juce::String::fromUTF8("/media/pedal  \xe2\x80\x94  3 of 99 slots hold a loop"), 0xff8a8a92 },
        { snap(LifecycleState::Connected, "/media/pedal", "", 1234567890, 0),
          juce::String::fromUTF8("/media/pedal  \xe2\x80\x94  0 of 99 slots hold a loop") + dot + "1.2 GB free",
          0xff8a8a92 },
    };
    PedalRig rig;
    rig.pedal.plugged = false;
    MainComponent c({}, rig.seams());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        c.applySnapshot(test.snapshot);
        EXPECT_EQ(c.statusLine().getText(), test.text);
        EXPECT_EQ(c.statusLine().findColour(juce::Label::textColourId).getARGB(), test.colour);
        EXPECT_FALSE(c.connectControl().isEnabled());
    }
}

TEST(MainComponent, ConnectStaysDisabledWhileThePedalIsNotPlainlyDisconnected)
{
    struct Case {
        LifecycleState state;
        bool enabled;
    };
    const Case cases[] = {
        { LifecycleState::Disconnected, true },
        { LifecycleState::Ghost, false },
        { LifecycleState::Ejecting, false },
        { LifecycleState::Ejected, false },
    };
    PedalRig rig;
    MainComponent c({}, rig.seams());
    c.runTimerTick(); // the pedal's port is seen
    for (const auto& test : cases) {
        SCOPED_TRACE(lifecycle::stateName(test.state));
        PedalSnapshot snap;
        snap.state = test.state;
        c.applySnapshot(snap);
        EXPECT_EQ(c.connectControl().isEnabled(), test.enabled);
        EXPECT_FALSE(c.disconnectControl().isEnabled());
    }
}

// Ejecting writes nothing: a card whose memory files cannot be read can still be let go from the
// window, while what would write to it stays off.
TEST(MainComponent, ACardWhoseMemoryCannotBeReadCanStillBeDisconnected)
{
    PedalRig rig;
    rig.volume.writeMemory(1, "not a memory file");
    rig.volume.writeMemory(2, "not a memory file either");
    MainComponent c({}, rig.seams());
    testing::OnScreen screen(c);
    c.runTimerTick(); // the pedal's port is seen
    c.connect();
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected" && !c.currentSnapshot().error.empty(); }));
    EXPECT_TRUE(c.disconnectControl().isEnabled());
    EXPECT_EQ((std::vector<bool> { false, false }), testing::maintenanceEnabled(c));
    EXPECT_FALSE(c.slots().isVisible());

    screen.click(c.disconnectControl(), c.disconnectControl().getLocalBounds().getCentre());
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "disconnected" && c.lastToastText().startsWith("Pedal"); }))
        << c.stateName() << ": " << c.lastToastText();
    EXPECT_EQ(rig.pedal.count(false), 1);
    EXPECT_TRUE(c.volumePath().empty());
}

TEST(MainComponent, AnEjectWhoseExitMessageFailsSaysToLeaveStorageOnThePedal)
{
    PedalRig rig;
    rig.platform->addDrive(rig.volume.root().string(), app::DriveType::Removable);
    MainComponent c({}, rig.seams()); // found among the drives, so that once ejected it is gone
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
    rig.pedal.answer = testing::SimulatedPedal::Answer::Unreachable;
    c.disconnect();
    ASSERT_TRUE(pumpUntil([&] { return c.linkErrorText().isNotEmpty(); }));
    // Still shown once the worker reports the volume ejected.
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "ejected"; }));
    EXPECT_EQ(c.linkErrorText(), "Volume ejected, but the exit call did not reach the pedal (cannot open MIDI device "
                                 "RC-5)"
                                     + juce::String::fromUTF8(" \xe2\x80\x94 ") + "leave STORAGE on the pedal itself.");
    EXPECT_EQ(c.connectHoldUntil(), 0);
    c.runTimerTick();
    EXPECT_FALSE(c.connectControl().isEnabled());
}

TEST(MainComponent, AFailedEjectSaysWhatHeldTheCard)
{
    PedalRig rig;
    rig.platform->addDrive(rig.volume.root().string(), app::DriveType::Removable);
    app::FakeVolumePlatform::EjectScript script;
    script.lockFailures = 5;
    script.lockError = 16;
    rig.platform->setEject(script);
    rig.platform->setErrorText(16, "Device or resource busy");
    MainComponent c(rig.volume.root().string(), rig.seams());
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
    c.disconnect();
    ASSERT_TRUE(pumpUntil([&] { return c.linkErrorText().isNotEmpty(); }));
    EXPECT_EQ(c.linkErrorText(),
              "The volume would not eject" + juce::String::fromUTF8(" \xe2\x80\x94 ")
                  + "something is still using the card. Press Disconnect again in a moment. (locking the volume "
                    "(something still holds it) failed (error 16): Device or resource busy)");
    EXPECT_EQ(rig.pedal.count(false), 0);
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
}

// The top-level windows titled "Settings" now on screen.
std::vector<juce::TopLevelWindow*> settingsWindows()
{
    std::vector<juce::TopLevelWindow*> windows;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = juce::TopLevelWindow::getTopLevelWindow(i); w->getName() == "Settings")
            windows.push_back(w);
    return windows;
}

TEST(MainComponent, TheGearOpensTheSettingsDialogInItsOwnWindow)
{
    PedalRig rig;
    MainComponent c({}, rig.seams());
    c.openSettings();
    ASSERT_TRUE(pumpUntil([&] { return !settingsWindows().empty(); }));
    auto* window = dynamic_cast<juce::DialogWindow*>(settingsWindows().front());
    ASSERT_NE(window, nullptr);
    EXPECT_NE(dynamic_cast<ui::SettingsDialog*>(window->getContentComponent()), nullptr);
    EXPECT_FALSE(window->isResizable());
    EXPECT_TRUE(window->isUsingNativeTitleBar());
    c.openSettings(); // brings the same one forward
    pumpFor(50);
    EXPECT_EQ(settingsWindows().size(), 1u);
    EXPECT_EQ(window->getBackgroundColour().getARGB(), 0xff121218u);
}

// The values of the settings file as they stand on disk now.
std::map<juce::String, juce::String> settingsOnDisk()
{
    std::map<juce::String, juce::String> values;
    if (auto xml = juce::parseXML(AppSettings::storageOptions().getDefaultFile()))
        for (auto* e : xml->getChildWithTagNameIterator("VALUE"))
            values[e->getStringAttribute("name")] = e->getStringAttribute("val");
    return values;
}

template <typename Kind>
Kind* childNamed(juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren()) {
        if (auto* c = dynamic_cast<Kind*>(child); c != nullptr && c->getButtonText() == text)
            return c;
        if (auto* deeper = childNamed<Kind>(*child, text))
            return deeper;
    }
    return nullptr;
}

ui::SettingsDialog* openSettingsDialog(MainComponent& c)
{
    c.openSettings();
    ui::SettingsDialog* dialog = nullptr;
    pumpUntil([&] {
        for (auto* w : settingsWindows())
            if (auto* dialogWindow = dynamic_cast<juce::DialogWindow*>(w))
                dialog = dynamic_cast<ui::SettingsDialog*>(dialogWindow->getContentComponent());
        return dialog != nullptr;
    });
    return dialog;
}

// The window's choices reach the file when they say, and the next start reads them back.
TEST(MainComponent, ChoicesAreSavedAsTheyAreMadeAndComeBackAtTheNextStart)
{
    PedalRig rig;
    {
        MainComponent c(rig.volume.root().string(), rig.seams());
        ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected"; }));
        ASSERT_EQ(c.slots().getNumRows(), 99);

        auto* showEmpty = childNamed<juce::ToggleButton>(c, "show empty slots");
        ASSERT_NE(showEmpty, nullptr);
        showEmpty->triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return c.slots().getNumRows() == 2; }));
        EXPECT_EQ(settingsOnDisk()["showEmptySlots"], "0"); // at once

        c.playerPane().volumeSlider.setValue(40, juce::sendNotificationSync);
        EXPECT_EQ(settingsOnDisk().count("previewVolume"), 0u); // written later, with the next save

        auto* dialog = openSettingsDialog(c);
        ASSERT_NE(dialog, nullptr);
        auto* loudness = childNamed<juce::ToggleButton>(*dialog, "Loudness (LUFS)");
        ASSERT_NE(loudness, nullptr);
        loudness->triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return settingsOnDisk()["columnLoudness"] == "1"; }));
        EXPECT_TRUE(c.slots().list().getHeader().isColumnVisible(ui::SlotTable::loudnessColumn));
        EXPECT_EQ(settingsOnDisk()["previewVolume"].getDoubleValue(), 40.0); // went with that save
        delete dialog->findParentComponentOfClass<juce::DialogWindow>();

        // A second opening shows what was chosen.
        dialog = openSettingsDialog(c);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(childNamed<juce::ToggleButton>(*dialog, "Loudness (LUFS)")->getToggleState());
        EXPECT_TRUE(childNamed<juce::ToggleButton>(*dialog, "One Shot")->getToggleState());
        EXPECT_FALSE(childNamed<juce::ToggleButton>(*dialog, "Play Count-In")->getToggleState());
    }
    MainComponent again(rig.volume.root().string(), rig.seams());
    ASSERT_TRUE(pumpUntil([&] { return again.stateName() == "connected"; }));
    EXPECT_FALSE(again.showEmptyControl().getToggleState());
    EXPECT_EQ(again.slots().getNumRows(), 2);
    EXPECT_EQ(again.playerPane().volumeSlider.getValue(), 40.0);
    EXPECT_TRUE(again.slots().list().getHeader().isColumnVisible(ui::SlotTable::loudnessColumn));
}

TEST(MainComponent, ClosingTheWindowClosesItsSettingsDialogFirst)
{
    PedalRig rig;
    juce::Component::SafePointer<juce::Component> dialog;
    {
        MainComponent c({}, rig.seams());
        c.openSettings();
        ASSERT_TRUE(pumpUntil([&] { return !settingsWindows().empty(); }));
        dialog = settingsWindows().front();
    }
    // The dialog saves the device set-up of the engine as it goes: it must not outlive the engine.
    EXPECT_EQ(dialog.getComponent(), nullptr);
    {
        AppSettings settings;
        EXPECT_TRUE(settings.getUserSettings()->containsKey("audioDeviceState"));
    }
    pumpFor(50);
}

TEST(MainComponent, ClosingTheWindowClosesItsAboutPanel)
{
    PedalRig rig;
    juce::Component::SafePointer<juce::Component> box;
    {
        MainComponent c({}, rig.seams());
        c.setSize(1000, 700);
        c.badge().openPanel();
        box = c.badge().getOpenBox();
        ASSERT_NE(box.getComponent(), nullptr);
        pumpFor(50);
    }
    // The panel refers to the badge and its update checker: it must neither show nor act after them.
    EXPECT_TRUE(box == nullptr || (!box->isVisible() && box->getParentComponent() == nullptr));
    pumpFor(100);
    EXPECT_EQ(box.getComponent(), nullptr);
}

// A question still open when the window goes must vanish with it, and an answer given to one
// that lingered must reach nothing: each of its answers works on the main component.
TEST(MainComponent, ClosingTheWindowClosesItsOpenQuestions)
{
    const auto desktopNamed = [](const juce::String& name) -> juce::Component* {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == name && c->isVisible())
                return c;
        return nullptr;
    };
    struct Case {
        const char* name;
        std::function<void(MainComponent&)> ask;
        juce::String window;                        // the desktop window the question shows in
        std::function<void(juce::Component&)> answer; // what a user then does in it
    };
    const Case cases[] = {
        { "replace confirmation", [](MainComponent& c) { c.pushWav(3, "/nonexistent/x.wav", true); }, "Replace slot 3?",
          [](juce::Component& window) {
              for (auto* child : window.getChildren())
                  if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == "Replace")
                      button->triggerClick();
          } },
        { "slot menu", [](MainComponent& c) { c.slots().onSlotMenu(3, { 100, 100 }); }, "menu",
          [](juce::Component& window) {
              window.keyPressed(juce::KeyPress(juce::KeyPress::downKey));
              window.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
          } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        PedalRig rig;
        juce::Component::SafePointer<juce::Component> window;
        {
            MainComponent c(rig.volume.root().string(), rig.seams());
            ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected" && !c.currentSnapshot().slots.empty(); }));
            k.ask(c);
            ASSERT_TRUE(pumpUntil([&] { return (window = desktopNamed(k.window)) != nullptr; }, 2000));
        }
        EXPECT_TRUE(window == nullptr || !window->isVisible());
        if (window != nullptr && window->isVisible())
            k.answer(*window);
        pumpFor(200);
        EXPECT_EQ(desktopNamed(k.window), nullptr);
    }
}

} // namespace
} // namespace riffvault
