#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kettleworks::appkit
{

// The address with "from" (the product name, lower-case letters and digits only; left out when
// nothing remains), "platform" (the running system's name in lower case, as platformName gives it)
// and "format" (filtered like "from"; left out when empty) appended.
juce::URL taggedUrl (const juce::String& productName, const juce::String& address, const juce::String& format);

namespace brand
{
    inline const juce::Colour markViolet { 0xff9778ff };
    inline const juce::Colour lightViolet { 0xffb9a6ff };
    inline const juce::Colour orange { 0xffff8a3d };
    inline const juce::Colour disc { 0xff0b0b11 };
    inline const juce::Colour white { 0xffffffff };
    inline const juce::Colour wordmarkGrey { 0xffeef0f6 };

    // Glyphs drawn on a 40-unit grid whose centre (20, 20) lands on (cx, cy).
    void drawMark (juce::Graphics& g, float cx, float cy, float size, bool hovered);
    juce::Path pawPath (float cx, float cy, float size);

    // Message thread only.
    class GearButton : public juce::Button
    {
    public:
        explicit GearButton (const juce::String& name) : juce::Button (name) {}

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GearButton)
    };
} // namespace brand

// The band at the top of a window: maker's logo, brand mark, wordmark, maker line and an optional
// status tag. Message thread only.
class BrandHeader : public juce::Component
{
public:
    BrandHeader (const void* svgData, size_t svgSize, const void* fontData, size_t fontSize,
                 juce::String productName, juce::String productUrl);

    juce::String tag;
    bool tagDot = false;
    int clickableWidth = 0x40000000;
    std::function<void()> onTagClick;
    float wordmarkScale = 0.44f;
    float makerScale = 0.26f;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    bool isBrandHovered() const noexcept { return brandHover; }
    bool isTagHovered() const noexcept { return tagHover; }
    bool hasLogo() const noexcept { return logo != nullptr; }

private:
    void updateHover (juce::Point<float> position);
    juce::Font headerFont (float height) const;

    std::unique_ptr<juce::Drawable> logo;
    juce::Typeface::Ptr typeface;
    juce::String productName;
    juce::String productUrl;
    juce::String makerLine { "by Quillmoor" };
    bool brandHover = false;
    bool tagHover = false;
    juce::Rectangle<float> tagArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrandHeader)
};

} // namespace kettleworks::appkit
