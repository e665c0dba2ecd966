/*
 * Builds and runs a version panel: a table of component versions, links, an on-demand update
 * check, a copyable build stamp and an optional support strip. The constructor gathers the rows,
 * measures them, creates the child components and ends with setSize(), which makes resized() place
 * everything. paint() draws what the children do not, using rectangles that resized() stored, so
 * the two must agree. Mouse events from the links come back to the panel, which shows the hovered
 * address in a strip at the bottom. A timer drives the pulsing support icon and the short "copied"
 * note. The overlay at the end owns a panel, keeps it centred over a parent component and turns
 * outside clicks and Escape into a close request.
 */
#include "appkit/VersionBadge.h"

#include "appkit/Brand.h"
#include "appkit/Platform.h"
#include "appkit/Text.h"

#include <array>
#include <cmath>

namespace kettleworks::appkit
{
namespace
{
// The constructor's height sum and resized() both build on these, so a change here has to be
// matched by the fixed 346 in the constructor.
constexpr int sideMargin = 14, topMargin = 12, rowHeight = 18, headerHeight = 72, supportHeight = 72;
const juce::Colour grey { 0xff9a9aa4 }, dim { 0xff6f6f79 };

juce::Font monoFont()
{
    return monospacedFont (13.0f);
}

juce::String fromUtf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The embedded logo is parsed once; each panel makes its own drawing from it.
std::unique_ptr<juce::Drawable> makeEmbeddedLogo()
{
    static const std::unique_ptr<juce::XmlElement> svg = [] {
        const auto blob = makerLogoSvg();
        // The size is passed along, so the blob need not end in a zero byte.
        return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (blob.data), static_cast<int> (blob.size)));
    }();
    // If the XML did not parse, the result is null and paint() leaves the logo area empty.
    return svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;
}

// The cap matters for factors above 1. The callers here pass 0.86 to 1.0, which dims the colour or
// leaves it as it is.
juce::Colour scaledBrightness (juce::Colour c, float factor)
{
    return c.withBrightness (juce::jmin (1.0f, c.getBrightness() * factor));
}
} // namespace

// One table line with the components that show it. Rows are held through unique_ptr because the
// labels and links are child components whose addresses must stay fixed while the vector grows.
struct VersionBadge::Panel::Row
{
    juce::String name, repository;
    VersionRow record;
    juce::Label cells[5];
    Link versionLink, revisionLink;
    // Set once in the constructor. A link whose flag is false is never added to the panel, and
    // layoutTable() skips it.
    bool versionIsLink = false, revisionIsLink = false;

    // The five columns' texts, in column order.
    std::array<juce::String, 5> texts() const { return { name, record.base, record.flags, record.hash, record.date }; }
};

VersionBadge::Panel::TitleHit::TitleHit (juce::URL target) : url (std::move (target))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Acts on release and only inside the bounds, so a press can be cancelled by dragging off the
// title.
void VersionBadge::Panel::TitleHit::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && ! url.isEmpty())
        platform().openInBrowser (url);
}

// The title text is painted by the panel, which reads this component's hover state, so the parent
// has to be redrawn rather than this component.
void VersionBadge::Panel::TitleHit::mouseEnter (const juce::MouseEvent&)
{
    if (auto* p = getParentComponent())
        p->repaint();
}

void VersionBadge::Panel::TitleHit::mouseExit (const juce::MouseEvent&)
{
    if (auto* p = getParentComponent())
        p->repaint();
}

// Replaces the button's own launching, so these links open through platform() like the title and
// the support icon.
void VersionBadge::Panel::Link::clicked()
{
    if (! getURL().isEmpty())
        platform().openInBrowser (getURL());
}

