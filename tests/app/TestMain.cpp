#include "tests/support/TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The settings store saves on a timer: the tests need the framework and a message loop.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    riffvault::testing::TestDisplay display;
    // The framework installs its X error handlers only for a standalone application; without
    // them an X error that a window manager would have spared a window ends the process.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
