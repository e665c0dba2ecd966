#include "app/Application.h"

#include <gtest/gtest.h>

#include <sstream>

namespace riffvault::app {
namespace {

TEST(Application, ADiagnosticModeQuitsWithItsCodeAndShowsNoWindow)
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

TEST(Application, TheWindowHoldsTheMainComponentAndAQuitWithoutAPedalGoesAtOnce)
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

} // namespace
} // namespace riffvault::app
