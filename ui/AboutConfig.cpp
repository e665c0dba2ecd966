/*
 * Fills the two configuration records that the shared badge and update checker need from this
 * product: names, links, colours, texts and build facts. UpdateCheck passes its base class the
 * record made by configFor, while badgeConfig returns the other one by value. Commit, build time
 * and the libmpg123 version come from macros with fallbacks, so the code still compiles when the
 * build defines none of them. openFeedPage hands the tagged address from feedUrl to the platform's
 * browser hook.
 */
#include "ui/AboutConfig.h"

#include "ui/settings/AppSettings.h"
#include "appkit/Brand.h"
#include "appkit/Platform.h"
#include "ui/RiffvaultBrandHeader.h"

#ifndef RIFFVAULT_COMMIT
// Each fallback applies only when the build has not defined the macro, so a value given on the
// compiler's command line wins.
#define RIFFVAULT_COMMIT "0000000"
#endif
#ifndef RIFFVAULT_BUILD_TIME
#define RIFFVAULT_BUILD_TIME 0
#endif
#ifndef RIFFVAULT_MPG123_VERSION
#define RIFFVAULT_MPG123_VERSION ""
#endif

namespace riffvault::ui {
namespace {

// Kept as a file would hold it; the badge shows it trimmed.
const char* const disclaimerNotice =
    "Riffvault is an independent project: not affiliated with, endorsed, or sponsored by any hardware "
    "manufacturer; all trademarks belong to their respective owners. \"BOSS RC-5\" is used nominatively to "
    "state compatibility.\r\n";

// Reads JUCE's own version macros, so the credit follows the headers compiled in: 8, 0 and 4 give
// "8.0.4".
juce::String frameworkVersion()
{
    return juce::String(JUCE_MAJOR_VERSION) + "." + juce::String(JUCE_MINOR_VERSION) + "." + juce::String(JUCE_BUILDNUMBER);
}

} // namespace

juce::String productPage()
{
    return juce::String(makerWebOrigin) + "/riffvault";
}

UpdateCheck::UpdateCheck(AppSettings& settings) : UpdateChecker(configFor(settings)) {}

// Static because it runs to produce the base class's constructor argument, before any part of the
// object exists.
UpdateCheck::Config UpdateCheck::configFor(AppSettings& settings)
{
    Config c;
    c.repository = "quillmoor/riffvault";
    c.productName = productName;
    c.currentVersion = productVersion;
    // Holds a reference and asks for the file at each call, so the settings object must outlive
    // every copy of this config.
    c.settings = [&settings] { return settings.getUserSettings(); };
    c.lastSeenLatestKey = settingKeys::updateLastSeenLatest.name;
    c.lastCheckEpochKey = settingKeys::updateLastCheckEpoch.name;
    c.autoCheckKey = settingKeys::updateAutoCheck.name;
    // One day in milliseconds: 24 * 60 * 60 * 1000.
    c.autoCheckIntervalMs = 86400000;
    c.timeoutMs = 5000;
    return c;
}

kettleworks::appkit::VersionBadge::Config badgeConfig()
{
    kettleworks::appkit::VersionBadge::Config c;
    c.productName = productName;
    c.makerLine = makerLine;
    c.productUrl = productPage();
    c.makerUrl = makerWebOrigin;
    c.commit = RIFFVAULT_COMMIT;
    c.buildTime = RIFFVAULT_BUILD_TIME;
    c.dirty = false;
    // what this build runs on, not what another build might
    c.platform = kettleworks::appkit::platformName();
    c.arch = kettleworks::appkit::processorName();
    c.buildType = "release";
    c.credits = {
        { "kettleworks-core", "v0.23.0", "quillmoor/kettleworks-core", {}, "pin" },
        { "kettleworks-appkit", "v0.18.0", "quillmoor/kettleworks-appkit", {}, "pin" },
        { "JUCE", frameworkVersion(), "juce-framework/JUCE", {}, "pin" },
        { "libmpg123", RIFFVAULT_MPG123_VERSION, {}, {}, "pin" },
    };
    c.coreName = "core ";
    c.emblemPainter = [](juce::Graphics& g, float cx, float cy, float size) { drawEmblem(g, cx, cy, size, false); };
    c.accentColour = juce::Colour(0xff7c4dff);
    c.linkColour = juce::Colour(0xff9778ff);
    c.updateColour = juce::Colour(0xffff8822);
    c.textColour = juce::Colour(0xffd8d8d8);
    c.backgroundColour = juce::Colour(0xff111119);
    c.privacyNote = "Asks GitHub for the latest release. Nothing is sent to us.";
    c.privacyDetail = "The request goes to api.github.com, which sees your IP address and this app's name and "
                      "version. Nothing reaches Quillmoor, and the versions are compared on your machine.";
    c.disclaimer = juce::String(disclaimerNotice).trim();
    c.supportPrompt = "Like the app?";
    c.supportLabel = "Feed the Quillmoor";
    c.supportUrl = donationPage;
    return c;
}

juce::URL feedUrl()
{
    return kettleworks::appkit::taggedUrl(productName, donationPage, "App");
}

void openFeedPage()
{
    // The hook may be empty, and then the request does nothing.
    if (auto& open = kettleworks::appkit::platform().openInBrowser)
        open(feedUrl());
}

} // namespace riffvault::ui
