/*
 * Checks how a chip sizes the badge placed in it and cuts off the badge's lower part, first by
 * bounds and then pixel by pixel. In both tests the badge becomes a child of the chip before the
 * chip gets its size, and its bounds are expected to follow. The chip is handed a plain pointer
 * while the badge stays a value inside the rig, so the rig is declared first and outlives the
 * chip.
 */
#include "tests/appkit/Pictures.h"
#include "ui/VersionChip.h"

#include <gtest/gtest.h>

using kettleworks::appkit::UpdateChecker;
using kettleworks::appkit::VersionBadge;
using riffvault::ui::VersionChip;

namespace
{
struct Rig
{
    Rig() : checker (config()), badge (checker, badgeConfig(), "App") {}

    static UpdateChecker::Config config()
    {
        UpdateChecker::Config c;
        c.repository = "quillmoor/riffvault";
        c.productName = "Riffvault";
        c.currentVersion = "0.9.5";
        c.settings = [] { return static_cast<juce::PropertiesFile*> (nullptr); };
        return c;
    }

    static VersionBadge::Config badgeConfig()
    {
        VersionBadge::Config c;
        c.productName = "Riffvault";
        c.textColour = juce::Colour (0xffd8d8d8);
        c.accentColour = juce::Colour (0xff7c4dff);
        c.backgroundColour = juce::Colour (0xff111119);
        return c;
    }

    // Must stay above badge: members are initialised in declaration order, and badge is
    // constructed from checker.
    UpdateChecker checker;
    VersionBadge badge;
};

// The chip on the toolbar's background.
struct Toolbar : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff121218)); }
};
} // namespace

TEST (VersionChip, GivesTheBadgeTheHeightThatShowsOnlyItsTop)
{
    struct Case
    {
        int height, badgeHeight;
    };
    // The expected heights fit height * 100 / 56 rounded to the nearest integer: 20 gives 35.7, so
    // 36, and 24 gives 42.9, so 43.
    for (const auto& c : { Case { 20, 36 }, Case { 24, 43 }, Case { 0, 0 }, Case { 56, 100 } })
    {
        Rig rig;
        VersionChip chip (&rig.badge);
        chip.addAndMakeVisible (rig.badge);
        chip.setSize (52, c.height);
        EXPECT_EQ (rig.badge.getBounds(), juce::Rectangle<int> (0, 0, 52, c.badgeHeight)) << c.height;
    }
    VersionChip alone (nullptr);
    alone.setSize (52, 20); // nothing to size
}

TEST (VersionChip, ShowsTheBadgesUpperPartClippedToTheChip)
{
    Rig rig;
    Toolbar toolbar, reference;
    toolbar.setSize (80, 60);
    reference.setSize (80, 60);
    VersionChip chip (&rig.badge);
    toolbar.addAndMakeVisible (chip);
    chip.addAndMakeVisible (rig.badge);
    chip.setBounds (10, 10, 52, 20);
    // Taken before the badge joins reference, because a component has one parent and adding it
    // there removes it from the chip.
    const auto shown = snapshot (toolbar, "settings-version-chip");

    // The same badge at the same place without the chip: the chip shows its first 20 rows only.
    reference.addAndMakeVisible (rig.badge);
    rig.badge.setBounds (10, 10, 52, 36);
    const auto whole = snapshot (reference, "settings-version-badge-whole");

    int differing = 0, inkInChip = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
        {
            const bool inChip = juce::Rectangle<int> (10, 10, 52, 20).contains (x, y);
            const auto expected = inChip ? whole.getPixelAt (x, y) : juce::Colour (0xff121218);
            if (! near (shown.getPixelAt (x, y), expected, 2))
                ++differing;
            if (inChip && ! near (shown.getPixelAt (x, y), juce::Colour (0xff121218), 30))
                ++inkInChip;
        }
    EXPECT_EQ (differing, 0);
    EXPECT_GT (inkInChip, 20);
    // The whole badge covers rows 10 to 45 and the chip ends after row 29, leaving these 16 rows.
    EXPECT_GT (inkPixels (whole, { 10, 30, 52, 16 }, juce::Colour (0xff121218)), 0); // the lower part exists
}
