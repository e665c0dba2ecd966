/*
 * Tests the version badge, the panel it opens and the overlay that can hold a panel, from text
 * parsing up to rendered pixels. BadgeRig supplies the usual setup: a settings file with a stored
 * tag, a checker that reads it, and a badge on that checker. Many tests build a Panel directly and
 * look up its child components by type or text, then send mouse events or clicks to them. Button
 * clicks and box openings are followed by pumping the message loop, because their effect may
 * arrive later. Addresses opened and texts copied are read from a PlatformRecorder declared before
 * the panel.
 */
#include "CheckerConfig.h"
#include "Pictures.h"
#include "ReleaseServer.h"
#include "SettingsOnDisk.h"

#include "appkit/Platform.h"
#include "appkit/Text.h"
#include "appkit/VersionBadge.h"

#include <gtest/gtest.h>

using namespace kettleworks::appkit;

// A version text is split into base, flags and hash, and the commit count between base and hash is
// dropped. An explicit revision or pin wins over what the text says: "v1.0.0-7-g1234abc-DIRTY"
// with a pin gives the flag "pin" and not "dirty", while its hash still comes from the text
// because no revision was given.
TEST (VersionRowParse, SplitsDescriptiveVersions)
{
    struct Case
    {
        juce::String text, revision, pin;
        juce::String base, flags, hash;
    };
    // Flags are matched without regard to case, and two of them join in the order local, dirty. A
    // text that is nothing but "g1234567" stays the base, as there is no version in front of it.
    // "1.0-gamma" shows that a last part starting with g lands in the hash column even when it is
    // not hexadecimal.
    const Case cases[] = {
        { "v1.2.3-4-gabcdef0-dirty (local)", {}, {}, "v1.2.3", "local+dirty", "gabcdef0" },
        { "v1.2.3-4-gabcdef0-dirty", {}, {}, "v1.2.3", "dirty", "gabcdef0" },
        { "v1.2.3 (LOCAL)", {}, {}, "v1.2.3", "local", "" },
        { "  2.0.1  ", {}, {}, "2.0.1", "", "" },
        { "v3.1.0", "gea99364", "pin", "v3.1.0", "pin", "gea99364" },
        { "v1.0.0-7-g1234abc-DIRTY", {}, "pin", "v1.0.0", "pin", "g1234abc" },
        { "g1234567", {}, {}, "g1234567", "", "" },
        { "1.0-gamma", {}, {}, "1.0", "", "gamma" },
        { "", {}, {}, "", "", "" },
    };
    for (const auto& c : cases)
    {
        const auto row = parseVersionRow (c.text, c.revision, c.pin);
        EXPECT_EQ (row.base, c.base) << c.text;
        EXPECT_EQ (row.flags, c.flags) << c.text;
        EXPECT_EQ (row.hash, c.hash) << c.text;
    }
}

TEST (VersionRowParse, DisplayVersionAndBuildTime)
{
    struct Display
    {
        juce::String current, shown;
    };
    // The commit count and hash are cut off, and so is a "+" suffix, but a pre-release suffix such
    // as "-rc1" stays. The "v" is added in front of a number and not in front of a word such as
    // "dev".
    const Display displays[] = { { "0.9.5", "v0.9.5" },         { "0.9.5-3-g1234567", "v0.9.5" },
                                 { "v1.2.3+build7", "v1.2.3" }, { "dev", "dev" },
                                 { "1.2-rc1", "v1.2-rc1" },     { "", "" } };
    for (const auto& d : displays)
        EXPECT_EQ (displayVersion (d.current), d.shown) << d.current;

    struct Stamp
    {
        juce::int64 time;
        juce::String text;
    };
    // Exactly 14 digits are read as year, month, day, hour, minute and second. Other values are
    // shown as plain numbers. The negative row has 13 digits, which with the sign makes 14
    // characters, so a test of text length alone would wrongly format it.
    const Stamp stamps[] = { { 20261231235959, "2026-12-31 23:59:59" }, { 0, "0" }, { 2026123123595, "2026123123595" },
                             { 202612312359590, "202612312359590" }, { -2026123123595, "-2026123123595" } };
    for (const auto& s : stamps)
        EXPECT_EQ (buildTimeText (s.time), s.text) << s.time;
}