// The order matters: rows come before column widths, widths before the panel width, and that
// before the disclaimer height. Every component that resized() dereferences without a check
// (makerLink, titleHit, closeButton, productLink, updateLink) must exist before the first call
// that lays out.
VersionBadge::Panel::Panel (VersionBadge& owner, Config configToUse, juce::String formatToUse, juce::Typeface::Ptr face)
    : badge (&owner),
      config (std::move (configToUse)),
      releasesPage (owner.getChecker().releasesPageUrl()),
      webOrigin (owner.getChecker().getConfig().webOrigin),
      typeface (std::move (face)),
      format (std::move (formatToUse))
{
    auto& checker = owner.getChecker();
    const auto& checkerConfig = checker.getConfig();
    const auto mono = monoFont();
    const auto small = kitFont (13.0f);

    // Table rows: the product, the optional core, then the credits.
    const auto addRow = [this] (const juce::String& name, const juce::String& version, const juce::String& repository,
                                const juce::String& revision, const juce::String& pin) {
        auto row = std::make_unique<Row>();
        row->name = name;
        row->repository = repository;
        row->record = parseVersionRow (version, revision, pin);
        rows.push_back (std::move (row));
    };
    addRow (config.productName, checkerConfig.currentVersion, checkerConfig.repository, {}, {});
    {
        // The product row was parsed like the others, but its fields are then replaced from the
        // configuration. This has to happen before the widths are measured and the build stamp is
        // made, since both read the record.
        auto& product = rows.front()->record;
        product.base = displayVersion (checkerConfig.currentVersion);
        // True when both renderings of the current version agree. showUpdateLine() uses it to
        // choose between "Update available" and "Latest release".
        releaseBuild = versionText (checkerConfig.currentVersion) == product.base;
        if (config.dirty)
            product.flags = "dirty";
        // The "g" prefix is for display and is removed again for the commit link below: commit
        // "abc1234" is shown as "gabc1234" and linked as "abc1234".
        if (config.commit.isNotEmpty())
            product.hash = "g" + config.commit;
        product.date = buildTimeText (config.buildTime);
    }
    if (config.coreVersion.isNotEmpty())
        addRow (config.coreName.trimEnd(), config.coreVersion, config.coreRepository, {}, {});
    for (const auto& credit : config.credits)
        addRow (credit.name, credit.version, credit.repository, credit.revision, credit.pinKind);

    // Column widths from the laid-out glyphs; an empty column takes no room.
    columnStart.assign (5, 0);
    columnWidth.assign (5, 0);
    // Each non-empty column moves x on by its width plus a gap of 24. Widths 60, 40, 0, 70, 80
    // give starts 24, 108, 172, 172, 266, and x ends at 370. Taking off the last gap leaves 346,
    // the right edge of the last column.
    int x = 24;
    for (int column = 0; column < 5; ++column)
    {
        int widest = 0;
        for (const auto& row : rows)
            widest = juce::jmax (widest, static_cast<int> (std::ceil (textWidth (mono, row->texts()[static_cast<size_t> (column)]))));
        columnStart[static_cast<size_t> (column)] = x;
        columnWidth[static_cast<size_t> (column)] = widest;
        if (widest > 0)
            x += widest + 24;
    }
    const int tableWidth = x - 24;

    for (size_t r = 0; r < rows.size(); ++r)
    {
        auto& row = *rows[r];
        const auto texts = row.texts();
        // Row 0 is the product, so its name gets the main text colour and the other names are
        // grey.
        const juce::Colour colours[] = { r == 0 ? config.textColour : grey, grey, dim, dim, dim };
        for (int c = 0; c < 5; ++c)
        {
            auto& cell = row.cells[c];
            cell.setText (texts[static_cast<size_t> (c)], juce::dontSendNotification);
            cell.setFont (mono);
            cell.setJustificationType (juce::Justification::centredLeft);
            cell.setColour (juce::Label::textColourId, colours[c]);
            cell.setBorderSize ({});
            // Lets presses on the text fall through to the panel, whose mouseDown() ignores events
            // that come from another component.
            cell.setInterceptsMouseClicks (false, false);
            addAndMakeVisible (cell);
        }

        // A link needs both a repository to point into and a text to click on; otherwise the plain
        // label stays.
        row.versionIsLink = row.repository.isNotEmpty() && row.record.base.isNotEmpty();
        row.revisionIsLink = row.repository.isNotEmpty() && row.record.hash.isNotEmpty();
        const auto setUpLink = [this, &mono] (Link& link, const juce::String& text, const juce::String& url, juce::Colour colour) {
            link.setButtonText (text);
            link.setURL (juce::URL (url));
            // The false keeps the font at the table's size instead of scaling it to the button's
            // height.
            link.setFont (mono, false, juce::Justification::centredLeft);
            link.setColour (juce::HyperlinkButton::textColourId, colour);
            link.setTooltip ({});
            // Brings the link's hover events to the panel's mouseEnter() and mouseExit(), with the
            // link as the event component.
            link.addMouseListener (this, false);
            addAndMakeVisible (link);
        };
        if (row.versionIsLink)
        {
            setUpLink (row.versionLink, row.record.base,
                       webOrigin + "/" + row.repository + "/releases/tag/" + row.record.base, config.linkColour);
            // The link takes the label's place in the same cell; with both visible the text would
            // be drawn twice.
            row.cells[1].setVisible (false);
        }
        if (row.revisionIsLink)
        {
            // "g" is not a hexadecimal digit, so dropping a leading one cannot cut into a real
            // hash.
            const auto commit = row.record.hash.startsWithChar ('g') ? row.record.hash.substring (1) : row.record.hash;
            setUpLink (row.revisionLink, row.record.hash, webOrigin + "/" + row.repository + "/commit/" + commit,
                       juce::Colour (0xff94949b));
            row.cells[3].setVisible (false);
        }
    }

    // Lines under the table.
    const auto setUpLabel = [this] (juce::Label& label, const juce::String& text, juce::Font font, juce::Colour colour) {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setBorderSize ({});
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    };
    // Without a licence text there is no licence line, here or in the build stamp.
    const auto licence = config.licence.trim();
    if (licence.isNotEmpty())
        setUpLabel (licenceLabel, licence, small, grey);
    // The label and the build stamp share this string. Format "Standalone" on "Linux" and "x86_64"
    // with build type "Release" gives "Standalone · Linux x86_64 · Release".
    auto platformText = format + fromUtf8 (" \xc2\xb7 ") + config.platform + " " + config.arch;
    if (config.buildType.isNotEmpty())
        platformText << fromUtf8 (" \xc2\xb7 ") << config.buildType;
    setUpLabel (platformLabel, platformText, small, grey);
    setUpLabel (privacy, config.privacyNote, small, juce::Colour (0xff60606a));
    // setUpLabel() has just turned mouse hits off, but a tooltip needs them, so they are turned on
    // again for this label.
    privacy.setInterceptsMouseClicks (true, false);
    privacy.setTooltip (config.privacyDetail);
    setUpLabel (status, {}, small, grey);

    // Links made here start hidden; each caller decides when to show its own.
    const auto makeLink = [this] (const juce::String& text, const juce::URL& url, juce::Font font) {
        auto link = std::make_unique<Link> (text, url);
        link->setFont (font, false, juce::Justification::centredLeft);
        link->setColour (juce::HyperlinkButton::textColourId, config.linkColour);
        // The button's constructor sets the address as tooltip. It is cleared because the panel
        // shows the address in its status strip.
        link->setTooltip ({});
        link->addMouseListener (this, false);
        addChildComponent (*link);
        return link;
    };

    // Only the shown text is shortened, by cutting the query and then one trailing slash:
    // "host/app/?x=1" is shown as "host/app". The link itself keeps the full URL.
    auto productText = config.productUrl.upToFirstOccurrenceOf ("?", false, false);
    if (productText.endsWithChar ('/'))
        productText = productText.dropLastCharacters (1);
    productLink = makeLink (productText, juce::URL (config.productUrl), small);
    // This visibility also decides further down whether the product line goes into the build
    // stamp. isVisible() reports the component's own flag, so it works before the panel is on
    // screen.
    productLink->setVisible (config.productUrl.isNotEmpty());
    updateLink = makeLink ({}, {}, small);
    makerLink = makeLink (config.makerLine, juce::URL (config.makerUrl.isNotEmpty() ? config.makerUrl : config.productUrl),
                          titleFont (titleSize));
    makerLink->setVisible (true);

    // Catches hover and clicks over the left half of the header, where paint() draws the emblem
    // and the product name.
    titleHit = std::make_unique<TitleHit> (juce::URL (config.productUrl));
    titleHit->addMouseListener (this, false);
    addAndMakeVisible (*titleHit);

    addAndMakeVisible (checkButton);
    checkButton.onClick = [this] { runCheck(); };

    autoCheck.setColour (juce::ToggleButton::textColourId, grey);
    autoCheck.setColour (juce::ToggleButton::tickColourId, config.linkColour);
    autoCheck.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (0x809a9aa4));
    autoCheck.setTooltip (config.privacyDetail);
    // Both the settings function and the file it returns may be missing; the box then stays
    // unticked. Loading the stored value sends no notification, as it is not a user's choice.
    if (checkerConfig.settings)
        if (auto* file = checkerConfig.settings())
            autoCheck.setToggleState (file->getBoolValue (checkerConfig.autoCheckKey, false), juce::dontSendNotification);
    // The badge is looked up at each click because it can be gone while the panel still exists;
    // the click then stores nothing. Otherwise the choice is written to disk at once.
    autoCheck.onClick = [this] {
        auto* liveBadge = badge.getComponent();
        if (liveBadge == nullptr)
            return;
        const auto& c = liveBadge->getChecker().getConfig();
        if (auto* file = c.settings ? c.settings() : nullptr)
        {
            file->setValue (c.autoCheckKey, autoCheck.getToggleState());
            file->saveIfNeeded();
        }
    };
    addAndMakeVisible (autoCheck);

    if (config.disclaimer.isNotEmpty())
    {
        setUpLabel (disclaimer, config.disclaimer, small, dim);
        disclaimer.setJustificationType (juce::Justification::topLeft);
        // Stops the label from squeezing the text horizontally, which would make it wrap
        // differently from the layout measured below.
        disclaimer.setMinimumHorizontalScale (1.0f);
    }

    // Without a support URL none of these components are created. paint() and timerCallback()
    // therefore test supportCell and supportLink for null.
    if (config.supportUrl.isNotEmpty())
    {
        supportTarget = taggedUrl (config.productName, config.supportUrl, format);
        if (config.supportPrompt.isNotEmpty())
            setUpLabel (supportPrompt, config.supportPrompt, kitFont (18.0f), grey);
        supportLink = makeLink (config.supportLabel, supportTarget, kitFont (18.0f, true));
        supportLink->setColour (juce::HyperlinkButton::textColourId, config.updateColour);
        supportLink->setVisible (true);
        supportCell = std::make_unique<BareButton>();
        supportCell->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        supportCell->onClick = [this] { platform().openInBrowser (supportTarget); };
        supportCell->addMouseListener (this, false);
        addAndMakeVisible (*supportCell);
    }

    closeButton = std::make_unique<BareButton>();
    closeButton->setTooltip ("Close");
    closeButton->onClick = [this] {
        if (onClose)
            onClose();
    };
    // Starts hidden; paint() draws the cross only while the button is visible.
    addChildComponent (*closeButton);

    if (config.logoPainter == nullptr)
        logo = makeEmbeddedLogo();

    // Build stamp: the table rows, then the licence, platform and product link lines.
    std::vector<std::pair<juce::String, VersionRow>> stampRows;
    for (const auto& row : rows)
        stampRows.emplace_back (row->name, row->record);
    juce::StringArray extra;
    if (licence.isNotEmpty())
        extra.add (licence);
    extra.add (platformText);
    if (productLink->isVisible())
        extra.add (productText);
    // Fixed from here on: later update checks do not change the text that copyBuildStamp() puts on
    // the clipboard.
    buildStamp = buildStampText (stampRows, extra);

    // Size.
    const auto width = juce::jmax (560, tableWidth + 34);
    if (config.disclaimer.isNotEmpty())
    {
        // Wraps the text at the width resized() will give the label (28 is twice sideMargin), then
        // adds one font height and 18 pixels. Text laid out 48 high in a font 13 high gives 79.
        juce::AttributedString text;
        text.append (config.disclaimer, small, dim);
        text.setJustification (juce::Justification::topLeft);
        juce::TextLayout layout;
        layout.createLayout (text, static_cast<float> (width - 28));
        disclaimerHeight = juce::roundToInt (layout.getHeight() + small.getHeight()) + 18;
    }
    // The fixed part follows resized(). The status line ends at 220 plus the rows, and after a gap
    // of 24 the disclaimer starts at 244 plus the rows. The support strip (72) and the bottom
    // lines (30) complete 346. Four rows without a disclaimer make 418, or 346 without the support
    // strip.
    const auto height = 346 + rowHeight * static_cast<int> (rows.size()) + disclaimerHeight
                      - (config.supportUrl.isEmpty() ? supportHeight : 0);

    // An update already known to the checker is shown without a new check. showUpdateLine() lays
    // out a panel that has no size yet; setSize() below then does it again with the real one.
    if (checker.isUpdateAvailable())
        showUpdateLine (checker.storedLatestTag(), releasesPage);

    setSize (width, height);
    // A tick every 41 ms is about 24 a second. The pulse speed and the life of the "copied" note
    // are both counted in these ticks.
    startTimer (41);
}

