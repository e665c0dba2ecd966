#pragma once

#include "appkit/VersionBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace riffvault::ui
{

// A small frame in the toolbar showing the upper part of the version badge. The owner adds the
// badge to the chip as a child; the chip only sizes it. Message thread only.
class VersionChip : public juce::Component
{
public:
    explicit VersionChip (kettleworks::appkit::VersionBadge* badgeToShow) : badge (badgeToShow) {}

    // The badge is laid out taller than the chip, so its top line fills the chip.
    void resized() override;

private:
    kettleworks::appkit::VersionBadge* badge;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionChip)
};

} // namespace riffvault::ui