TEST (BuildStamp, ColumnsLineUpAndEmptyColumnsTakeNoRoom)
{
    // Column widths come from the longest entry. "Riffvault" has 9 characters, so "lib" gets 6
    // blanks of padding and then 2 as the gap. In the second row the empty flags column still
    // takes its 5 blanks, because the first row has "dirty" there.
    const std::vector<std::pair<juce::String, VersionRow>> rows {
        { "Riffvault", { "v0.9.5", "dirty", "g1234567", "2026-12-31 23:59:59" } },
        { "lib", { "v10.20.30", "", "gabc", "" } },
    };
    const auto stamp = buildStampText (rows, { "MIT licence", "App, Windows AMD64" });
    juce::StringArray lines;
    lines.addLines (stamp);
    // Two table rows and two closing lines, with no blank line between them.
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0], "Riffvault  v0.9.5     dirty  g1234567  2026-12-31 23:59:59");
    EXPECT_EQ (lines[1], "lib        v10.20.30         gabc");
    EXPECT_EQ (lines[0].indexOf ("v0.9.5"), lines[1].indexOf ("v10.20.30"));
    EXPECT_EQ (lines[2], "MIT licence");

    // When a column is empty in every row, its gap vanishes as well. The rows also end without
    // trailing blanks, and the text ends without a line break when there are no closing lines.
    const std::vector<std::pair<juce::String, VersionRow>> plain { { "A", { "v1.0.0", "", "", "" } },
                                                                    { "Longer", { "v2", "", "", "" } } };
    EXPECT_EQ (buildStampText (plain, {}), "A       v1.0.0\nLonger  v2");
}

namespace
{
const juce::Colour linkColour { 0xff9778ff }, updateColour { 0xffff8822 }, accent { 0xff7c4dff };

// The common configuration for panels and badges; tests copy it and change single fields. Its
// commit has no "g", yet the panel and the stamp show "g1234567". The second credit sets its own
// revision and pin, which override the "gdeadbee" in its version text.
VersionBadge::Config productConfig()
{
    VersionBadge::Config c;
    c.productName = "Riffvault";
    c.makerLine = "by Quillmoor";
    c.productUrl = "https://example.org/riffvault/?ref=app";
    c.commit = "1234567";
    c.buildTime = 20261231120000;
    c.platform = platformName();
    c.arch = processorName();
    c.buildType = "release";
    c.credits = { { "JUCE", "v7.0.5", "juce-framework/JUCE", "", "" },
                  { "minimp3", "v1.0.0-2-gdeadbee", "lieff/minimp3", "gea99364", "pin" } };
    c.accentColour = accent;
    c.linkColour = linkColour;
    c.updateColour = updateColour;
    c.textColour = juce::Colour (0xffd8d8d8);
    c.backgroundColour = juce::Colour (0xff111119);
    c.privacyNote = "Checks send only the app's name.";
    c.privacyDetail = "Only when you press the button.";
    c.disclaimer = "Not affiliated with the pedal's maker.";
    c.supportPrompt = "Like the app?";
    c.supportLabel = "Feed the Quillmoor";
    c.supportUrl = "https://example.org/feed";
    c.licence = "MIT licence";
    return c;
}

// A badge on a checker whose settings live in a file on disk, optionally talking to a test server.
struct BadgeRig
{
    // With no server given, the origin is replaced by a local one. The case name selects the
    // repository, which also shows in the expected links as "case/same".
    explicit BadgeRig (const juce::String& storedTag, const ReleaseServer* server = nullptr,
                       const juce::String& version = "0.9.5", const juce::String& caseName = "same")
    {
        // The tag is stored and saved before the checker exists, because the checker reads it
        // during construction. A tag that is not newer than the given version is dropped there.
        settings.file->setValue ("updateLastSeenLatest", storedTag);
        settings.file->saveIfNeeded();
        auto c = checkerConfig (caseName, settings.file.get(), version, server != nullptr ? server->origin() : juce::String());
        if (server == nullptr)
            c.restOrigin = "http://127.0.0.1:9"; // nothing listens there: a check fails at once
        checker = std::make_unique<UpdateChecker> (std::move (c));
        badge = std::make_unique<VersionBadge> (*checker, productConfig(), "App");
        // The pixel positions in the badge tests are computed from this size of 90 x 34.
        badge->setSize (90, 34);
    }

    // The order of the members matters. They are destroyed in reverse, so the badge goes before
    // the checker it refers to, and the checker goes before the settings file it was given.
    SettingsOnDisk settings;
    std::unique_ptr<UpdateChecker> checker;
    std::unique_ptr<VersionBadge> badge;
};

// An opaque parent with a known colour, so that pixels the badge leaves unpainted can be told from
// its text. It also serves as the window in which the boxes and overlays are placed.
struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff121218)); }
};

