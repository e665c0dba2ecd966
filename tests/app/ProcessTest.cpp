#include "tests/app/Program.h"
#include "tests/app/XDisplay.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

// A missing value, or a slot that is none of the pedal's, is said plainly on standard error before
// anything starts: no window, no pedal search, no push, no picture.
TEST_F(ProgramTest, AnOptionWithoutItsValueEndsTheProgramBeforeAnythingStarts)
{
    const auto shot = juce::File(pedal.computer().string()).getChildFile("refused.png").getFullPathName().toStdString();
    const std::string binary = RIFFVAULT_APP_BINARY;
    const auto volume = pedal.root().string();
    const auto tone = (pedal.computer() / "tone.wav").string();
    const auto toneBytes = testing::toneWav(4.0);
    ASSERT_TRUE(juce::File(tone).replaceWithData(toneBytes.data(), toneBytes.size()));
    struct Case {
        std::vector<std::string> argv;
        const char* error;
    };
    const Case cases[] = {
        { { binary, "--volume", volume, "--snapshot", shot, "--select", "2", "--push" },
          "--push requires an audio file path" },
        { { binary, "--volume", volume, "--snapshot", shot, "--push", "--select", "2" },
          "--push requires an audio file path" },
        { { binary, "--volume", volume, "--snapshot", shot, "--select" },
          "--select requires a slot number from 1 to 99" },
        { { binary, "--volume", volume, "--cycle", "--play" }, "--play requires a slot number from 1 to 99" },
        // a push the mode would skip while it still writes the picture and reports success
        { { binary, "--volume", volume, "--snapshot", shot, "--select", "abc", "--push", tone },
          "--select requires a slot number from 1 to 99, not \"abc\"" },
        { { binary, "--volume", volume, "--snapshot", shot, "--push", tone },
          "--push needs --select with a slot number from 1 to 99" },
        { { binary, "--volume", pedal.computer().string(), "--volume", volume, "--snapshot", shot, "--select", "2",
            "--push", tone },
          "--volume is given more than once; give it once" },
        { { binary, "--volume" }, "--volume requires a folder path" },
    };
    const auto memoryBefore = pedal.readMemory(1);
    for (const auto& test : cases) {
        std::string line;
        for (std::size_t i = 1; i < test.argv.size(); ++i)
            line += " " + test.argv[i];
        SCOPED_TRACE(line);
        testing::Program program(test.argv);
        ASSERT_TRUE(program.started());
        // Each would otherwise run for seconds (a push, a connect wait) or for good (a window).
        const auto code = program.waitForExit(10000);
        if (!code)
            program.terminate();
        EXPECT_EQ(code, std::optional<int>(2));
        EXPECT_EQ(program.standardError(), std::string(test.error) + "\n");
        EXPECT_FALSE(juce::File(shot).exists());
    }
    EXPECT_EQ(pedal.readMemory(1), memoryBefore);
    EXPECT_TRUE(volume::listSlotAudio(pedal.root(), 2).empty());
}

TEST_F(ProgramTest, AWindowWhoseStoredVolumeIsNotANumberStillAnswers)
{
    testing::XServer server;
    if (!server.running())
        GTEST_SKIP() << "no X server";
    testing::XDisplay display(server.name);
    writeSettings(config(), { { "previewVolume", "nan" } });
    testing::Program program(windowCommand(pedal.computer().string()),
                             { { "XDG_CONFIG_HOME", config().getFullPathName().toStdString() },
                               { "DISPLAY", server.name } });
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

// Log-out, Ctrl+C in the terminal and a closed terminal ask the window to quit as its close button
// does, through the disconnect of the card it shows; none of them ends the process where it stands.
// A signal the starter chose to ignore (nohup) stays ignored.
TEST_F(ProgramTest, ASignalToEndTheWindowEndsItThroughItsOwnQuit)
{
    testing::XServer server;
    if (!server.running())
        GTEST_SKIP() << "no X server";
    testing::XDisplay display(server.name);
    struct Case {
        int signal;
        bool ignoredByStarter;
    };
    const Case cases[] = { { SIGTERM, false }, { SIGINT, false }, { SIGHUP, false }, { SIGHUP, true } };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(strsignal(test.signal)) + (test.ignoredByStarter ? ", ignored by the starter" : ""));
        auto command = windowCommand(pedal.root().string());
        if (test.ignoredByStarter)
            command.insert(command.begin(), { "sh", "-c", "trap '' HUP; exec \"$@\"", "sh" });
        testing::Program program(command, { { "DISPLAY", server.name } });
        ASSERT_TRUE(eventually([&] { return display.windowOf(program.pid(), "Riffvault") != 0 || !program.running(); },
                               30000));
        ASSERT_TRUE(program.running()) << program.standardError();
        ASSERT_EQ(::kill(program.pid(), test.signal), 0);
        if (test.ignoredByStarter) {
            EXPECT_FALSE(program.waitForExit(1000)) << "the window outlives its terminal";
            ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
        }
        EXPECT_EQ(program.waitForExit(15000), std::optional<int>(0)) << program.standardError();
    }
}

