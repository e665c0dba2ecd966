#include "app/Application.h"
#include "appkit/Platform.h"
#include "tests/support/PedalVolume.h"
#include "tests/ui/Harness.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <sstream>

namespace riffvault::app {
namespace {

// The window's settings file lives in the test's own folder, never in the user's profile.
struct Application : ::testing::Test {
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", (pedal.computer() / "config").c_str(), 1); }
    testing::PedalVolume pedal;
};

TEST_F(Application, ADiagnosticModeQuitsWithItsCodeAndShowsNoWindow)
{
    RiffvaultApplication application;
    std::ostringstream out;
    application.diagnosticsOut = &out;
    int quits = 0;
    application.quitApplication = [&] { ++quits; };
    // The probe wins over the cycle; this machine has no pedal on its MIDI bus.
    application.start({ "--cycle", "--midi-probe" });
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(application.mainWindow(), nullptr);
    EXPECT_EQ(application.getApplicationReturnValue(), 1);
    EXPECT_NE(out.str().find("found: NOTHING"), std::string::npos);
    application.shutdown();
}

TEST_F(Application, TheWindowHoldsTheMainComponentAndAQuitWithoutAPedalGoesAtOnce)
{
    RiffvaultApplication application;
    int quits = 0;
    application.quitApplication = [&] { ++quits; };
    EXPECT_EQ(application.getApplicationName(), "Riffvault");
    EXPECT_EQ(application.getApplicationVersion(), "0.9.5");
    application.start({});
    auto* window = application.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Riffvault");
    EXPECT_EQ(window->getContentComponent(), window->component);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isResizable());
    EXPECT_EQ(window->getContentComponent()->getWidth(), 920);
    EXPECT_EQ(window->getContentComponent()->getHeight(), 680);
    EXPECT_EQ(window->getConstrainer()->getMinimumWidth(), 760);
    EXPECT_EQ(window->getConstrainer()->getMinimumHeight(), 480);

    window->closeButtonPressed();
    EXPECT_EQ(quits, 1);
    application.shutdown();
    EXPECT_EQ(application.mainWindow(), nullptr);
}

// The application's window on the test's card, its quits counted instead of made.
struct CardWindow {
    explicit CardWindow(const testing::PedalVolume& pedal)
    {
        application.quitApplication = [this] { ++quits; };
        application.start({ "--volume", pedal.root().string().c_str() });
        component = application.mainWindow()->component;
    }
    bool connected() const { return testing::pumpUntil([&] { return component->stateName() == "connected"; }); }
    // A folder given on the command line is no drive of its own: the eject fails, the quit goes on.
    bool ejectTried() const { return component->linkErrorText().contains("not the root of a mounted removable drive"); }

