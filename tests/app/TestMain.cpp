#include "tests/app/XDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>

// The settings store saves on a timer: the tests need the framework and a message loop.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The windows these tests open go to an X server of their own: on the display the other suites
    // share they would take the keyboard focus from those suites' windows, and a focused window of
    // theirs that closes ends a program that asks about it.
    std::optional<riffvault::testing::XServer> server;
    if (std::getenv ("DISPLAY") != nullptr)
    {
        server.emplace();
        if (server->running())
            ::setenv ("DISPLAY", server->name.c_str(), 1);
    }
    // The framework installs its X error handlers only for a standalone application; without
    // them an X error that a window manager would have spared a window ends the process.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
