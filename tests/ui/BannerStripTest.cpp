/*
 * Drives the banner strip and the pedal light as plain components, without a window. The strip
 * builds its lines from two optional error texts, the lifecycle state and the health findings, in
 * that order; its height follows from the number of lines, and a callback reports height changes.
 * Some tests write the public state field directly to reach a starting point without running the
 * transition rules in setPedalState. The painting tests render to an image and probe pixels, so
 * their coordinates repeat the layout numbers of the components and have to change with them.
 */
#include "ui/BannerStrip.h"
#include "ui/PedalLight.h"

#include "pedal/Error.h"
#include "tests/support/ErrorOf.h"
#include "appkit/Text.h"
#include "tests/ui/Views.h"

#include <gtest/gtest.h>

using riffvault::HealthFinding;
using riffvault::testing::errorOf;
using riffvault::LifecycleState;
using riffvault::ui::BannerStrip;
using riffvault::ui::PedalLight;

namespace {

const juce::Colour stripFill{0xff1a1512};
const juce::Colour orange{0xffff8a3d};
const juce::Colour grey{0xff8a8a92};

// Texts count from 1, so "finding 1" is the first element and the order can be read off the lines.
std::vector<HealthFinding> findingsOf(int n, int severity = 1)
{
    std::vector<HealthFinding> out;
    for (int i = 0; i < n; ++i)
        out.push_back({severity, "finding " + std::to_string(i + 1)});
    return out;
}

// The callback captures this, so a Counted has to stay where it was built: a copy or a move would
// go on counting in the old object.
struct Counted {
    BannerStrip banner;
    int heightChanges = 0;
    Counted()
    {
        banner.onHeightChanged = [this] { ++heightChanges; };
    }
};

} // namespace

TEST(BannerStrip, LinesFollowErrorsStateAndFindingsInOrder)
{
    struct Case {
        const char* what;
        bool link, job;
        LifecycleState state;
        int findings;
        std::vector<std::string> starts; // each line's text begins so
        std::vector<int> severities;
        std::vector<bool> dismissable;
        int height;
    };
    // The height is 6 pixels plus 19 per line and stops at four rows: one line gives 25, two give
    // 44, four give 82, and six still give 82. No lines give 0, not 6. The last row also shows
    // that bannerLines returns the full list; only the height is capped.
    const std::vector<Case> cases{
        {"nothing to say", false, false, LifecycleState::Connected, 0, {}, {}, {}, 0},
        {"disconnected", false, false, LifecycleState::Disconnected, 0, {}, {}, {}, 0},
        {"ejecting", false, false, LifecycleState::Ejecting, 0, {}, {}, {}, 0},
        {"both errors", true, true, LifecycleState::Connected, 0, {"link", "job"}, {2, 2}, {true, true}, 44},
        {"ejected", false, false, LifecycleState::Ejected, 0, {"Volume ejected"}, {0}, {false}, 25},
        {"ghost and findings", true, false, LifecycleState::Ghost, 2, {"link", "The pedal left", "finding 1", "finding 2"},
         {2, 2, 1, 1}, {true, false, false, false}, 82},
        {"ghost and five findings", false, false, LifecycleState::Ghost, 5,
         {"The pedal left", "finding 1", "finding 2", "finding 3", "finding 4", "finding 5"}, {2, 1, 1, 1, 1, 1},
         {false, false, false, false, false, false}, 82},
    };
    for (const auto& c : cases) {
        BannerStrip banner;
        // The state goes in before the errors, because setPedalState can drop a link error that is
        // already set.
        banner.setPedalState(c.state, findingsOf(c.findings));
        if (c.link)
            banner.setBannerText(false, "link");
        if (c.job)
            banner.setBannerText(true, "job");
        const auto lines = banner.bannerLines();
        // A fatal check, since the loop below indexes the expected vectors by the number of lines
        // returned.
        ASSERT_EQ(lines.size(), c.starts.size()) << c.what;
        for (size_t i = 0; i < lines.size(); ++i) {
            // rfind with position 0 can only match at the start, which makes this a prefix test.
            EXPECT_EQ(lines[i].text.rfind(c.starts[i], 0), 0u) << c.what << ": " << lines[i].text;
            EXPECT_EQ(lines[i].severity, c.severities[i]) << c.what << " line " << i;
            EXPECT_EQ(lines[i].dismissable, c.dismissable[i]) << c.what << " line " << i;
        }
        EXPECT_EQ(banner.bannerHeight(), c.height) << c.what;
    }
}

