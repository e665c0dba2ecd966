#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The settings store saves on a timer: the tests need the framework and a message loop.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
