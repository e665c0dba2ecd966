/*
 * Checks a strip of tabs by sending it mouse events and by reading pixels from a picture of it.
 * Each tab is 96 pixels wide, which fixes the positions used for clicks, hover and painting.
 * Reported collects the indices passed to onChange, and Stage puts a known colour behind the strip
 * so that text and lines can be told from the background.
 */
#include "tests/appkit/Pictures.h"
#include "ui/TabStrip.h"

#include <gtest/gtest.h>

#include <vector>

using riffvault::ui::TabStrip;

namespace
{
const juce::Colour background { 0xff121218 };

struct Reported
{
    // The strip's callback points at this object, so it must not be moved or outlived by a strip
    // that can still change its tab.
    explicit Reported (TabStrip& t)
    {
        t.onChange = [this] (int i) { indices.push_back (i); };
    }
    std::vector<int> indices;
};

// The strip on the window's background, as the main window shows it.
struct Stage : juce::Component
{
    explicit Stage (TabStrip& t)
    {
        addAndMakeVisible (t);
        setSize (320, 30);
        t.setBounds (getLocalBounds());
    }
    void paint (juce::Graphics& g) override { g.fillAll (background); }
};
} // namespace

TEST (TabStrip, ClicksPickTheTabUnderTheMouseAndReportOnlyChanges)
{
    struct Case
    {
        float x;
        int current;
        std::vector<int> reported;
    };
    const Case cases[] = {
        { 191.0f, 1, { 1 } },   // last pixel of tab 1
        { 192.0f, 0, {} },      // no tab 2
        { 96.0f, 1, { 1 } },    // first pixel of tab 1
        { 95.0f, 0, {} },       // tab 0 is already current
        { 400.0f, 0, {} },
    };
    // A new strip starts on tab 0, which is why a click there reports nothing.
    for (const auto& c : cases)
    {
        TabStrip tabs ({ "Audio", "Properties" });
        tabs.setSize (320, 30);
        Reported reported (tabs);
        tabs.mouseDown (mouseAt (tabs, { c.x, 10.0f }, { c.x, 10.0f }));
        EXPECT_EQ (tabs.getCurrentTab(), c.current) << c.x;
        EXPECT_EQ (reported.indices, c.reported) << c.x;
    }
}

TEST (TabStrip, SetCurrentTabIgnoresOutOfRangeAndTheCurrentOne)
{
    TabStrip tabs ({ "Audio", "Columns", "Import" });
    Reported reported (tabs);
    // Starting at 0, the strip rejects -1 and 3 and ignores 0 as current. It reports 2 once,
    // ignores the repeat, reports 1 and rejects 99.
    for (int i : { -1, 3, 0, 2, 2, 1, 99 })
        tabs.setCurrentTab (i);
    EXPECT_EQ (reported.indices, (std::vector<int> { 2, 1 }));
    EXPECT_EQ (tabs.getCurrentTab(), 1);

    // Without a listener the change still happens.
    tabs.onChange = nullptr;
    tabs.setCurrentTab (0);
    EXPECT_EQ (tabs.getCurrentTab(), 0);
}

TEST (TabStrip, HoverFollowsTheMouseAndLeavesWithIt)
{
    TabStrip tabs ({ "Audio", "Properties" });
    tabs.setSize (320, 30);
    struct Case
    {
        float x;
        int hovered;
    };
    // The last case goes back onto a tab after the empty area, so -1 is not a final state.
    for (const auto& c : { Case { 10.0f, 0 }, Case { 100.0f, 1 }, Case { 250.0f, -1 }, Case { 191.0f, 1 } })
    {
        tabs.mouseMove (mouseAt (tabs, { c.x, 5.0f }, { c.x, 5.0f }));
        EXPECT_EQ (tabs.getHoveredTab(), c.hovered) << c.x;
    }
    tabs.mouseExit (mouseAt (tabs, { 400.0f, 5.0f }, { 400.0f, 5.0f }));
    EXPECT_EQ (tabs.getHoveredTab(), -1);
}

TEST (TabStrip, PaintsTheCurrentTabLitAndUnderlinedAndTheHoveredOneBrighter)
{
    TabStrip tabs ({ "Audio", "Columns", "Import" });
    Stage stage (tabs);
    tabs.setCurrentTab (1);
    tabs.mouseMove (mouseAt (tabs, { 10.0f, 5.0f }, { 10.0f, 5.0f }));
    const auto image = snapshot (stage, "settings-tabstrip");

    // Underline under the current tab only; the base line runs over the whole bottom edge,
    // the underline's lower row included.
    for (int x : { 96 + 6, 96 + 50, 96 + 89 })
        EXPECT_TRUE (near (image.getPixelAt (x, 28), juce::Colour (0xff9778ff), 2)) << x;
    // The underline keeps 6 pixels free at each side of the tab: it runs from x 102 to 185, and
    // the pixels on either side, 101 and 186, show the background.
    for (int x : { 96 + 5, 96 + 90, 10, 250 })
        EXPECT_TRUE (near (image.getPixelAt (x, 28), background, 2)) << x;
    for (int x : { 0, 96 + 6, 96 + 50, 250, 319 })
        EXPECT_TRUE (near (image.getPixelAt (x, 29), juce::Colour (0xff1e1e26), 2)) << x;

    // Every name is drawn, centred in its tab.
    auto brightest = [&] (int tab) {
        int best = 0;
        // Takes the highest green value, as the soft edges of letters are mixed with the
        // background. Adding 0 turns the 8-bit value into an int, so both arguments of std::max
        // have one type.
        for (int y = 4; y < 26; ++y)
            for (int x = 96 * tab; x < 96 * tab + 96; ++x)
                best = std::max (best, image.getPixelAt (x, y).getGreen() + 0);
        return best;
    };
    for (int tab = 0; tab < 3; ++tab)
    {
        EXPECT_GT (inkPixels (image, { 96 * tab + 20, 4, 56, 22 }, background), 20) << tab;
        EXPECT_EQ (inkPixels (image, { 96 * tab, 4, 12, 22 }, background), 0) << tab;
        EXPECT_EQ (inkPixels (image, { 96 * tab + 84, 4, 12, 22 }, background), 0) << tab;
    }
    // Light violet for the current tab; grey at 0.9 hovered, 0.6 otherwise.
    EXPECT_NEAR (brightest (1), 0xa6, 12);
    // The grey is mixed into the background by its opacity: 18 + 120 * 0.9 gives 126 for the
    // hovered tab and 18 + 120 * 0.6 gives 90 for the other.
    EXPECT_NEAR (brightest (0), 0x12 + (0x8a - 0x12) * 0.9, 12);
    EXPECT_NEAR (brightest (2), 0x12 + (0x8a - 0x12) * 0.6, 12);
}
