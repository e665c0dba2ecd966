/*
 * Builds the two menus on request and routes a chosen item to the owner's callback. The ids given
 * to addItem are the ones menuItemSelected switches on, and none may be zero, which JUCE reserves
 * for a menu dismissed without a choice.
 */
#include "ui/AppMenu.h"

namespace riffvault::ui
{

AppMenu::AppMenu (Callbacks c)
    : callbacks (std::move (c))
{
}

juce::StringArray AppMenu::getMenuBarNames()
{
    return { "Maintenance", "Help" };
}

juce::PopupMenu AppMenu::getMenuForIndex (int, const juce::String& menuName)
{
    juce::PopupMenu menu;
    if (menuName == "Maintenance")
    {
        // Asked once per build, so both items agree.
        const bool enabled = callbacks.canRunMaintenance && callbacks.canRunMaintenance();
        menu.addItem (backupConfigsItem, "Backup configs", enabled);
        menu.addItem (cleanJunkItem, "Clean junk from the pedal", enabled);
    }
    else if (menuName == "Help")
    {
        menu.addItem (feedItem, "Feed the Quillmoor", true);
    }
    return menu;
}

void AppMenu::menuItemSelected (int menuItemID, int)
{
    const std::function<void()>* action = nullptr;
    switch (menuItemID)
    {
        case backupConfigsItem: action = &callbacks.onBackupConfigs; break;
        case cleanJunkItem: action = &callbacks.onCleanJunk; break;
        case feedItem: action = &callbacks.onFeed; break;
        default: break;
    }
    // Two tests: the pointer is null for an unknown id, and the callback it points to may be
    // empty.
    if (action != nullptr && *action)
        (*action)();
}

} // namespace riffvault::ui
