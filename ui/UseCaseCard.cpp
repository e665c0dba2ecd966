/*
 * Paints a card with a title, a description, an optional warning and a switch, all computed from
 * the current size. A click only calls the callback and leaves the switch as it is; the drawing
 * changes when setTexts delivers the new state. Hover and enablement affect colours alone.
 */
#include "ui/UseCaseCard.h"

#include "appkit/Text.h"

#include <algorithm>

namespace riffvault::ui {

namespace {

const juce::Colour cardFill{0xff17171d};
const juce::Colour cardHover{0xff1b1b23};
const juce::Colour titleColour{0xffd8d8d8};
const juce::Colour descriptionColour{0xff8a8a92};
const juce::Colour warningColour{0xffff8a3d};
const juce::Colour violet{0xff9778ff};
const juce::Colour lightViolet{0xffb9a6ff};
const juce::Colour trackOff{0xff2a2a34};
const juce::Colour knobOff{0xff5a5a66};

} // namespace

UseCaseCard::UseCaseCard(juce::String cardTitle) : title(std::move(cardTitle)) {}

void UseCaseCard::setTexts(bool isOn, const juce::String& newDescription, const juce::String& newWarning)
{
    on = isOn;
    description = newDescription;
    warning = newWarning;
    repaint();
}

void UseCaseCard::mouseEnter(const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void UseCaseCard::mouseExit(const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void UseCaseCard::mouseDown(const juce::MouseEvent&)
{
    // isEnabled covers the parents too: a read-only pane passes no click on
    if (isEnabled() && onClick)
        onClick();
}

void UseCaseCard::enablementChanged()
{
    repaint();
}

void UseCaseCard::paint(juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const bool enabled = isEnabled();
    const float a = enabled ? 1.0f : 0.45f;

    g.setColour(hover && enabled ? cardHover : cardFill);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);
    if (on) {
        g.setColour(lightViolet.withAlpha(enabled ? 0.75f : 0.3f));
        g.fillRoundedRectangle(0.0f, 0.0f, 3.0f, static_cast<float>(H), 1.5f);
    }

    // Margins of 14 on both sides. At W = 300, inner is 272, the switch column s takes 46 and the
    // text column m keeps 226. On a narrow card the text shrinks to nothing before the switch
    // column does.
    const int inner = std::max(0, W - 28);
    const int s = std::min(inner, 46);
    const int m = inner - s;
    const int u = std::max(0, H - 20);
    const int titleHeight = std::min(u, 18);
    g.setColour(titleColour.withAlpha(a));
    g.setFont(kettleworks::appkit::fontOf({}, 13.5f));
    g.drawText(title, 14, 10, m, titleHeight, juce::Justification::centredLeft, true);

    // At H = 80, u is 60 and the title takes 18. With a warning the description gets 16 and the
    // warning the remaining 26; without one the description may use 30.
    const int descriptionHeight = std::max(0, std::min(u - titleHeight, warning.isNotEmpty() ? 16 : 30));
    g.setFont(kettleworks::appkit::fontOf({}, 11.5f));
    g.setColour(descriptionColour.withAlpha(a));
    g.drawFittedText(description, 14, 10 + titleHeight, m, descriptionHeight, juce::Justification::topLeft, 2);
    if (warning.isNotEmpty()) {
        g.setColour(warningColour.withAlpha(0.9f * a));
        g.drawFittedText(warning, 14, 10 + titleHeight + descriptionHeight, m,
                         std::max(0, u - titleHeight - descriptionHeight), juce::Justification::topLeft, 2);
    }

    // Centres the 38 wide track in its column: W = 300 gives 300 - 14 - 46 + 4 = 244.
    const auto trackX = static_cast<float>(W - 14 - s + (s - 38) / 2);
    g.setColour(on ? violet.withAlpha(140.0f / 255.0f * a) : trackOff.withAlpha(a));
    g.fillRoundedRectangle(trackX, 13.0f, 38.0f, 18.0f, 9.0f);
    g.setColour((on ? lightViolet : knobOff).withAlpha(a));
    // The 14 wide knob keeps a gap of 2 at either end: 38 - 14 - 2 = 22.
    g.fillEllipse(trackX + (on ? 22.0f : 2.0f), 15.0f, 14.0f, 14.0f);
}

} // namespace riffvault::ui
