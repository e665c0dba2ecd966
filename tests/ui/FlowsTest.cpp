// The window's slot flows end to end: a view reports an action, the confirmation or chooser is
// answered through the seam, the worker runs the job on a generated pedal volume, and the outcome
// comes back as a toast or a banner line.
#include "tests/appkit/Pictures.h"
#include "tests/support/OpenFiles.h"
#include "tests/support/PipeWatchdog.h"
#include "tests/ui/Harness.h"

#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include <sys/stat.h>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using testing::HeldWorker;
using testing::ScanGate;
using testing::pumpFor;
using testing::pumpUntil;
using ui::Confirmation;
using ui::ChooserRequest;
using ui::MainComponent;
using ui::MenuEntry;

// The bytes are the UTF-8 form of an em dash. juce::String takes a plain char literal as ASCII, so
// text outside that range has to go through fromUTF8 here and in the expectations below.
const juce::String dash = juce::String::fromUTF8(" \xe2\x80\x94 ");
// Ends the toasts of jobs that changed what the pedal plays, such as a push, trim or rename.
// Pulls, loudness checks, junk cleaning and config backups end at "done". It is built from dash,
// which therefore has to be defined above it.
const juce::String onPedal = dash + "Disconnect to hear it on the pedal.";

// Slots 1 and 3 hold loops at 120 BPM; slot 5 is empty.
std::vector<testing::PedalVolume::Slot> flowSlots()
{
    // Tempo is stored in tenths, so 1200 is 120.0 BPM, and 88200 samples are 2.0 s at 44.1 kHz.
    // Slot 3 gets a different and much quieter tone than slot 1, so a test can tell whose audio it
    // finds and can rely on slot 3 being below the loudness target.
    return { { 1, "Intro", { { "WavStat", 1 }, { "WavLen", 88200 }, { "Tempo", 1200 } }, testing::toneWav(2.0) },
             { 3, "Verse", { { "WavStat", 1 }, { "WavLen", 88200 }, { "Tempo", 1200 } },
               testing::toneWav(2.0, 220.0, 0.05) } };
}

// A connected window whose prompts are answered by the test: each question is recorded and the
// next prepared answer given.
struct Window {
    // Declaration order matters in this struct: the window is built from the rig's root and seams,
    // so the rig comes first, and it is destroyed after the window that uses it.
    testing::PedalRig rig { flowSlots() };
    // Members are initialised in declaration order, so standing between rig and c makes
    // storeSettings run after the volume's folders are known and before MainComponent is
    // constructed.
    bool settingsStored = false; // a settings file put in place before the window reads it
    MainComponent c { rig.volume.root().string(), rig.seams() };
    // These three lists keep a copy of what was put to the user, in order. Tests use their sizes
    // to prove that a question was asked once or not at all.
    std::vector<Confirmation> asked;
    std::vector<ChooserRequest> chosen;
    std::vector<std::vector<MenuEntry>> menus;
    // 0 cancels the question and 1 accepts it; the clear dialog also has a 2, which clears without
    // putting the audio in the trash. With the default a test that forgets to set an answer
    // changes nothing.
    int confirmAnswer = 0;
    // A default-constructed File stands for a dismissed chooser.
    juce::File chooserAnswer;
    // 0 means that the menu was closed without a choice; other values come from ui::slotMenuIds or
    // ui::slotsMenuIds, depending on which menu the test opens.
    int menuAnswer = 0;

    explicit Window(const juce::String& settingsXml = {}) : settingsStored(storeSettings(settingsXml))
    {
        // The answer is given inside the call, before confirm returns, so a test can look at asked
        // and at its effects right after triggering an action, without pumping messages. The
        // answer is read at that moment, so it must be set before the action. The lambdas hold
        // this, so a Window must stay where it was built.
        c.flowPrompts().confirm = [this](const Confirmation& q, std::function<void(int)> answer) {
            asked.push_back(q);
            answer(confirmAnswer);
        };
        c.flowPrompts().choose = [this](const ChooserRequest& q, std::function<void(const juce::File&)> answer) {
            chosen.push_back(q);
            answer(chooserAnswer);
        };
        c.flowPrompts().menu = [this](const std::vector<MenuEntry>& entries, std::function<void(int)> answer) {
            menus.push_back(entries);
            answer(menuAnswer);
        };
    }

    bool storeSettings(const juce::String& xml) const
    {
        // Empty XML stops at the first test and leaves the disk untouched, so settingsStored is
        // false both for a window with default settings and for a failed write. Tests that pass
        // settings and depend on them can assert it.
        return xml.isNotEmpty() && appData().createDirectory()
               && appData().getChildFile("Riffvault.settings").replaceWithText(xml);
    }
    // The state name alone is not enough: slot actions need a record in the snapshot and the tests
    // index its slots directly, so this also waits until the slots have been read.
    bool connected() { return pumpUntil([&] { return c.stateName() == "connected" && !c.currentSnapshot().slots.empty(); }); }
    // The application's data folder lies on the rig's computer side, not on the pedal volume.
    // Settings, trash, backups, the log and the import folder are looked up below it.
    juce::File appData() const { return juce::File(juce::String((rig.volume.computer() / "config").string())).getChildFile("Quillmoor/Riffvault"); }
    // Waits for the next outcome: a toast or a job's banner line.
    bool outcome(int ms = 10000)
    {
        // Returns at once if a toast or banner line is already showing, so it suits only the first
        // outcome in a window. Later waits go by the toast's prefix or by the banner alone.
        return pumpUntil([&] { return c.lastToastText().isNotEmpty() || c.jobErrorText().isNotEmpty(); }, ms);
    }
    juce::String toast() const { return c.lastToastText(); }
    bool toastStarting(const juce::String& prefix, int ms = 10000)
    {
        // An older toast with the same prefix also satisfies this. A test that runs two jobs of
        // one kind must compare with the previous text as well, as the clear cases do.
        return pumpUntil([&] { return toast().startsWith(prefix); }, ms);
    }
    // Lists the card's folder itself rather than the window's snapshot, so it shows what a job
    // really left on disk.
    std::vector<std::string> files(int slot) const { return volume::listSlotAudio(rig.volume.root(), slot); }
    std::int64_t tag(int slot, const char* name) const
    {
        // Reads the tag from the memory files on the card, so the tests check what was written and
        // not what the window believes. requireSingleTag is used because a tag is expected once in
        // a slot's block.
        return rc0::requireSingleTag(rc0::memBlock(rc0::readCurrentMemory(rig.volume.root()), slot), name).value;
    }
    juce::File source(const juce::String& name, const std::string& bytes) const
    {
        // Source files live in a music folder on the computer side, outside the pedal volume, so
        // creating one cannot look like a change to a slot.
        auto f = juce::File(juce::String(rig.volume.computer().string())).getChildFile("music").getChildFile(name);
        f.getParentDirectory().createDirectory();
        // The size is passed explicitly because WAV data contains zero bytes.
        f.replaceWithData(bytes.data(), bytes.size());
        return f;
    }
    int trashedFiles() const
    {
        // Searches subfolders too and counts files only, so the result does not depend on how the
        // trash is arranged. The count adds up over the life of one window.
        return appData().getChildFile("trash").findChildFiles(juce::File::findFiles, true).size();
    }
};

// A batch of slots 3 and 1 started from the selection menu (and confirmed), held while its first
// job has run but not yet reported; the second is still queued.
struct BatchAtItsFirstJob {
    // The worker has to be held before the menu action, or the first job could finish before the
    // second is queued. The held job is the first one the gate sees, so the stop at 2 falls on the
    // batch's first job.
    BatchAtItsFirstJob(Window& w, int menuItem) : held(w.c), gate(w.c.pedalWorker(), 2)
    {
        w.menuAnswer = menuItem;
        w.confirmAnswer = 1;
        // Slot 3 is named first, so its job runs first and slot 1's is the one left in the queue.
        // Both prepared answers must be in place by now, because the menu and the question are
        // answered within this call.
        w.c.slots().onSlotsMenu({ 3, 1 }, {});
        *held.release = true;
        // A constructor cannot use gtest's ASSERT macros, which return from the function, so the
        // result is kept and the tests assert it themselves.
        running = gate.reached(2);
    }
    // Initialised before gate whatever order the constructor writes them in, and destroyed after
    // it.
    HeldWorker held;
    ScanGate gate;
    bool running = false;
};

