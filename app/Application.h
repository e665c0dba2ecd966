#pragma once

#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/QuitSignals.h"
#include "ui/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace riffvault::app {

// The application object the framework creates at start-up. It runs a diagnostic mode and
// quits, or shows the main window; a quit while the pedal is connected waits for the
// disconnect. Message thread only.
class RiffvaultApplication final : public juce::JUCEApplication {
public:
    class MainWindow final : public juce::DocumentWindow {
    public:
        // Shows the main component's menus in a bar above it.
        MainWindow(const juce::String& title, std::string volumeOverride);
        ~MainWindow() override;

        // Closing the window is the same request as a quit from the system.
        void closeButtonPressed() override;

        ui::MainComponent* component = nullptr; // owned as the content

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
    };

    RiffvaultApplication() = default;
    ~RiffvaultApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // The start-up steps on a given argument list (the process's own in `initialise`).
    void start(const juce::StringArray& arguments);

    MainWindow* mainWindow() const { return window.get(); }

    // What ends the application; the framework's quit unless a test replaces it.
    std::function<void()> quitApplication = [] { juce::JUCEApplicationBase::quit(); };
    // Where the diagnostic modes write.
    std::ostream* diagnosticsOut = &std::cout;
    std::ostream* diagnosticsErr = &std::cerr;

private:
    InstanceLock instanceLock;
    std::unique_ptr<MainWindow> window;
    // While the window is up, a quit the system asks for by a signal goes the window's way.
    std::unique_ptr<QuitSignals> quitSignals;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RiffvaultApplication)
};

inline constexpr const char* applicationName = ui::productName;
inline constexpr const char* applicationVersion = ui::productVersion;

} // namespace riffvault::app