VersionBadge::Panel::~Panel()
{
    stopTimer();
}

// Tries the caller's typeface, then the kit's embedded one, then the bold default font, so a null
// typeface is allowed.
juce::Font VersionBadge::Panel::titleFont (float height) const
{
    if (typeface != nullptr)
        return fontOf (typeface, height);
    if (auto embedded = kitTypeface (true))
        return fontOf (embedded, height);
    return defaultFont (height, juce::Font::bold);
}

// The update link and the status label share one place in the layout, so showing one hides the
// other. The text adds its own "v": tag "1.4.0" ends up as "v1.4.0".
void VersionBadge::Panel::showUpdateLine (const juce::String& tag, const juce::String& url)
{
    status.setVisible (false);
    updateLink->setButtonText ((releaseBuild ? fromUtf8 ("\xe2\x86\x91 Update available: v") : juce::String ("Latest release: v"))
                               + tag + fromUtf8 ("  \xe2\x80\x94  Download"));
    updateLink->setURL (juce::URL (url));
    updateLink->setTooltip ({});
    updateLink->setVisible (true);
    // The link's width is computed from its text in resized(), so new text needs a new layout.
    resized();
}

void VersionBadge::Panel::showStatus (const juce::String& text, juce::Colour colour)
{
    status.setColour (juce::Label::textColourId, colour);
    status.setText (text, juce::dontSendNotification);
    updateLink->setVisible (false);
    status.setVisible (true);
    resized();
}

