/*
 * Drives the settings dialog through its child components, the way a user would, and checks what
 * it shows, reports, saves and paints. Most tests use a fixture that redirects HOME to a temporary
 * directory, builds the settings store there and opens dialogs whose two callbacks append to
 * vectors. Controls are looked up by type and text, acted on directly, and then the message loop
 * is pumped, because results arrive as posted messages. The last test instead opens the dialog
 * through the main component in a real window, to follow the Escape key from each focusable
 * control.
 */
#include "tests/appkit/Pictures.h"
#include "tests/support/MessageLoop.h"
#include "tests/ui/Harness.h"
#include "tests/ui/Views.h"
#include "ui/MainComponent.h"
#include "ui/SettingsDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

using riffvault::AppSettings;
using riffvault::ui::SettingsDialog;
using riffvault::ui::TabStrip;

namespace
{
// Snapshots are compared with this colour to tell bare dialog background from drawn content.
const juce::Colour background { 0xff121218 };

// The dialog's child of a type (and matching), found as a user would find it on screen. A missing
// one ends the test.
template <typename T>
T& childOf (juce::Component& parent, std::function<bool (T&)> match = {}, const juce::String& what = {})
{
    // Only direct children are searched, in child order, and the first match wins. Visibility is
    // not checked, so the controls of a page that is not showing are found too; the tab and layout
    // tests depend on that.
    for (auto* c : parent.getChildren())
        if (auto* t = dynamic_cast<T*> (c); t != nullptr && (! match || match (*t)))
            return *t;
    throw std::logic_error (("no child " + what).toStdString());
}

juce::ToggleButton& toggle (juce::Component& dialog, const juce::String& text)
{
    return childOf<juce::ToggleButton> (dialog, [&] (auto& b) { return b.getButtonText() == text; }, text);
}

// Matches the beginning of the text because some labels end in a changing value: "= ReplayGain"
// finds "= ReplayGain 92.5 dB" whatever the figure is.
juce::Label& label (juce::Component& dialog, const juce::String& startOfText)
{
    return childOf<juce::Label> (dialog, [&] (auto& x) { return x.getText().startsWith (startOfText); }, startOfText);
}

// The dialog's editors and buttons post to themselves: one short turn of the loop delivers it.
void pump() { riffvault::testing::pumpFor (30); }

// Commits the editor's text in one of the two ways a user can, by Return or by leaving the field.
// The handlers are called directly, so neither way needs real keyboard focus.
void press (juce::TextEditor& editor, bool byReturn)
{
    if (byReturn)
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    else
        editor.focusLost (juce::Component::focusChangedByMouseClick);
    pump(); // the editor posts both to itself
}

void click (juce::Button& b)
{
    // triggerClick only posts the click. Without the pump below, the toggle would not have changed
    // and no callback would have run when the caller checks.
    b.triggerClick();
    pump();
}

// A settings home of its own, and a dialog on a device manager that has no device.
class DialogRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the directory has to be made separately.
        // The assertion stops the test before HOME could point at a place that does not exist.
        home = juce::File::createTempFile ("dialog-home");
        ASSERT_TRUE (home.createDirectory());
        // The value is copied into a string because the setenv below may invalidate the pointer
        // that getenv returned.
        if (const char* h = std::getenv ("HOME"))
            savedHome = h;
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // By the XDG convention this variable overrides ~/.config, which is where onDisk looks for
        // the settings file.
        unsetenv ("XDG_CONFIG_HOME");
        // Only now, so that the store finds this home.
        settings = std::make_unique<AppSettings>();
    }

    void TearDown() override
    {
        // The order matters. Destroying the dialog writes the device state through the settings,
        // so the store must still exist, and the directory goes last so that nothing is written
        // after its removal.
        dialog.reset();
        settings.reset();
        if (savedHome)
            setenv ("HOME", savedHome->c_str(), 1);
        home.deleteRecursively();
    }

    // The callbacks append to the fixture's vectors, which are not cleared here; a test that opens
    // several dialogs clears them itself. On a second call the new dialog is built before the old
    // one is destroyed, and references to the old one then dangle.
    SettingsDialog& open (SettingsDialog::Columns columns = {}, SettingsDialog::ImportPrefs prefs = {})
    {
        dialog = std::make_unique<SettingsDialog> (
            manager, *settings, columns, [this] (SettingsDialog::Columns c) { columnReports.push_back (c); }, prefs,
            [this] (SettingsDialog::ImportPrefs p) { importReports.push_back (p); });
        return *dialog;
    }

    // Needs an open dialog, since the pointer is dereferenced unchecked.
    juce::TextEditor& editor() { return childOf<juce::TextEditor> (*dialog); }

    // What the settings file on disk holds under a key, read as the next start would; nullopt when
    // absent. (The framework keeps a value that is itself XML as a child element, not as text.)
    std::optional<juce::String> onDisk (const juce::String& key) const
    {
        const auto file = home.getChildFile (".config/Quillmoor/Riffvault/Riffvault.settings");
        if (! file.existsAsFile())
            return std::nullopt;
        // A separate PropertiesFile parses the file again, so the answer comes from what was
        // written and not from values that the live settings hold in memory.
        juce::PropertiesFile reread (file, AppSettings::storageOptions());
        // getValue alone gives an empty string for a missing key, which would look the same as a
        // key saved empty.
        return reread.containsKey (key) ? std::optional<juce::String> (reread.getValue (key)) : std::nullopt;
    }

    juce::File home;
    // Empty when HOME was not set before the test.
    std::optional<std::string> savedHome;
    // Declared before the dialog that is given a reference to it, so it is also destroyed after
    // it.
    juce::AudioDeviceManager manager;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<SettingsDialog> dialog;
    // One entry per callback, in order of arrival, so the size also tells how often the dialog
    // reported.
    std::vector<SettingsDialog::Columns> columnReports;
    std::vector<SettingsDialog::ImportPrefs> importReports;
};
} // namespace

