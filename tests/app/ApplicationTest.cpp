#include "app/Application.h"
#include "tests/support/PedalVolume.h"
#include "tests/ui/Harness.h"

#include <gtest/gtest.h>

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

TEST_F(Application, AQuitWhileThePedalIsConnectedWaitsForTheDisconnect)
{
    RiffvaultApplication application;
    int quits = 0;
    application.quitApplication = [&] { ++quits; };
    application.start({ "--volume", pedal.root().string().c_str() });
    auto* component = application.mainWindow()->component;
    ASSERT_TRUE(testing::pumpUntil([&] { return component->stateName() == "connected"; }));

    application.systemRequestedQuit();
    application.systemRequestedQuit(); // a second request while the first waits changes nothing
    EXPECT_EQ(quits, 0);
    // A folder given on the command line is no drive of its own: the eject fails, the quit goes on.
    ASSERT_TRUE(testing::pumpUntil([&] { return quits > 0; }));
    EXPECT_TRUE(component->linkErrorText().contains("not a drive-letter volume")) << component->linkErrorText();
    testing::pumpFor(200);
    EXPECT_EQ(quits, 1);
    application.shutdown();
}

} // namespace
} // namespace riffvault::app