// Reads back whichever of the two is visible, or an empty string if neither is.
juce::String VersionBadge::Panel::getStatusLine() const
{
    if (updateLink->isVisible())
        return updateLink->getButtonText();
    return status.isVisible() ? status.getText() : juce::String();
}

void VersionBadge::Panel::runCheck()
{
    // Stays disabled until the result arrives, so this panel cannot start a second check
    // meanwhile.
    checkButton.setEnabled (false);
    auto* owner = badge.getComponent();
    if (owner == nullptr)
        return;
    // Set before the check starts, so that it can never overwrite a result.
    showStatus (fromUtf8 ("Checking\xe2\x80\xa6"), grey);

    // The panel may be deleted while the check runs; the callback must then find null rather than
    // a dangling pointer.
    juce::Component::SafePointer<Panel> self (this);
    owner->getChecker().startCheck ([self] (UpdateChecker::Result result) {
        // A panel whose badge has gone is closing: the result is the checker's alone.
        auto* panel = self.getComponent();
        if (panel == nullptr || panel->badge == nullptr)
            return;
        panel->checkButton.setEnabled (true);
        if (auto* b = panel->badge.getComponent())
            b->repaint();
        // There are three outcomes: a newer release, up to date, or failure for whatever reason. A
        // result without its own address falls back to the releases page.
        if (result.ok && result.updateAvailable)
            panel->showUpdateLine (result.tag, result.url.isNotEmpty() ? result.url : panel->releasesPage);
        else if (result.ok)
            panel->showStatus (fromUtf8 ("\xe2\x9c\x93 Up to date"), juce::Colour (0xff7be29a));
        else
            panel->showStatus (fromUtf8 ("Couldn\xe2\x80\x99t check (offline?)"), juce::Colour (0xffb0b0b8));
    });
}