TEST (FormatLufs, OneDecimalWithoutATrailingZero)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // Rounding comes before the zero is dropped: -8.04 becomes -8.0 and then "-8", while -23.46
    // becomes "-23.5".
    const Case cases[] = { { -18.0, "-18" }, { -14.5, "-14.5" }, { -23.46, "-23.5" }, { 89.0, "89" },
                           { -8.04, "-8" },  { -30.0, "-30" },   { 0.0, "0" },         { -70.0, "-70" } };
    for (const auto& c : cases)
        EXPECT_EQ (riffvault::ui::formatLufs (c.value), c.text) << c.value;
}

TEST_F (DialogRig, OpensOnTheAudioPageWithTheGivenChoices)
{
    auto& d = open ({ false, true, true }, { true, -14.5 });
    EXPECT_EQ (d.getWidth(), 520);
    EXPECT_EQ (d.getHeight(), 300);
    EXPECT_FALSE (toggle (d, "One Shot").getToggleState());
    EXPECT_TRUE (toggle (d, "Play Count-In").getToggleState());
    EXPECT_TRUE (toggle (d, "Loudness (LUFS)").getToggleState());
    EXPECT_TRUE (toggle (d, "Normalize uploads to a loudness target").getToggleState());
    EXPECT_EQ (editor().getText(), "-14.5");
    // The figure is the target plus 107: -14.5 gives 92.5 here, and in the table further down -18
    // gives 89.
    EXPECT_EQ (label (d, "= ReplayGain").getText(), "= ReplayGain 92.5 dB");
    // Putting the initial values into the controls must not count as a change by the user, or
    // merely opening the dialog would report.
    EXPECT_TRUE (columnReports.empty());
    EXPECT_TRUE (importReports.empty());
}

