#pragma once

#include "ui/settings/AppSettings.h"
#include "appkit/Brand.h"
#include "audio/AudioEngine.h"
#include "audio/PlayerPane.h"
#include "link/DeviceWatcher.h"
#include "link/Lifecycle.h"
#include "link/PedalMidi.h"
#include "link/PedalSnapshot.h"
#include "link/PedalWorker.h"
#include "ui/AboutConfig.h"
#include "ui/AppMenu.h"
#include "ui/BannerStrip.h"
#include "ui/BatchOverlay.h"
#include "ui/PedalLight.h"
#include "ui/RiffvaultBrandHeader.h"
#include "ui/SlotInspector.h"
#include "ui/SlotTable.h"
#include "ui/TabStrip.h"
#include "ui/Toast.h"
#include "ui/VersionChip.h"
// Slot flows.
#include "ui/AppDataFolders.h"
#include "ui/FlowPrompts.h"
#include "ui/LoudnessTexts.h"
#include "ui/PendingRewrites.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace riffvault::ui {

// What the operating system answers, replaceable by tests and the diagnostic modes.
struct MainComponentSeams {
    midi::MidiPorts* midiPorts = nullptr;                // null: the system's MIDI outputs
    std::shared_ptr<app::VolumePlatform> volumePlatform; // null: the system's volumes
    std::function<std::int64_t()> clockMs;               // null: the high-resolution counter
};

// The content of the main window: owns every view, the preview engine, the device watcher and
// the pedal worker, and turns user actions into worker jobs and job results into banners,
// toasts and table updates. Message thread only, except the two worker callbacks it wires
// (backing check and eject starter), which run on the worker's thread.
//
// Flows that queue jobs live in their own files (MainComponent<Flow>.cpp) as members of this
// class: they test `slotActionIgnored`, queue a WorkerJob whose label starts with the words
// that `JobLabel` (JobLabel.h) knows, and leave the outcome to `onJobFinished`.
class MainComponent final : public juce::Component, private juce::Timer {
public:
    using Seams = MainComponentSeams;

    explicit MainComponent(std::string volumeOverride, Seams seams = {});
    ~MainComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void parentHierarchyChanged() override;

    // Snapshots from the worker, the constructor and the diagnostic modes.
    void applySnapshot(const PedalSnapshot& snap);

    // Connect and Disconnect buttons.
    void connect();
    void disconnect();

    // The quit of the application: false when it may quit at once; true when `continuation`
    // will run later: once the running job has ended and the disconnect it then starts (or one
    // under way) ends, or 5 s after the eject was asked; or, when the card the job is stuck on
    // has stopped answering for 5 s, without a disconnect.
    bool beginQuitDisconnect(std::function<void()> continuation);

    void previewSlot(int slot, bool play);
    static juce::String tempoLabelText(const SlotRecord& record);
    void selectSlot(int slot);
    void openSettings();

    // Diagnostics.
    std::vector<std::string> bannerHistoryLines() const;
    std::string volumePath() const { return snapshot.root; }
    std::string stateName() const { return lifecycle::stateName(snapshot.state); }

    // Read by tests and the diagnostic modes.
    const PedalSnapshot& currentSnapshot() const { return snapshot; }
    bool isWorkerBusy() const { return workerBusy; }
    PedalWorker& pedalWorker() { return worker; }
    app::DeviceWatcher& devices() { return deviceWatcher; }
    AudioEngine& audioEngine() { return engine; }
    const juce::Label& statusLine() const { return statusLabel; }
    const juce::Label& hint() const { return emptyHint; }
    const juce::TextButton& connectControl() const { return connectButton; }
    const juce::TextButton& disconnectControl() const { return disconnectButton; }
    const juce::ToggleButton& showEmptyControl() const { return showEmptyToggle; }
    juce::String linkErrorText() const { return juce::String::fromUTF8(banner.linkError.value_or("").c_str()); }
    juce::String jobErrorText() const { return juce::String::fromUTF8(banner.jobError.value_or("").c_str()); }
    const juce::String& lastToastText() const { return toast.text; }
    const Toast& toastView() const { return toast; }
    SlotTable& slots() { return slotTable; }
    TabStrip& tabStrip() { return tabs; }
    PlayerPane& playerPane() { return player; }
    SlotInspector& slotInspector() { return inspector; }
    kettleworks::appkit::VersionBadge& badge() { return versionBadge; }
    BannerStrip& bannerStrip() { return banner; }
    const PedalLight& light() const { return pedalLight; }
    int selectedSlotNumber() const { return selectedSlot; }
    bool connectAttemptInFlight() const { return connectAttempt.inFlight(); }
    std::int64_t connectHoldUntil() const { return connectHoldUntilMs; }
    int timerIntervalMs() const { return getTimerInterval(); }
    void runTimerTick() { timerCallback(); }