TEST(BannerStrip, StateLinesReadAsTheUserSeesThem)
{
    BannerStrip banner;
    banner.setPedalState(LifecycleState::Ghost, {});
    EXPECT_EQ(banner.bannerLines().at(0).text,
              "The pedal left without an eject \xe2\x80\x94 what you see is a stale copy and nothing reaches the "
              "pedal. Cleaning up\xe2\x80\xa6");
    banner.setPedalState(LifecycleState::Ejected, {});
    EXPECT_EQ(banner.bannerLines().at(0).text, "Volume ejected \xe2\x80\x94 safe to disconnect the pedal.");
}

TEST(BannerStrip, AStateOutsideTheLifecycleIsAnError)
{
    BannerStrip banner;
    // Setting the field by itself raises nothing; the unknown value is only noticed when the lines
    // are built.
    banner.state = static_cast<LifecycleState>(7);
    EXPECT_EQ(errorOf([&] { banner.bannerLines(); }), "unknown lifecycle state");
}

TEST(BannerStrip, EmptyErrorTextIsRefusedAndChangesNothing)
{
    Counted c;
    c.banner.setBannerText(true, "disk full");
    // Setting the first text has already changed the height once, so the count restarts here.
    c.heightChanges = 0;
    // Passing an empty text is not a way to clear an error. The refusal comes before any change,
    // so the earlier job error survives and no height change is reported.
    for (bool job : {true, false})
        EXPECT_EQ(errorOf([&] { c.banner.setBannerText(job, {}); }), "banner error text must not be empty");
    EXPECT_EQ(c.banner.jobError, std::optional<std::string>("disk full"));
    EXPECT_FALSE(c.banner.linkError.has_value());
    EXPECT_EQ(c.heightChanges, 0);
}

TEST(BannerStrip, ReportsHeightChangesOnlyWhenTheHeightChanges)
{
    Counted c;
    c.banner.setBannerText(true, "first");
    EXPECT_EQ(c.heightChanges, 1);
    // Replacing a text keeps the line count at one, so the height stays at 25 and the callback
    // stays silent. The link error below adds a line and takes it to 44.
    c.banner.setBannerText(true, juce::String::fromUTF8("second \xe2\x80\x94 replaced"));
    EXPECT_EQ(c.heightChanges, 1);
    EXPECT_EQ(*c.banner.jobError, "second \xe2\x80\x94 replaced"); // kept as UTF-8
    c.banner.setBannerText(false, "link");
    EXPECT_EQ(c.heightChanges, 2);

    // with four lines already shown, a fifth does not grow the strip
    Counted full;
    full.banner.setPedalState(LifecycleState::Connected, findingsOf(4));
    full.banner.setBannerText(false, "link");
    EXPECT_EQ(full.heightChanges, 0);
}

TEST(BannerStrip, AClickDismissesBothErrorsButNotStateOrFindings)
{
    Counted c;
    c.banner.setSize(600, 82);
    c.banner.setPedalState(LifecycleState::Ghost, findingsOf(1));
    c.banner.setBannerText(false, "could not eject");
    c.banner.setBannerText(true, "push failed");
    c.heightChanges = 0;

    // Two errors, the state line and one finding fill four rows. With 3 pixels of padding and 19
    // per row, y = 70 falls in the last row, the finding, so the click need not hit an error line
    // to dismiss the errors.
    c.banner.mouseDown(mouseAt(c.banner, {300, 70}, {300, 70}));
    EXPECT_FALSE(c.banner.linkError.has_value());
    EXPECT_FALSE(c.banner.jobError.has_value());
    EXPECT_EQ(c.banner.bannerLines().size(), 2u);
    // Both errors go in one step, from 82 to 44 pixels, so there is one report and not two.
    EXPECT_EQ(c.heightChanges, 1);

    // With no error left, a click changes nothing and must not report a height change.
    c.banner.mouseDown(mouseAt(c.banner, {5, 5}, {5, 5}));
    EXPECT_EQ(c.banner.bannerLines().size(), 2u);
    EXPECT_EQ(c.heightChanges, 1);
}