// Runs the same drop twice, refused and then accepted, so the second half proves that the first
// drop would have pushed the file if the answer had allowed it.
TEST(PushFlow, DropOnALoopAsksAndCancelQueuesNothing)
{
    Window w;
    ASSERT_TRUE(w.connected());
    const auto file = w.source("new take.wav", testing::toneWav(2.0, 330.0));
    w.confirmAnswer = 0;
    w.c.slots().onFileDropped(3, file.getFullPathName());
    ASSERT_EQ(1u, w.asked.size());
    EXPECT_EQ(juce::String("Replace slot 3?"), w.asked[0].title);
    EXPECT_EQ(juce::String("Replace"), w.asked[0].buttons[0].text);
    // Nothing is expected to happen, so there is no event to wait for. The pause gives a wrongly
    // queued job time to run and show a toast before the checks.
    pumpFor(300);
    EXPECT_TRUE(w.toast().isEmpty());
    // Comparing the bytes with the tone that flowSlots put there shows that the loop was not
    // rewritten under its old name.
    EXPECT_EQ(testing::toneWav(2.0, 220.0, 0.05), volume::readWholeFile(w.rig.volume.slotDir(3) / "003_1.WAV"));

    w.confirmAnswer = 1;
    w.c.slots().onFileDropped(3, file.getFullPathName());
    ASSERT_TRUE(w.outcome());
    EXPECT_EQ("Push new take.wav to slot 3" + dash + "done" + onPedal, w.toast());
    EXPECT_EQ(std::vector<std::string> { "new take.wav" }, w.files(3));
    // The replaced loop is kept in the trash, as the one file the push displaced.
    EXPECT_EQ(1, w.trashedFiles());
    // A push without normalizing writes no log entry; the log appears only once a loudness change
    // has been made, as the next push test shows.
    EXPECT_FALSE(w.appData().getChildFile("operations.log").exists());
}

// Counterpart of the drop on a loop: slot 5 holds nothing that could be lost, so the chooser is
// the only prompt.
TEST(PushFlow, EmptySlotTakesTheChosenFileWithoutAsking)
{
    Window w;
    ASSERT_TRUE(w.connected());
    w.chooserAnswer = juce::File();
    w.c.slots().onChooseFile(5);
    ASSERT_EQ(1u, w.chosen.size());
    EXPECT_EQ(juce::String("Choose audio for slot 5"), w.chosen[0].title);
    EXPECT_FALSE(w.chosen[0].folders);
    pumpFor(200);
    EXPECT_TRUE(w.toast().isEmpty()); // dismissed: nothing queued

    w.chooserAnswer = w.source("idea.wav", testing::toneWav(2.0));
    w.c.slots().onChooseFile(5);
    ASSERT_TRUE(w.outcome());
    EXPECT_TRUE(w.asked.empty());
    EXPECT_EQ("Push idea.wav to slot 5" + dash + "done" + onPedal, w.toast());
    // WavStat goes to 1, the value flowSlots gives to slots with a loop, so the memory entry was
    // updated along with the folder.
    EXPECT_EQ(1, w.tag(5, "WavStat"));
}

// A settings file holding the given values.
juce::String settingsFile(std::initializer_list<std::pair<const char*, const char*>> values)
{
    // Writes the XML layout that juce::PropertiesFile reads. Names and values go in unescaped, so
    // they must not contain quotes, ampersands or angle brackets.
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    for (const auto& [name, value] : values)
        xml << "  <VALUE name=\"" << name << "\" val=\"" << value << "\"/>\n";
    return xml + "</PROPERTIES>\n";
}

TEST(PushFlow, NormalizeOnUploadShowsItsNoteAndLogsIt)
{
    // The settings have to go through the constructor, since the window reads the file while it is
    // being built. The target of -16.5 differs from the default -18, so the note shows that the
    // stored value was used.
    Window w(settingsFile({ { "normalizeOnUpload", "1" }, { "normalizeTargetLufs", "-16.5" } }));
    ASSERT_TRUE(w.settingsStored);
    ASSERT_TRUE(w.connected());
    w.chooserAnswer = w.source("quiet take.wav", testing::toneWav(2.0, 330.0, 0.05));
    w.c.slots().onChooseFile(5);
    ASSERT_TRUE(w.outcome());
    // The tone is quiet, so the gain must be upwards, hence the plus sign. Its exact amount is
    // left open by checking the start, the target and the end separately.
    EXPECT_TRUE(w.toast().startsWith("Push quiet take.wav to slot 5" + dash + "normalized +")) << w.toast();
    EXPECT_TRUE(w.toast().contains(juce::String::fromUTF8("\xe2\x86\x92 -16.5 LUFS)"))) << w.toast();
    EXPECT_TRUE(w.toast().endsWith(dash + "done" + onPedal)) << w.toast();
    // The trim drops the final newline, which fromLines would otherwise turn into an extra empty
    // line and so spoil the count.
    const auto log = juce::StringArray::fromLines(w.appData().getChildFile("operations.log").loadFileAsString().trim());
    ASSERT_EQ(1, log.size());
    // Cuts out the note between the first two dashes. From "Push quiet take.wav to slot 5 —
    // normalized +… LUFS) — done — …" it keeps "normalized +… LUFS)", and the log line must end
    // with exactly that text.
    const auto shown = w.toast().fromFirstOccurrenceOf(dash, false, false).upToFirstOccurrenceOf(dash, false, false);
    EXPECT_TRUE(log[0].endsWith("  push quiet take.wav to slot 5: " + shown)) << log[0];
    // The normalized copy made on the way to the pedal must not be left behind.
    EXPECT_EQ(0, w.appData().getChildFile("import-tmp").getNumberOfChildFiles(juce::File::findFiles));
}