// The pid of a process's first child (the program a tracer runs), or 0.
pid_t firstChildOf(pid_t parent)
{
    std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    in >> child;
    return child;
}

// LeakSanitizer cannot stop the threads of a traced process and fails it at exit.
testing::Program::Environment tracedEnvironment()
{
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    return { { "ASAN_OPTIONS", std::string(options != nullptr ? options : "") + (options != nullptr ? ":" : "")
                                   + "detect_leaks=0" } };
#else
    return {};
#endif
}

// Ctrl+C in the terminal, a log-out or a closed terminal while a diagnostic mode pushes into a slot:
// the push is let to end on the card, then the mode stops without its picture, says why and ends with
// the signal's code. Each flush of a memory file is held back a second, so the push is still going.
// (Ended where it stood, the slot's file would be left without its entry.)
TEST_F(ProgramTest, ASignalDuringADiagnosticPushLetsThePushEndThenStopsTheMode)
{
    if (std::system("command -v strace >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no strace";
    const auto tone = (pedal.computer() / "tone.wav").string();
    const auto toneBytes = testing::toneWav(4.0);
    ASSERT_TRUE(juce::File(tone).replaceWithData(toneBytes.data(), toneBytes.size()));
    const auto shot = juce::File(pedal.computer().string()).getChildFile("stopped.png");
    const auto memory1 = pedal.memoryFile(1).string(), memory2 = pedal.memoryFile(2).string();
    struct Case {
        int signal;
        int slot;
        const char* said;
    };
    const Case cases[] = { { SIGINT, 1, "Interrupt" }, { SIGTERM, 2, "Terminated" }, { SIGHUP, 3, "Hangup" } };
    for (const auto& test : cases) {
        SCOPED_TRACE(strsignal(test.signal));
        testing::Program tracer({ "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                  "inject=fsync:delay_exit=1000000", "-P", memory1, "-P", memory2,
                                  RIFFVAULT_APP_BINARY, "--volume",
                                  pedal.root().string(), "--snapshot", shot.getFullPathName().toStdString(), "--select",
                                  std::to_string(test.slot), "--push", tone },
                                tracedEnvironment());
        ASSERT_TRUE(tracer.started());
        // The push is writing the slot's file.
        ASSERT_TRUE(eventually([&] { return !volume::listSlotAudio(pedal.root(), test.slot).empty() || !tracer.running(); },
                               30000));
        ASSERT_TRUE(tracer.running()) << tracer.standardError();
        const pid_t program = firstChildOf(tracer.pid());
        ASSERT_NE(program, 0);
        ASSERT_EQ(::kill(program, test.signal), 0);
        EXPECT_EQ(tracer.waitForExit(60000), std::optional<int>(128 + test.signal));
        EXPECT_EQ(tracer.standardError(),
                  std::string("stopped by a signal (") + test.said + ") before the picture was written\n");
        EXPECT_FALSE(shot.exists());
        EXPECT_EQ(volume::listSlotAudio(pedal.root(), test.slot).size(), 1u);
        for (const int file : { 1, 2 }) {
            const auto slots = rc0::readSlotSummaries(pedal.readMemory(file));
            ASSERT_GE(slots.size(), static_cast<std::size_t>(test.slot));
            EXPECT_TRUE(slots[static_cast<std::size_t>(test.slot - 1)].hasAudio) << "MEMORY" << file;
        }
    }
}

TEST_F(ProgramTest, ASecondPlainStartEndsAtOnceWhileTheFirstRuns)
{
    testing::XServer server;
    if (!server.running())
        GTEST_SKIP() << "no X server";
    testing::XDisplay display(server.name);
    const testing::Program::Environment environment { { "DISPLAY", server.name } };
    testing::Program first(windowCommand(pedal.root().string()), environment);
    ASSERT_TRUE(eventually([&] { return display.windowOf(first.pid(), "Riffvault") != 0 || !first.running(); }, 30000));
    ASSERT_TRUE(first.running()) << first.standardError();

    // Started as it would be from a menu: no options at all. It finds the same settings folder.
    testing::Program second({ RIFFVAULT_APP_BINARY }, environment);
    EXPECT_EQ(second.waitForExit(10000), 0);
    EXPECT_EQ(second.standardError(), "Riffvault is already running.\n");
    EXPECT_TRUE(first.running());
}

// One start of the real program as the user of the machine (root) or as another one (nobody),
// with its own home and settings under a folder both can reach.
struct Start {
    bool otherUser;
    const char* home;          // "a" or "b": the same letter is the same home and settings folder
    bool rootsRuntimeFolder;   // handed root's runtime folder, or none
};

TEST(TwoStarts, OneWindowPerUserAndSettingsFolder)
{
    if (!testing::canUseNamespaces())
        GTEST_SKIP() << "a private /var/tmp and a second user need root";
    const auto* nobody = ::getpwnam("nobody");
    testing::XServer server;
    if (nobody == nullptr || !server.running())
        GTEST_SKIP() << "needs the user nobody and an X server";
    testing::XDisplay display(server.name);

    struct Case {
        const char* what;
        Start first, second;
        bool secondStops;
    };
    const Case cases[] = {
        { "the same user and settings", { false, "a", false }, { false, "a", false }, true },
        { "the same user with another home", { false, "a", false }, { false, "b", false }, false },
        { "another user", { false, "a", false }, { true, "b", false }, false },
        // The machine-wide lock file is root's, left by an earlier start of root's: nobody cannot open it.
        { "twice a user who cannot open the machine's lock file", { true, "b", false }, { true, "b", false }, true },
        { "the same user and settings with a runtime folder", { false, "a", true }, { false, "a", true }, true },
        { "the same user, once with and once without the runtime folder", { false, "a", true },
          { false, "a", false }, true },
        { "twice another user handed a runtime folder not their own", { true, "b", true }, { true, "b", true }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reachable by both users: a for root, b for nobody.
        const auto base = juce::File::createTempFile("two-starts");
        ASSERT_TRUE(base.getChildFile("a").createDirectory());
        ASSERT_TRUE(base.getChildFile("b").createDirectory());
        ASSERT_TRUE(base.getChildFile("run").createDirectory());
        ASSERT_EQ(::chmod(base.getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_EQ(::chmod(base.getChildFile("run").getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_EQ(::chown(base.getChildFile("b").getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);

        const auto command = [&](const Start& s) {
            std::vector<std::string> argv { RIFFVAULT_APP_BINARY, "--volume", base.getFullPathName().toStdString() };
            return s.otherUser ? testing::asUser(nobody->pw_uid, nobody->pw_gid, argv) : argv;
        };
        const auto environment = [&](const Start& s) {
            const auto home = base.getChildFile(s.home).getFullPathName().toStdString();
            testing::Program::Environment e { { "HOME", home },
                                              { "XDG_CONFIG_HOME", home + "/config" },
                                              { "DISPLAY", server.name },
                                              { "XAUTHORITY", std::nullopt } };
            std::optional<std::string> runtime;
            if (s.rootsRuntimeFolder)
                runtime = base.getChildFile("run").getFullPathName().toStdString();
            e.push_back({ "XDG_RUNTIME_DIR", runtime });
            return e;
        };
        const auto shows = [&](testing::Program& p) {
            return eventually([&] { return display.windowOf(p.pid(), "Riffvault") != 0 || !p.running(); }, 30000)
                   && p.running();
        };

        {
            testing::Program first(testing::inPrivateVarTmp(command(c.first),
                                                            "touch /var/tmp/juceAppLock_Riffvault && "
                                                            "chmod 644 /var/tmp/juceAppLock_Riffvault"),
                                   environment(c.first));
            ASSERT_TRUE(shows(first)) << first.standardError();
            testing::Program second(testing::inMountsOf(first.pid(), command(c.second)), environment(c.second));
            if (c.secondStops) {
                EXPECT_EQ(second.waitForExit(15000), 0);
                EXPECT_EQ(second.standardError(), "Riffvault is already running.\n");
            } else {
                EXPECT_TRUE(shows(second)) << second.standardError();
            }
            EXPECT_TRUE(first.running());
        }
        base.deleteRecursively();
    }
}

} // namespace
} // namespace riffvault::app

#endif
