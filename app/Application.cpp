#include "app/Application.h"

#include "app/Diagnostics.h"

#include <cstdlib>
#include <optional>

namespace riffvault::app {

RiffvaultApplication::MainWindow::MainWindow(const juce::String& title, std::string volumeOverride)
    : juce::DocumentWindow(title, juce::Colour(0xff121218), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar(true);
    component = new ui::MainComponent(std::move(volumeOverride));
    // Set before the content, so the window grows by the bar and the component keeps its size.
    setMenuBar(&component->appMenu());
    setContentOwned(component, true);
    setResizable(true, true);
    setResizeLimits(760, 480, 4096, 4096);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
}

RiffvaultApplication::MainWindow::~MainWindow()
{
    // The bar listens to a model that the content owns: it goes first.
    setMenuBar(nullptr);
}

void RiffvaultApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

RiffvaultApplication::~RiffvaultApplication()
{
    window.reset();
    quitSignals.reset();
}

const juce::String RiffvaultApplication::getApplicationName()
{
    return applicationName;
}

const juce::String RiffvaultApplication::getApplicationVersion()
{
    return applicationVersion;
}

bool RiffvaultApplication::moreThanOneInstanceAllowed()
{
    // The framework's lock is one file for the whole machine; `initialise` takes the user's own.
    return true;
}

void RiffvaultApplication::initialise(const juce::String&)
{
    // A line that `start` refuses takes no lock: it says why and ends, whatever else runs.
    if (CommandLine::parse(getCommandLineParameterArray()).error.isEmpty()
        && !allowsSecondInstance(getCommandLineParameters())
        && instanceLock.acquire(AppSettings::storageOptions().getDefaultFile().getParentDirectory(),
                                std::getenv("XDG_RUNTIME_DIR"))
               == InstanceLock::Outcome::heldElsewhere) {
        *diagnosticsErr << applicationName << " is already running." << std::endl;
        quitApplication();
        return;
    }
    start(getCommandLineParameterArray());
}

void RiffvaultApplication::start(const juce::StringArray& arguments)
{
    const auto line = CommandLine::parse(arguments);
    if (line.error.isNotEmpty()) {
        *diagnosticsErr << line.error << std::endl;
        setApplicationReturnValue(2);
        quitApplication();
        return;
    }
    // In a mode, the signals that ask the process to end are answered at the mode's next wait; they
    // never end it in the middle of what it does to the card, nor stop the loop its jobs report through.
    std::optional<QuitSignals> modeSignals;
    if (line.mode == CommandLine::Mode::Cycle || line.mode == CommandLine::Mode::Snapshot)
        modeSignals.emplace(nullptr);
    const StopRequest stop = [&modeSignals] { return modeSignals ? modeSignals->received() : 0; };
    switch (line.mode) {
    case CommandLine::Mode::MidiProbe:
        setApplicationReturnValue(runMidiProbe(line, *diagnosticsOut));
        quitApplication();
        return;
    case CommandLine::Mode::Cycle:
        setApplicationReturnValue(runCycleMode(line, *diagnosticsOut, {}, stop));
        quitApplication();
        return;
    case CommandLine::Mode::Snapshot:
        setApplicationReturnValue(runSnapshotMode(line, *diagnosticsOut, *diagnosticsErr, {}, stop));
        quitApplication();
        return;
    case CommandLine::Mode::Window:
        break;
    }
    // Before the window shows: from then on a signal is a quit request like its close button.
    quitSignals = std::make_unique<QuitSignals>([this] { systemRequestedQuit(); });
    window = std::make_unique<MainWindow>(applicationName, line.volumeOverride);
}

void RiffvaultApplication::shutdown()
{
    window.reset();
    // After the window: a signal during its teardown (which waits for a job still running) is
    // left unanswered rather than ending the process mid-write.
    quitSignals.reset();
}

void RiffvaultApplication::systemRequestedQuit()
{
    if (window == nullptr || window->component == nullptr) {
        quitApplication();
        return;
    }
    if (!window->component->beginQuitDisconnect([this] { quitApplication(); }))
        quitApplication();
}

} // namespace riffvault::app
