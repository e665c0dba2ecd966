#include "tests/support/TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Views, their timers and drag-and-drop need the framework and a message thread.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    riffvault::testing::TestDisplay display;
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
