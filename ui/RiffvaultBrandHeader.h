#pragma once

#include "appkit/Brand.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace riffvault::ui
{

// The product emblem on a 40-unit grid whose centre (20, 20) lands on (cx, cy).
void drawEmblem (juce::Graphics& g, float cx, float cy, float size, bool hovered);

// The main window's header band: the kit's header with the product emblem over its mark, lit
// while the mouse is over the clickable brand block. Message thread only.
class RiffvaultBrandHeader : public kettleworks::appkit::BrandHeader
{
public:
    using BrandHeader::BrandHeader;

    void paint (juce::Graphics& g) override;
    // Sets the clickable width to the brand block drawn at this height.
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    bool isEmblemHovered() const noexcept { return emblemHover; }

private:
    void updateEmblemHover (const juce::MouseEvent& e);

    bool emblemHover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiffvaultBrandHeader)
};

} // namespace riffvault::ui
