#pragma once

#include "link/platform/FakeVolumePlatform.h"
#include "link/platform/MidiPorts.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/TestWav.h"
#include "ui/MainComponent.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace riffvault::testing {

// The pedal on the USB bus as the window meets it: a MIDI output named like the pedal's, and a
// card that mounts as a removable drive when asked to enter storage and goes when asked to leave.
// Every message sent is recorded. Message thread, like the code that sends.
class SimulatedPedal final : public midi::MidiPorts {
public:
    enum class Answer { Obeys, Ignores, Unreachable };

    SimulatedPedal(std::shared_ptr<app::FakeVolumePlatform> platformIn, std::string cardRoot)
        : platform(std::move(platformIn)), root(std::move(cardRoot))
    {
        device.name = "RC-5";
        device.identifier = "usb-rc5";
    }

    juce::Array<juce::MidiDeviceInfo> outputs() override
    {
        if (!plugged)
            return {};
        return { device };
    }

    bool sendNow(const juce::MidiDeviceInfo& to, const juce::MidiMessage& message) override
    {
        if (answer == Answer::Unreachable || to.identifier != device.identifier)
            return false;
        const auto* raw = message.getRawData();
        sent.emplace_back(raw, raw + message.getRawDataSize());
        if (answer == Answer::Obeys) {
            const bool enter = sent.back().size() > 12 && sent.back()[12] == 0x01;
            if (enter) {
                platform->addDrive(root, app::DriveType::Removable);
                platform->arrive({ root });
            } else {
                platform->removeDrive(root);
                platform->remove({ root });
            }
        }
        return true;
    }

    // How many enter (data 1) or leave (data 0) messages went out.
    int count(bool enter) const
    {
        int n = 0;
        for (const auto& bytes : sent)
            n += (bytes.size() > 12 && bytes[12] == (enter ? 0x01 : 0x00)) ? 1 : 0;
        return n;
    }

    std::shared_ptr<app::FakeVolumePlatform> platform;
    std::string root;
    juce::MidiDeviceInfo device;
    bool plugged = true;
    Answer answer = Answer::Obeys;
    std::vector<std::vector<juce::uint8>> sent;
};

// A clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(1000000);
    std::function<std::int64_t()> reader() const
    {
        return [t = ms] { return t->load(); };
    }
    void advance(std::int64_t step) { *ms += step; }
};

// A component shown on the display as the application shows its content: in a window of its own
// with the system's title bar and, when given, the menu bar. Keys and clicks are sent in through
// the window's peer as the system delivers them: a key goes to the component holding the keyboard
// focus and up through its parents, a click to the component under the pointer. Message thread.
class OnScreen {
public:
    explicit OnScreen(juce::Component& shown, juce::MenuBarModel* menuBar = nullptr)
        : component(shown), window("Riffvault", juce::Colour(0xff121218), juce::DocumentWindow::allButtons, false)
    {
        window.setUsingNativeTitleBar(true);
        window.setMenuBar(menuBar);
        window.setContentNonOwned(&component, true);
        window.addToDesktop();
        window.setVisible(true);
        window.toFront(true);
        // The display's focus notice comes some time after it granted the focus, and the window
        // then hands its components the focus again: a test acting before would see that move later.
        if (pumpUntil([&] { return focused(); }, 2000))
            pumpFor(250);
    }
    ~OnScreen()
    {
        window.setMenuBar(nullptr);
        window.clearContentComponent();
    }
    OnScreen(const OnScreen&) = delete;
    OnScreen& operator=(const OnScreen&) = delete;

    // Whether the display gives the window the keyboard focus at all (it may not, without a window
    // manager); tests of keys skip without it.
    bool focused() const { return window.getPeer() != nullptr && window.getPeer()->isFocused(); }

    // The display's notices that another window (a question, another program) took the keyboard
    // focus from this one, and that this one got it back, handed to the window as the system does.
    void focusLeaves() { window.getPeer()->handleFocusLoss(); }
    void focusReturns() { window.getPeer()->handleFocusGain(); }

    // The window around the component, which holds the focus itself when it opens.
    juce::DocumentWindow& frame() { return window; }

    // true when some component used the key.
    bool press(const juce::KeyPress& key) { return window.getPeer()->handleKeyPress(key); }

    // A click of one button at a point of `target`, in that component's coordinates.
    void click(const juce::Component& target, juce::Point<int> at,
               juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        const auto point = window.getLocalPoint(&target, at).toFloat();
        // A second apart: two clicks never count as a double click.
        clock += 1000;
        send(point, button);
        send(point, {});
    }

private:
    void send(juce::Point<float> point, juce::ModifierKeys buttons)
    {
        window.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, point, buttons,
                                           juce::MouseInputSource::defaultPressure,
                                           juce::MouseInputSource::defaultOrientation, clock);
    }

    juce::Component& component;
    juce::DocumentWindow window;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