TEST_F (DialogRig, TabsShowOnePageAtATime)
{
    auto& d = open();
    auto& tabs = childOf<TabStrip> (d);
    auto* audio = &childOf<kettleworks::appkit::AudioSettingsPanel> (d);
    const std::vector<juce::Component*> columnsPage { &label (d, "Show these columns"), &toggle (d, "One Shot"),
                                                      &toggle (d, "Play Count-In"), &toggle (d, "Loudness (LUFS)") };
    const std::vector<juce::Component*> importPage { &toggle (d, "Normalize uploads to a loudness target"),
                                                     &label (d, "Target loudness, LUFS"), &editor(),
                                                     &label (d, "= ReplayGain"), &label (d, "Every upload") };
    // Page 0 comes first and last, so the audio panel must also reappear after being hidden, and 2
    // before 1 moves backwards through the tabs.
    for (int page : { 0, 2, 1, 0 })
    {
        tabs.setCurrentTab (page);
        EXPECT_TRUE (tabs.isVisible());
        EXPECT_EQ (audio->isVisible(), page == 0) << page;
        for (auto* c : columnsPage)
            EXPECT_EQ (c->isVisible(), page == 1) << page;
        for (auto* c : importPage)
            EXPECT_EQ (c->isVisible(), page == 2) << page;
    }
}

TEST_F (DialogRig, TargetsFromMinus30ToMinus8AreTakenAndOthersPutBack)
{
    struct Case
    {
        juce::String typed;
        bool byReturn; // else by losing focus
        std::optional<double> reported;
        juce::String shown;
        juce::String replayGain;
    };
    // Both limits are accepted, and a tenth beyond either is refused. An accepted value is
    // reported in full but shown rounded, as with -23.46. "-12..5" is read up to the second point
    // and gives -12, whereas "", "-" and "--12" yield no acceptable number.
    const Case cases[] = {
        { "-8", true, -8.0, "-8", "= ReplayGain 99 dB" },
        { "-7.9", true, std::nullopt, "-18", "= ReplayGain 89 dB" },
        { "-30.1", false, std::nullopt, "-18", "= ReplayGain 89 dB" },
        { "-30", false, -30.0, "-30", "= ReplayGain 77 dB" },
        { "-23.46", true, -23.46, "-23.5", "= ReplayGain 83.5 dB" },
        { "", true, std::nullopt, "-18", "= ReplayGain 89 dB" },
        { "-", false, std::nullopt, "-18", "= ReplayGain 89 dB" },
        { "--12", true, std::nullopt, "-18", "= ReplayGain 89 dB" },
        { "-12..5", true, -12.0, "-12", "= ReplayGain 95 dB" },
    };
    // Each case opens a new dialog with default preferences, which is why every refused entry
    // returns to -18 and not to the target of the case before.
    for (const auto& c : cases)
    {
        importReports.clear();
        auto& d = open();
        d.showPage (2);
        editor().setText (c.typed, false);
        press (editor(), c.byReturn);
        if (c.reported)
        {
            ASSERT_EQ (importReports.size(), 1u) << c.typed;
            EXPECT_EQ (importReports[0].targetLufs, *c.reported) << c.typed;
            EXPECT_FALSE (importReports[0].normalizeOnUpload);
        }
        else
        {
            EXPECT_TRUE (importReports.empty()) << c.typed;
        }
        EXPECT_EQ (editor().getText(), c.shown) << c.typed;
        EXPECT_EQ (label (d, "= ReplayGain").getText(), c.replayGain) << c.typed;
    }
}

TEST_F (DialogRig, ARefusedTargetFallsBackToTheLastAcceptedOne)
{
    open();
    editor().setText ("-12.5", false);
    press (editor(), true);
    // -5 lies above the upper limit of -8. The editor must return to -12.5, the value accepted
    // just before, not to the default of -18, and no second report may follow.
    editor().setText ("-5", false);
    press (editor(), false);
    EXPECT_EQ (editor().getText(), "-12.5");
    ASSERT_EQ (importReports.size(), 1u);

    // The normalize switch reports the accepted target with it.
    click (toggle (*dialog, "Normalize uploads to a loudness target"));
    ASSERT_EQ (importReports.size(), 2u);
    EXPECT_TRUE (importReports[1].normalizeOnUpload);
    EXPECT_EQ (importReports[1].targetLufs, -12.5);
    click (toggle (*dialog, "Normalize uploads to a loudness target"));
    ASSERT_EQ (importReports.size(), 3u);
    EXPECT_FALSE (importReports[2].normalizeOnUpload);
}

