#pragma once

#include "appkit/UpdateChecker.h"
#include "appkit/VersionBadge.h"

namespace riffvault {
class AppSettings;
}

// The product's side of the kit's version badge and update check.
namespace riffvault::ui {

inline constexpr const char* productName = "Riffvault";
inline constexpr const char* makerLine = "by Quillmoor";
inline constexpr const char* productVersion = "0.9.5";
inline constexpr const char* makerWebOrigin = "https://quillmoor.net";
inline constexpr const char* donationPage = "https://quillmoor.net/feed";

// Runs a check only when the user asks for one in the badge's panel; the daily preference is
// stored but starts nothing.
class UpdateCheck : public kettleworks::appkit::UpdateChecker {
public:
    explicit UpdateCheck(AppSettings& settings);
    static Config configFor(AppSettings& settings);
};

// The product's page on the maker's site, linked from the header and the badge.
juce::String productPage();

kettleworks::appkit::VersionBadge::Config badgeConfig();

// The donation page, tagged with the product and the format the badge was built with.
juce::URL feedUrl();
// Opens it in the default browser (the Help menu's "Feed the Quillmoor").
void openFeedPage();

} // namespace riffvault::ui
