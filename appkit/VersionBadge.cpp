/*
 * Turns version texts and build times into display strings, and draws the badge that opens the
 * about panel. The badge reads the version and update state from the checker on each paint, so it
 * needs a repaint to show a new result. A click puts a Panel in a call-out box, and openBox tracks
 * that box so that another click brings it forward and the destructor can close it.
 */
#include "appkit/VersionBadge.h"

#include "appkit/Text.h"
#include "appkit/Version.h"

namespace kettleworks::appkit
{

VersionRow parseVersionRow (const juce::String& text, const juce::String& revision, const juce::String& pinKind)
{
    VersionRow row;
    const auto trimmed = text.trim();
    const auto word = trimmed.upToFirstOccurrenceOf (" ", false, false);
    row.base = word.upToFirstOccurrenceOf ("-", false, false);
    if (trimmed.containsIgnoreCase ("(local)"))
        row.flags = "local";
    if (word.endsWithIgnoreCase ("-dirty"))
        row.flags = row.flags.isNotEmpty() ? "local+dirty" : "dirty";
    // Takes the last "-g" and keeps the "g" itself; the cut at the next dash drops a trailing
    // "-dirty".
    if (const auto n = word.lastIndexOf ("-g"); n > 0)
        row.hash = word.substring (n + 1).upToFirstOccurrenceOf ("-", false, false);
    // The overrides come last so that they win over what the text gave.
    if (revision.isNotEmpty())
        row.hash = revision;
    if (pinKind.isNotEmpty())
        row.flags = pinKind;
    return row;
}

juce::String displayVersion (const juce::String& currentVersion)
{
    const auto full = versionText (currentVersion);
    const auto cut = full.upToFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("+", false, false);
    // "1.2.3-4" is shown as "1.2.3", but "nightly-7" stays whole because "nightly" is no version
    // tag.
    return isVersionTag (cut.toStdString()) ? cut : full;
}

juce::String buildTimeText (juce::int64 buildTime)
{
    const juce::String digits (buildTime);
    // 20240102030405 becomes "2024-01-02 03:04:05", while 0 stays "0". The digit test catches a
    // negative number whose minus sign makes up the 14 characters.
    if (digits.length() != 14 || ! digits.containsOnly ("0123456789"))
        return digits;
    return digits.substring (0, 4) + "-" + digits.substring (4, 6) + "-" + digits.substring (6, 8) + " "
         + digits.substring (8, 10) + ":" + digits.substring (10, 12) + ":" + digits.substring (12, 14);
}

juce::String buildStampText (const std::vector<std::pair<juce::String, VersionRow>>& rows,
                             const juce::StringArray& extraLines)
{
    // Widths need a first pass over all rows, since a later row may be the longest.
    int nameWidth = 0, baseWidth = 0, flagsWidth = 0, hashWidth = 0;
    for (const auto& [name, row] : rows)
    {
        nameWidth = juce::jmax (nameWidth, name.length());
        baseWidth = juce::jmax (baseWidth, row.base.length());
        flagsWidth = juce::jmax (flagsWidth, row.flags.length());
        hashWidth = juce::jmax (hashWidth, row.hash.length());
    }
    const auto pad = [] (const juce::String& text, int longest) {
        // A longest text of 7 pads to 9; a column empty in every row adds nothing, not even the
        // gap.
        return longest == 0 ? juce::String() : text.paddedRight (' ', longest + 2);
    };

    juce::StringArray lines;
    for (const auto& [name, row] : rows)
        lines.add ((pad (name, nameWidth) + pad (row.base, baseWidth) + pad (row.flags, flagsWidth)
                    + pad (row.hash, hashWidth) + row.date).trimEnd());
    lines.addArray (extraLines);
    return lines.joinIntoString ("\n");
}

VersionBadge::VersionBadge (UpdateChecker& checkerToUse, Config configToUse, juce::String formatToUse)
    : checker (checkerToUse),
      config (std::move (configToUse)),
      format (std::move (formatToUse))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (config.productName + " " + versionText (checker.getConfig().currentVersion) + " (" + format
                + juce::String::fromUTF8 (") \xe2\x80\x94 click to check for updates"));
}

// The panel refers to this badge, so its box goes first. The overlay is reset here because, as the
// first member declared, it would otherwise outlive the others.
VersionBadge::~VersionBadge()
{
    closePanel();
    overlay.reset();
}

void VersionBadge::setTypeface (juce::Typeface::Ptr typefaceToUse)
{
    typeface = std::move (typefaceToUse);
}

void VersionBadge::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const bool update = checker.isUpdateAvailable();
    const auto version = versionText (checker.getConfig().currentVersion);

    const auto top = defaultFont (14.0f, juce::Font::bold);
    g.setFont (top);
    g.setColour (update ? config.linkColour : juce::Colour (0xff8a8a92));
    g.drawText (version, juce::Rectangle<float> (0.0f, 0.0f, w, 0.56f * h), juce::Justification::centredLeft, false);

    g.setFont (defaultFont (10.0f, juce::Font::bold));
    g.setColour (config.accentColour.withAlpha (static_cast<juce::uint8> (230)));
    g.drawText (format, juce::Rectangle<float> (0.0f, 0.56f * h, w, 0.44f * h), juce::Justification::centredLeft, false);

    if (update)
    {
        // 0.28 is half of the 0.56 given to the version line, which centres the dot on it, just
        // past the text.
        const auto centre = juce::Point<float> (textWidth (top, version) + 7.0f, 0.28f * h);
        g.setColour (config.updateColour);
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (centre));
    }
}

void VersionBadge::mouseUp (const juce::MouseEvent& e)
{
    // The release also arrives here when the mouse was dragged off the badge; that does not count
    // as a click.
    if (e.x >= 0 && e.y >= 0 && e.x < getWidth() && e.y < getHeight())
        openPanel();
}

void VersionBadge::openPanel()
{
    if (auto* open = openBox.getComponent())
    {
        open->toFront (true);
        return;
    }
    auto panel = std::make_unique<Panel> (*this, config, format, typeface);
    auto* top = getTopLevelComponent();
    // The box is placed inside the top-level component, so the badge's bounds must be in that
    // component's coordinates.
    const auto area = top->getLocalArea (this, getLocalBounds());
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (panel), area, top);
    box.setLookAndFeel (&getLookAndFeel());
    // The box deletes itself when dismissed; the safe pointer then turns null and the next click
    // opens a new one.
    openBox = &box;
}

void VersionBadge::closePanel()
{
    // The modal manager deletes the box on its next turn; until then it must show and do nothing.
    if (auto* box = openBox.getComponent())
    {
        // Cleared first, so getOpenBox no longer reports a box that is on its way out.
        openBox = nullptr;
        box->exitModalState (0);
        box->setVisible (false);
        if (auto* parent = box->getParentComponent())
            parent->removeChildComponent (box);
    }
}

} // namespace kettleworks::appkit