// Row r starts 5 + 18r below the top of the box: with the box at 92, row 2 starts at 133. paint()
// repeats this sum for its separator lines.
void VersionBadge::Panel::layoutTable (juce::Rectangle<int> box)
{
    const auto top = box.getY() + 5;
    for (size_t r = 0; r < rows.size(); ++r)
    {
        auto& row = *rows[r];
        const auto y = top + rowHeight * static_cast<int> (r);
        for (int c = 0; c < 5; ++c)
        {
            // The 10 extra pixels fit into the 24 pixel gap between columns, so filled cells do
            // not overlap.
            const juce::Rectangle<int> cell (columnStart[static_cast<size_t> (c)], y,
                                             columnWidth[static_cast<size_t> (c)] + 10, rowHeight);
            row.cells[c].setBounds (cell);
            if (c == 1 && row.versionIsLink)
                row.versionLink.setBounds (cell);
            if (c == 3 && row.revisionIsLink)
                row.revisionLink.setBounds (cell);
        }
    }
}

// Works down from the header to the status line, and up from the bottom edge for the address
// strip, support strip and disclaimer. The two meet without overlap because the constructor chose
// the height to fit. It also runs whenever the status text changes.
void VersionBadge::Panel::resized()
{
    const auto w = getWidth(), h = getHeight();
    statusStrip = { sideMargin, h - 24, w - 2 * sideMargin, 18 };
    const auto contentBottom = statusStrip.getY() - 6;

    header = { sideMargin, topMargin, w - 2 * sideMargin, headerHeight };
    const auto half = header.getWidth() / 2;
    emblemArea = { header.getX(), header.getY() + (headerHeight - 66) / 2, 66, 66 };
    logoArea = { header.getX() + half, emblemArea.getY(), 66, 66 };
    titleX = static_cast<float> (emblemArea.getRight() + 10);

    // a little less than the room, so the link's own inset never cuts the maker line
    const auto available = static_cast<float> (half - 66 - 10 - 8);
    // Text width grows in proportion to font height, so one measurement at 36 gives the fitting
    // size. With 182 pixels available, a text 200 wide fits at 32.76. An empty text has no width
    // and gets the maximum, so it does not limit the other.
    const auto fit = [&] (const juce::String& text) {
        const auto width36 = textWidth (titleFont (36.0f), text);
        return width36 > 0.0f ? 36.0f * available / width36 : 44.64f;
    };
    // Both names use the smaller of the two sizes so that they match: texts 200 and 300 wide give
    // 32.76 and 21.84, and both are set at 21.84. Below the lower limit the text is no longer
    // shrunk to fit.
    titleSize = juce::jlimit (15.84f, 44.64f, juce::jmin (fit (config.productName), fit (config.makerLine)));
    makerLink->setFont (titleFont (titleSize), false, juce::Justification::centredLeft);
    makerLink->setBounds (logoArea.getRight() + 10, header.getY(), half - 76, headerHeight);
    titleHit->setBounds (header.withWidth (half));
    closeButton->setBounds (w - 8 - 26, 8, 26, 26);

    tableBox = { 8, header.getBottom() + 8, w - 16, 5 + rowHeight * static_cast<int> (rows.size()) + 5 };
    layoutTable (tableBox);

    auto y = tableBox.getBottom() + 6;
    const auto small = kitFont (13.0f);
    // The product link sits at the right edge at its text's width, and the licence gets what is
    // left of the line.
    const auto productWidth = static_cast<int> (std::ceil (textWidth (small, productLink->getButtonText()))) + 10;
    productLink->setBounds (w - sideMargin - productWidth, y, productWidth, 18);
    licenceLabel.setBounds (sideMargin, y, w - 2 * sideMargin - productWidth, 18);
    y += 18;
    platformLabel.setBounds (sideMargin, y, w - 2 * sideMargin, 18);
    y += 18 + 8;
    const auto buttonWidth = juce::jmin (220, checkButton.getBestWidthForHeight (26) + 20);
    checkButton.setBounds (sideMargin, y, buttonWidth, 26);
    autoCheck.setBounds (sideMargin + buttonWidth + 14, y, w - 2 * sideMargin - buttonWidth - 14, 26);
    y += 26 + 2;
    privacy.setBounds (sideMargin, y, w - 2 * sideMargin, 18);
    y += 18 + 2;
    status.setBounds (sideMargin, y, w - 2 * sideMargin, 20);
    updateLink->setBounds (sideMargin, y, juce::jmin (w - 2 * sideMargin,
                                                      static_cast<int> (std::ceil (textWidth (small, updateLink->getButtonText()))) + 10),
                           20);

    // Without support the area has no height but keeps its position, so the disclaimer below can
    // be placed from its top edge in both cases.
    supportArea = config.supportUrl.isEmpty() ? juce::Rectangle<int> (sideMargin, contentBottom, w - 2 * sideMargin, 0)
                                              : juce::Rectangle<int> (sideMargin, contentBottom - supportHeight, w - 2 * sideMargin, supportHeight);
    if (config.disclaimer.isNotEmpty())
        disclaimer.setBounds (sideMargin, supportArea.getY() - disclaimerHeight, w - 2 * sideMargin, disclaimerHeight);

    if (config.supportUrl.isNotEmpty())
    {
        auto x = supportArea.getX();
        if (config.supportPrompt.isNotEmpty())
        {
            const auto promptWidth = static_cast<int> (std::ceil (textWidth (kitFont (18.0f), config.supportPrompt))) + 16;
            supportPrompt.setBounds (x, supportArea.getY(), promptWidth, supportHeight);
            x += promptWidth;
        }
        supportCell->setBounds (x, supportArea.getY(), 102, supportHeight);
        // Centres the icon in its button; paint() draws from this box. With no prompt the cell
        // starts at 14, the icon at 48 and the link at 132.
        pawBox = juce::Rectangle<int> (34, 34).withCentre (supportCell->getBounds().getCentre());
        x += 102 + 16;
        const auto linkWidth = static_cast<int> (std::ceil (textWidth (kitFont (18.0f, true), config.supportLabel))) + 10;
        supportLink->setBounds (x, supportArea.getY(), linkWidth, supportHeight);
    }
}

