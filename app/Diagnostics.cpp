#include "app/Diagnostics.h"

#include "link/PedalMidi.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace riffvault::app {
namespace {

void line(std::ostream& out, const std::string& text)
{
    out << text << '\n';
    out.flush();
}

std::string str(const juce::String& text)
{
    return text.toStdString();
}

void pump(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Runs the message loop in 50 ms steps until the condition holds; false when the time ran out.
bool waitFor(int ms, const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
    while (!done()) {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        pump(50);
    }
    return true;
}

// The outcome of the push the snapshot mode asked for, as the window reports a push: its error on
// the banner, or the toast that says it is done. Empty while the job has not ended.
struct PushOutcome {
    bool ended = false;
    juce::String error;
};

PushOutcome pushOutcome(const ui::MainComponent& component)
{
    const auto isPush = [](const juce::String& text) { return text.startsWith("Push "); };
    if (isPush(component.jobErrorText()))
        return { true, component.jobErrorText() };
    return { isPush(component.lastToastText()), {} };
}

// Only a regular file is replaced: a folder, a link or a pipe given as the target is left as it is.
// The picture is written beside the target and renamed over it, so a failed write keeps the old
// file and the rename can never put a file where a folder was.
bool writePicture(const juce::Image& image, const juce::File& target)
{
    const auto path = target.getFullPathName();
    struct stat info {};
    if (::lstat(path.toRawUTF8(), &info) == 0 ? !S_ISREG(info.st_mode) : errno != ENOENT)
        return false;
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream(temporary.getFile(), 16384);
        if (!stream.openedOk())
            return false;
        juce::PNGImageFormat png;
        if (!png.writeImageToStream(image, stream))
            return false;
        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }
    return std::rename(temporary.getFile().getFullPathName().toRawUTF8(), path.toRawUTF8()) == 0;
}

std::string stopText(int signal)
{
    return std::string("stopped by a signal (") + ::strsignal(signal) + ")";
}

} // namespace

std::string printDiagnostics(ui::MainComponent& component, std::vector<std::string>& seen, std::string& lastState,
                             std::ostream& out)
{
    pump(250);
    for (const auto& banner : component.bannerHistoryLines()) {
        if (std::find(seen.begin(), seen.end(), banner) != seen.end())
            continue;
        seen.push_back(banner);
        line(out, "  banner: " + banner);
    }
    const auto current = component.stateName();
    if (current != lastState) {
        line(out, "  state: " + lastState + " -> " + current);
        lastState = current;
    }
    return current;
}

int runMidiProbe(const CommandLine& commandLine, std::ostream& out, midi::MidiPorts& ports)
{
    for (const auto& device : ports.outputs())
        line(out, "midi out: [" + str(device.name) + "] id=[" + str(device.identifier) + "]");
    const auto pedal = midi::findRc5Output(ports);
    line(out, "found: " + (pedal ? str(pedal->name) : std::string("NOTHING")));
    const bool enter = commandLine.valueAfter("--midi-probe") != "exit";
    const auto error = sendPedalSysex(enter, ports);
    line(out, "send: " + (error.isEmpty() ? std::string("reported ok") : str(error)));
    return error.isEmpty() ? 0 : 1;
}