    // Worker notices (wired as the worker's onBusy and onJobDone).
    void onBusyChanged(bool started, int slot, bool background);
    void onJobFinished(juce::String label, juce::String error, int batchId, int slot);

    // Slot flows (MainComponentPush, PullClear, Trim, Edits, Loudness and Menu .cpp).
    // A push of a file into a slot; asks first when confirmReplace is set.
    void pushWav(int slot, const juce::String& file, bool confirmReplace);
    // The confirmations, choosers and popup menus the flows ask through; unset, the real ones.
    FlowPrompts& flowPrompts() { return prompts; }
    BatchOverlay& overlay() { return batchOverlay; }
    AppMenu& appMenu() { return *menuModel; }

private:
    void timerCallback() override;

    // Status line and buttons.
    void refreshStatus();
    void updateButtons();
    juce::String volumeTitle() const;
    // The label of the file system the pedal's root lies on (the card's name); empty without one.
    juce::String volumeLabel() const;

    // Slot views.
    const SlotRecord* slotRecord(int slot) const;
    // Audio in the slot's folder or in its memory entry: a push there replaces it, and asks first.
    static bool isOccupied(const SlotRecord& record);
    bool slotActionIgnored(int slot) const;
    void refreshRows();
    void applyColumnVisibility();
    void showPane(int tabIndex);
    void showSelectedInInspector();
    // While a batch's overlay is up no key or click reaches the slot views.
    void holdSlotViews(bool held);

    // Link.
    void sendEnterStorage();
    void onEjectOutcome(bool ok, const juce::String& message);
    void cleanUpGhostMount();
    bool decideQuit(std::function<void()> continuation);
    void pollQuit();
    bool workPending() const;
    void dropCancellableJobs();
    bool cardStoppedAnswering();
    juce::String quitStatusText() const;
    void setLinkError(const juce::String& text);
    void showToast(const juce::String& text);
    void placeToast();
    void bannerChanged(int heightBefore);

    // Batches (normalize and loudness checks).
    void countNormalizeOutcome(bool succeeded, bool untouched);
    void countLoudnessOutcome(bool measured);
    void finishNormalizeBatch();
    void finishLoudnessBatch();
    int cancelLoudnessBatch(); // how many queued checks it dropped
    void updateBatchOverlay();

    // Slot flows (MainComponentPush, PullClear, Trim, Edits, Loudness and Menu .cpp).
    void wireFlows();
    // Queues a job that rewrites, moves or removes the audio of `slots`.
    void queueRewrite(WorkerJob job, std::vector<int> slots);
    AppDataFolders appDataFolder();
    rc0::WriteOptions jobStamp();
    void ask(const Confirmation& confirmation, std::function<void(int)> answer);
    void choose(const ChooserRequest& request, std::function<void(const juce::File&)> answer);
    void showPopup(const std::vector<MenuEntry>& entries, juce::Point<int> screenPosition,
                   std::function<void(int)> chosen);
    void choosePushWav(int slot, bool confirmReplace);
    void queuePush(int slot, const juce::String& file, bool replace);
    void pullSlot(int slot);
    void clearSlot(int slot, const juce::String& name);
    void requestTrim(int slot, juce::int64 startSample, juce::int64 endSample);
    void downmixSlot(int slot, const juce::String& name, wav::Placement placement);
    void queueSlotEdit(WorkerJob job);
    void renameSlot(int slot, juce::String name);
    void setSlotTempo(int slot, std::int64_t tenths);
    void clickOneShot(int slot);
    void clickCountIn(int slot);
    void showSlotMenu(int slot, juce::Point<int> screenPosition);
    void requestSwap(int firstSlot, int secondSlot);
    void runBackup();
    void runCleanJunk();
    double normalizeTargetLufs();
    void showSlotsMenu(std::vector<int> slots, juce::Point<int> screenPosition);
    void checkSlotLoudness(int slot);
    void enqueueLoudnessRead(int slot, double targetLufs, int batchId);
    void startLoudnessBatch(std::vector<int> slots);
    void applyLoudnessReading(int slot, const LoudnessVerdict& verdict, int batchId);
    void normalizeSlot(int slot, const juce::String& name);
    void requestNormalize(int slot);
    void enqueueNormalize(int slot, double targetLufs, int batchId, std::shared_ptr<std::atomic<int>> progress);
    void confirmNormalizeBatch(std::vector<int> slots, double targetLufs, juce::String targetLabel);
    void startNormalizeBatch(std::vector<int> slots, double targetLufs, juce::String targetLabel);
    int cancelNormalizeBatch(); // how many queued slots it dropped

