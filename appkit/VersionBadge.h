#pragma once

#include "appkit/UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kettleworks::appkit
{

// The parts of a version text shown in the about panel's table.
struct VersionRow
{
    juce::String base, flags, hash, date;
};

// "v1.2.3-4-gabcdef0-dirty (local)" -> base v1.2.3, flags local+dirty, hash gabcdef0; a non-empty
// revision replaces the hash and a non-empty pin marker the flags.
VersionRow parseVersionRow (const juce::String& text, const juce::String& revision = {}, const juce::String& pinKind = {});

// versionText of the running version cut at its first "-" and then "+", when that is a version
// tag; else the uncut versionText.
juce::String displayVersion (const juce::String& currentVersion);

// yyyymmddhhmmss digits as "yyyy-mm-dd hh:mm:ss"; any other number as its plain digits.
juce::String buildTimeText (juce::int64 buildTime);

// One line per row (name, base, flags, hash padded to their longest plus 2; empty columns take no
// room; then the date), trailing blanks removed, then the extra lines; joined by "\n".
juce::String buildStampText (const std::vector<std::pair<juce::String, VersionRow>>& rows,
                             const juce::StringArray& extraLines);

// A two-line version badge with an update dot; a click opens the about panel. Message thread only.
class VersionBadge : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    struct Credit
    {
        juce::String name;
        juce::String version;
        juce::String repository;
        juce::String revision;
        juce::String pinKind;
    };

    using Painter = std::function<void (juce::Graphics&, float, float, float)>;

    struct Config
    {
        juce::String productName;
        juce::String makerLine;
        juce::String productUrl;
        juce::String makerUrl;
        juce::String commit;
        juce::int64 buildTime = 0;
        bool dirty = false;
        juce::String platform;
        juce::String arch;
        juce::String buildType;
        std::vector<Credit> credits;
        juce::String coreName;
        juce::String coreVersion;
        juce::String coreRepository;
        Painter emblemPainter;
        Painter logoPainter;
        juce::Colour accentColour;
        juce::Colour linkColour;
        juce::Colour updateColour;
        juce::Colour textColour;
        juce::Colour backgroundColour;
        juce::String privacyNote;
        juce::String privacyDetail;
        juce::String disclaimer;
        juce::String supportPrompt;
        juce::String supportLabel;
        juce::String supportUrl;
        juce::String licence; // the panel's licence line
    };

    class Panel;
    class AboutOverlay;

    VersionBadge (UpdateChecker& checker, Config config, juce::String format);
    ~VersionBadge() override;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void setTypeface (juce::Typeface::Ptr typefaceToUse);
    // Opens the about panel, or brings the open one forward.
    void openPanel();
    // Closes the open panel at once; the badge does this as it goes, and so may its owner first.
    void closePanel();
    juce::CallOutBox* getOpenBox() const noexcept { return openBox.getComponent(); }

    UpdateChecker& getChecker() noexcept { return checker; }
    const Config& getConfig() const noexcept { return config; }

    // An overlay a host may hand to the badge; it goes with the badge.
    std::unique_ptr<AboutOverlay> overlay;

private:
    UpdateChecker& checker;
    Config config;
    juce::String format;
    juce::Typeface::Ptr typeface;
    // The call-out box holding the open panel; the panel refers to this badge and its checker.
    juce::Component::SafePointer<juce::CallOutBox> openBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionBadge)
};

// The about panel: header, component table with the build stamp, the update check, the notes and
// the support area. Message thread only.
class VersionBadge::Panel : public juce::Component,
                            private juce::Timer
{
public:
    class TitleHit;
    class BareButton;
    class Link;

    Panel (VersionBadge& badge, Config config, juce::String format, juce::Typeface::Ptr typeface);
    ~Panel() override;

    void runCheck();

    std::function<void()> onClose;
    bool framed = false;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    const juce::String& getBuildStamp() const noexcept { return buildStamp; }
    bool isReleaseBuild() const noexcept { return releaseBuild; }
    juce::Rectangle<int> getTableBox() const noexcept { return tableBox; }
    const juce::String& getLinkStatus() const noexcept { return linkStatus; }
    bool isCopiedVisible() const noexcept { return copiedVisible; }
    // The text of the status line as shown: the status label or the update link.
    juce::String getStatusLine() const;

private:
    struct Row;

    void timerCallback() override;
    void showUpdateLine (const juce::String& tag, const juce::String& url);
    void showStatus (const juce::String& text, juce::Colour colour);
    void copyBuildStamp();
    void layoutTable (juce::Rectangle<int> box);
    juce::Font titleFont (float height) const;
    juce::String targetOf (juce::Component* c) const;

    juce::Component::SafePointer<VersionBadge> badge;
    Config config;
    juce::String releasesPage;
    juce::String webOrigin;
    juce::Typeface::Ptr typeface;
    juce::String format;
    juce::String buildStamp;

    juce::Rectangle<int> tableBox;
    int disclaimerHeight = 0;
    bool copiedVisible = false;
    int copiedTicks = 0;
    float phase = 0.0f;

    juce::Rectangle<int> supportArea, header, emblemArea, logoArea, pawBox;
    float titleX = 0.0f, titleSize = 34.0f;

    std::vector<std::unique_ptr<Row>> rows;
    std::vector<int> columnStart, columnWidth;

    std::unique_ptr<TitleHit> titleHit;
    juce::Label status, privacy, licenceLabel, platformLabel, supportPrompt, disclaimer;
    std::unique_ptr<Link> makerLink, updateLink, supportLink, productLink;
    std::unique_ptr<BareButton> supportCell, closeButton;
    bool releaseBuild = true;
    juce::URL supportTarget;
    juce::String linkStatus;
    juce::Component* linkStatusOwner = nullptr;
    juce::Rectangle<int> statusStrip;
    std::unique_ptr<juce::Drawable> logo;
    juce::ToggleButton autoCheck { "Automatically, once a day" };
    juce::TextButton checkButton { "Check for updates" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};

// A clickable title area that opens its address.
class VersionBadge::Panel::TitleHit : public juce::Component,
                                      public juce::SettableTooltipClient
{
public:
    explicit TitleHit (juce::URL target);
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    juce::URL url;
};

// A button that paints nothing: a click target over something drawn by its parent.
class VersionBadge::Panel::BareButton : public juce::Button
{
public:
    BareButton() : juce::Button ({}) {}
    void paintButton (juce::Graphics&, bool, bool) override {}
};

// A hyperlink whose click goes through the kit's browser call.
class VersionBadge::Panel::Link : public juce::HyperlinkButton
{
public:
    using juce::HyperlinkButton::HyperlinkButton;

protected:
    void clicked() override;
};

// A dimmed layer over a whole window holding a panel. Message thread only.
class VersionBadge::AboutOverlay : public juce::Component,
                                   private juce::ComponentListener
{
public:
    AboutOverlay (std::unique_ptr<Panel> panel, juce::Component& parent);
    ~AboutOverlay() override;

    std::function<void()> onClose;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    Panel& getPanel() noexcept { return *panel; }

private:
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;

    std::unique_ptr<Panel> panel;
    juce::Component& parent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};

} // namespace kettleworks::appkit