// Looks at direct children alone and leaves out hidden links, so a link that exists but is not
// shown counts as missing in the tests.
std::vector<juce::HyperlinkButton*> linksOf (juce::Component& root)
{
    std::vector<juce::HyperlinkButton*> out;
    for (auto* child : root.getChildren())
        if (auto* link = dynamic_cast<juce::HyperlinkButton*> (child); link != nullptr && link->isVisible())
            out.push_back (link);
    return out;
}

// Returns the first visible link with exactly this text, or null. Tests also use the null to prove
// that something is not a link.
juce::HyperlinkButton* linkWithText (juce::Component& root, const juce::String& text)
{
    for (auto* link : linksOf (root))
        if (link->getButtonText() == text)
            return link;
    return nullptr;
}

// Returns the first direct child of the type that satisfies the condition, or null. Unlike linksOf
// it ignores visibility, so callers who care about it must say so in the condition.
template <typename T>
T* childOfType (juce::Component& root, const std::function<bool (T&)>& wanted = nullptr)
{
    for (auto* child : root.getChildren())
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && (wanted == nullptr || wanted (*t)))
            return t;
    return nullptr;
}

} // namespace

TEST (VersionBadgeTest, TooltipNamesProductVersionAndFormat)
{
    BadgeRig rig ("");
    // The dash is not ASCII, so the bytes go through fromUTF8; a juce::String made straight from a
    // char literal expects plain ASCII.
    EXPECT_EQ (rig.badge->getTooltip(), juce::String::fromUTF8 ("Riffvault v0.9.5 (App) \xe2\x80\x94 click to check for updates"));
}

TEST (VersionBadgeTest, UpdateDotAndLinkColourOnlyWhenANewerReleaseIsKnown)
{
    struct Case
    {
        juce::String stored;
        bool dot;
    };
    const Case cases[] = { { "1.0.0", true }, { "0.9.5", false }, { "0.9.4", false }, { "", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        BadgeRig rig (c.stored);
        Backdrop backdrop;
        backdrop.setSize (90, 34);
        // Painting the badge over the backdrop gives a filled picture, where the area around the
        // text has a known colour.
        backdrop.addAndMakeVisible (*rig.badge);
        const auto image = snapshot (backdrop, "badge-" + (c.stored.isEmpty() ? juce::String ("none") : c.stored));

        // dot centre: 7 px right of the version text's end, at the middle of the top line
        const auto end = textWidth (defaultFont (14.0f, juce::Font::bold), "v0.9.5");
        // Subtracting 0.5 turns a centre coordinate into the index of the pixel around it.
        // Vertically, 0.28 x 34 = 9.52, less 0.5 is 9.02, so row 9 is read.
        const auto dotX = juce::roundToInt (end + 7.0f - 0.5f), dotY = juce::roundToInt (0.28f * 34.0f - 0.5f);
        EXPECT_EQ (near (image.getPixelAt (dotX, dotY), updateColour, 30), c.dot)
            << image.getPixelAt (dotX, dotY).toDisplayString (false);

        // the brightest pixel of the top line is the version text's colour
        juce::Colour brightest;
        // Glyph edges are blended with the dark backdrop and so are darker than the text colour;
        // the brightest pixel comes from a fully covered spot. The loop stops at the end of the
        // text, which keeps the dot to its right from being picked instead.
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < juce::roundToInt (end); ++x)
                if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                    brightest = image.getPixelAt (x, y);
        EXPECT_EQ (near (brightest, linkColour, 30), c.dot) << brightest.toDisplayString (false);
        EXPECT_EQ (near (brightest, juce::Colour (0xff8a8a92), 20), ! c.dot) << brightest.toDisplayString (false);
        EXPECT_GT (inkPixels (image, { 0, 20, 40, 14 }, juce::Colour (0xff121218)), 10) << "format line";
    }
}

TEST (VersionBadgeTest, AReleaseOutsideTheBadgeOpensNothing)
{
    BadgeRig rig ("");
    Backdrop window;
    window.setSize (400, 300);
    window.addAndMakeVisible (*rig.badge);
    rig.badge->setTopLeftPosition (300, 10);

    // The first point is the release and the second the press. The badge is 34 high, so a release
    // at y = 50 is below it although the press at y = 10 was inside.
    rig.badge->mouseUp (mouseAt (*rig.badge, { 45, 50 }, { 45, 10 }));
    // Gives an opening that was merely queued the time to happen; checking for null at once could
    // pass by mistake.
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (childOfType<juce::CallOutBox> (window), nullptr);

    rig.badge->mouseUp (mouseAt (*rig.badge, { 45, 10 }, { 45, 10 }));
    EXPECT_TRUE (pumpUntil ([&] { return childOfType<juce::CallOutBox> (window) != nullptr; }, 2000));
    if (auto* box = childOfType<juce::CallOutBox> (window))
    {
        EXPECT_NE (childOfType<VersionBadge::Panel> (*box), nullptr);
    }
}