void VersionBadge::Panel::paint (juce::Graphics& g)
{
    if (framed)
    {
        const auto frame = getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (config.backgroundColour);
        g.fillRoundedRectangle (frame, 8.0f);
        // 0x59 is 89 of 255, about 35 percent opacity. The cast selects the overload that takes 0
        // to 255 instead of a fraction.
        g.setColour (config.accentColour.withAlpha (static_cast<juce::uint8> (0x59)));
        g.drawRoundedRectangle (frame, 8.0f, 1.0f);
    }

    const auto emblemCentre = emblemArea.toFloat().getCentre();
    if (config.emblemPainter)
        config.emblemPainter (g, emblemCentre.x, emblemCentre.y, 66.0f);
    else
        brand::drawMark (g, emblemCentre.x, emblemCentre.y, 66.0f, false);

    const auto title = titleFont (titleSize);
    g.setFont (title);
    g.setColour (titleHit->isMouseOver() ? config.textColour.brighter (0.35f) : config.textColour);
    // Centres the span from ascent to descent on the header. With the centre at 48, ascent 24 and
    // descent 8, the baseline is at 56 and the text spans 32 to 64.
    const auto baseline = static_cast<float> (header.getCentreY()) + (title.getAscent() - title.getDescent()) / 2.0f;
    g.drawSingleLineText (config.productName, juce::roundToInt (titleX), juce::roundToInt (baseline));

    if (config.logoPainter)
    {
        const auto c = logoArea.toFloat().getCentre();
        config.logoPainter (g, c.x, c.y, 66.0f);
    }
    else if (logo != nullptr)
        logo->drawWithin (g, logoArea.toFloat(), juce::RectanglePlacement::centred, 0.94f);

    if (closeButton->isVisible())
    {
        const auto box = closeButton->getBounds().toFloat().reduced (0.3f * 26.0f);
        g.setColour (config.textColour.withAlpha (closeButton->isOver() ? 1.0f : 0.55f));
        g.drawLine ({ box.getTopLeft(), box.getBottomRight() }, 1.6f);
        g.drawLine ({ box.getTopRight(), box.getBottomLeft() }, 1.6f);
    }

    const auto table = tableBox.toFloat();
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x38)));
    g.fillRoundedRectangle (table, 5.0f);
    g.setColour (config.accentColour.withAlpha (static_cast<juce::uint8> (0x29)));
    // Starts at 1 so that lines appear between rows and not above the first.
    for (size_t r = 1; r < rows.size(); ++r)
        g.fillRect (table.getX() + 6.0f, static_cast<float> (tableBox.getY() + 5 + rowHeight * static_cast<int> (r)),
                    table.getWidth() - 12.0f, 1.0f);
    g.setColour (config.accentColour.withAlpha (static_cast<juce::uint8> (0x47)));
    g.drawRoundedRectangle (table, 5.0f, 1.0f);

    if (supportCell != nullptr)
    {
        const auto h = supportCell->isMouseOver() ? 0.45f : 0.0f;
        // The sine is mapped to 0 to 1, and hovering adds 0.45 with a cap at 1. At phase 0 the
        // value is 0.5, or 0.95 under the mouse.
        const auto p = juce::jmin (1.0f, std::sin (phase) * 0.5f + 0.5f + h);
        const auto box = pawBox.toFloat();
        const auto size = box.getWidth();
        g.setColour (config.updateColour.withAlpha (p * 0.1f + 0.06f));
        // The outer halo is 34 + 2 × 18.7 = 71.4 pixels wide, just inside the 72 pixel strip. The
        // timer repaints only that strip, so a larger halo would leave parts undrawn.
        g.fillEllipse (box.expanded (0.55f * size));
        g.setColour (config.updateColour.withAlpha (p * 0.14f + 0.1f));
        g.fillEllipse (box.expanded (0.22f * size));
        g.setColour (scaledBrightness (config.updateColour, p * 0.14f + 0.86f));
        g.fillPath (brand::pawPath (box.getCentreX(), box.getCentreY(), size));
    }

    if (copiedVisible)
    {
        g.setFont (kitFont (13.0f));
        g.setColour (config.updateColour);
        g.drawText (fromUtf8 ("copied \xe2\x9c\x93"), tableBox.reduced (10, 4), juce::Justification::bottomRight, false);
    }

    if (linkStatus.isNotEmpty())
    {
        g.setFont (monoFont());
        g.setColour (config.textColour.withAlpha (static_cast<juce::uint8> (158)));
        g.drawText (linkStatus, statusStrip, juce::Justification::centredLeft, true);
    }
}