// The preview opens a slot's file off the message thread: true once no file is still being opened.
inline bool previewOpened(ui::MainComponent& c, int ms = 5000)
{
    return pumpUntil([&] { return !c.playerPane().isLoading(); }, ms);
}

// The middle of a slot's cell in the table, in the list's own coordinates.
inline juce::Point<int> cellCentre(ui::SlotTable& table, int slot, int column = ui::SlotTable::durationColumn)
{
    return table.list().getCellPosition(column, table.rowOfSlot(slot), true).getCentre();
}

// Whether each item of the Maintenance menu is enabled, as the menu would open now.
inline std::vector<bool> maintenanceEnabled(ui::MainComponent& c)
{
    std::vector<bool> enabled;
    const auto menu = c.appMenu().getMenuForIndex(0, "Maintenance");
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        enabled.push_back(it.getItem().isEnabled);
    return enabled;
}

// A pedal volume with loops in a few slots, a fake platform, the simulated pedal and a clock.
struct PedalRig {
    explicit PedalRig(std::vector<PedalVolume::Slot> slots = defaultSlots())
        : volume(PedalVolume::Options { std::move(slots) }), pedal(platform, volume.root().string())
    {
        // The window's settings file lives with this rig, never in the user's profile.
        ::setenv("XDG_CONFIG_HOME", (volume.computer() / "config").c_str(), 1);
    }

    static std::vector<PedalVolume::Slot> defaultSlots();

    ui::MainComponentSeams seams()
    {
        return { &pedal, platform, clock.reader() };
    }

    PedalVolume volume;
    std::shared_ptr<app::FakeVolumePlatform> platform = std::make_shared<app::FakeVolumePlatform>();
    SimulatedPedal pedal;
    ManualClock clock;
};

inline std::vector<PedalVolume::Slot> PedalRig::defaultSlots()
{
    return { { 1, "Intro", { { "WavStat", 1 }, { "WavLen", 44100 } }, toneWav(1.0) },
             { 3, "Verse", { { "WavStat", 1 }, { "WavLen", 88200 } }, toneWav(2.0) } };
}

// Runs its clean-up when it goes: on any early return of a test too, and before what was declared
// earlier in the test (the window, the card) goes.
template <typename Fn>
class OnExit {
public:
    explicit OnExit(Fn f) : run(std::move(f)) {}
    ~OnExit() { run(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    Fn run;
};

// A foreground job that holds the worker until released, so what is queued behind it waits.
// Construction returns once it runs, without the message loop: its busy notice is not yet
// delivered, as when a user acts in the moment between.
struct HeldWorker {
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    explicit HeldWorker(ui::MainComponent& c)
    {
        WorkerJob hold;
        hold.label = "Pull slot 1";
        hold.body = [s = started, r = release](const std::filesystem::path&) {
            *s = true;
            while (!*r)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        c.pedalWorker().enqueueJob(std::move(hold));
        while (!started->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~HeldWorker() { *release = true; }
};

// Holds the worker in each volume scan from a chosen one on, where a job has ended but its notices
// are not yet posted: to the window that job is still running. The test lets one scan through at a
// time. Installed while a HeldWorker holds the thread, so the worker is not reading its hook
// meanwhile; scan 1 is the one after the held job itself.
struct ScanGate {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0); // the scan held now
    std::shared_ptr<std::atomic<int>> passed; // scans up to this one go through
    ScanGate(PedalWorker& worker, int firstHeld) : passed(std::make_shared<std::atomic<int>>(firstHeld - 1))
    {
        worker.healthScan = [calls = calls, waiting = waiting, passed = passed,
                             scan = worker.healthScan](const std::filesystem::path& root, const rc0::MemoryScan& memory) {
            const int call = ++*calls;
            if (call > *passed) {
                *waiting = call;
                while (call > *passed)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                *waiting = 0;
            }
            return scan ? scan(root, memory) : std::vector<HealthFinding> {};
        };
    }
    ~ScanGate() { open(); }
    // Waits until the worker is held in that scan, the message loop running meanwhile.
    bool reached(int call) { return pumpUntil([&] { return waiting->load() == call; }); }
    void letThrough() { ++*passed; }
    void open() { *passed = std::numeric_limits<int>::max(); }
};

} // namespace riffvault::testing