// The display rounds the target; the focus loss after Return must not read the rounding back.
TEST_F (DialogRig, ATargetStaysAsTypedAndEscapeDropsTheTyping)
{
    auto& d = open();
    d.showPage (2);
    auto type = [this] (const juce::String& text) {
        // Cleared without a change notice, so that the only notices come from the typing itself.
        editor().setText ({}, false);
        typeInto (editor(), text);
        pump(); // the editor tells of its change in a message of its own
    };
    type ("-23.46");
    press (editor(), true);
    // The editor now shows "-23.5" while the accepted target is -23.46. If this focus loss parsed
    // the text again, a second report would carry the rounded value.
    press (editor(), false);
    ASSERT_EQ (importReports.size(), 1u);
    EXPECT_EQ (importReports[0].targetLufs, -23.46);
    EXPECT_EQ (editor().getText(), "-23.5");
    click (toggle (d, "Normalize uploads to a loudness target"));
    ASSERT_EQ (importReports.size(), 2u);
    EXPECT_EQ (importReports[1].targetLufs, -23.46);

    // what the display shows, typed, is taken as typed
    type ("-23.5");
    press (editor(), false);
    ASSERT_EQ (importReports.size(), 3u);
    EXPECT_EQ (importReports[2].targetLufs, -23.5);

    type ("-12");
    // Not pumped on its own: press posts the focus loss behind it and one turn delivers both,
    // Escape first. The typed -12 must be gone by the time the focus loss is handled.
    editor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    press (editor(), false);
    EXPECT_EQ (importReports.size(), 3u);
    EXPECT_EQ (editor().getText(), "-23.5");
}

TEST_F (DialogRig, TheEditorTakesAtMostSixCharactersOfANumber)
{
    open();
    editor().setText ("", false);
    // The input filter runs on inserted text but not on setText, hence this call. Dropping the
    // letter, the space and the comma leaves "-12.345678", and the first six characters of that
    // are "-12.34".
    editor().insertTextAtCaret ("-1a2 .3,45678");
    EXPECT_EQ (editor().getText(), "-12.34");
}

TEST_F (DialogRig, EveryColumnClickReportsAllThreeStates)
{
    auto& d = open ({ true, false, false });
    click (toggle (d, "Loudness (LUFS)"));
    click (toggle (d, "One Shot"));
    click (toggle (d, "Play Count-In"));
    ASSERT_EQ (columnReports.size(), 3u);
    struct Expected
    {
        bool oneShot, playCountIn, loudness;
    };
    // Starting from true, false, false, each click flips one state and keeps the earlier flips:
    // Loudness goes on, then One Shot off, then Play Count-In on.
    const Expected expected[] = { { true, false, true }, { false, false, true }, { false, true, true } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (columnReports[i].oneShot, expected[i].oneShot) << i;
        EXPECT_EQ (columnReports[i].playCountIn, expected[i].playCountIn) << i;
        EXPECT_EQ (columnReports[i].loudness, expected[i].loudness) << i;
    }
    EXPECT_TRUE (importReports.empty());
}