    RiffvaultApplication application;
    int quits = 0;
    ui::MainComponent* component = nullptr;
};

TEST_F(Application, AQuitWhileThePedalIsConnectedWaitsForTheDisconnect)
{
    CardWindow w(pedal);
    ASSERT_TRUE(w.connected());

    w.application.systemRequestedQuit();
    w.application.systemRequestedQuit(); // a second request while the first waits changes nothing
    EXPECT_EQ(w.quits, 0);
    ASSERT_TRUE(testing::pumpUntil([&] { return w.quits > 0; }));
    EXPECT_TRUE(w.ejectTried()) << w.component->linkErrorText();
    testing::pumpFor(200);
    EXPECT_EQ(w.quits, 1);
    w.application.shutdown();
}

// The system's requests to end the process (log-out, Ctrl+C in the terminal, the terminal going)
// take the window's way: the job running is let to end and the card is ejected before the quit,
// a second one meanwhile changes nothing, and the handlers that were there come back after.
TEST_F(Application, ASignalToEndTheProcessQuitsAsTheCloseButtonDoes)
{
    struct Case {
        int signal;
        int second;
    };
    const Case cases[] = { { SIGTERM, SIGTERM }, { SIGINT, SIGTERM }, { SIGHUP, SIGINT } };
    // Whatever the test runner ignores (a shell's background job ignores SIGINT, nohup SIGHUP), the
    // window is started here as from a desktop, with the defaults.
    struct Defaults {
        const int signals[3] = { SIGTERM, SIGINT, SIGHUP };
        struct sigaction runner[3] {};
        Defaults()
        {
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            for (int i = 0; i < 3; ++i)
                ::sigaction(signals[i], &plain, &runner[i]);
        }
        ~Defaults()
        {
            for (int i = 0; i < 3; ++i)
                ::sigaction(signals[i], &runner[i], nullptr);
        }
    } defaults;
    for (const auto& test : cases) {
        SCOPED_TRACE(strsignal(test.signal));
        struct sigaction before {};
        ASSERT_EQ(::sigaction(test.signal, nullptr, &before), 0);
        {
            CardWindow w(pedal);
            ASSERT_TRUE(w.connected());
            testing::HeldWorker job(*w.component);

            ASSERT_EQ(::kill(::getpid(), test.signal), 0);
            ASSERT_TRUE(testing::pumpUntil([&] { return w.component->statusLine().getText().startsWith("Quitting once"); }))
                << w.component->statusLine().getText();
            ASSERT_EQ(::kill(::getpid(), test.second), 0);
            testing::pumpFor(300);
            EXPECT_EQ(w.quits, 0) << "the job still runs";
            EXPECT_TRUE(w.component->linkErrorText().isEmpty()) << "no eject before the job has ended";

            *job.release = true;
            ASSERT_TRUE(testing::pumpUntil([&] { return w.quits > 0; }));
            EXPECT_TRUE(w.ejectTried()) << w.component->linkErrorText();
            testing::pumpFor(200);
            EXPECT_EQ(w.quits, 1);
            w.application.shutdown();
        }
        struct sigaction after {};
        ASSERT_EQ(::sigaction(test.signal, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
    }
}

// The popup menu on screen, or null.
juce::Component* openMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent(i); window->getName() == "menu" && window->isShowing())
            return window;
    return nullptr;
}

TEST_F(Application, TheWindowsMenuBarRunsTheMaintenanceAndHelpItems)
{
    RiffvaultApplication application;
    application.quitApplication = [] {};
    application.start({ "--volume", pedal.root().string().c_str() });
    auto* window = application.mainWindow();
    auto* component = window->component;
    auto* bar = dynamic_cast<juce::MenuBarComponent*>(window->getMenuBarComponent());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getModel(), &component->appMenu());
    // The bar sits above the content, which keeps the size it asked for.
    EXPECT_LE(bar->getBottom(), component->getY());
    EXPECT_EQ(component->getHeight(), 680);
    ASSERT_TRUE(testing::pumpUntil([&] { return component->stateName() == "connected"; }));
    // A menu stays open only while the program has the focus, which the user's first click gives it.
    window->toFront(true);
    ASSERT_TRUE(testing::pumpUntil([&] { return juce::Process::isForegroundProcess() && bar->isEnabled(); }, 2000));
    component->grabKeyboardFocus();

    auto& platform = kettleworks::appkit::platform();
    const auto savedBrowser = platform.openInBrowser;
    juce::URL opened;
    platform.openInBrowser = [&](const juce::URL& url) { opened = url; };

    // Each menu is opened from the bar and its item picked with the keys, as the user may do.
    struct Case {
        int menu;
        int item;
        const char* what;
        std::function<bool()> reached;
    };
    const Case cases[] = {
        { 0, 0, "Backup configs",
          [&] { return component->lastToastText().startsWith("Backup configs") && !component->isWorkerBusy(); } },
        { 0, 1, "Clean junk from the pedal",
          [&] { return component->lastToastText().startsWith("Clean junk") && !component->isWorkerBusy(); } },
        { 1, 0, "Feed the Quillmoor", [&] { return opened.toString(false) == ui::donationPage; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bar->showMenu(c.menu);
        ASSERT_TRUE(testing::pumpUntil([] { return openMenu() != nullptr; }, 2000));
        auto* menu = openMenu(); // the keys go without a message between them, so it stays open
        for (int i = 0; i <= c.item; ++i)
            menu->keyPressed(juce::KeyPress(juce::KeyPress::downKey));
        menu->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_TRUE(testing::pumpUntil(c.reached, 5000));
        EXPECT_TRUE(testing::pumpUntil([] { return openMenu() == nullptr; }, 2000));
    }
    platform.openInBrowser = savedBrowser;
    juce::PopupMenu::dismissAllActiveMenus();
    application.shutdown();
}

} // namespace
} // namespace riffvault::app