int runCycleMode(const CommandLine& commandLine, std::ostream& out, ui::MainComponentSeams seams,
                 const StopRequest& stop)
{
    const auto stopped = [&] { return stop ? stop() : 0; };
    int exitCode = 0;
    {
        ui::MainComponent component(commandLine.volumeOverride, std::move(seams));
        component.applySnapshot(component.pedalWorker().takeSnapshot());
        std::vector<std::string> seen;
        std::string lastState = component.stateName();
        auto turns = [&](int count) {
            for (int i = 0; i < count && stopped() == 0; ++i)
                printDiagnostics(component, seen, lastState, out);
        };

        line(out, "start: state=" + component.stateName() + " volume=[" + component.volumePath() + "]");
        line(out, "--- Connect ---");
        component.connect();
        for (int i = 0; i < 120 && component.volumePath().empty() && stopped() == 0; ++i)
            printDiagnostics(component, seen, lastState, out);
        const bool mounted = !component.volumePath().empty();
        line(out, std::string("after Connect: mounted=") + (mounted ? "yes" : "NO") + " volume=["
                      + component.volumePath() + "] state=" + component.stateName());
        if (!mounted) {
            exitCode = 1;
        } else {
            // Asked to end, the mode plays nothing (its turns end at once) and still lets the card
            // go, as the window's quit does.
            if (commandLine.has("--play") && stopped() == 0) {
                const int slot = commandLine.valueAfter("--play").getIntValue();
                line(out, "--- playing slot " + std::to_string(slot) + " ---");
                component.previewSlot(slot, true);
                turns(24);
            } else {
                turns(8);
            }
            line(out, "--- Disconnect ---");
            component.disconnect();
            for (int i = 0; i < 120; ++i) {
                printDiagnostics(component, seen, lastState, out);
                if (component.volumePath().empty() && lastState != "connected")
                    break;
            }
            line(out, "after Disconnect: volume=[" + component.volumePath() + "] state=" + component.stateName());
            turns(12);
            line(out, "banners seen in total: " + std::to_string(seen.size()));
            exitCode = component.volumePath().empty() ? 0 : 2;
        }
        if (const int signal = stopped(); signal != 0) {
            line(out, stopText(signal));
            exitCode = 128 + signal;
        }
    }
    return exitCode;
}

int runSnapshotMode(const CommandLine& commandLine, std::ostream& out, std::ostream& err, ui::MainComponentSeams seams,
                    const StopRequest& stop)
{
    const auto stopped = [&] { return stop ? stop() : 0; };
    const auto& outputPath = commandLine.snapshotPath;
    const int selectSlot = commandLine.selectSlot;
    if (outputPath.isEmpty()) {
        line(err, "--snapshot requires a target file path");
        return 2;
    }
    ui::MainComponent component(commandLine.volumeOverride, std::move(seams));
    component.applySnapshot(component.pedalWorker().takeSnapshot());

    auto& tabs = component.tabStrip();
    if (commandLine.has("--properties") && tabs.getNumTabs() > 1 && tabs.getCurrentTab() != 1)
        tabs.setCurrentTab(1);

    if (commandLine.has("--about"))
        component.badge().openPanel();

    if (selectSlot >= 1) {
        component.selectSlot(selectSlot);
        auto& player = component.playerPane();
        const auto loaded = [&] { return !player.isReading() && player.thumbnail.isFullyLoaded(); };
        if (commandLine.has("--push")) {
            component.pushWav(selectSlot, commandLine.valueAfter("--push"), false);
            // A refused push ends the mode with the job's own reason as soon as the job has ended,
            // never with a picture of the file it left in the slot. Asked to end, the push is let
            // to end all the same.
            const bool settled = waitFor(30000, [&] {
                const auto outcome = pushOutcome(component);
                return outcome.ended
                       && (outcome.error.isNotEmpty() || stopped() != 0 || (player.slot == selectSlot && loaded()));
            });
            if (const auto failure = pushOutcome(component).error; failure.isNotEmpty()) {
                line(err, str(failure));
                return 2;
            }
            if (!settled && stopped() == 0) {
                line(err, "player did not pick up the pushed file");
                return 2;
            }
        }
        // The file is opened off the message thread: the section is set on it once it is open.
        waitFor(15000, [&] { return stopped() != 0 || !player.isLoading(); });
        if (commandLine.has("--markers")) {
            const auto text = commandLine.valueAfter("--markers");
            const bool pair = text.containsChar(':');
            const double start = (pair ? text.upToFirstOccurrenceOf(":", false, false) : text).getDoubleValue();
            const double end = pair ? text.fromFirstOccurrenceOf(":", false, false).getDoubleValue() : 0.0;
            player.setSection(start, end);
        }
        if (component.audioEngine().readerSource != nullptr
            && !waitFor(15000, [&] { return stopped() != 0 || loaded(); })) {
            line(err, "waveform did not finish loading in time");
            return 2;
        }
    }

    if (const int signal = stopped(); signal != 0) {
        line(err, stopText(signal) + " before the picture was written");
        return 128 + signal;
    }
    const auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(outputPath);
    if (!writePicture(image, file)) {
        line(err, "cannot write snapshot to " + str(file.getFullPathName()));
        return 2;
    }
    line(out, "snapshot: " + str(file.getFullPathName()));
    return 0;
}

} // namespace riffvault::app
