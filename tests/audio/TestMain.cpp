/*
 * Runs the tests with the display built before JUCE's GUI and destroyed after it.
 */
#include "tests/support/TestDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv)
{
    riffvault::testing::TestDisplay display;
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