    std::int64_t nowMs() const;
    juce::PropertiesFile* userSettings() const;

    Seams seams;

    AppSettings settings;
    UpdateCheck updateCheck { settings };
    RiffvaultBrandHeader brandHeader;
    kettleworks::appkit::VersionBadge versionBadge;
    VersionChip versionChip { &versionBadge };
    PedalLight pedalLight;
    juce::Label statusLabel;
    juce::Label accentLabel;
    juce::Label emptyHint;
    AudioEngine engine;
    BannerStrip banner;
    juce::TextButton connectButton { "Connect" };
    juce::TextButton disconnectButton { "Disconnect" };
    juce::ToggleButton showEmptyToggle { "show empty slots" };
    kettleworks::appkit::brand::GearButton gearButton { "gear" };
    SlotTable slotTable;
    TabStrip tabs { juce::StringArray { "Audio", "Properties" } };
    SlotInspector inspector;
    Toast toast;
    BatchOverlay batchOverlay;
    juce::TooltipWindow tooltipWindow { this };

    // The batch running of each kind; id 0: none. Counted as the jobs report.
    struct NormalizeBatch {
        int id = 0;
        int total = 0, succeeded = 0, failed = 0, untouched = 0, cancelled = 0;
        std::shared_ptr<std::atomic<int>> progress;
        int done() const { return succeeded + failed; }
    } normalizeBatch;
    struct LoudnessBatch {
        int id = 0;
        int total = 0, measured = 0, failed = 0, attention = 0, damaged = 0;
        bool stopping = false;
        std::vector<int> slots;
        int done() const { return measured + failed; }
    } loudnessBatch;
    int batchSerial = 0;
    PendingRewrites pendingRewrites;
    // Where the keyboard focus was when the overlay took it, given back when the batch ends.
    juce::Component::SafePointer<juce::Component> focusBeforeBatch;
    // The slot views' components that take the keyboard focus, given it back when the batch ends.
    std::vector<juce::Component::SafePointer<juce::Component>> focusableWhileHeld;
    // The window's shortcuts also work while the window holding this component has the focus
    // itself, as it does when it opens and when nothing it can give the focus back to is left.
    struct WindowKeys final : juce::KeyListener {
        explicit WindowKeys(MainComponent& c) : owner(c) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
        MainComponent& owner;
        juce::Component::SafePointer<juce::Component> window;
    } windowKeys { *this };

    PlayerPane player { engine };
    juce::String audioDeviceError;
    int selectedSlot = 0;
    bool workerBusy = false;
    bool ghostCleanupRunning = false;
    bool pedalDetected = false;
    ConnectAttempt connectAttempt { 2000, 3 };
    juce::String lastSendError;
    std::int64_t connectHoldUntilMs = 0;
    std::unique_ptr<juce::FileChooser> fileChooser;
    // The open settings dialog: it edits the engine's devices and the settings, so it goes first.
    juce::Component::SafePointer<juce::DialogWindow> settingsWindow;
    // Confirmations on screen and popup menus not yet answered; they close with this component.
    std::vector<juce::Component::SafePointer<juce::Component>> openQuestions;
    int openMenus = 0;
    FlowPrompts prompts; // slot flows
    PedalSnapshot snapshot;
    QuitGate quitContinuation;
    // Paced by the component's timer on its clock: a quit behind a running job, or behind the eject.
    QuitWait quitWait { 5000 };
    std::function<void()> quitAfterJob; // the continuation, while the quit waits for the running job
    juce::StringArray quitFailures;     // jobs that failed while a quit waited; named as it goes on
    juce::String ejectedLinkError;      // shown once the worker reports the volume ejected
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::unique_ptr<AppMenu> menuModel;
    app::DeviceWatcher deviceWatcher;
    // Last: destroyed first, so its thread has stopped before anything it reports to goes.
    PedalWorkerOwner workerOwner;
    PedalWorker& worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};

} // namespace riffvault::ui