void VersionBadge::Panel::copyBuildStamp()
{
    platform().copyToClipboard (buildStamp);
    copiedVisible = true;
    // 27 ticks of 41 ms keep the note up for about 1.1 seconds; copying again restarts the count.
    copiedTicks = 27;
    repaint();
}

void VersionBadge::Panel::mouseDown (const juce::MouseEvent& e)
{
    // Link cells take their own clicks; only presses on the panel itself count.
    if (e.eventComponent != this || ! tableBox.contains (e.getPosition()))
        return;
    // Any press other than the right button copies at once; the right button offers the same
    // action in a menu.
    if (! e.mods.isRightButtonDown())
    {
        copyBuildStamp();
        return;
    }
    juce::PopupMenu menu;
    menu.addItem (1, "Copy build stamp");
    // The menu answers later, when the panel may be gone. Dismissing it gives 0, which copies
    // nothing.
    juce::Component::SafePointer<Panel> self (this);
    // Shown inside the panel, so opening it does not take the focus from the call-out box.
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (this).withMousePosition(), [self] (int chosen) {
        if (auto* panel = self.getComponent(); chosen == 1 && panel != nullptr)
            panel->copyBuildStamp();
    });
}

// Covers the components the panel listens to: links by type, the title and support icon by
// identity. Addresses include their query. An empty result means there is nothing to show.
juce::String VersionBadge::Panel::targetOf (juce::Component* c) const
{
    if (c == nullptr)
        return {};
    if (auto* link = dynamic_cast<juce::HyperlinkButton*> (c))
        return link->getURL().toString (true);
    if (c == titleHit.get())
        return titleHit->url.toString (true);
    if (c == supportCell.get())
        return supportTarget.toString (true);
    return {};
}