TEST (VersionBadgeTest, ASecondOpenBringsThePanelForwardAndThePanelGoesWithTheBadge)
{
    ReleaseServer server;
    if (! server.running())
        GTEST_SKIP() << "python3 could not start the release server";
    BadgeRig rig ("", &server);
    Backdrop window;
    window.setSize (800, 700);
    window.addAndMakeVisible (*rig.badge);
    // Counts the call-out boxes directly inside the window, as the test needs to tell one box from
    // two.
    const auto boxes = [&] {
        int n = 0;
        for (auto* child : window.getChildren())
            n += dynamic_cast<juce::CallOutBox*> (child) != nullptr ? 1 : 0;
        return n;
    };

    rig.badge->openPanel();
    // The second call comes before the loop has run, so it meets a box that was opened a moment
    // ago and must not add another.
    rig.badge->openPanel();
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (boxes(), 1);
    auto* box = rig.badge->getOpenBox();
    ASSERT_NE (box, nullptr);
    // A SafePointer turns null when its component is deleted, which lets the test watch the panel
    // go without holding a dangling pointer.
    juce::Component::SafePointer<VersionBadge::Panel> panel (childOfType<VersionBadge::Panel> (*box));
    ASSERT_NE (panel.getComponent(), nullptr);

    // a check in flight when the badge goes: its result is stored and reaches no panel
    panel->runCheck();
    // The checker belongs to the rig and outlives the badge, so the running check can still finish
    // and store its time.
    rig.badge.reset();
    // The box must be out of the window as soon as the badge is gone. The panel itself may be
    // deleted a little later, so the next check pumps the loop for it.
    EXPECT_EQ (boxes(), 0) << "the box leaves the window with the badge";
    EXPECT_TRUE (pumpUntil ([&] { return panel == nullptr; }, 2000));
    EXPECT_TRUE (pumpUntil ([&] { return rig.settings.onDisk ("updateLastCheckEpoch") != "<absent>"; }, 15000));
    EXPECT_EQ (boxes(), 0);
}

TEST (VersionPanelTest, TableLinksPointAtReleasesAndCommits)
{
    BadgeRig rig ("");
    auto config = productConfig();
    // This row has no revision or pin of its own, so its links and flags have to come from the
    // version text. The next row has no repository and so nothing to link to.
    config.credits.push_back ({ "described", "v1.2.3-4-gabcdef0-dirty (local)", "some/lib", "", "" });
    config.credits.push_back ({ "unhosted", "v2.0.0-1-g7777777", "", "", "" });
    VersionBadge::Panel panel (*rig.badge, config, "App", nullptr);
    panel.setBounds (0, 0, panel.getWidth(), panel.getHeight());

    struct Case
    {
        juce::String text, url;
    };
    // A tag link uses the base version, and a commit link uses the hash without its "g":
    // "gea99364" leads to commit/ea99364. The product link shows its address without the query but
    // opens it with "?ref=app". The support address gains the product, platform and format as
    // parameters.
    const Case cases[] = {
        { "v0.9.5", "https://github.com/case/same/releases/tag/v0.9.5" },
        { "g1234567", "https://github.com/case/same/commit/1234567" },
        { "v7.0.5", "https://github.com/juce-framework/JUCE/releases/tag/v7.0.5" },
        { "v1.0.0", "https://github.com/lieff/minimp3/releases/tag/v1.0.0" },
        { "gea99364", "https://github.com/lieff/minimp3/commit/ea99364" },
        { "v1.2.3", "https://github.com/some/lib/releases/tag/v1.2.3" },
        { "gabcdef0", "https://github.com/some/lib/commit/abcdef0" },
        { "https://example.org/riffvault", "https://example.org/riffvault/?ref=app" },
        { "by Quillmoor", "https://example.org/riffvault/?ref=app" },
        { "Feed the Quillmoor", "https://example.org/feed?from=riffvault&platform=linux&format=app" },
    };
    for (const auto& c : cases)
    {
        auto* link = linkWithText (panel, c.text);
        ASSERT_NE (link, nullptr) << c.text;
        // The argument true includes the query parameters in the text, which the product and
        // support links depend on.
        EXPECT_EQ (link->getURL().toString (true), c.url);
        // A HyperlinkButton takes its address as the tooltip by default. The panel has to clear
        // that, because it shows the address in its bottom strip.
        EXPECT_TRUE (link->getTooltip().isEmpty());
    }
    EXPECT_TRUE (panel.isReleaseBuild());

    // a row without a repository shows its version and revision as plain text
    EXPECT_EQ (linkWithText (panel, "v2.0.0"), nullptr);
    EXPECT_EQ (linkWithText (panel, "g7777777"), nullptr);
    // "local+dirty" is the flags column of the "described" row; the other two belong to the row
    // without a repository.
    for (const juce::String text : { "v2.0.0", "g7777777", "local+dirty" })
        EXPECT_NE (childOfType<juce::Label> (panel, [&] (juce::Label& l) { return l.isVisible() && l.getText() == text; }), nullptr)
            << text;

    // entering a link shows its full address in the bottom strip; leaving it clears it
    auto* feed = linkWithText (panel, "Feed the Quillmoor");
    // The event names the link as its component but goes to the panel's own handler, so the panel
    // must find the address from the component it is told about.
    panel.mouseEnter (mouseAt (*feed, { 2, 2 }, { 2, 2 }));
    EXPECT_EQ (panel.getLinkStatus(), "https://example.org/feed?from=riffvault&platform=linux&format=app");
    panel.mouseExit (mouseAt (*feed, { 2, 2 }, { 2, 2 }));
    EXPECT_TRUE (panel.getLinkStatus().isEmpty());
}

