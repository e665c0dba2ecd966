/*
 * Checks the menu bar model without showing a menu: menus are built by name, flattened into plain
 * items and compared, and choices are simulated by passing ids to menuItemSelected. The ids
 * asserted while building (1, 2 and 3) are the same ones the selection test maps to callbacks, so
 * the two have to change together. Whether the maintenance items are enabled comes from a
 * predicate in the callbacks, which is asked when that menu is built.
 */
#include "ui/AppMenu.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using riffvault::ui::AppMenu;

namespace
{
struct Item
{
    int id;
    juce::String text;
    bool enabled;
};

// The iterator stands before the first item until next() is called. It is not told to recurse, so
// items inside a submenu would not be listed.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isEnabled });
    return items;
}
} // namespace

TEST (AppMenu, MaintenanceItemsFollowThePredicateAndFeedStaysEnabled)
{
    struct Case
    {
        const char* what;
        std::optional<bool> canRun; // nullopt: predicate not set
        bool enabled;
    };
    const Case cases[] = {
        { "no predicate", std::nullopt, false },
        { "not connected or busy", false, false },
        { "connected and idle", true, true },
    };
    for (const auto& c : cases)
    {
        // The lambda holds a reference to this counter, so it is declared before the menu that
        // keeps the lambda.
        int asked = 0;
        AppMenu::Callbacks callbacks;
        if (c.canRun)
            callbacks.canRunMaintenance = [&asked, v = *c.canRun] { ++asked; return v; };
        AppMenu menu (std::move (callbacks));

        EXPECT_EQ (menu.getMenuBarNames(), juce::StringArray ({ "Maintenance", "Help" }));
        const auto maintenance = itemsOf (menu.getMenuForIndex (0, "Maintenance"));
        ASSERT_EQ (maintenance.size(), 2u) << c.what;
        EXPECT_EQ (maintenance[0].id, 1);
        EXPECT_EQ (maintenance[0].text, "Backup configs");
        EXPECT_EQ (maintenance[1].id, 2);
        EXPECT_EQ (maintenance[1].text, "Clean junk from the pedal");
        EXPECT_EQ (maintenance[0].enabled, c.enabled) << c.what;
        EXPECT_EQ (maintenance[1].enabled, c.enabled) << c.what;
        // One call serves both items, so they cannot disagree within one menu. The count is taken
        // before the Help menu is built.
        EXPECT_EQ (asked, c.canRun ? 1 : 0) << c.what;

        const auto help = itemsOf (menu.getMenuForIndex (1, "Help"));
        ASSERT_EQ (help.size(), 1u);
        EXPECT_EQ (help[0].id, 3);
        EXPECT_EQ (help[0].text, "Feed the Quillmoor");
        EXPECT_TRUE (help[0].enabled) << c.what;
    }
}

TEST (AppMenu, TheNameDecidesTheMenuNotTheIndex)
{
    AppMenu menu ({});
    EXPECT_EQ (itemsOf (menu.getMenuForIndex (1, "Maintenance")).size(), 2u);
    EXPECT_EQ (itemsOf (menu.getMenuForIndex (0, "Help")).size(), 1u);
    // The name is matched with case, and an unknown name gives an empty menu.
    EXPECT_TRUE (itemsOf (menu.getMenuForIndex (0, "maintenance")).empty());
    EXPECT_TRUE (itemsOf (menu.getMenuForIndex (2, "View")).empty());
}

TEST (AppMenu, EachItemCallsItsOwnCallbackOnly)
{
    std::vector<juce::String> calls;
    // The callbacks are filled in by position: ids 1, 2 and 3 reach the second, third and fourth.
    // The first has no id here, and 0, 4 and -1 must be ignored.
    AppMenu menu ({ [&] { calls.push_back ("about"); }, [&] { calls.push_back ("backup"); },
                    [&] { calls.push_back ("junk"); }, [&] { calls.push_back ("feed"); }, [] { return true; } });
    for (int id : { 0, 1, 2, 3, 4, -1 })
        menu.menuItemSelected (id, 0);
    EXPECT_EQ (calls, (std::vector<juce::String> { "backup", "junk", "feed" }));

    AppMenu empty ({});
    for (int id : { 1, 2, 3 })
        empty.menuItemSelected (id, 0); // nothing set: nothing happens
}
