#include "app/Diagnostics.h"
#include "tests/ui/Harness.h"

#include <gtest/gtest.h>

#include <sstream>

namespace riffvault::app {
namespace {

using testing::PedalRig;

CommandLine lineOf(std::initializer_list<const char*> args)
{
    juce::StringArray array;
    for (const auto* a : args)
        array.add(a);
    return CommandLine::parse(array);
}

std::vector<std::string> linesOf(const std::ostringstream& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string text; std::getline(in, text);)
        lines.push_back(text);
    return lines;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text)
{
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

TEST(MidiProbe, ListsTheOutputsAndSendsTheMessageTheLineAsksFor)
{
    struct Case {
        std::initializer_list<const char*> args;
        bool plugged;
        juce::uint8 data;
        int exitCode;
        const char* sendLine;
    };
    const Case cases[] = {
        { { "--midi-probe" }, true, 0x01, 0, "send: reported ok" },
        { { "--midi-probe", "exit" }, true, 0x00, 0, "send: reported ok" },
        { { "--midi-probe", "--volume" }, true, 0x01, 0, "send: reported ok" },
        { { "--midi-probe" }, false, 0, 1, "send: no RC-5 MIDI device on the bus" },
    };
    for (const auto& test : cases) {
        PedalRig rig;
        rig.pedal.plugged = test.plugged;
        rig.pedal.answer = testing::SimulatedPedal::Answer::Ignores;
        std::ostringstream out;
        EXPECT_EQ(runMidiProbe(lineOf(test.args), out, rig.pedal), test.exitCode);
        const auto lines = linesOf(out);
        SCOPED_TRACE(out.str());
        EXPECT_EQ(hasLine(lines, "midi out: [RC-5] id=[usb-rc5]"), test.plugged);
        EXPECT_TRUE(hasLine(lines, test.plugged ? "found: RC-5" : "found: NOTHING"));
        EXPECT_EQ(lines.back(), test.sendLine);
        if (test.plugged) {
            ASSERT_EQ(rig.pedal.sent.size(), 1u);
            EXPECT_EQ(rig.pedal.sent[0][12], test.data);
        }
    }
}

TEST(CycleMode, ConnectsAndDisconnectsTheSimulatedPedal)
{
    PedalRig rig;
    std::ostringstream out;
    EXPECT_EQ(runCycleMode(lineOf({ "--cycle" }), out, rig.seams()), 0);
    const auto lines = linesOf(out);
    SCOPED_TRACE(out.str());
    const auto root = rig.volume.root().string();
    EXPECT_EQ(lines.at(0), "start: state=disconnected volume=[]");
    EXPECT_EQ(lines.at(1), "--- Connect ---");
    EXPECT_TRUE(hasLine(lines, "  state: disconnected -> connected"));
    EXPECT_TRUE(hasLine(lines, "after Connect: mounted=yes volume=[" + root + "] state=connected"));
    EXPECT_TRUE(hasLine(lines, "after Disconnect: volume=[] state=disconnected"));
    EXPECT_EQ(lines.back(), "banners seen in total: 0");
    EXPECT_EQ(rig.pedal.count(true), 1);
    EXPECT_EQ(rig.pedal.count(false), 1);
}

TEST(CycleMode, WithoutAPedalNothingMountsWithinTheWait)
{
    PedalRig rig;
    rig.pedal.plugged = false;
    std::ostringstream out;
    EXPECT_EQ(runCycleMode(lineOf({ "--cycle" }), out, rig.seams()), 1);
    const auto lines = linesOf(out);
    EXPECT_EQ(lines.back(), "after Connect: mounted=NO volume=[] state=disconnected");
}

TEST(Diagnostics, ABannerLineIsPrintedOnceAndAStateChangeWhenItHappens)
{
    PedalRig rig;
    ui::MainComponent component({}, rig.seams());
    std::vector<std::string> seen;
    std::string lastState = "disconnected";
    std::ostringstream out;
    component.bannerStrip().setBannerText(false, "Could not reach the pedal");
    for (int turn = 0; turn < 3; ++turn)
        EXPECT_EQ(printDiagnostics(component, seen, lastState, out), "disconnected");
    PedalSnapshot ejected;
    ejected.state = LifecycleState::Ejected;
    component.applySnapshot(ejected);
    printDiagnostics(component, seen, lastState, out);
    printDiagnostics(component, seen, lastState, out);
    EXPECT_EQ(linesOf(out), (std::vector<std::string> {
                                "  banner: ERROR Could not reach the pedal",
                                "  banner: info  Volume ejected \xe2\x80\x94 safe to disconnect the pedal.",
                                "  state: disconnected -> ejected",
                            }));
    EXPECT_EQ(lastState, "ejected");
}

TEST(SnapshotMode, WithoutAPathItFailsBeforeBuildingAnything)
{
    std::ostringstream out, err;
    EXPECT_EQ(runSnapshotMode(lineOf({ "--snapshot" }), out, err), 2);
    EXPECT_EQ(err.str(), "--snapshot requires a target file path\n");
    EXPECT_TRUE(out.str().empty());
}

TEST(SnapshotMode, WritesThePictureOfTheWindowOrSaysWhyNot)
{
    PedalRig rig;
    const auto folder = juce::File(rig.volume.computer().string());
    const auto target = folder.getChildFile("shot.png");
    std::ostringstream out, err;
    const auto root = rig.volume.root().string();
    EXPECT_EQ(runSnapshotMode(lineOf({ "--snapshot", target.getFullPathName().toRawUTF8(), "--volume", root.c_str() }),
                              out, err, rig.seams()),
              0);
    EXPECT_EQ(out.str(), "snapshot: " + target.getFullPathName().toStdString() + "\n");

    const auto image = juce::ImageFileFormat::loadFrom(target);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 920);
    EXPECT_EQ(image.getHeight(), 680);
    EXPECT_EQ(image.getPixelAt(4, 640).getARGB(), 0xff121218u);
    if (const char* keep = std::getenv("RIFFVAULT_KEEP_SNAPSHOT"))
        target.copyFileTo(juce::File(keep));

    // A folder where the file should be cannot be written.
    const auto blocked = folder.getChildFile("blocked.png");
    ASSERT_TRUE(blocked.getChildFile("inside").createDirectory());
    std::ostringstream out2, err2;
    EXPECT_EQ(runSnapshotMode(lineOf({ "--snapshot", blocked.getFullPathName().toRawUTF8(), "--volume", root.c_str() }),
                              out2, err2, rig.seams()),
              2);
    EXPECT_EQ(err2.str(), "cannot write snapshot to " + blocked.getFullPathName().toStdString() + "\n");
}

TEST(SnapshotMode, ASelectedSlotIsPicturedWithItsWaveformAndSection)
{
    struct Case {
        std::initializer_list<const char*> args;
        const char* name;
        bool waveform; // the Audio pane with the loop drawn
    };
    const Case cases[] = {
        { { "--snapshot", "x", "--select", "3", "--markers", "0.5:1.5" }, "audio", true },
        { { "--snapshot", "x", "--select", "3", "--properties" }, "properties", false },
        { { "--snapshot", "x", "--select", "2" }, "empty-slot", false },
        { { "--snapshot", "x", "--select", "2", "--push", "@tone" }, "pushed", true },
        { { "--snapshot", "x", "--about" }, "about", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PedalRig rig;
        const auto target = juce::File(rig.volume.computer().string()).getChildFile("shot.png");
        std::ostringstream out, err;
        const auto tone = juce::File(rig.volume.computer().string()).getChildFile("tone.wav");
        ASSERT_TRUE(tone.replaceWithData(testing::toneWav(1.5).data(), testing::toneWav(1.5).size()));
        // "x" stands for the picture's path and "@tone" for the tone's, on the rig's volume.
        juce::StringArray args { "--volume", juce::String(rig.volume.root().string()) };
        for (const auto* a : test.args)
            args.add(juce::String(a) == "x" ? target.getFullPathName()
                                            : juce::String(a) == "@tone" ? tone.getFullPathName() : juce::String(a));
        ASSERT_EQ(runSnapshotMode(CommandLine::parse(args), out, err, rig.seams()), 0)
            << err.str();
        const auto image = juce::ImageFileFormat::loadFrom(target);
        ASSERT_TRUE(image.isValid());
        if (const char* keep = std::getenv("RIFFVAULT_KEEP_SNAPSHOT"))
            target.copyFileTo(juce::File(keep).getSiblingFile(juce::String("main-shot-") + test.name + ".png"));
        // The waveform of a loud sine fills a row of the left channel with the accent colour.
        int violetish = 0;
        for (int x = 40; x < 880; ++x) {
            const auto px = image.getPixelAt(x, 584);
            violetish += (px.getBlue() > 150 && px.getRed() > 90 && px.getGreen() < px.getBlue()) ? 1 : 0;
        }
        EXPECT_EQ(violetish > 200, test.waveform) << violetish;
    }
}

} // namespace
} // namespace riffvault::app