TEST (VersionPanelTest, LinksTitleAndPawCellOpenThroughTheBrowserCall)
{
    PlatformRecorder recorder;
    BadgeRig rig ("");
    VersionBadge::Panel panel (*rig.badge, productConfig(), "App", nullptr);
    panel.setBounds (0, 0, panel.getWidth(), panel.getHeight());

    linkWithText (panel, "v7.0.5")->triggerClick();
    // triggerClick delivers the click through the message loop. Waiting here puts this address in
    // the list before the title's, so the order compared at the end is fixed.
    pumpUntil ([&] { return recorder.opened.size() == 1; }, 1000);
    auto* title = childOfType<VersionBadge::Panel::TitleHit> (panel);
    ASSERT_NE (title, nullptr);
    title->mouseUp (mouseAt (*title, { 10, 10 }, { 10, 10 }));
    title->mouseUp (mouseAt (*title, { 10, 200 }, { 10, 10 })); // released outside: nothing
    // Hidden buttons of this type are passed over, so the one found is the one a user could click.
    auto* pawCell = childOfType<VersionBadge::Panel::BareButton> (panel, [] (auto& b) { return b.isVisible(); });
    ASSERT_NE (pawCell, nullptr);
    panel.mouseEnter (mouseAt (*pawCell, { 2, 2 }, { 2, 2 }));
    EXPECT_EQ (panel.getLinkStatus(), "https://example.org/feed?from=riffvault&platform=linux&format=app");
    pawCell->triggerClick();
    // Waits for three or more, while the comparison below demands exactly these three in this
    // order. An address opened by the release outside the title would make that comparison fail.
    pumpUntil ([&] { return recorder.opened.size() >= 3; }, 1000);

    const std::vector<juce::String> expected { "https://github.com/juce-framework/JUCE/releases/tag/v7.0.5",
                                               "https://example.org/riffvault/?ref=app",
                                               "https://example.org/feed?from=riffvault&platform=linux&format=app" };
    EXPECT_EQ (recorder.opened, expected);
}

