// Pulling a slot's loop to a folder and clearing a slot to the trash or for good.
#include "ui/MainComponent.h"

#include "ui/SlotJobs.h"

namespace riffvault::ui {

void MainComponent::pullSlot(int slot)
{
    choose(pullChooser(slot, userMusicFolder()), [this, slot](const juce::File& folder) {
        if (folder != juce::File())
            worker.enqueueJob(jobs::pull(slot, toPath(folder)));
    });
}

void MainComponent::clearSlot(int slot, const juce::String& name)
{
    ask(clearConfirmation(slot, name), [this, slot](int result) {
        if (result != 1 && result != 2)
            return;
        // The stamp is the moment of the answer, not of the menu.
        auto write = jobStamp();
        if (player.slot == slot)
            player.clear();
        queueRewrite(jobs::clear(slot, result == 1, toPath(appDataFolder().trash()), std::move(write)), { slot });
    });
}

} // namespace riffvault::ui
