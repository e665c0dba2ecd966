// Trimming a slot to the preview's selection and folding it to mono.
#include "ui/MainComponent.h"

#include "ui/SlotJobs.h"

namespace riffvault::ui {

void MainComponent::requestTrim(int slot, juce::int64 startSample, juce::int64 endSample)
{
    if (slotActionIgnored(slot))
        return;
    // The section is in the frames of the file the pane plays; the job cuts only that same file.
    const bool shown = player.slot == slot && engine.readerSource != nullptr;
    const juce::int64 fileFrames = shown ? engine.lengthInSamples : 0;
    const double rate = shown ? engine.fileSampleRate : 44100.0;
    std::optional<volume::FileIdentity> chosenIn;
    if (shown)
        chosenIn = engine.fileIdentity;
    ask(trimConfirmation(slot, startSample, endSample, rate), [this, slot, startSample, endSample, fileFrames,
                                                               chosenIn](int result) {
        if (result != 1)
            return;
        auto write = jobStamp();
        // Only stopped: the pane keeps the slot, and a successful trim reloads it.
        player.stop();
        queueRewrite(jobs::trim(slot, startSample, endSample, toPath(appDataFolder().trash()), std::move(write), fileFrames,
                                chosenIn),
                     { slot });
    });
}

void MainComponent::downmixSlot(int slot, const juce::String& name, wav::Placement placement)
{
    ask(downmixConfirmation(slot, name, placement), [this, slot, placement](int result) {
        if (result != 1)
            return;
        if (player.slot == slot)
            player.clear();
        queueRewrite(jobs::downmix(slot, placement, toPath(appDataFolder().trash()), jobStamp()), { slot });
    });
}

} // namespace riffvault::ui
