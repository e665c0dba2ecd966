#include "app/CommandLine.h"

#include <algorithm>
#include <iterator>

namespace riffvault::app {
namespace {

// The options that take a value, and what the value is.
struct ValueOption {
    const char* option;
    const char* value;
};
constexpr ValueOption valueOptions[] = {
    { "--volume", "a folder path" },
    { "--snapshot", "a target file path" },
    { "--select", "a slot number from 1 to 99" },
    { "--push", "an audio file path" },
    { "--play", "a slot number from 1 to 99" },
    { "--markers", "start:end in seconds" },
};

bool isOption(const juce::String& argument)
{
    static const juce::StringArray others { "--midi-probe", "--cycle", "--properties", "--about" };
    if (others.contains(argument))
        return true;
    return std::any_of(std::begin(valueOptions), std::end(valueOptions),
                       [&](const ValueOption& o) { return argument == o.option; });
}

juce::String missingValue(const juce::StringArray& args)
{
    for (int i = 0; i < args.size(); ++i)
        for (const auto& o : valueOptions)
            if (args[i] == o.option && (i + 1 >= args.size() || args[i + 1].isEmpty() || isOption(args[i + 1])))
                return juce::String(o.option) + " requires " + o.value;
    return {};
}

// Which of two values was meant cannot be known, and for --volume it is which card gets written.
juce::String givenTwice(const juce::StringArray& args)
{
    for (const auto& o : valueOptions)
        if (const int first = args.indexOf(o.option); first >= 0 && args.indexOf(o.option, false, first + 1) >= 0)
            return juce::String(o.option) + " is given more than once; give it once";
    return {};
}

// A slot is read as its leading number ("12abc" is 12); one that names no slot of the pedal would
// leave the mode to picture or play nothing, and a push or a section asked for would be skipped
// while the mode still reports success.
juce::String badValue(const CommandLine& line)
{
    for (const auto* option : { "--select", "--play" }) {
        const auto text = line.valueAfter(option);
        const int slot = text.getIntValue();
        if (line.has(option) && (slot < 1 || slot > 99))
            return juce::String(option) + " requires a slot number from 1 to 99, not \"" + text + "\"";
    }
    if (line.mode == CommandLine::Mode::Snapshot && !line.has("--select"))
        for (const auto* option : { "--push", "--markers" })
            if (line.has(option))
                return juce::String(option) + " needs --select with a slot number from 1 to 99";
    return {};
}

} // namespace

CommandLine CommandLine::parse(const juce::StringArray& args)
{
    CommandLine line;
    line.arguments = args;
    line.error = missingValue(args);
    if (line.error.isEmpty())
        line.error = givenTwice(args);
    line.volumeOverride = line.valueAfter("--volume").toStdString();
    if (line.has("--midi-probe"))
        line.mode = Mode::MidiProbe;
    else if (line.has("--cycle"))
        line.mode = Mode::Cycle;
    else if (line.has("--snapshot"))
        line.mode = Mode::Snapshot;
    line.snapshotPath = line.valueAfter("--snapshot");
    // Leading digits after optional blanks and a sign, as "12abc" -> 12.
    line.selectSlot = line.valueAfter("--select").getIntValue();
    if (line.error.isEmpty())
        line.error = badValue(line);
    return line;
}

juce::String CommandLine::valueAfter(const juce::String& option) const
{
    const int at = arguments.indexOf(option);
    if (at < 0 || at + 1 >= arguments.size())
        return {};
    return arguments[at + 1];
}

bool allowsSecondInstance(const juce::String& parameterText)
{
    return parameterText.contains("--snapshot") || parameterText.contains("--midi-probe")
           || parameterText.contains("--cycle");
}

} // namespace riffvault::app