TEST_F (DialogRig, ClosingSavesTheDeviceStateAtOnce)
{
    // No saved set-up: the key is written empty.
    open();
    // The settings object stays alive while the file is read, so a save put off until its
    // destruction would not be seen.
    dialog.reset();
    EXPECT_EQ (onDisk ("audioDeviceState"), juce::String());

    // A set-up the manager was given (its device need not exist here) is written as XML text.
    auto state = juce::parseXML ("<DEVICESETUP deviceType=\"Nowhere\" audioOutputDeviceName=\"Desk speakers\"/>");
    // The last argument turns off the fallback to a default device, so the named set-up is kept
    // although no such device opens.
    manager.initialise (0, 2, state.get(), false);
    open();
    dialog.reset();
    const auto saved = onDisk ("audioDeviceState");
    ASSERT_TRUE (saved.has_value());
    auto xml = juce::parseXML (*saved);
    ASSERT_NE (xml, nullptr) << *saved;
    EXPECT_TRUE (xml->hasTagName ("DEVICESETUP"));
    EXPECT_EQ (xml->getStringAttribute ("audioOutputDeviceName"), "Desk speakers");
}

TEST_F (DialogRig, LayoutFollowsTheSizeAndShrinksWithIt)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> tabs, caption, loudness, normalize, target, editor, replayGain, explanation;
    };
    // Below a tab strip of at most 30, the content is inset by 12 at the sides and 10 at top and
    // bottom. At 180 by 90 it ends at y 80, so the row at 76 keeps 4 of its 24 pixels, and the
    // caption's 150 leaves 6 for the editor. At 20 by 20 the sizes stop at zero instead of going
    // negative.
    const Case cases[] = {
        { 520, 300, { 0, 0, 520, 30 }, { 12, 40, 496, 20 }, { 12, 120, 496, 26 }, { 12, 40, 496, 26 },
          { 12, 76, 150, 24 }, { 162, 76, 64, 24 }, { 234, 76, 274, 24 }, { 12, 112, 496, 40 } },
        { 180, 90, { 0, 0, 180, 30 }, { 12, 40, 156, 20 }, { 12, 80, 156, 0 }, { 12, 40, 156, 26 },
          { 12, 76, 150, 4 }, { 162, 76, 6, 4 }, { 168, 76, 0, 4 }, { 12, 80, 156, 0 } },
        { 20, 20, { 0, 0, 20, 20 }, { 12, 30, 0, 0 }, { 12, 30, 0, 0 }, { 12, 30, 0, 0 },
          { 12, 30, 0, 0 }, { 12, 30, 0, 0 }, { 12, 30, 0, 0 }, { 12, 30, 0, 0 } },
    };
    auto& d = open();
    for (const auto& c : cases)
    {
        d.setSize (c.w, c.h);
        EXPECT_EQ (childOf<TabStrip> (d).getBounds(), c.tabs) << c.w;
        EXPECT_EQ (childOf<kettleworks::appkit::AudioSettingsPanel> (d).getBounds(),
                   juce::Rectangle<int> (12, std::min (c.h, 30) + 10, std::max (0, c.w - 24),
                                         std::max (0, c.h - std::min (c.h, 30) - 20)))
            << c.w;
        EXPECT_EQ (label (d, "Show these columns").getBounds(), c.caption) << c.w;
        EXPECT_EQ (toggle (d, "Loudness (LUFS)").getBounds(), c.loudness) << c.w;
        EXPECT_EQ (toggle (d, "Normalize uploads to a loudness target").getBounds(), c.normalize) << c.w;
        EXPECT_EQ (label (d, "Target loudness").getBounds(), c.target) << c.w;
        EXPECT_EQ (editor().getBounds(), c.editor) << c.w;
        EXPECT_EQ (label (d, "= ReplayGain").getBounds(), c.replayGain) << c.w;
        EXPECT_EQ (label (d, "Every upload").getBounds(), c.explanation) << c.w;
    }
}