TEST(BannerStrip, LinkErrorIsClearedOnlyByTheStateChangesThatEndIt)
{
    using S = LifecycleState;
    struct Case {
        S from, to;
        bool cleared;
    };
    // Reaching Connected clears the error from Disconnected or Ghost, but not from Ejecting, so an
    // eject that falls back to Connected leaves its message readable. Reaching Disconnected or
    // Ejected clears it when coming from Ejecting. Repeating the same state clears nothing, so a
    // periodic refresh cannot wipe a message.
    const std::vector<Case> cases{
        {S::Connected, S::Connected, false},   {S::Disconnected, S::Connected, true},
        {S::Ghost, S::Connected, true},        {S::Ejecting, S::Connected, false},
        {S::Ejecting, S::Disconnected, true},  {S::Connected, S::Disconnected, false},
        {S::Ghost, S::Disconnected, false},    {S::Ejecting, S::Ejected, true},
        {S::Ejected, S::Ejected, false},       {S::Connected, S::Ejecting, false},
        {S::Connected, S::Ghost, false},
    };
    for (const auto& c : cases) {
        BannerStrip banner;
        // Written directly because going through setPedalState would itself be a transition and
        // could affect what is being measured.
        banner.state = c.from;
        banner.setBannerText(false, "link");
        banner.setBannerText(true, "job");
        banner.setPedalState(c.to, findingsOf(1));
        EXPECT_EQ(!banner.linkError.has_value(), c.cleared)
            << riffvault::lifecycle::stateName(c.from) << " -> " << riffvault::lifecycle::stateName(c.to);
        // The job error outlives each of these transitions; it goes with clearJobError or a click.
        EXPECT_TRUE(banner.jobError.has_value());
        EXPECT_EQ(banner.state, c.to);
        EXPECT_EQ(banner.findings.size(), 1u);
    }

    BannerStrip banner;
    banner.setBannerText(true, "job");
    banner.clearJobError();
    EXPECT_FALSE(banner.jobError.has_value());
}

TEST(BannerStrip, PaintsNothingWithoutLines)
{
    BannerStrip banner;
    banner.setSize(400, 30);
    banner.setPedalState(LifecycleState::Connected, {});
    const auto image = picture(banner, "banner-empty");
    // The strip has a real size here, so this also shows that the background fill is left out when
    // there are no lines.
    EXPECT_EQ(inkPixels(image, image.getBounds(), juce::Colours::transparentBlack, 0), 0);
}

TEST(BannerStrip, ManyLinesShowThreeAndASummaryInTheSeverityColours)
{
    BannerStrip banner;
    // The ghost line comes first, which makes six lines: three are drawn and the fourth row stands
    // for the other three. The findings keep the order given, so the severity 2 ones end up in the
    // summary and are not moved up.
    std::vector<HealthFinding> findings{{1, "junk: ._loop.wav"}, {0, "notice"}, {2, "a"}, {2, "b"}, {2, "c"}};
    banner.setPedalState(LifecycleState::Ghost, findings);
    // The height depends on the lines, so the state has to be set before the size: four rows give
    // 82.
    banner.setSize(760, banner.bannerHeight());
    const auto image = picture(banner, "banner-ghost-five-findings");

    // x = 2 lies left of the text, which starts at 10, so this is bare background.
    EXPECT_TRUE(near(image.getPixelAt(2, 40), stripFill, 2));
    // The same 3 pixels of padding and 19 per row that the height is made of.
    auto row = [&](int i) { return juce::Rectangle<int>(10, 3 + i * 19, 740, 19); };
    EXPECT_TRUE(near(inkColour(image, row(0), stripFill), orange, 8));
    const auto warning = inkColour(image, row(1), stripFill);
    // Severity 1 is the severity 2 orange at about 75 percent over the fill (0xbf of 255),
    // severity 0 is grey, and the summary is grey even when it hides severity 2 findings.
    EXPECT_TRUE(near(warning, stripFill.interpolatedWith(orange, 0xbf / 255.0f), 10)) << warning.toString();
    EXPECT_TRUE(near(inkColour(image, row(2), stripFill), grey, 8));
    EXPECT_TRUE(near(inkColour(image, row(3), stripFill), grey, 8));
    // the summary row is short: "+3 more…"
    EXPECT_GT(inkPixels(image, row(3).withWidth(60), stripFill), 20);
    // The row starts at x = 10, so nothing may be drawn from x = 130 on; a full finding text in
    // place of the summary would show up there.
    EXPECT_EQ(inkPixels(image, row(3).withTrimmedLeft(120), stripFill), 0);
}