// Audio copied into a slot's folder that the memory entry does not index yet: a push there asks
// before it replaces that audio, as it would a loop, and then replaces it.
TEST(PushFlow, AudioThePedalHasNotIndexedIsReplacedAfterTheQuestion)
{
    // Both ways of pushing share one signature so that the loop can treat them alike; a case
    // ignores the argument it has no use for.
    struct Case {
        const char* name;
        std::function<void(Window&, testing::OnScreen&, const juce::File&)> push;
    };
    const Case cases[] = {
        { "dropped on the row",
          [](Window& w, testing::OnScreen&, const juce::File& file) {
              // Drops at a position instead of calling onFileDropped, so the table's own mapping
              // from a point to slot 5 is covered too.
              const auto at = testing::cellCentre(w.c.slots(), 5);
              w.c.slots().filesDropped({ file.getFullPathName() }, at.x, at.y);
          } },
        { "chosen from the row's menu",
          [](Window& w, testing::OnScreen& screen, const juce::File& file) {
              // Both answers are set before the click, because the menu and then the chooser are
              // answered while the click is being handled.
              w.menuAnswer = ui::slotMenuIds::push;
              w.chooserAnswer = file;
              screen.click(w.c.slots().list(), testing::cellCentre(w.c.slots(), 5), juce::ModifierKeys::rightButtonModifier);
          } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Marks the moved-settings notice as already shown. Otherwise the first menu would raise
        // it as a toast, and outcome() would take that for the end of the push.
        Window w(settingsFile({ { "settingsMovedNotice", "1" } }));
        testing::OnScreen screen(w.c);
        ASSERT_TRUE(w.connected());
        volume::writeWholeFile(w.rig.volume.slotDir(5) / "ext.wav", testing::toneWav(1.0));
        // Slots are stored from 1 upwards, so slot 5 is at index 4. The wait is for the window to
        // notice the file that was copied behind its back.
        ASSERT_TRUE(pumpUntil([&] { return w.c.currentSnapshot().slots[4].files == "ext.wav"; }));
        // This is the state under test: a file is listed for the slot while its record says there
        // is no audio. A check of hasAudio alone would let the push go ahead unasked.
        ASSERT_FALSE(w.c.currentSnapshot().slots[4].hasAudio);

        w.confirmAnswer = 1;
        test.push(w, screen, w.source("n.wav", testing::toneWav(2.0, 330.0)));
        ASSERT_EQ(1u, w.asked.size());
        EXPECT_EQ(juce::String("Replace slot 5?"), w.asked[0].title);
        // Only the menu case records a menu. Its first entry must offer to replace, not to push,
        // although the pedal has not indexed the audio.
        if (!w.menus.empty()) {
            EXPECT_EQ(juce::String::fromUTF8("Replace audio\xe2\x80\xa6"), w.menus[0][0].text);
        }
        ASSERT_TRUE(w.outcome());
        EXPECT_EQ("Push n.wav to slot 5" + dash + "done" + onPedal, w.toast()) << w.c.jobErrorText();
        EXPECT_EQ(std::vector<std::string> { "n.wav" }, w.files(5));
        EXPECT_EQ(1, w.tag(5, "WavStat"));
        EXPECT_EQ(1, w.trashedFiles()); // ext.wav, kept as the undo
    }

    // A file that arrives after the window last looked is never written over unasked either, and the
    // refusal says what to do in the window.
    Window w;
    ASSERT_TRUE(w.connected());
    volume::writeWholeFile(w.rig.volume.slotDir(5) / "ext.wav", testing::toneWav(1.0));
    // Nothing is pumped between the write and this call, so the snapshot still shows slot 5 as
    // empty. Calling pushWav with false skips the question, which leaves it to the job to find
    // ext.wav and refuse.
    w.c.pushWav(5, w.source("n.wav", testing::toneWav(2.0, 330.0)).getFullPathName(), false);
    ASSERT_TRUE(w.outcome());
    EXPECT_EQ("Push n.wav to slot 5: slot 5 already holds ext.wav" + dash
                  + "nothing was changed; push again to be asked about replacing it",
              w.c.jobErrorText());
    EXPECT_EQ(std::vector<std::string> { "ext.wav" }, w.files(5));
}

// Calls the views' callbacks directly, as though a click had slipped through, to show that the
// window itself turns actions away while the worker is busy.
TEST(PushFlow, ActionsWhileAJobRunsAreIgnored)
{
    Window w;
    ASSERT_TRUE(w.connected());
    HeldWorker held(w.c);
    // The wait is essential: until the busy notice has been handled the window still accepts
    // actions, which is what TwoClicksBeforeTheBusyNoticeLeaveTheSwitchOn relies on.
    ASSERT_TRUE(pumpUntil([&] { return w.c.isWorkerBusy(); }));
    const auto file = w.source("x.wav", testing::toneWav(2.0)).getFullPathName();
    w.c.slots().onFileDropped(3, file);
    w.c.slots().onChooseFile(5);
    w.c.slots().onSlotMenu(3, {});
    w.c.slots().onSwap(1, 3);
    w.c.playerPane().onTrimRequested(3, 0, 44100);
    EXPECT_TRUE(w.asked.empty());
    EXPECT_TRUE(w.chosen.empty());
    EXPECT_TRUE(w.menus.empty());
    *held.release = true;
    ASSERT_TRUE(w.outcome());
    // "Pull slot 1" is the label under which the held job reports.
    EXPECT_EQ("Pull slot 1" + dash + "done", w.toast());
    pumpFor(300);
    EXPECT_EQ("Pull slot 1" + dash + "done", w.toast()); // no second job ran
}

TEST(PullClearFlow, MenuLeadsToTheDialogsAndTheirJobs)
{
    Window w;
    ASSERT_TRUE(w.connected());
    // The folder does not exist yet, so its absence after the dismissed chooser shows that no pull
    // was started.
    const auto dest = juce::File(juce::String(w.rig.volume.computer().string())).getChildFile("pulled");
    w.menuAnswer = ui::slotMenuIds::pull;
    w.chooserAnswer = juce::File(); // dismissed
    w.c.slots().onSlotMenu(3, {});
    ASSERT_EQ(1u, w.chosen.size());
    EXPECT_EQ(juce::String::fromUTF8("Pull slot 3 to\xe2\x80\xa6"), w.chosen[0].title);
    pumpFor(300);
    // The first slot menu in a window raises the moved-settings notice, so that toast is allowed
    // here; one from a pull is not.
    EXPECT_TRUE(w.toast().isEmpty() || w.toast().startsWith("Name, tempo")) << w.toast();
    EXPECT_FALSE(dest.exists());

    w.chooserAnswer = dest;
    w.c.slots().onSlotMenu(3, {});
    // outcome() would return at once because of the notice that may still be showing, so this
    // waits for the pull's own toast.
    ASSERT_TRUE(w.toastStarting("Pull slot 3"));
    EXPECT_EQ("Pull slot 3" + dash + "done", w.toast());
    ASSERT_EQ(2u, w.chosen.size());
    EXPECT_TRUE(w.chosen[1].folders);
    EXPECT_EQ(1, dest.getNumberOfChildFiles(juce::File::findFiles));

    // Pulling again would overwrite: the command refuses and the banner says so.
    w.c.slots().onSlotMenu(3, {});
    ASSERT_TRUE(pumpUntil([&] { return w.c.jobErrorText().isNotEmpty(); }));
    EXPECT_TRUE(w.c.jobErrorText().startsWith("Pull slot 3: ")) << w.c.jobErrorText();

    // The cases run in turn on one window, so trashedAfter is the running total and not what the
    // single case added.
    struct Case {
        int slot;
        int answer;
        const char* title;
        int trashedAfter;
    };
    // Slot 3 is first left alone (0) and then cleared without the trash (2), so the total stays at
    // 0. Slot 1 is cleared with the trash (1), which brings it to 1.
    for (const auto& test : { Case { 3, 0, "Clear slot 3 (Verse)?", 0 }, Case { 3, 2, "Clear slot 3 (Verse)?", 0 },
                              Case { 1, 1, "Clear slot 1 (Intro)?", 1 } }) {
        // Emptied so that the size check below counts this case's question alone.
        w.asked.clear();
        w.menuAnswer = ui::slotMenuIds::clear;
        w.confirmAnswer = test.answer;
        // The last case begins while "Clear slot 3 … done" is still showing. Without the
        // comparison its wait would end on that older toast.
        const auto before = w.toast();
        w.c.slots().onSlotMenu(test.slot, {});
        ASSERT_EQ(1u, w.asked.size());
        EXPECT_EQ(juce::String(test.title), w.asked[0].title);
        if (test.answer == 0) {
            pumpFor(300);
            EXPECT_FALSE(w.files(test.slot).empty());
        } else {
            ASSERT_TRUE(pumpUntil([&] { return w.toast() != before && w.toast().startsWith("Clear"); }));
            EXPECT_EQ("Clear slot " + juce::String(test.slot) + dash + "done" + onPedal, w.toast());
            EXPECT_TRUE(w.files(test.slot).empty());
        }
        EXPECT_EQ(test.trashedAfter, w.trashedFiles());
    }
}

TEST(TrimDownmixFlow, ConfirmedEditsRewriteTheLoop)
{
    Window w;
    ASSERT_TRUE(w.connected());
    w.confirmAnswer = 1;
    // The range is in samples: 0 to 44100 is 1.0 s at 44.1 kHz, half of the 88200 the loop holds,
    // so WavLen must drop to 44100.
    w.c.playerPane().onTrimRequested(3, 0, 44100);
    ASSERT_EQ(1u, w.asked.size());
    EXPECT_TRUE(w.asked[0].message.startsWith("The loop becomes the selected 1.0 s."));
    ASSERT_TRUE(w.outcome());
    EXPECT_EQ("Trim slot 3" + dash + "done" + onPedal, w.toast());
    EXPECT_EQ(44100, w.tag(3, "WavLen"));

    // confirmAnswer is still 1, so choosing the menu entry also confirms the downmix.
    w.menuAnswer = ui::slotMenuIds::downmixB;
    w.c.slots().onSlotMenu(1, {});
    ASSERT_TRUE(pumpUntil([&] { return w.toast().startsWith("Downmix"); }));
    EXPECT_EQ(juce::String("Downmix slot 1 (Intro) to mono, OUTPUT B only?"), w.asked.back().title);
    EXPECT_EQ("Downmix slot 1 to mono, OUTPUT B only" + dash + "done" + onPedal, w.toast());
    const auto samples = testing::samplesOf(volume::readWholeFile(w.rig.volume.slotDir(1) / "001_1.WAV"));
    ASSERT_GT(samples.size(), 400u);
    // The samples are interleaved by channel, so indexes 200 and 201 are the two channels of frame
    // 100. Output A must be silent there and output B must carry the sound.
    EXPECT_EQ(0.0f, samples[200]);
    EXPECT_NE(0.0f, samples[201]);
    // The trim and the downmix each put the file they replaced in the trash.
    EXPECT_EQ(2, w.trashedFiles());
}

// The trim command refuses a slot whose tempo the pedal could not hold, before it writes anything.
TEST(TrimDownmixFlow, ARefusedTrimLeavesTheSlotAndItsPreviewAsTheyWere)
{
    Window w;
    ASSERT_TRUE(w.connected());
    const auto one = w.rig.volume.readMemory(1);
    const auto audio = volume::readWholeFile(w.rig.volume.slotDir(3) / "003_1.WAV");
    auto current = rc0::readCurrentMemory(w.rig.volume.root());
    // 3100 stands for 310.0 BPM, above the pedal's limit of 300.0, so the trim has a reason to
    // refuse.
    current = rc0::replaceMemBlock(current, 3, rc0::setTagValue(rc0::memBlock(current, 3), "Tempo", 3100));
    // Both memory files get the same text, so the odd tempo is found whichever of them is taken as
    // the current one.
    volume::writeWholeFile(volume::memoryFilePath(w.rig.volume.root(), 1), current);
    volume::writeWholeFile(volume::memoryFilePath(w.rig.volume.root(), 2), current);
    w.c.previewSlot(3, false);
    ASSERT_TRUE(testing::previewOpened(w.c));
    // Makes sure that a preview really was loaded; otherwise the check at the end that it came
    // back would prove nothing.
    ASSERT_NE(nullptr, w.c.audioEngine().readerSource);
    w.confirmAnswer = 1;
    w.c.playerPane().onTrimRequested(3, 0, 44100);
    ASSERT_TRUE(pumpUntil([&] { return w.c.jobErrorText().isNotEmpty(); }));
    EXPECT_TRUE(w.c.jobErrorText().startsWith("Trim slot 3: ")) << w.c.jobErrorText();
    EXPECT_EQ(audio, volume::readWholeFile(w.rig.volume.slotDir(3) / "003_1.WAV"));
    // The memory text must match byte for byte, so even a rewrite with equal values in another
    // form would be noticed.
    EXPECT_EQ(current, w.rig.volume.readMemory(1));
    EXPECT_EQ(0, w.trashedFiles());
    // The preview was only stopped for the trim: the slot plays again.
    ASSERT_TRUE(pumpUntil([&] { return !w.c.isWorkerBusy(); }));
    // The reload happens after the failed job, so the test first waits for the worker to be idle
    // and then for the preview to open.
    EXPECT_EQ(3, w.c.playerPane().slot);
    EXPECT_TRUE(testing::previewOpened(w.c));
    EXPECT_NE(nullptr, w.c.audioEngine().readerSource);
}

TEST(EditFlow, ClicksAndInlineEditsReachTheMemoryFiles)
{
    Window w;
    ASSERT_TRUE(w.connected());
    w.c.slots().onToggleOneShot(3);
    ASSERT_TRUE(w.outcome());
    EXPECT_EQ("Enable One Shot on slot 3" + dash + "done" + onPedal, w.toast());
    EXPECT_EQ(1, w.tag(3, "One"));
    // The snapshot is already up to date when the toast appears, so no further wait is needed.
    EXPECT_TRUE(w.c.currentSnapshot().slots[2].oneShot);

    // The callback takes tenths of a BPM: 300 is 30.0 BPM and lies below the 40.0 minimum. The
    // same digits read as whole BPM would have been accepted.
    w.c.slots().onTempo(3, 300);
    // The One Shot toast is still showing, so only the banner can tell that this job has ended.
    ASSERT_TRUE(pumpUntil([&] { return w.c.jobErrorText().isNotEmpty(); }));
    EXPECT_EQ(juce::String("Set tempo on slot 3: tempo out of the pedal's 40.0-300.0 BPM range: 30.0"),
              w.c.jobErrorText());

    w.c.slots().onRename(3, "Bass Loop");
    ASSERT_TRUE(pumpUntil([&] { return w.toast().startsWith("Rename"); }));
    // Names are stored at a fixed width of 12, so the nine characters of "Bass Loop" are followed
    // by three spaces.
    EXPECT_EQ(std::string("Bass Loop   "), w.c.currentSnapshot().slots[2].name);

    // No record of the slot: nothing is queued.
    w.c.slots().onToggleCountIn(0);
    w.c.slots().onToggleCountIn(120);
    pumpFor(200);
    EXPECT_EQ(0, w.tag(3, "PlayCount"));
}

// The Properties pane edits the card through the same jobs as the table's cells.
TEST(EditFlow, TheSlotSettingsPaneEditsLikeTheTable)
{
    Window w;
    ASSERT_TRUE(w.connected());
    w.c.selectSlot(3);
    w.c.tabStrip().setCurrentTab(1);
    auto& pane = w.c.slotInspector();
    // The pane must be showing and filled with slot 3's record before it is edited, since the
    // steps below go straight to its controls.
    ASSERT_TRUE(pane.isVisible() && pane.hasRecord);

    auto& card = pane.countInCard;
    card.mouseDown(mouseAt(card, { 30, 30 }, { 30, 30 }, juce::ModifierKeys::leftButtonModifier));
    ASSERT_TRUE(w.toastStarting("Enable Play Count-In on slot 3")) << w.toast();
    EXPECT_EQ(1, w.tag(3, "PlayCount"));
    // Actions during a job are ignored, and the toast may come before the worker is reported idle.
    // Without this wait the next edit could be dropped.
    ASSERT_TRUE(pumpUntil([&] { return !w.c.isWorkerBusy(); }));

    // The false keeps the editor from sending a change message, so commitTempo is what starts the
    // job. The pane takes whole BPM, and the 90 typed here is stored as 900.
    pane.tempoEditor.setText("90", false);
    pane.commitTempo();
    ASSERT_TRUE(w.toastStarting("Set tempo on slot 3")) << w.toast();
    EXPECT_EQ(900, w.tag(3, "Tempo"));
    ASSERT_TRUE(pumpUntil([&] { return !w.c.isWorkerBusy(); }));

    pane.nameEditor.setText("Bass Loop", false);
    pane.commitName();
    ASSERT_TRUE(w.toastStarting("Rename slot 3")) << w.toast();
    EXPECT_EQ(std::string("Bass Loop   "), w.c.currentSnapshot().slots[2].name);
}

// Without a pedal the snapshot holds no records: no action on a slot asks anything or queues a job
// (which would fail into the banner).
TEST(EditFlow, NoPedalNothingIsAskedOrQueued)
{
    testing::PedalRig rig { flowSlots() };
    // The rig supplies only the seams. The window gets an empty volume path, so it never connects
    // to the volume the rig made.
    MainComponent c({}, rig.seams());
    int asked = 0;
    // Answers yes, so a question that should not have been asked would also go on to queue a job
    // and show up in the banner or as a toast.
    c.flowPrompts().confirm = [&](const Confirmation&, std::function<void(int)> answer) { ++asked; answer(1); };
    c.flowPrompts().choose = [&](const ChooserRequest&, std::function<void(const juce::File&)>) { ++asked; };
    c.flowPrompts().menu = [&](const std::vector<MenuEntry>&, std::function<void(int)>) { ++asked; };
    pumpFor(200);
    // Shows that the actions below meet a window with no records at all, which is the condition
    // being tested.
    ASSERT_TRUE(c.currentSnapshot().slots.empty());
    c.slots().onRename(99, "Bass");
    c.slots().onTempo(99, 1200);
    c.slots().onToggleOneShot(99);
    c.slots().onToggleCountIn(99);
    c.slots().onFileDropped(99, "/music/a.wav");
    c.slots().onChooseFile(99);
    c.slots().onSlotMenu(99, {});
    c.slots().onSwap(99, 1);
    c.playerPane().onTrimRequested(99, 0, 44100);
    c.playerPane().onNormalizeRequested(99);
    // Leaves time for a wrongly queued job to run and fail before the banner and the toast are
    // checked.
    pumpFor(300);
    EXPECT_EQ(0, asked);
    EXPECT_TRUE(c.jobErrorText().isEmpty()) << c.jobErrorText();
    EXPECT_TRUE(c.lastToastText().isEmpty()) << c.lastToastText();
}

// The new value is fixed from the snapshot when the click is queued: two clicks made before the
// first job's notices both switch it on.
TEST(EditFlow, TwoClicksBeforeTheBusyNoticeLeaveTheSwitchOn)
{
    Window w;
    ASSERT_TRUE(w.connected());
    {
        // The inner block limits how long the worker is held: leaving it lets the queue run.
        HeldWorker held(w.c);
        // No messages are pumped between the two clicks, so both see the old snapshot with One
        // Shot off and both are accepted.
        w.c.slots().onToggleOneShot(3);
        w.c.slots().onToggleOneShot(3);
        // A job that does nothing, queued last. Jobs run in order, so its toast means that both
        // switch jobs have finished.
        WorkerJob marker;
        marker.label = "Clean junk";
        marker.body = [](const fs::path&) {};
        w.c.pedalWorker().enqueueJob(std::move(marker));
    }
    ASSERT_TRUE(w.toastStarting("Clean junk"));
    // If the job had flipped the value it found on the card, the second click would have set it
    // back to 0.
    EXPECT_EQ(1, w.tag(3, "One"));
    // One backup folder for each job proves that both clicks ran and that the second was not
    // simply ignored.
    EXPECT_EQ(2, w.appData().getChildFile("backups").getNumberOfChildFiles(juce::File::findDirectories));
}

TEST(LoudnessFlow, SingleCheckFillsTheCellAndTheToast)
{
    Window w;
    ASSERT_TRUE(w.connected());
    w.c.slots().onCheckLoudness(3);
    ASSERT_TRUE(w.outcome());
    EXPECT_TRUE(w.toast().startsWith("Check slot 3 loudness" + dash)) << w.toast();
    EXPECT_TRUE(w.toast().endsWith(dash + "done")) << w.toast();
    // The toast and the table's cell come from the same check, so the entry must be there, and
    // finished, by the time the toast is seen.
    const auto* entry = w.c.slots().loudnessEntry(3);
    ASSERT_NE(nullptr, entry);
    EXPECT_FALSE(entry->measuring);
    EXPECT_TRUE(entry->attention); // a quiet tone is far below -18
    EXPECT_TRUE(entry->readout.contains("below target -18")) << entry->readout;
}

TEST(LoudnessFlow, BatchCountsAFailureAndSummarises)
{
    Window w;
    ASSERT_TRUE(w.connected());
    // Slot 1's file goes while the record still says it holds audio; it is checked last, so
    // its banner line stays.
    fs::remove(w.rig.volume.slotDir(1) / "001_1.WAV");
    w.menuAnswer = ui::slotsMenuIds::checkLoudness;
    // Three slots are selected but slot 5 holds no audio, so the menu counts two and no check is
    // queued for it.
    w.c.slots().onSlotsMenu({ 3, 1, 5 }, {});
    ASSERT_EQ(1u, w.menus.size());
    EXPECT_EQ(juce::String("Check loudness (2 slots)"), w.menus[0][0].text);
    ASSERT_TRUE(pumpUntil([&] { return w.toast().startsWith("Loudness check"); }, 15000)) << w.toast();
    // Slot 3 gives the one reading, which is off target, and slot 1 the failure. A failed check
    // does not count as measured.
    EXPECT_EQ(juce::String("Loudness check done: 1 measured, 1 off target, 1 failed"), w.toast());
    EXPECT_EQ(juce::String("Check slot 1 loudness: slot 1 has no audio to measure"), w.c.jobErrorText());
    EXPECT_EQ(nullptr, w.c.slots().loudnessEntry(1));
}

// Entries of a slot's folder that are no file of the card, a pipe or a link to a file elsewhere, are
// passed over by the loudness check, single or batch: it measures the slot's own file.
TEST(LoudnessFlow, ChecksPassOverPipesAndLinks)
{
    Window w;
    const auto outside = w.rig.volume.computer() / "elsewhere.wav";
    // Made loud on purpose. A check that followed the link would read a level far above that of
    // slot 3's own quiet loop.
    volume::writeWholeFile(outside, testing::toneWav(2.0, 330.0, 0.9));
    // The names begin with 000 so that they sort ahead of 001_1.WAV and 003_1.WAV; a check that
    // simply took the first entry would pick the wrong one.
    const auto pipe = w.rig.volume.slotDir(1) / "000pipe.wav";
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    fs::create_symlink(outside, w.rig.volume.slotDir(3) / "000link.wav");
    ASSERT_TRUE(w.connected());
    // Opening a pipe for reading blocks until something opens it for writing, so a check that
    // tried it would hang the worker and the test with it.
    testing::PipeWatchdog watchdog(pipe, 10000);

    w.c.slots().onCheckLoudness(1);
    // The results are kept and asserted only after the watchdog has been stopped, since a failed
    // ASSERT would leave the test before the watchdog's own verdict was read.
    const bool single = w.toastStarting("Check slot 1");
    w.menuAnswer = ui::slotsMenuIds::checkLoudness;
    w.c.slots().onSlotsMenu({ 1, 3 }, {});
    const bool batch = w.toastStarting("Loudness check");
    // Taken as soon as the batch has ended, to show that nothing on the computer side, the link's
    // target included, is still open.
    const auto openOutside = testing::openFilesUnder(w.rig.volume.computer());
    EXPECT_FALSE(watchdog.stop());
    ASSERT_TRUE(single) << w.c.jobErrorText();
    ASSERT_TRUE(batch) << w.toast();
    EXPECT_EQ(juce::String("Loudness check done: 2 measured, 2 off target"), w.toast()) << w.c.jobErrorText();
    ASSERT_NE(nullptr, w.c.slots().loudnessEntry(3));
    EXPECT_LT(w.c.slots().loudnessEntry(3)->cell.getDoubleValue(), -20.0); // slot 3's quiet loop, not the loud file elsewhere
    EXPECT_EQ(std::vector<std::string> {}, openOutside);
}

TEST(NormalizeFlow, BatchRewritesLogsAndSummarises)
{
    Window w;
    ASSERT_TRUE(w.connected());
    w.menuAnswer = ui::slotsMenuIds::normalize;
    w.confirmAnswer = 1;
    w.c.slots().onSlotsMenu({ 1, 3 }, {});
    ASSERT_EQ(1u, w.asked.size());
    EXPECT_EQ(juce::String("Normalize 2 slots to -18 LUFS?"), w.asked[0].title);
    ASSERT_TRUE(pumpUntil([&] { return w.toast().startsWith("Batch done"); }, 20000)) << w.toast();
    EXPECT_EQ("Batch done: 2 slots normalized" + onPedal, w.toast());
    const auto log = juce::StringArray::fromLines(w.appData().getChildFile("operations.log").loadFileAsString().trim());
    ASSERT_EQ(2, log.size());
    // Entries follow the order of the queue. The plus sign is checked only for slot 3, whose quiet
    // tone is certain to be raised.
    EXPECT_TRUE(log[0].contains("  normalize slot 1: ")) << log[0];
    EXPECT_TRUE(log[1].contains("  normalize slot 3: +")) << log[1];
    EXPECT_EQ(2, w.trashedFiles());
}

TEST(NormalizeFlow, SingleNormalizeFromThePlayerLogsItsOutcome)
{
    Window w;
    ASSERT_TRUE(w.connected());
    // Puts a reading in the table first, so that its absence after the normalize shows it was
    // dropped and not that it never existed.
    w.c.slots().onCheckLoudness(3);
    ASSERT_TRUE(w.toastStarting("Check slot 3"));
    ASSERT_NE(nullptr, w.c.slots().loudnessEntry(3));
    w.confirmAnswer = 1;
    w.c.playerPane().onNormalizeRequested(3);
    ASSERT_EQ(1u, w.asked.size());
    EXPECT_EQ(juce::String("Normalize slot 3 (Verse) to -18 LUFS?"), w.asked[0].title);
    ASSERT_TRUE(w.toastStarting("Normalize slot 3"));
    EXPECT_TRUE(w.toast().startsWith("Normalize slot 3" + dash + "+")) << w.toast();
    EXPECT_TRUE(w.toast().endsWith(dash + "done" + onPedal)) << w.toast();
    const auto log = w.appData().getChildFile("operations.log").loadFileAsString();
    EXPECT_TRUE(log.contains("  normalize slot 3: +")) << log;
    EXPECT_EQ(nullptr, w.c.slots().loudnessEntry(3)); // the reading no longer fits the rewritten loop
}

TEST(NormalizeFlow, CancelRemovesTheQueuedJobsAndEndsTheBatch)
{
    Window w;
    ASSERT_TRUE(w.connected());
    // With the worker held neither normalize job can start, so the cancel finds both still in the
    // queue.
    HeldWorker held(w.c);
    w.menuAnswer = ui::slotsMenuIds::normalize;
    w.confirmAnswer = 1;
    w.c.slots().onSlotsMenu({ 1, 3 }, {});
    // The overlay goes up within the menu call itself, without any pumping.
    ASSERT_TRUE(w.c.overlay().isVisible());
    ASSERT_TRUE(w.c.overlay().onCancel);
    w.c.overlay().onCancel();
    // No job of the batch is running, so there is nothing to wait for, and the batch ends inside
    // onCancel. As no slot was changed, the summary leaves out the advice to disconnect.
    EXPECT_FALSE(w.c.overlay().isVisible());
    EXPECT_EQ(juce::String("Batch done: 0 slots normalized, 2 cancelled before starting"), w.toast());
    *held.release = true;
    // The held job's toast shows that the worker carried on. The missing log then shows that no
    // normalize ran.
    ASSERT_TRUE(w.toastStarting("Pull slot 1"));
    EXPECT_FALSE(w.appData().getChildFile("operations.log").exists());
    // The removed jobs will never run: they keep the preview off their slots no longer.
    w.c.previewSlot(1, false);
    EXPECT_TRUE(testing::previewOpened(w.c));
    EXPECT_NE(nullptr, w.c.audioEngine().readerSource);
}

TEST(LoudnessFlow, EscapeStopsTheChecksStillQueued)
{
    Window w;
    ASSERT_TRUE(w.connected());
    w.c.previewSlot(3, false);
    ASSERT_TRUE(pumpUntil([&] { return w.c.slots().loudnessEntry(3) != nullptr; })); // the player's own reading
    HeldWorker held(w.c);
    w.menuAnswer = ui::slotsMenuIds::checkLoudness;
    w.c.slots().onSlotsMenu({ 1, 3 }, {});
    EXPECT_TRUE(w.toast().startsWith("Checking the loudness of 2 slots in the background")) << w.toast();
    ASSERT_NE(nullptr, w.c.slots().loudnessEntry(3));
    // The player shows slot 3, one of the slots to be checked, so its own readout is set to
    // waiting along with the table's cell.
    EXPECT_TRUE(w.c.playerPane().readoutMeasuring);
    // True means that the window consumed the key. The summary is up straight away because neither
    // check had begun.
    EXPECT_TRUE(w.c.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(juce::String("Loudness check stopped: 0 measured"), w.toast());
    EXPECT_EQ(nullptr, w.c.slots().loudnessEntry(3)); // the pending entry goes
    // and the player no longer waits for a check that will not run
    EXPECT_FALSE(w.c.playerPane().readoutMeasuring);
    EXPECT_TRUE(w.c.playerPane().normalizeButton.isEnabled());
    EXPECT_FALSE(w.c.statusLine().getText().contains("checking loudness"));
}

TEST(LoudnessFlow, StoppingWhileACheckRunsWaitsForItsOutcome)
{
    Window w;
    ASSERT_TRUE(w.connected());
    BatchAtItsFirstJob batch(w, ui::slotsMenuIds::checkLoudness);
    ASSERT_TRUE(batch.running);

    EXPECT_TRUE(w.c.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    // The total has dropped from 2 to 1 because the queued check of slot 1 is gone, and the 0
    // stands because slot 3's result has not been reported.
    EXPECT_TRUE(w.c.statusLine().getText().contains("checking loudness 0 / 1, stopping")) << w.c.statusLine().getText();
    EXPECT_FALSE(w.toast().startsWith("Loudness check")) << w.toast(); // no summary before the check ends

    // Lets the report of the finished check through, which is what the stopped batch was waiting
    // for.
    batch.gate.open();
    ASSERT_TRUE(w.toastStarting("Loudness check stopped: ")) << w.toast();
    EXPECT_EQ(juce::String("Loudness check stopped: 1 measured, 1 off target"), w.toast());
    ASSERT_NE(nullptr, w.c.slots().loudnessEntry(3)); // the check that ran keeps its reading
    EXPECT_FALSE(w.c.slots().loudnessEntry(3)->measuring);
    EXPECT_EQ(nullptr, w.c.slots().loudnessEntry(1));
    EXPECT_FALSE(w.c.statusLine().getText().contains("checking loudness"));
}

TEST(NormalizeFlow, CancelWhileAJobRunsEndsTheBatchWithThatJob)
{
    Window w;
    ASSERT_TRUE(w.connected());
    BatchAtItsFirstJob batch(w, ui::slotsMenuIds::normalize);
    ASSERT_TRUE(batch.running);

    w.c.overlay().onCancel();
    // Unlike a cancel before the start, the overlay stays up: slot 3's job cannot be taken back,
    // and its button is disabled so that it cannot be pressed again.
    EXPECT_TRUE(w.c.overlay().isVisible());
    EXPECT_EQ(juce::String::fromUTF8("finishing this slot\xe2\x80\xa6"), w.c.overlay().cancelButton.getButtonText());
    EXPECT_FALSE(w.c.overlay().cancelButton.isEnabled());
    // The label keeps the original total of 2 while the batch is finishing; the cancelled slot is
    // counted only in the summary.
    EXPECT_EQ(juce::String("BATCH 0 / 2"), w.c.overlay().batchLabel.getText());

    batch.gate.open();
    ASSERT_TRUE(w.toastStarting("Batch done")) << w.toast();
    EXPECT_EQ("Batch done: 1 slot normalized, 1 cancelled before starting" + onPedal, w.toast());
    EXPECT_FALSE(w.c.overlay().isVisible());
    EXPECT_EQ(1, w.trashedFiles());
    const auto log = juce::StringArray::fromLines(w.appData().getChildFile("operations.log").loadFileAsString().trim());
    ASSERT_EQ(1, log.size());
    EXPECT_TRUE(log[0].contains("  normalize slot 3: +")) << log[0];
}

// The selection, the panes and the preview as the user sees them.
struct SlotViews {
    // This is the window's own idea of the selection. It is kept apart from highlighted, the
    // table's, so that a key which moved only one of them is still caught.
    int selectedSlot = 0;
    int selectedRows = 0;
    int tab = 0;
    bool previewLoaded = false;
    int highlighted = 0; // the slot of the row the table shows selected
    // A field added to the struct has to be added here too, or a change in it would go unnoticed
    // by the comparisons.
    bool operator==(const SlotViews& o) const
    {
        return selectedSlot == o.selectedSlot && selectedRows == o.selectedRows && tab == o.tab
               && previewLoaded == o.previewLoaded && highlighted == o.highlighted;
    }
};

SlotViews slotViews(MainComponent& c)
{
    auto& list = c.slots().list();
    // The values fill the fields by position, so their order must follow the struct's.
    return { c.selectedSlotNumber(), list.getNumSelectedRows(), c.tabStrip().getCurrentTab(),
             c.audioEngine().readerSource != nullptr, c.slots().slotOfRow(list.getSelectedRow()) };
}

// Lets gtest print both sides of a failed comparison in words. It has to stay in the namespace of
// SlotViews to be found.
std::ostream& operator<<(std::ostream& out, const SlotViews& v)
{
    return out << "slot " << v.selectedSlot << ", " << v.selectedRows << " rows, tab " << v.tab
               << (v.previewLoaded ? ", preview loaded" : "") << ", row of slot " << v.highlighted << " selected";
}

// The batch's question is answered in the window itself, or in its own window: then the focus
// leaves the main window, which gives it back to whatever held it last once the user clicks it,
// before or after the click as the window manager does it.
TEST(NormalizeFlow, UnderTheOverlayNoKeyOrClickReachesTheSlots)
{
    // Says whether the focus left the window for the question, and on which side of the user's
    // click it comes back.
    enum class Return { none, clickThenFocus, focusThenClick };
    struct Case {
        const char* name;
        Return back;
    };
    const Case cases[] = { { "question answered in the window", Return::none },
                           { "question in its own window, click before the focus", Return::clickThenFocus },
                           { "question in its own window, focus before the click", Return::focusThenClick } };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Window w;
        testing::OnScreen screen(w.c, &w.c.appMenu());
        ASSERT_TRUE(w.connected());
        auto& table = w.c.slots();
        // Selects slot 3 and puts the keyboard focus in the table, the place from which keys would
        // go on moving the selection if the overlay did not stop them.
        screen.click(table.list(), testing::cellCentre(table, 3));
        ASSERT_EQ(3, w.c.selectedSlotNumber());
        // Without real focus the key presses below would prove nothing, so the test is skipped
        // instead of passing or failing by accident.
        if (!screen.focused() || !table.list().hasKeyboardFocus(true))
            GTEST_SKIP() << "the display gives the window no keyboard focus";

        // Both batches wait behind a held job: a check of slot 1, then a normalize of slots 3 and 1.
        HeldWorker held(w.c);
        w.menuAnswer = ui::slotsMenuIds::checkLoudness;
        table.onSlotsMenu({ 1 }, {});
        // Replaces the Window's own answer, so this question is not recorded in asked. The focus
        // leaves before the answer is given, which means the overlay goes up while the window is
        // without focus.
        if (test.back != Return::none)
            w.c.flowPrompts().confirm = [&](const Confirmation&, std::function<void(int)> answer) {
                screen.focusLeaves();
                answer(1);
            };
        w.menuAnswer = ui::slotsMenuIds::normalize;
        w.confirmAnswer = 1;
        table.onSlotsMenu({ 3, 1 }, {});
        // Together with the two steps below this plays both orders: the focus returns either just
        // before the click on the overlay or just after it.
        if (test.back == Return::focusThenClick)
            screen.focusReturns();
        if (test.back != Return::none)
            screen.click(w.c.overlay(), { 20, 20 });
        if (test.back == Return::clickThenFocus)
            screen.focusReturns();
        ASSERT_TRUE(w.c.overlay().isVisible());

        const auto before = slotViews(w.c);
        // No preview is loaded because slot 3 has a normalize waiting. The extra parentheses keep
        // the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ((SlotViews { 3, 1, 0, false, 3 }), before);

        const juce::KeyPress up(juce::KeyPress::upKey), down(juce::KeyPress::downKey);
        // These would otherwise move the selection, select every row, open Properties with Ctrl+I,
        // act on the row or move the focus on. Two ups and one down do not cancel out, so a leak
        // would show.
        const juce::KeyPress keys[] = { up, up, down, juce::KeyPress(juce::KeyPress::homeKey),
                                        juce::KeyPress('a', juce::ModifierKeys::ctrlModifier, 0),
                                        juce::KeyPress('i', juce::ModifierKeys::ctrlModifier, 0),
                                        juce::KeyPress(juce::KeyPress::spaceKey),
                                        juce::KeyPress(juce::KeyPress::returnKey),
                                        juce::KeyPress(juce::KeyPress::tabKey) };
        for (const auto& key : keys) {
            SCOPED_TRACE(key.getTextDescription());
            // The key must be reported as handled and not merely have no effect, and the views are
            // compared after every key so that a leak is traced to the right one.
            EXPECT_TRUE(screen.press(key));
            EXPECT_EQ(before, slotViews(w.c));
        }
        screen.click(table.list(), testing::cellCentre(table, 1));
        // Twenty pixels past the width of one tab lies within the second.
        screen.click(w.c.tabStrip(), { ui::TabStrip::tabWidth + 20, 10 }); // "Properties"
        screen.click(table.list(), testing::cellCentre(table, 1), juce::ModifierKeys::rightButtonModifier);
        pumpFor(100);
        EXPECT_EQ(before, slotViews(w.c));
        // The two are the batch menus this test opened itself through onSlotsMenu.
        EXPECT_EQ(2u, w.menus.size()); // no menu opened under the overlay
        EXPECT_TRUE(w.c.overlay().cancelButton.isEnabled()); // no key went to the Cancel button

        // Escape still stops the check; the overlay stays for its batch.
        EXPECT_TRUE(screen.press(juce::KeyPress(juce::KeyPress::escapeKey)));
        // The check of slot 1 is still behind the held job, so it is dropped without a reading.
        EXPECT_EQ(juce::String("Loudness check stopped: 0 measured"), w.toast());
        EXPECT_TRUE(w.c.overlay().isVisible());

        *held.release = true;
        ASSERT_TRUE(w.toastStarting("Batch done", 20000)) << w.toast();
        // Once it is down, the focus is back in the table and keys reach it again.
        EXPECT_TRUE(screen.press(up));
        // Up from slot 3 is slot 2, which shows that the selection was still where it had been
        // before the batch.
        EXPECT_EQ(2, w.c.selectedSlotNumber());
    }
}

// A job on slot 1 queued behind a held job and a job on slot 3, with slot 1 selected: until the last
// job on slot 1 has ended, neither the engine nor any reader of the window holds slot 1's file.
TEST(PreviewAndEdits, ThePreviewKeepsOffAFileThatAQueuedJobWillChange)
{
    struct Case {
        const char* name;
        std::function<void(Window&)> queue; // something on slot 3, then the job on slot 1
        const char* outcome;                // the start of the last toast
        bool emptied;
    };
    // Shared by the cases that need a job on slot 3 ahead of the one on slot 1. The batch case
    // needs none, as its own order of 3 and then 1 does the same.
    const auto normalize3 = [](Window& w) { w.c.playerPane().onNormalizeRequested(3); };
    const Case cases[] = {
        { "clear", [&](Window& w) { normalize3(w); w.menuAnswer = ui::slotMenuIds::clear; w.c.slots().onSlotMenu(1, {}); },
          "Clear slot 1", true },
        { "push", [&](Window& w) { normalize3(w); w.c.slots().onFileDropped(1, w.source("n.wav", testing::toneWav(2.0, 330.0)).getFullPathName()); },
          "Push n.wav", false },
        { "downmix", [&](Window& w) { normalize3(w); w.menuAnswer = ui::slotMenuIds::downmixB; w.c.slots().onSlotMenu(1, {}); },
          "Downmix slot 1", false },
        { "normalize", [&](Window& w) { normalize3(w); w.c.playerPane().onNormalizeRequested(1); }, "Normalize slot 1", false },
        { "trim", [&](Window& w) { normalize3(w); w.c.playerPane().onTrimRequested(1, 0, 44100); }, "Trim slot 1", false },
        { "normalize batch", [](Window& w) { w.menuAnswer = ui::slotsMenuIds::normalize; w.c.slots().onSlotsMenu({ 3, 1 }, {}); },
          "Batch done", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Window w;
        testing::OnScreen screen(w.c);
        ASSERT_TRUE(w.connected());
        auto& table = w.c.slots();
        const auto folder = w.rig.volume.slotDir(1);
        screen.click(table.list(), testing::cellCentre(table, 1));
        ASSERT_EQ(1, w.c.selectedSlotNumber());
        // The preview must be open at the start, so that finding no open file later means it was
        // let go.
        ASSERT_TRUE(testing::previewOpened(w.c));
        ASSERT_NE(nullptr, w.c.audioEngine().readerSource);

        HeldWorker held(w.c);
        // Set up after the worker is held, so the held job is the first it counts, slot 3's the
        // second and slot 1's the third.
        ScanGate gate(w.c.pedalWorker(), 2);
        w.confirmAnswer = 1;
        test.queue(w);
        auto holdsNothingOfSlot1 = [&](const char* when) {
            SCOPED_TRACE(when);
            // The engine may well hold another slot's file; only slot 1's must be free.
            EXPECT_TRUE(w.c.audioEngine().readerSource == nullptr || w.c.playerPane().slot != 1);
            // A waveform reading stopped while a loaded machine kept it in its read is left to end
            // on its own thread, which closes the file a moment later; one that holds it stays.
            pumpUntil([&] { return testing::openFilesUnder(folder).empty(); }, 3000);
            EXPECT_EQ(std::vector<std::string> {}, testing::openFilesUnder(folder));
        };
        holdsNothingOfSlot1("queued");
        // Choosing the slot again, while its job waits, loads nothing.
        screen.click(table.list(), testing::cellCentre(table, 3));
        // Going to slot 3 and back makes this a fresh selection of slot 1, which would normally
        // load its preview.
        screen.click(table.list(), testing::cellCentre(table, 1));
        holdsNothingOfSlot1("chosen again");

        *held.release = true;
        ASSERT_TRUE(gate.reached(2)); // the held job has reported; the job on slot 3 has run
        pumpFor(100);
        holdsNothingOfSlot1("after the first job");
        // Lets one job pass and leaves the gate in place for the next, whereas open() further down
        // ends the stops altogether.
        gate.letThrough();
        ASSERT_TRUE(gate.reached(3)); // the job on slot 3 has reported; slot 1's has run
        pumpFor(100);
        holdsNothingOfSlot1("after the job on slot 3");
        gate.open();

        ASSERT_TRUE(w.toastStarting(test.outcome, 20000)) << w.toast() << w.c.jobErrorText();
        ASSERT_TRUE(pumpUntil([&] { return !w.c.isWorkerBusy(); }));
        const auto* record = &w.c.currentSnapshot().slots[0];
        if (test.emptied) {
            EXPECT_EQ(nullptr, w.c.audioEngine().readerSource);
        } else {
            // Loaded again once the last job on it has ended: the file as that job left it.
            EXPECT_TRUE(testing::previewOpened(w.c));
            EXPECT_NE(nullptr, w.c.audioEngine().readerSource);
            // A push leaves the slot with a differently named file, so the player's path is
            // compared with the fresh record and not with the path from before.
            EXPECT_EQ(juce::String(record->wavePath), w.c.playerPane().filePath);
        }
    }
}

TEST(MenuFlow, MaintenanceJobsFromTheMenuModel)
{
    Window w;
    ASSERT_TRUE(w.connected());
    // The small folder file that macOS leaves behind, used here as an example of junk on the card.
    volume::writeWholeFile(volume::dataDir(w.rig.volume.root()) / ".DS_Store", "x");
    w.c.appMenu().menuItemSelected(ui::AppMenu::cleanJunkItem, 0);
    ASSERT_TRUE(w.toastStarting("Clean junk"));
    EXPECT_EQ("Clean junk" + dash + "done", w.toast());
    EXPECT_FALSE(fs::exists(volume::dataDir(w.rig.volume.root()) / ".DS_Store"));

    w.c.appMenu().menuItemSelected(ui::AppMenu::backupConfigsItem, 0);
    ASSERT_TRUE(w.toastStarting("Backup configs"));
    EXPECT_EQ("Backup configs" + dash + "done", w.toast());
    const auto backups = w.appData().getChildFile("backups").findChildFiles(juce::File::findDirectories, false);
    // Exactly one, so cleaning the junk made no backup of its own.
    ASSERT_EQ(1, backups.size());
    // The folder is named after a date and a time joined by a T, with dashes in place of colons.
    EXPECT_TRUE(backups[0].getFileName().matchesWildcard("*-*-*T*-*-*", false)) << backups[0].getFileName();
    EXPECT_TRUE(backups[0].getChildFile("MEMORY1.RC0").existsAsFile());
}

TEST(PreviewAndEdits, TheShownSlotIsReleasedBeforeItsAudioChanges)
{
    struct Case {
        const char* name;
        std::function<void(Window&)> act;
        bool keepsSlot; // a trim only stops the preview, and reloads it after the job
    };
    const Case cases[] = {
        { "clear", [](Window& w) { w.menuAnswer = ui::slotMenuIds::clear; w.c.slots().onSlotMenu(3, {}); }, false },
        { "downmix", [](Window& w) { w.menuAnswer = ui::slotMenuIds::downmixB; w.c.slots().onSlotMenu(3, {}); }, false },
        { "normalize", [](Window& w) { w.c.playerPane().onNormalizeRequested(3); }, false },
        { "push", [](Window& w) { w.c.slots().onFileDropped(3, w.source("n.wav", testing::toneWav(2.0)).getFullPathName()); }, false },
        { "trim", [](Window& w) { w.c.playerPane().onTrimRequested(3, 0, 44100); }, true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Window w;
        ASSERT_TRUE(w.connected());
        w.c.previewSlot(3, false);
        // The player takes over the slot within the call, so the release checked below starts from
        // a known state.
        ASSERT_EQ(3, w.c.playerPane().slot);
        w.confirmAnswer = 1;
        test.act(w);
        // Before the job had a chance to run: the engine has let go of the file either way.
        EXPECT_EQ(nullptr, w.c.audioEngine().readerSource);
        // The trim leaves slot 3 in the player and the other edits empty it to 0.
        EXPECT_EQ(test.keepsSlot ? 3 : 0, w.c.playerPane().slot);
        // The first letter of the case's name, in upper case, is enough: "clear" waits for a toast
        // starting with C. The menu's notice starts with N, so it cannot be mistaken for the clear
        // or the downmix.
        ASSERT_TRUE(w.toastStarting(juce::String(test.name).substring(0, 1).toUpperCase())) << w.toast() << w.c.jobErrorText();
        EXPECT_TRUE(w.toast().contains("done")) << w.toast();
    }
}

TEST(MenuFlow, FirstMenuShowsTheMovedSettingsNoticeOnce)
{
    Window w;
    ASSERT_TRUE(w.connected());
    // menuAnswer is still 0, so the menu opens and closes without starting a job, and the toast
    // can only be the notice.
    w.c.slots().onSlotMenu(5, {});
    ASSERT_EQ(1u, w.menus.size());
    EXPECT_TRUE(w.toast().startsWith("Name, tempo, One Shot and Play Count-In moved to the Properties tab (Ctrl+I)"))
        << w.toast();
    EXPECT_EQ(juce::String::fromUTF8("Push audio here\xe2\x80\xa6"), w.menus[0][0].text);
    // Replacing from the menu asks once the file is chosen.
    w.menuAnswer = ui::slotMenuIds::push;
    w.chooserAnswer = w.source("other.wav", testing::toneWav(2.0));
    w.c.slots().onSlotMenu(3, {});
    EXPECT_EQ(2u, w.menus.size());
    EXPECT_EQ(juce::String::fromUTF8("Replace audio\xe2\x80\xa6"), w.menus[1][0].text);
    // The prepared answer is 0, so the question is asked but the push is not carried out.
    ASSERT_EQ(1u, w.asked.size());
    EXPECT_EQ(juce::String("Replace slot 3?"), w.asked[0].title);
    // Stored at once, so no later menu shows it again.
    EXPECT_TRUE(w.appData().getChildFile("Riffvault.settings").loadFileAsString().contains("settingsMovedNotice"));
    // Reports a finished job by hand so that its toast takes the notice's place. If the next menu
    // showed the notice again, this text would be gone.
    w.c.onJobFinished("Pull slot 1", {}, 0, 1);
    w.menuAnswer = 0;
    w.c.slots().onSlotMenu(5, {});
    EXPECT_EQ(3u, w.menus.size());
    EXPECT_EQ("Pull slot 1" + dash + "done", w.toast());
}

TEST(MenuFlow, MaintenanceIsOfferedOnlyOnAConnectedIdleVolumeWithoutError)
{
    using testing::maintenanceEnabled;
    const std::vector<bool> on { true, true }, off { false, false };
    Window w;
    // Checked before any message is pumped, so the window cannot have connected yet.
    EXPECT_EQ(off, maintenanceEnabled(w.c)); // not connected yet
    ASSERT_TRUE(w.connected());
    EXPECT_EQ(on, maintenanceEnabled(w.c));
    {
        HeldWorker held(w.c);
        ASSERT_TRUE(pumpUntil([&] { return w.c.isWorkerBusy(); }));
        EXPECT_EQ(off, maintenanceEnabled(w.c));
    }
    ASSERT_TRUE(pumpUntil([&] { return !w.c.isWorkerBusy(); }));
    EXPECT_EQ(on, maintenanceEnabled(w.c));
    // A copy of the good snapshot in which only the error is set, so nothing else can be the
    // reason for the items being disabled.
    auto broken = w.c.currentSnapshot();
    broken.error = "not an RC0 memory file: missing </database>";
    w.c.applySnapshot(broken);
    EXPECT_EQ(off, maintenanceEnabled(w.c));
}

TEST(MenuFlow, TheStoredTargetReachesMenusDialogsAndVerdicts)
{
    // A target other than the default -18, so text built with a fixed number would be caught. The
    // notice is marked as shown so that it does not appear among the toasts.
    Window w(settingsFile({ { "normalizeTargetLufs", "-14.5" }, { "settingsMovedNotice", "1" } }));
    ASSERT_TRUE(w.settingsStored);
    ASSERT_TRUE(w.connected());
    const auto e = juce::String::fromUTF8("\xe2\x80\xa6");
    w.c.slots().onSlotMenu(3, {});
    w.c.slots().onSlotsMenu({ 1, 3 }, {});
    ASSERT_EQ(2u, w.menus.size());
    EXPECT_EQ("Normalize to -14.5 LUFS" + e, w.menus[0][3].text);
    EXPECT_EQ("Normalize 2 slots to -14.5 LUFS" + e, w.menus[1][1].text);
    EXPECT_TRUE(w.toast().isEmpty()) << w.toast(); // the notice was shown before

    // confirmAnswer is 0: only the question's wording is of interest, and slot 3 stays as quiet as
    // it was for the check that follows.
    w.c.playerPane().onNormalizeRequested(3);
    ASSERT_EQ(1u, w.asked.size());
    EXPECT_EQ(juce::String("Normalize slot 3 (Verse) to -14.5 LUFS?"), w.asked[0].title);

    w.c.slots().onCheckLoudness(3);
    ASSERT_TRUE(w.toastStarting("Check slot 3"));
    ASSERT_NE(nullptr, w.c.slots().loudnessEntry(3));
    EXPECT_TRUE(w.c.slots().loudnessEntry(3)->readout.contains("below target -14.5")) << w.c.slots().loudnessEntry(3)->readout;
}

TEST(MenuFlow, SwapOfTwoRows)
{
    Window w;
    ASSERT_TRUE(w.connected());
    w.c.slots().onSwap(1, 3);
    ASSERT_TRUE(w.outcome());
    EXPECT_EQ("Swap slots 1 and 3" + dash + "done" + onPedal, w.toast());
    // Slot 3's tone is now found under slot 1's file name, so the swap moves the audio and renames
    // it for its new slot.
    EXPECT_EQ(testing::toneWav(2.0, 220.0, 0.05), volume::readWholeFile(w.rig.volume.slotDir(1) / "001_1.WAV"));
}

} // namespace
} // namespace riffvault