TEST_F (DialogRig, PagesPaintOnTheWindowBackground)
{
    auto& d = open ({ true, false, true }, { true, -23.46 });
    auto& tabs = childOf<TabStrip> (d);
    tabs.setCurrentTab (1);
    const auto columns = snapshot (d, "settings-dialog-columns");
    tabs.setCurrentTab (2);
    const auto import = snapshot (d, "settings-dialog-import");
    tabs.setCurrentTab (0);
    snapshot (d, "settings-dialog-audio");

    // The content area ends at x 508 and y 290, so this pixel lies in the margin, where no control
    // draws.
    EXPECT_TRUE (near (columns.getPixelAt (510, 290), background, 1));
    // The ticked toggles carry violet in their box; the unticked one does not.
    auto violetIn = [] (const juce::Image& image, juce::Rectangle<int> area) {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), juce::Colour (0xff9778ff), 30))
                    ++n;
        return n;
    };
    EXPECT_GT (violetIn (columns, { 12, 68, 30, 26 }), 5);  // One Shot
    EXPECT_EQ (violetIn (columns, { 12, 94, 30, 26 }), 0);  // Play Count-In
    EXPECT_GT (violetIn (columns, { 12, 120, 30, 26 }), 5); // Loudness
    EXPECT_GT (violetIn (import, { 12, 40, 30, 26 }), 5);   // Normalize
    // Captions, the target and the explanation are drawn.
    EXPECT_GT (inkPixels (columns, { 12, 40, 496, 20 }, background), 50);
    EXPECT_GT (inkPixels (import, { 12, 76, 150, 24 }, background), 50);
    EXPECT_GT (inkPixels (import, { 234, 76, 274, 24 }, background), 50);
    EXPECT_GT (inkPixels (import, { 12, 112, 496, 40 }, background, 20), 200);
}

namespace
{
// The settings dialog on screen in its own window, or null.
SettingsDialog* dialogOnScreen()
{
    // Looks through the open windows each time and returns a pointer that the window owns, so it
    // must not be kept once the window closes.
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (auto* dialog = dynamic_cast<SettingsDialog*> (window->getContentComponent()))
                return dialog;
    return nullptr;
}

// Appends depth first, a parent before its children, so the same page gives the same order each
// time the dialog is opened. isShowing also rules out controls whose parent is hidden.
void focusableIn (juce::Component& parent, std::vector<juce::Component*>& found)
{
    for (auto* c : parent.getChildren())
    {
        if (c->getWantsKeyboardFocus() && c->isShowing() && c->isEnabled())
            found.push_back (c);
        focusableIn (*c, found);
    }
}
} // namespace

// As the gear opens it: one Escape closes the window from whichever control has the focus.
TEST (SettingsWindow, EscapeClosesItFromEveryControlOfEveryPage)
{
    riffvault::testing::PedalRig rig;
    riffvault::ui::MainComponent window ({}, rig.seams());
    bool editorTried = false;
    for (int page : { 0, 1, 2 })
    {
        // The number of controls is known only once the dialog is open, so -1 lets the first round
        // run. Escape closes the window in each round, so the dialog is opened and its controls
        // are collected anew for every index.
        int controls = -1;
        for (int index = 0; controls < 0 || index < controls; ++index)
        {
            window.openSettings();
            ASSERT_TRUE (riffvault::testing::pumpUntil ([] { return dialogOnScreen() != nullptr; }));
            auto* dialog = dialogOnScreen();
            childOf<TabStrip> (*dialog).setCurrentTab (page);
            std::vector<juce::Component*> focusable;
            focusableIn (*dialog, focusable);
            controls = static_cast<int> (focusable.size());
            ASSERT_GT (controls, 0) << "page " << page;
            auto& control = *focusable[static_cast<size_t> (index)];
            editorTried = editorTried || dynamic_cast<juce::TextEditor*> (&control) != nullptr;
            SCOPED_TRACE ("page " + juce::String (page) + ", " + typeid (control).name() + " " + control.getName());
            if (! pressKeyIn (control, juce::KeyPress (juce::KeyPress::escapeKey)))
                GTEST_SKIP() << "the display gives no keyboard focus";
            ASSERT_TRUE (riffvault::testing::pumpUntil ([] { return dialogOnScreen() == nullptr; }, 3000));
        }
    }
    // The text editor acts on Escape itself by dropping the typing, so it is the control that
    // could most easily keep the key from the window. This makes sure the loop really reached it.
    EXPECT_TRUE (editorTried);
}