TEST (VersionPanelTest, BuildStampIsCopiedByAPressInTheTableButNotByADismissedMenu)
{
    PlatformRecorder recorder;
    BadgeRig rig ("");
    VersionBadge::Panel panel (*rig.badge, productConfig(), "App", nullptr);
    panel.setBounds (0, 0, panel.getWidth(), panel.getHeight());
    // The centre of the table is used for both the right and the left press, so the difference in
    // outcome comes from the button alone.
    const auto inTable = panel.getTableBox().getCentre().toFloat();

    panel.mouseDown (mouseAt (panel, { 5, 5 }, { 5, 5 }));
    EXPECT_TRUE (recorder.copied.empty()) << "outside the table";

    const auto childrenBefore = panel.getNumChildComponents();
    panel.mouseDown (mouseAt (panel, inTable, inTable, juce::ModifierKeys::rightButtonModifier));
    // The menu is a child of the panel while it is open, so the number of children tells whether
    // it is there.
    EXPECT_EQ (panel.getNumChildComponents(), childrenBefore + 1) << "the menu opened inside the panel";
    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissal finishes through the message loop. Waiting for the child to go makes sure that a
    // wrongly triggered copy has had its chance to happen.
    pumpUntil ([&] { return panel.getNumChildComponents() == childrenBefore; }, 1000);
    EXPECT_TRUE (recorder.copied.empty()) << "dismissed menu";

    panel.mouseDown (mouseAt (panel, inTable, inTable, juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (recorder.copied.size(), 1u);
    EXPECT_TRUE (panel.isCopiedVisible());
    juce::StringArray lines;
    lines.addLines (recorder.copied[0]);
    // Three table rows, the licence, the format line and the product address without its query.
    ASSERT_EQ (lines.size(), 6);
    // The flags column is 3 wide because of "pin" in the third row. This row has no flag, so the
    // version is followed by 2 + 3 + 2 = 7 blanks.
    EXPECT_EQ (lines[0], "Riffvault  v0.9.5       g1234567  2026-12-31 12:00:00");
    EXPECT_EQ (lines[1], "JUCE       v7.0.5");
    // The credit's own revision replaces the "gdeadbee" from its version text, and the commit
    // count 2 is dropped.
    EXPECT_EQ (lines[2], "minimp3    v1.0.0  pin  gea99364");
    EXPECT_EQ (lines[3], "MIT licence");
    EXPECT_EQ (lines[4], juce::String::fromUTF8 ("App \xc2\xb7 ") + platformName() + " " + processorName()
                             + juce::String::fromUTF8 (" \xc2\xb7 release"));
    EXPECT_EQ (lines[5], "https://example.org/riffvault");
}

TEST (VersionPanelTest, WithoutALicenceTextThereIsNoLicenceLineInThePanelOrTheStamp)
{
    struct Case
    {
        juce::String licence;
        bool shown;
    };
    // A licence of nothing but blanks is treated like an empty one.
    const Case cases[] = { { "MIT licence", true }, { "", false }, { "   ", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("\"" + c.licence + "\"");
        BadgeRig rig ("");
        auto config = productConfig();
        config.licence = c.licence;
        VersionBadge::Panel panel (*rig.badge, config, "App", nullptr);
        panel.setBounds (0, 0, panel.getWidth(), panel.getHeight());

        // the licence line sits 6 px under the table, left of the product link
        const auto licenceLineY = panel.getTableBox().getBottom() + 6;
        // The label is found by its height in the panel and not by its text, so that an empty
        // label left in that place would be noticed too.
        const auto* label = childOfType<juce::Label> (panel, [&] (juce::Label& l) { return l.isVisible() && l.getY() == licenceLineY; });
        EXPECT_EQ (label != nullptr, c.shown);
        if (label != nullptr)
        {
            EXPECT_EQ (label->getText(), c.licence);
        }
        EXPECT_NE (linkWithText (panel, "https://example.org/riffvault"), nullptr) << "the product link keeps its place";

        juce::StringArray lines;
        lines.addLines (panel.getBuildStamp());
        ASSERT_EQ (lines.size(), c.shown ? 6 : 5);
        // Without a licence its line must be left out altogether; an empty string among the lines
        // would mean that a blank line remained.
        EXPECT_FALSE (lines.contains (juce::String())) << panel.getBuildStamp();
        // Indices 0 to 2 are the table rows, so index 3 is the licence if there is one and the
        // format line if not.
        EXPECT_TRUE (lines[3].startsWith (c.shown ? "MIT licence" : "App ")) << lines[3];
    }
}

TEST (VersionPanelTest, ManualCheckShowsTheOutcome)
{
    ReleaseServer server;
    if (! server.running())
        GTEST_SKIP() << "python3 could not start the release server";

    struct Case
    {
        juce::String caseName, version, shown;
        bool dotAfter;
    };
    // The two "newer" rows get the same answer but differ in the running version. With
    // "0.9.5-3-g1234567", a build past its tag, the text says "Latest release" and not "Update
    // available"; the checker still reports an update in both.
    const Case cases[] = {
        { "same", "0.9.5", juce::String::fromUTF8 ("\xe2\x9c\x93 Up to date"), false },
        { "newer", "0.9.5", juce::String::fromUTF8 ("\xe2\x86\x91 Update available: v1.0.0  \xe2\x80\x94  Download"), true },
        { "newer", "0.9.5-3-g1234567", juce::String::fromUTF8 ("Latest release: v1.0.0  \xe2\x80\x94  Download"), true },
        { "missing", "0.9.5", juce::String::fromUTF8 ("Couldn\xe2\x80\x99t check (offline?)"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caseName + " " + c.version);
        // A new rig for each row, starting without a stored tag, so the update state afterwards
        // comes from this row's check.
        BadgeRig rig ("", &server, c.version, c.caseName);
        VersionBadge::Panel panel (*rig.badge, productConfig(), "App", nullptr);
        panel.setBounds (0, 0, panel.getWidth(), panel.getHeight());
        auto* button = childOfType<juce::TextButton> (panel);
        ASSERT_NE (button, nullptr);

        button->triggerClick();
        // The click arrives through the message loop, so the test waits for the button to go grey
        // before it reads the status.
        pumpUntil ([&] { return ! button->isEnabled(); }, 1000);
        EXPECT_FALSE (button->isEnabled()) << "a second click finds the button disabled";
        EXPECT_EQ (panel.getStatusLine(), juce::String::fromUTF8 ("Checking\xe2\x80\xa6"));

        // The button is enabled again when the check is over, which makes it the signal that the
        // status line holds the outcome.
        EXPECT_TRUE (pumpUntil ([&] { return button->isEnabled(); }, 15000));
        EXPECT_EQ (panel.getStatusLine(), c.shown);
        EXPECT_EQ (rig.checker->isUpdateAvailable(), c.dotAfter);
        if (auto* link = linkWithText (panel, c.shown); c.dotAfter && link != nullptr)
        {
            EXPECT_EQ (link->getURL().toString (true), server.origin() + "/case/newer/releases/tag/v1.0.0");
        }
        // The suffix keeps the two "newer" rows from writing to the same picture name.
        snapshot (panel, "panel-after-" + c.caseName + (c.version.contains ("-") ? "-dev" : ""));
    }
}

TEST (VersionPanelTest, StoredNewerTagIsAnnouncedAtOnceAndTheToggleOnlyStoresItsValue)
{
    PlatformRecorder recorder;
    BadgeRig rig ("1.2.0");
    VersionBadge::Panel panel (*rig.badge, productConfig(), "App", nullptr);
    panel.setBounds (0, 0, panel.getWidth(), panel.getHeight());
    auto* update = linkWithText (panel, juce::String::fromUTF8 ("\xe2\x86\x91 Update available: v1.2.0  \xe2\x80\x94  Download"));
    ASSERT_NE (update, nullptr);
    // Storage holds the tag but not the release's own page, so the link leads to the repository's
    // latest release and not to a page for 1.2.0.
    EXPECT_EQ (update->getURL().toString (true), "https://github.com/case/same/releases/latest");

    auto* toggle = childOfType<juce::ToggleButton> (panel);
    ASSERT_NE (toggle, nullptr);
    EXPECT_FALSE (toggle->getToggleState());
    EXPECT_EQ (toggle->getTooltip(), "Only when you press the button.");
    toggle->triggerClick();
    pumpUntil ([&] { return toggle->getToggleState(); }, 1000);
    EXPECT_EQ (rig.settings.onDisk ("updateAutoCheck"), "1");
    // Leaves time for a check that the toggle might have started. With nothing listening at the
    // rig's origin, such a check would fail and store no time either.
    pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (rig.settings.onDisk ("updateLastCheckEpoch"), "<absent>") << "the toggle starts no check";

    // a new panel reads the stored preference
    VersionBadge::Panel again (*rig.badge, productConfig(), "App", nullptr);
    EXPECT_TRUE (childOfType<juce::ToggleButton> (again)->getToggleState());

    // without the badge the toggle stores nothing
    rig.badge.reset();
    // The click would turn the setting off. The panel outlives its badge here, and with no badge
    // to go through, the stored "1" must stay as it is.
    childOfType<juce::ToggleButton> (again)->triggerClick();
    pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (rig.settings.onDisk ("updateAutoCheck"), "1");
}

TEST (VersionPanelTest, WithoutASettingsFileNothingIsAnnouncedAndTheToggleStoresNothing)
{
    // The checker, badge and panel are declared in the order in which they depend on one another,
    // so they are destroyed from the panel backwards.
    UpdateChecker checker (checkerConfig ("same", nullptr));
    VersionBadge badge (checker, productConfig(), "App");
    VersionBadge::Panel panel (badge, productConfig(), "App", nullptr);

    EXPECT_TRUE (panel.getStatusLine().isEmpty());
    auto* toggle = childOfType<juce::ToggleButton> (panel);
    ASSERT_NE (toggle, nullptr);
    EXPECT_FALSE (toggle->getToggleState());
    toggle->triggerClick();
    // The toggle still changes on screen; with no settings file there is simply nowhere to keep
    // the value.
    EXPECT_TRUE (pumpUntil ([&] { return toggle->getToggleState(); }, 1000));
}

TEST (VersionPanelTest, SizeFollowsRowsDisclaimerAndSupportArea)
{
    BadgeRig rig ("");
    // The same configuration loses one part after another, so each difference in height belongs to
    // the part just removed: the support area, the disclaimer, then one credit row.
    auto config = productConfig();
    VersionBadge::Panel full (*rig.badge, config, "App", nullptr);
    config.supportUrl = {};
    VersionBadge::Panel noSupport (*rig.badge, config, "App", nullptr);
    config.disclaimer = {};
    VersionBadge::Panel bare (*rig.badge, config, "App", nullptr);
    config.credits.pop_back();
    VersionBadge::Panel fewer (*rig.badge, config, "App", nullptr);

    EXPECT_EQ (full.getWidth(), 560);
    EXPECT_EQ (full.getHeight() - noSupport.getHeight(), 72);
    EXPECT_GT (noSupport.getHeight() - bare.getHeight(), 18);
    // Three rows remain, the product and two credits, at 18 px a row: 346 + 54 - 72 = 328. Without
    // the last credit the height is 310.
    EXPECT_EQ (bare.getHeight(), 346 + 3 * 18 - 72);
    EXPECT_EQ (bare.getHeight() - fewer.getHeight(), 18);
    EXPECT_EQ (linkWithText (bare, "Feed the Quillmoor"), nullptr);
}

TEST (VersionPanelTest, RendersHeaderTableAndSupportArea)
{
    BadgeRig rig ("1.2.0");
    VersionBadge::Panel panel (*rig.badge, productConfig(), "App", nullptr);
    panel.framed = true;
    panel.setBounds (0, 0, panel.getWidth(), panel.getHeight());
    const auto image = snapshot (panel, "panel");
    const juce::Colour background (0xff111119);

    // the emblem (brand mark) is centred in the 66 px emblem area at (14 + 33, 12 + 3 + 33)
    EXPECT_TRUE (near (image.getPixelAt (47, 48), juce::Colour (0xffff8a3d)));
    // The counts are lower bounds: they show that something was drawn in the area without tying
    // the test to exact font rendering.
    EXPECT_GT (inkPixels (image, { 14 + 266, 15, 66, 66 }, background), 1000) << "maker logo";
    EXPECT_GT (inkPixels (image, { 90, 25, 150, 46 }, background), 200) << "title";
    // The area is shrunk by 20 and 6 px so that the table's edges are left out and the count
    // depends on the text inside.
    EXPECT_GT (inkPixels (image, panel.getTableBox().reduced (20, 6), background, 30), 300) << "table text";
    EXPECT_TRUE (near (image.getPixelAt (panel.getWidth() / 2, 1), accent.withAlpha (static_cast<juce::uint8> (0x59)), 200));
}

TEST (AboutOverlayTest, EscapeClosesShiftEscapeDoesNot)
{
    BadgeRig rig ("");
    Backdrop window;
    window.setSize (800, 700);
    // The overlay takes ownership of the panel. It is declared after the window, so it is
    // destroyed first and leaves a parent that still exists.
    VersionBadge::AboutOverlay overlay (std::make_unique<VersionBadge::Panel> (*rig.badge, productConfig(), "App", nullptr),
                                        window);
    window.addAndMakeVisible (overlay);
    int closes = 0;
    overlay.onClose = [&] { ++closes; };

    EXPECT_EQ (overlay.getBounds(), window.getLocalBounds());
    EXPECT_EQ (overlay.getPanel().getBounds().getCentre(), window.getLocalBounds().getCentre());

    struct Case
    {
        juce::KeyPress key;
        bool handled;
        int closesAfter;
    };
    // The order matters because the counter runs on through the rows. Three keys must be passed on
    // with the count still at 0, and then plain Escape is handled and raises it to 1.
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false, 0 },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false, 0 },
        { juce::KeyPress ('a'), false, 0 },
        { juce::KeyPress (juce::KeyPress::escapeKey), true, 1 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (overlay.keyPressed (c.key), c.handled) << c.key.getTextDescription();
        EXPECT_EQ (closes, c.closesAfter);
    }

    // The overlay must follow its parent's size without being told. It is still there after
    // Escape, since closing means calling onClose and the owner decides what to do.
    window.setSize (1000, 760);
    EXPECT_EQ (overlay.getBounds(), window.getLocalBounds());
    snapshot (window, "overlay");
}
