// What the about panel and the update check are told about this product.
#include "ui/AboutConfig.h"

#include "ui/settings/AppSettings.h"
#include "appkit/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace riffvault::ui {
namespace {

// The settings store of a test goes to a folder of its own; the environment comes back after.
struct OwnConfigHome {
    // createTempFile only picks an unused name and creates nothing, so the constructor can make a
    // directory there.
    juce::File folder = juce::File::createTempFile("about-config");
    // Initialised before the constructor body runs, so it holds the value from before the
    // override.
    juce::String previous = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});

    OwnConfigHome()
    {
        folder.createDirectory();
        // Takes effect for settings created afterwards, so a test declares this object before its
        // AppSettings. Destruction runs in reverse, which also closes the settings before the
        // folder is deleted.
        setenv("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~OwnConfigHome()
    {
        // An unset variable and an empty one look the same here, and both end up unset.
        if (previous.isEmpty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
};

TEST(AboutConfig, CreditsInPanelOrder)
{
    const auto config = badgeConfig();
    struct Row {
        const char *name, *version, *repository, *revision;
    };
    // The order is part of the check, as rows are compared by index. An empty version means that
    // the loop skips the comparison; those two rows are checked against the build further down.
    const Row rows[] = {
        { "kettleworks-core", "v0.23.0", "quillmoor/kettleworks-core", "" },
        { "kettleworks-appkit", "v0.18.0", "quillmoor/kettleworks-appkit", "" },
        { "JUCE", "", "juce-framework/JUCE", "" },
        { "libmpg123", "", "", "" },
    };
    // An assertion that stops the test, because the code below indexes credits by these rows.
    ASSERT_EQ(std::size(rows), config.credits.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(juce::String(rows[i].name), config.credits[i].name);
        if (*rows[i].version != 0) {
            EXPECT_EQ(juce::String(rows[i].version), config.credits[i].version);
        }
        EXPECT_EQ(juce::String(rows[i].repository), config.credits[i].repository);
        EXPECT_EQ(juce::String(rows[i].revision), config.credits[i].revision);
        EXPECT_EQ(juce::String("pin"), config.credits[i].pinKind);
    }
    // The framework and decoder rows name the versions this build was made with.
    EXPECT_EQ(juce::SystemStats::getJUCEVersion(), "JUCE v" + config.credits[2].version);
    // Checks only for a three-part shape, such as 1.2.3, so a new decoder version does not break
    // the test.
    EXPECT_TRUE(config.credits[3].version.matchesWildcard("*.*.*", true)) << config.credits[3].version;
    EXPECT_EQ(juce::String("Linux"), config.platform);
    EXPECT_TRUE(config.coreVersion.isEmpty());
    EXPECT_TRUE(config.productUrl.endsWith("/riffvault"));
    // The commit is the short form: seven lowercase hexadecimal digits.
    EXPECT_EQ(7, config.commit.length());
    EXPECT_TRUE(config.commit.containsOnly("0123456789abcdef"));
    EXPECT_EQ(14, juce::String(config.buildTime).length());
    EXPECT_TRUE(config.disclaimer.endsWith("\"BOSS RC-5\" is used nominatively to state compatibility."));
    // Trimming must change nothing, so the text has no blanks or line breaks at either end.
    EXPECT_EQ(config.disclaimer, config.disclaimer.trim());
    EXPECT_TRUE(static_cast<bool>(config.emblemPainter));
    EXPECT_FALSE(static_cast<bool>(config.logoPainter));
}

TEST(AboutConfig, FeedOpensTheTaggedDonationPage)
{
    auto& platform = kettleworks::appkit::platform();
    // The platform object is shared by the whole program. The hook is put back before the checks,
    // because the replacement captures a local variable that is gone once the test returns.
    const auto saved = platform.openInBrowser;
    juce::URL opened;
    platform.openInBrowser = [&](const juce::URL& url) { opened = url; };
    openFeedPage();
    platform.openInBrowser = saved;
    // toString(false) leaves out the query, so the bare page address is compared here and the
    // parameters separately.
    EXPECT_EQ(juce::String(donationPage), opened.toString(false));
    // Names and values are parallel lists: from=riffvault, platform=linux, format=app.
    EXPECT_EQ((juce::StringArray { "from", "platform", "format" }), opened.getParameterNames());
    EXPECT_EQ((juce::StringArray { "riffvault", "linux", "app" }), opened.getParameterValues());
}

// The product gives no licence text, so its panel and build stamp have no licence line; both the
// panel and the donation link name the system this build runs on.
TEST(AboutConfig, TheProductsPanelNamesTheRunningSystemAndLeavesOutTheLicenceLine)
{
    OwnConfigHome home;
    AppSettings settings;
    UpdateCheck check(settings);
    kettleworks::appkit::VersionBadge badge(check, badgeConfig(), "App");
    kettleworks::appkit::VersionBadge::Panel panel(badge, badgeConfig(), "App", nullptr);

    juce::StringArray lines;
    lines.addLines(panel.getBuildStamp());
    // Stops here on a wrong count, since the rows below are addressed by position: five credit
    // rows at 0 to 4, the platform at 5 and the product page at 6.
    ASSERT_EQ(lines.size(), 7) << panel.getBuildStamp(); // five rows, the platform, the product page
    // A licence line left out must not leave an empty line in its place.
    EXPECT_FALSE(lines.contains(juce::String())) << panel.getBuildStamp();
    const auto system = kettleworks::appkit::platformName();
    // The separator is a middle dot written as its two UTF-8 bytes, so the literal has to go
    // through fromUTF8.
    EXPECT_EQ(lines[5], juce::String::fromUTF8("App \xc2\xb7 ") + system + " " + kettleworks::appkit::processorName()
                            + juce::String::fromUTF8(" \xc2\xb7 release"));
    EXPECT_EQ(lines[6], productPage());
    // Value 1 belongs to the platform parameter, which carries the system's name in lower case:
    // Linux becomes linux.
    EXPECT_EQ(feedUrl().getParameterValues()[1], system.toLowerCase());
}

TEST(AboutConfig, UpdateCheckUsesTheProductsKeys)
{
    OwnConfigHome home;
    AppSettings settings;
    const auto c = UpdateCheck::configFor(settings);
    EXPECT_EQ(juce::String("quillmoor/riffvault"), c.repository);
    EXPECT_EQ(juce::String("0.9.5"), c.currentVersion);
    EXPECT_EQ(juce::String("updateLastSeenLatest"), c.lastSeenLatestKey);
    EXPECT_EQ(juce::String("updateLastCheckEpoch"), c.lastCheckEpochKey);
    EXPECT_EQ(juce::String("updateAutoCheck"), c.autoCheckKey);
    // One day in milliseconds: 24 x 60 x 60 x 1000.
    EXPECT_EQ(86400000, c.autoCheckIntervalMs);
    EXPECT_EQ(5000, c.timeoutMs);
    // Compares pointers: the update check must use the very store that AppSettings owns, not a
    // second one on the same file.
    EXPECT_EQ(settings.getUserSettings(), c.settings());
    // Proves that the redirected folder took effect and the test is not working on the user's real
    // settings.
    EXPECT_TRUE(settings.getUserSettings()->getFile().isAChildOf(home.folder));
}

// A release stored as the newest seen stays only while it is newer than this build.
TEST(AboutConfig, AStoredLatestReleaseNoNewerThanThisBuildIsDroppedAtStart)
{
    struct Case {
        const char* stored;
        bool kept;
    };
    // Relative to the current version 0.9.5: equal and older are dropped, a newer patch and a
    // newer major version are kept. Raising the product's version means revising this table.
    const Case cases[] = { { "0.9.5", false }, { "0.9.4", false }, { "0.9.6", true }, { "1.0.0", true } };
    OwnConfigHome home;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.stored);
        // Each round opens new settings in the same folder, so a value kept by an earlier round
        // may still be there; the write below replaces it.
        AppSettings settings;
        // Stored before the UpdateCheck is built, because constructing it is what drops an
        // outdated value.
        writeSetting(settings.getUserSettings(), settingKeys::updateLastSeenLatest.name, test.stored, Save::now);
        UpdateCheck check(settings);
        EXPECT_EQ(check.isUpdateAvailable(), test.kept);
        // The key itself must be gone, not merely ignored, or the outdated value would stay in the
        // store.
        EXPECT_EQ(settings.getUserSettings()->containsKey(settingKeys::updateLastSeenLatest.name), test.kept);
    }
}

} // namespace
} // namespace riffvault::ui
