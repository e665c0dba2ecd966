// Trimming a slot to the preview's selection and folding it to mono.
#include "ui/MainComponent.h"

#include "ui/SlotJobs.h"

namespace riffvault::ui {

void MainComponent::requestTrim(int slot, juce::int64 startSample, juce::int64 endSample)
{
    if (slotActionIgnored(slot))
        return;
    ask(trimConfirmation(slot, startSample, endSample), [this, slot, startSample, endSample](int result) {
        if (result != 1)
            return;
        auto write = jobStamp();
        // Only stopped: the pane keeps the slot, and a successful trim reloads it.
        player.stop();
        queueRewrite(jobs::trim(slot, startSample, endSample, toPath(appDataFolder().trash()), std::move(write)),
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