TEST(BannerStrip, DismissableLinesSayHowToDismissThem)
{
    BannerStrip banner;
    banner.setSize(500, 25);
    // One letter ends well before x = 40, where the probe starts, so ink found there can only come
    // from the hint.
    banner.setBannerText(true, "x");
    const auto image = picture(banner, "banner-dismissable");
    // the hint follows the one-letter error on the same row
    EXPECT_GT(inkPixels(image, {40, 3, 200, 19}, stripFill), 50);
}

TEST(PedalLight, ShowsAnOutlinedDotWithoutAPedalAndALitDotWithOne)
{
    const juce::Colour header{0xff121218};
    struct Case {
        bool on;
        const char* text;
        juce::Colour centre, textColour;
    };
    // The unlit case is given a pedal name too, but the light must ignore it and draw "no pedal".
    // Its centre has the header's colour because the dot is only an outline.
    const std::vector<Case> cases{{false, "BOSS_RC-5", header, juce::Colour(0xff63636d)},
                                  {true, "BOSS_RC-5", juce::Colour(0xff9778ff), juce::Colour(0xffd8d8d8)}};
    for (const auto& c : cases) {
        juce::Component frame;
        frame.setSize(220, 56);
        PedalLight light;
        frame.addAndMakeVisible(light);
        light.setBounds(frame.getLocalBounds());
        light.on = c.on;
        light.text = c.text;
        struct Fill : juce::Component {
            void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff121218)); }
        } fill;
        // Index 0 puts the fill behind the light, although it is added later; at the default
        // position it would cover the light.
        frame.addAndMakeVisible(fill, 0);
        fill.setBounds(frame.getLocalBounds());
        const auto image = picture(frame, c.on ? "pedal-light-on" : "pedal-light-off");

        const auto font = kettleworks::appkit::fontOf({}, 12.0f);
        const float w = kettleworks::appkit::textWidth(font, c.on ? c.text : "no pedal");
        // The layout runs from the right edge: a 10 pixel margin, the text, then 17 pixels back to
        // the dot's left edge. A text 60 wide gives dotX = 133, with the text from 150 to 210. The
        // width has to be that of the text really drawn, or every probe below shifts.
        const int dotX = juce::roundToInt(220 - w - 27);
        EXPECT_TRUE(near(image.getPixelAt(dotX + 4, 28), c.centre, 10)) << c.on;
        // y = 21 is 7 pixels above the centre row and outside the dot. The glow there is the
        // violet at about 35 percent (0x59 of 255) over the header.
        if (c.on) // the glow reaches past the dot
            EXPECT_TRUE(near(image.getPixelAt(dotX + 4, 21), header.interpolatedWith(juce::Colour(0xff9778ff), 0x59 / 255.0f), 10));
        else
            EXPECT_TRUE(near(inkColour(image, {dotX - 1, 22, 11, 3}, header), juce::Colour(0xff4a4a54), 24));
        EXPECT_TRUE(near(inkColour(image, {dotX + 17, 0, juce::roundToInt(w) + 4, 56}, header), c.textColour, 6));
        EXPECT_EQ(inkPixels(image, {0, 0, dotX - 6, 56}, header), 0); // everything sits at the right edge
    }
}
