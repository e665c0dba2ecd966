#include "tests/support/TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The worker posts its notices through the message manager, so it must exist.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    riffvault::testing::TestDisplay display;
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
