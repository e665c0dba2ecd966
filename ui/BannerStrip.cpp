/*
 * Turns the strip's errors, pedal state and health findings into a list of lines, then sizes and
 * draws itself from that list. bannerLines is rebuilt at each use, so bannerHeight and paint
 * cannot disagree about the content. setBannerText and mouseDown measure the height before they
 * change anything and pass it to heightMayHaveChanged; setPedalState and clearJobError neither
 * repaint nor report a new height.
 */
#include "ui/BannerStrip.h"

#include "appkit/Text.h"
#include "pedal/Error.h"

#include <algorithm>

namespace riffvault::ui {

namespace {

const juce::Colour stripFill{0xff1a1512};
const juce::Colour problemColour{0xffff8a3d};
const juce::Colour noticeColour{0xff8a8a92};

juce::Colour severityColour(int severity)
{
    if (severity >= 2)
        return problemColour;
    // A warning is the problem colour at about 75 per cent opacity (191 of 255).
    if (severity == 1)
        return problemColour.withAlpha(static_cast<juce::uint8>(0xbf));
    return noticeColour;
}

const juce::String& ghostText()
{
    static const auto text = juce::String::fromUTF8(
        "The pedal left without an eject \xe2\x80\x94 what you see is a stale copy and nothing reaches the "
        "pedal. Cleaning up\xe2\x80\xa6");
    return text;
}

const juce::String& ejectedText()
{
    static const auto text =
        juce::String::fromUTF8("Volume ejected \xe2\x80\x94 safe to disconnect the pedal.");
    return text;
}

} // namespace

std::vector<BannerLine> BannerStrip::bannerLines() const
{
    std::vector<BannerLine> lines;
    // The order matters when paint has to cut the list. At most three lines come before the
    // findings and paint then still shows three, so only findings can be hidden.
    if (linkError)
        lines.push_back({2, *linkError, true});
    if (jobError)
        lines.push_back({2, *jobError, true});
    switch (state) {
    case LifecycleState::Ghost:
        lines.push_back({2, ghostText().toStdString(), false});
        break;
    case LifecycleState::Ejected:
        lines.push_back({0, ejectedText().toStdString(), false});
        break;
    case LifecycleState::Disconnected:
    case LifecycleState::Connected:
    case LifecycleState::Ejecting:
        break;
    default:
        throw Error("unknown lifecycle state");
    }
    for (const auto& finding : findings)
        lines.push_back({finding.severity, finding.text, false});
    return lines;
}

int BannerStrip::bannerHeight() const
{
    const auto n = static_cast<int>(bannerLines().size());
    // The extra 6 pixels are the padding, 3 above and 3 below. Two lines take 2 * 19 + 6 = 44
    // pixels; six lines are capped at four rows, 82 pixels.
    return n == 0 ? 0 : std::min(n, maxShownLines) * rowHeight + 6;
}

void BannerStrip::heightMayHaveChanged(int before)
{
    // The owner hears only of a real change in height, but new text in a row that was already
    // there still needs the repaint below.
    if (bannerHeight() != before && onHeightChanged)
        onHeightChanged();
    repaint();
}

void BannerStrip::setBannerText(bool isJobError, const juce::String& text)
{
    if (text.isEmpty())
        throw Error("banner error text must not be empty");
    const auto before = bannerHeight();
    (isJobError ? jobError : linkError) = text.toStdString();
    heightMayHaveChanged(before);
}

void BannerStrip::clearJobError()
{
    jobError.reset();
}

void BannerStrip::setPedalState(LifecycleState newState, std::vector<HealthFinding> newFindings)
{
    using S = LifecycleState;
    // Going from Ejecting back to Connected does not count as a fresh connection, so a link error
    // set during the eject stays visible. These three tests read the old state and must run before
    // it is overwritten.
    const bool connectedAfresh = newState == S::Connected && state != S::Connected && state != S::Ejecting;
    const bool ejectedAfresh = newState == S::Ejected && state != S::Ejected;
    const bool ejectFinished = newState == S::Disconnected && state == S::Ejecting;
    if (connectedAfresh || ejectedAfresh || ejectFinished)
        linkError.reset();
    state = newState;
    findings = std::move(newFindings);
}

void BannerStrip::mouseDown(const juce::MouseEvent&)
{
    // State lines and findings cannot be dismissed, so without an error a click does nothing. With
    // one, a click anywhere on the strip clears both errors.
    if (!linkError && !jobError)
        return;
    const auto before = bannerHeight();
    linkError.reset();
    jobError.reset();
    heightMayHaveChanged(before);
}

void BannerStrip::paint(juce::Graphics& g)
{
    const auto lines = bannerLines();
    if (lines.empty())
        return;

    g.setColour(stripFill);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    g.setFont(kettleworks::appkit::fontOf({}, 12.0f));

    const int textWidth = std::max(0, getWidth() - 20);
    int top = 3;
    // Height still free for rows. drawRow uses it up, so a strip lower than bannerHeight gets
    // shortened rows, not rows past its edge.
    int left = std::max(0, getHeight() - 6);
    auto drawRow = [&](const juce::String& text, juce::Colour colour) {
        const int h = std::min(rowHeight, left);
        g.setColour(colour);
        g.drawText(text, 10, top, textWidth, h, juce::Justification::centredLeft, true);
        top += h;
        left -= h;
    };

    const auto count = static_cast<int>(lines.size());
    // When the list is too long, the last row is given up for the "more" line: four lines are all
    // shown, six become three and "+3 more".
    const int shown = count <= maxShownLines ? count : maxShownLines - 1;
    for (int i = 0; i < shown; ++i) {
        const auto& line = lines[static_cast<size_t>(i)];
        auto text = juce::String::fromUTF8(line.text.c_str());
        if (line.dismissable)
            text << "   (click to dismiss)";
        drawRow(text, severityColour(line.severity));
    }
    if (count > maxShownLines)
        drawRow("+" + juce::String(count - shown) + juce::String::fromUTF8(" more\xe2\x80\xa6"), noticeColour);
}

} // namespace riffvault::ui
