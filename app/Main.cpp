/*
 * Starts a program with one empty window: the macro at the end supplies the entry point, and the
 * framework calls `initialise` to create the window and `shutdown` to destroy it. The close button
 * only requests a quit, so the window is not deleted inside its own callback.
 */
#include <juce_gui_basics/juce_gui_basics.h>

namespace riffvault::app {

class MainWindow final : public juce::DocumentWindow {
public:
    explicit MainWindow(const juce::String& name)
        : juce::DocumentWindow(name, juce::Colour(0xff121218), juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar(true);
        setResizable(true, true);
        setResizeLimits(760, 480, 4096, 4096);
        centreWithSize(980, 620);
        setVisible(true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};

class RiffvaultApplication final : public juce::JUCEApplication {
public:
    const juce::String getApplicationName() override { return "Riffvault"; }
    const juce::String getApplicationVersion() override { return RIFFVAULT_VERSION; }
    // On false, the framework ends a second start before `initialise` runs.
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise(const juce::String&) override { window = std::make_unique<MainWindow>(getApplicationName()); }
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<MainWindow> window;
};

} // namespace riffvault::app

START_JUCE_APPLICATION(riffvault::app::RiffvaultApplication)
