#include "tests/app/Program.h"
#include "tests/app/XDisplay.h"
#include "tests/support/PedalVolume.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", config().getFullPathName().toRawUTF8(), 1); }
    juce::File config() const { return juce::File(pedal.computer().string()).getChildFile("config"); }
    testing::PedalVolume pedal;
};

// The settings file under a configuration home, as the framework writes it.
juce::File settingsFileIn(const juce::File& configHome)
{
    return configHome.getChildFile("Quillmoor/Riffvault/Riffvault.settings");
}

void writeSettings(const juce::File& configHome, const std::vector<std::pair<const char*, const char*>>& values)
{
    juce::XmlElement doc("PROPERTIES");
    for (const auto& [name, value] : values) {
        auto* e = doc.createNewChildElement("VALUE");
        e->setAttribute("name", name);
        e->setAttribute("val", value);
    }
    const auto file = settingsFileIn(configHome);
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(doc.writeTo(file));
}

bool eventually(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The real program in window mode on a folder that holds no pedal (it never looks at the
// machine's drives), away from any copy that runs elsewhere on the machine.
std::vector<std::string> windowCommand(const std::string& volume)
{
    const std::vector<std::string> plain { RIFFVAULT_APP_BINARY, "--volume", volume };
    return testing::canUseNamespaces() ? testing::inPrivateVarTmp(plain) : plain;
}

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

TEST_F(ProgramTest, AWindowWhoseStoredVolumeIsNotANumberStillAnswers)
{
    testing::XDisplay display;
    if (!display.connected())
        GTEST_SKIP() << "no X display";
    writeSettings(config(), { { "previewVolume", "nan" } });
    testing::Program program(windowCommand(pedal.computer().string()),
                             { { "XDG_CONFIG_HOME", config().getFullPathName().toStdString() } });
    ASSERT_TRUE(program.started());
    // Asked again every half second: the framework replaces its first window while it sets it up.
    const bool ended = eventually(
        [&] {
            display.askToClose(display.windowOf(program.pid(), "Riffvault"));
            return program.waitForExit(500).has_value();
        },
        30000);
    EXPECT_TRUE(ended) << "the window did not answer its close button";
    EXPECT_EQ(program.waitForExit(0), 0) << program.standardError();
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
