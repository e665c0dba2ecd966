#include "tests/support/PedalVolume.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

#ifdef RIFFVAULT_APP_BINARY

namespace riffvault::app {
namespace {

struct Run {
    int exitCode = -1;
    juce::String output;
};

Run runProgram(const juce::StringArray& args, int streams, int timeoutMs = 30000)
{
    juce::StringArray command { RIFFVAULT_APP_BINARY };
    command.addArray(args);
    juce::ChildProcess child;
    Run run;
    if (!child.start(command, streams))
        return run;
    run.output = child.readAllProcessOutput();
    if (child.waitForProcessToFinish(timeoutMs))
        run.exitCode = static_cast<int>(child.getExitCode());
    else
        child.kill();
    return run;
}

struct ProgramTest : ::testing::Test {
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", (pedal.computer() / "config").c_str(), 1); }
    testing::PedalVolume pedal;
};

TEST_F(ProgramTest, DiagnosticModesEndTheProcessWithTheirCodes)
{
    const auto shot = juce::File(pedal.computer().string()).getChildFile("shot.png");
    struct Case {
        juce::StringArray args;
        int streams;
        int exitCode;
        juce::String output;
    };
    const Case cases[] = {
        { { "--midi-probe" }, juce::ChildProcess::wantStdOut, 1,
          "found: NOTHING\nsend: no RC-5 MIDI device on the bus\n" },
        { { "--snapshot" }, juce::ChildProcess::wantStdErr, 2, "--snapshot requires a target file path\n" },
        { { "--volume", pedal.root().string(), "--snapshot", shot.getFullPathName() }, juce::ChildProcess::wantStdOut,
          0, "snapshot: " + shot.getFullPathName() + "\n" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.args.joinIntoString(" "));
        const auto run = runProgram(test.args, test.streams);
        EXPECT_EQ(run.exitCode, test.exitCode);
        EXPECT_EQ(run.output, test.output);
    }
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(shot).isValid());
}

TEST_F(ProgramTest, ASecondPlainStartEndsAtOnceWhileTheFirstRuns)
{
    juce::ChildProcess first;
    ASSERT_TRUE(first.start(juce::StringArray { RIFFVAULT_APP_BINARY, "--volume", pedal.root().string().c_str() }, 0));
    juce::Thread::sleep(1500);
    // The instance lock is the machine's: a window of the program opened elsewhere holds it.
    if (!first.isRunning())
        GTEST_SKIP() << "another instance of the program is running on this machine";

    const auto start = juce::Time::getMillisecondCounter();
    const auto second = runProgram({}, 0, 10000);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 5000u);
    EXPECT_TRUE(first.isRunning());
    first.kill();
}

} // namespace
} // namespace riffvault::app

#endif
