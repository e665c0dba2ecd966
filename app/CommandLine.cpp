#include "app/CommandLine.h"

namespace riffvault::app {

CommandLine CommandLine::parse(const juce::StringArray& args)
{
    CommandLine line;
    line.arguments = args;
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
