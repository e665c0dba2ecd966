#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace riffvault::ui
{

// The menu bar model: "Maintenance" and "Help", whose items call back into the owner.
// Message thread only.
class AppMenu : public juce::MenuBarModel
{
public:
    struct Callbacks
    {
        std::function<void()> onAbout; // no item of this model calls it
        std::function<void()> onBackupConfigs;
        std::function<void()> onCleanJunk;
        std::function<void()> onFeed;
        std::function<bool()> canRunMaintenance; // empty: the maintenance items are disabled
    };

    enum ItemId
    {
        backupConfigsItem = 1,
        cleanJunkItem = 2,
        feedItem = 3,
    };

    explicit AppMenu (Callbacks callbacks);

    juce::StringArray getMenuBarNames() override;
    // The name decides the menu; the index is not used.
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

private:
    Callbacks callbacks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppMenu)
};

} // namespace riffvault::ui
