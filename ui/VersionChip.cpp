/*
 * Gives the badge the chip's width and extra height: 28 becomes 50.
 */
#include "ui/VersionChip.h"

namespace riffvault::ui
{

void VersionChip::resized()
{
    if (badge != nullptr)
        badge->setBounds (0, 0, getWidth(), juce::roundToInt (getHeight() / 0.56));
}

} // namespace riffvault::ui