void VersionBadge::Panel::mouseEnter (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        return;
    const auto target = targetOf (e.eventComponent);
    if (target.isEmpty())
        return;
    linkStatus = target;
    linkStatusOwner = e.eventComponent;
    repaint (statusStrip);
}

void VersionBadge::Panel::mouseExit (const juce::MouseEvent& e)
{
    // Only the component that set the address may clear it, so a late exit from one link cannot
    // wipe the address of the next.
    if (e.eventComponent != linkStatusOwner || linkStatusOwner == nullptr)
        return;
    linkStatus.clear();
    linkStatusOwner = nullptr;
    repaint (statusStrip);
}

void VersionBadge::Panel::timerCallback()
{
    // The count stops at 0, so the note is removed once and not on every later tick.
    if (copiedTicks > 0 && --copiedTicks == 0)
    {
        copiedVisible = false;
        repaint();
    }
    // One turn takes about 45 ticks, or 1.8 seconds. The step is far below a full circle, so one
    // subtraction is enough, and the sine does not jump at the wrap.
    phase += 0.14f;
    if (phase > juce::MathConstants<float>::twoPi)
        phase -= juce::MathConstants<float>::twoPi;
    if (supportLink != nullptr && supportLink->isVisible())
    {
        // The same brightness range as the icon in paint(), from 0.86 to 1.0, so text and icon
        // pulse together.
        const auto factor = (std::sin (phase) * 0.5f + 0.5f) * 0.14f + 0.86f;
        supportLink->setColour (juce::HyperlinkButton::textColourId, scaledBrightness (config.updateColour, factor));
        repaint (supportArea);
    }
}

// Owns the panel but only refers to the parent, which must outlive the overlay because the
// destructor still uses it. The overlay does not add itself to the parent.
VersionBadge::AboutOverlay::AboutOverlay (std::unique_ptr<Panel> panelToShow, juce::Component& parentToWatch)
    : panel (std::move (panelToShow)),
      parent (parentToWatch)
{
    addAndMakeVisible (*panel);
    setWantsKeyboardFocus (true);
    parent.addComponentListener (this);
    setBounds (0, 0, parent.getWidth(), parent.getHeight());
}

VersionBadge::AboutOverlay::~AboutOverlay()
{
    // Unregistered first, so no resize notice can arrive while the overlay is being taken apart.
    parent.removeComponentListener (this);
    panel.reset();
}

void VersionBadge::AboutOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x38)));
}

void VersionBadge::AboutOverlay::resized()
{
    // The panel keeps the size it chose for itself; only its position follows the overlay.
    panel->setCentrePosition (getLocalBounds().getCentre());
}

// Presses on the panel go to the panel, so this sees just those on the dimmed area around it.
void VersionBadge::AboutOverlay::mouseDown (const juce::MouseEvent&)
{
    if (onClose)
        onClose();
}

// Plain Escape counts as handled even without a close handler. With Shift, Ctrl or Alt, and for
// other keys, false lets the key travel on.
bool VersionBadge::AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        if (onClose)
            onClose();
        return true;
    }
    return false;
}

void VersionBadge::AboutOverlay::componentMovedOrResized (juce::Component&, bool, bool)
{
    // Bounds are relative to the parent, so the origin stays at 0, 0 and only a change of the
    // parent's size has an effect.
    setBounds (0, 0, parent.getWidth(), parent.getHeight());
}

} // namespace kettleworks::appkit
