/*
 * Runs tables of command lines through CommandLine::parse and allowsSecondInstance. The first
 * table checks the fields parse fills in, the second the error text it leaves, the third a yes or
 * no for a raw, unsplit text. Fields and error are looked at separately: --volume without a folder
 * stands in both parse tables, once with its mode and empty volume, once with its refusal. So
 * parse has to return filled fields for a refused line too.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace riffvault::app {
namespace {

TEST(CommandLine, ModesVolumeAndSlotAreReadFromWholeArguments)
{
    using Mode = CommandLine::Mode;
    struct Case {
        std::vector<const char*> args;
        Mode mode;
        std::string volume;
        const char* snapshotPath;
        int select;
    };
    // The rows fix who wins: MidiProbe over Cycle, Cycle over Snapshot (the picture's path is
    // still kept), and the first --volume over the second. Option names are case-sensitive.
    // --select takes the leading number, so "12abc" gives 12, " -3" gives -3 and "abc" gives 0.
    const Case cases[] = {
        { {}, Mode::Window, "", "", 0 },
        { { "--volume", "/media/RC5" }, Mode::Window, "/media/RC5", "", 0 },
        { { "--volume" }, Mode::Window, "", "", 0 },
        { { "--volume", "/a", "--volume", "/b" }, Mode::Window, "/a", "", 0 },
        { { "--cycle", "--midi-probe" }, Mode::MidiProbe, "", "", 0 },
        { { "--snapshot", "shot.png", "--cycle" }, Mode::Cycle, "", "shot.png", 0 },
        { { "--snapshot", "shot.png", "--select", "12abc" }, Mode::Snapshot, "", "shot.png", 12 },
        { { "--snapshot", "shot.png", "--select", " -3" }, Mode::Snapshot, "", "shot.png", -3 },
        { { "--snapshot", "shot.png", "--select", "abc" }, Mode::Snapshot, "", "shot.png", 0 },
        { { "--snapshot", "shot.png", "--select" }, Mode::Snapshot, "", "shot.png", 0 },
        { { "--snapshot" }, Mode::Snapshot, "", "", 0 },
        { { "--SNAPSHOT", "x.png" }, Mode::Window, "", "", 0 },
        { { "--volume", "/media/--cycle" }, Mode::Window, "/media/--cycle", "", 0 },
    };
    // Arguments are added one by one instead of being split from one text, so /media/--cycle stays
    // a single value and cannot pass for an option.
    for (const auto& test : cases) {
        juce::StringArray args;
        for (const auto* a : test.args)
            args.add(a);
        SCOPED_TRACE(args.joinIntoString(" "));
        const auto line = CommandLine::parse(args);
        EXPECT_EQ(line.mode, test.mode);
        EXPECT_EQ(line.volumeOverride, test.volume);
        EXPECT_EQ(line.snapshotPath, test.snapshotPath);
        // A slot outside 1 to 99 is expected here just as it was read, -3 included, so code that
        // uses selectSlot has to look at error first.
        EXPECT_EQ(line.selectSlot, test.select);
    }
}

// An option that takes a value and has none is refused, before anything starts, with what it needs;
// the program's own options are never taken as another's value. So is one given twice, a slot that
// is none of the pedal's 1 to 99 (read from its leading number), and a push or section without a
// slot: the mode would picture or play nothing and skip what was asked, yet report success.
TEST(CommandLine, AnOptionWithoutAUsableValueIsRefused)
{
    struct Case {
        std::vector<const char*> args;
        // The whole message, compared exactly; an empty one means the line is accepted.
        const char* error;
    };
    // Some lines could be refused for two reasons, and the row tells which is reported: --select 3
    // --select 200 names the repeat, not the 200. A missing value and an unusable one differ in
    // text: --select at the end gets the bare message, --select 0 gets it with not "0" added. A
    // leading dash alone makes no option, so -1:2 and --shot.png pass as values.
    const Case cases[] = {
        { { "--volume" }, "--volume requires a folder path" },
        { { "--volume", "" }, "--volume requires a folder path" },
        { { "--volume", "--cycle" }, "--volume requires a folder path" },
        { { "--snapshot" }, "--snapshot requires a target file path" },
        { { "--snapshot", "--select", "2" }, "--snapshot requires a target file path" },
        { { "--snapshot", "a.png", "--select" }, "--select requires a slot number from 1 to 99" },
        { { "--snapshot", "a.png", "--select", "2", "--push" }, "--push requires an audio file path" },
        { { "--snapshot", "a.png", "--push", "--select", "2" }, "--push requires an audio file path" },
        { { "--snapshot", "a.png", "--select", "2", "--markers" }, "--markers requires start:end in seconds" },
        { { "--snapshot", "a.png", "--select", "2", "--push", "x.wav", "--push" }, "--push requires an audio file path" },
        { { "--volume", "/a", "--volume", "/b" }, "--volume is given more than once; give it once" },
        { { "--snapshot", "a.png", "--select", "3", "--select", "200" }, "--select is given more than once; give it once" },
        { { "--snapshot", "a.png", "--snapshot", "b.png" }, "--snapshot is given more than once; give it once" },
        { { "--cycle", "--play" }, "--play requires a slot number from 1 to 99" },
        { { "--cycle", "--play", "--volume", "/media/RC5" }, "--play requires a slot number from 1 to 99" },
        { { "--snapshot", "a.png", "--select", "0" }, "--select requires a slot number from 1 to 99, not \"0\"" },
        { { "--snapshot", "a.png", "--select", "100" }, "--select requires a slot number from 1 to 99, not \"100\"" },
        { { "--snapshot", "a.png", "--select", "abc", "--push", "x.wav" },
          "--select requires a slot number from 1 to 99, not \"abc\"" },
        { { "--snapshot", "a.png", "--select", " -3" }, "--select requires a slot number from 1 to 99, not \" -3\"" },
        { { "--cycle", "--play", "0" }, "--play requires a slot number from 1 to 99, not \"0\"" },
        { { "--cycle", "--play", "x" }, "--play requires a slot number from 1 to 99, not \"x\"" },
        { { "--snapshot", "a.png", "--push", "x.wav" }, "--push needs --select with a slot number from 1 to 99" },
        { { "--snapshot", "a.png", "--markers", "1:2" }, "--markers needs --select with a slot number from 1 to 99" },
        // slots of the pedal, values that are not the program's options, and options that take none
        { { "--snapshot", "a.png", "--select", "1" }, "" },
        { { "--snapshot", "a.png", "--select", "99", "--push", "x.wav", "--markers", "1:2" }, "" },
        { { "--snapshot", "a.png", "--select", "12abc" }, "" },
        { { "--cycle", "--play", "7" }, "" },
        { { "--midi-probe" }, "" },
        { { "--midi-probe", "exit" }, "" },
        { { "--snapshot", "a.png", "--properties", "--about" }, "" },
        { { "--snapshot", "a.png", "--select", "3", "--markers", "-1:2" }, "" },
        { { "--volume", "/media/--cycle", "--cycle", "--play", "2" }, "" },
        { { "--snapshot", "--shot.png" }, "" },
    };
    for (const auto& test : cases) {
        juce::StringArray args;
        for (const auto* a : test.args)
            args.add(a);
        SCOPED_TRACE(args.joinIntoString(" "));
        // The mode is not compared here; what a refused line does to it shows only in the table
        // above.
        EXPECT_EQ(CommandLine::parse(args).error, test.error);
    }
}

TEST(CommandLine, ASecondInstanceRunsOnlyForADiagnosticAnywhereInTheText)
{
    struct Case {
        const char* text;
        bool allowed;
    };
    // Case counts here as well, so --Cycle allows nothing, and neither does the empty text of a
    // plain start.
    const Case cases[] = {
        { "", false },
        { "--volume /media/RC5", false },
        { "--midi-probe exit", true },
        { "--snapshot a.png", true },
        { "--volume /media/--cycle", true }, // the window still opens: the mode test compares whole arguments
        { "--Cycle", false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(allowsSecondInstance(test.text), test.allowed);
    }
}

} // namespace
} // namespace riffvault::app
