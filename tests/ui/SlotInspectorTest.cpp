/*
 * Checks the pane that shows and edits one slot: the texts it derives from a slot record, the
 * edits it reports, its layout and its painting. A fixture shows slot 3 and turns each callback
 * into a line of text, so a test compares whole sequences of calls. Typing and key presses go
 * straight to the editors and are followed by a short pump, since their notices are posted.
 * Several tests turn on one rule: typed text that is not yet committed survives a new snapshot of
 * the same slot and is reported for its own slot when the pane moves on.
 */
#include "ui/SlotInspector.h"

#include "tests/support/MessageLoop.h"
#include "tests/ui/Views.h"

#include <gtest/gtest.h>

using riffvault::SlotRecord;
using riffvault::ui::SlotInspector;
using riffvault::ui::UseCaseCard;
using riffvault::testing::pumpFor;

namespace {

// The pane's own fill; the picture tests measure text and headings against it.
const juce::Colour pane{0xff0e0e13};

// The defaults are chosen to be easy to follow: the tempo is in tenths, so 1200 is 120.0 BPM, and
// the audio is 8 seconds at 44100 frames a second. The padded name shows whether the pane trims
// it.
SlotRecord slotRecord(int slot, bool audio = true)
{
    SlotRecord r;
    r.slot = slot;
    r.name = "  Verse A   ";
    r.hasAudio = audio;
    r.wavLen = audio ? 44100 * 8 : 0;
    r.tempo = 1200;
    r.measLen = audio ? 4 : 0;
    return r;
}

void retype(juce::TextEditor& editor, const juce::String& text)
{
    editor.setText({}, false); // a change notice here would put the empty text back over the typing later
    typeInto(editor, text);
    pumpFor(20); // change notices are posted
}

// The key goes to the editor's handler directly, so no keyboard focus is needed.
void press(juce::TextEditor& editor, int key)
{
    editor.keyPressed(juce::KeyPress(key));
    pumpFor(20);
}

struct Fixture {
    SlotInspector inspector;
    SlotRecord record = slotRecord(3);
    std::vector<std::string> calls;

    Fixture()
    {
        // At this width the cards reach their largest size, 320 each, which the layout and
        // painting tests count on.
        inspector.setSize(900, 150);
        inspector.setVisible(true);
        inspector.onRename = [this](int slot, juce::String name) {
            calls.push_back("rename " + std::to_string(slot) + " " + name.toStdString());
        };
        inspector.onTempo = [this](int slot, std::int64_t t) {
            calls.push_back("tempo " + std::to_string(slot) + " " + std::to_string(t));
        };
        inspector.onToggleCountIn = [this](int slot) { calls.push_back("countIn " + std::to_string(slot)); };
        inspector.onToggleOneShot = [this](int slot) { calls.push_back("oneShot " + std::to_string(slot)); };
        // Comes after the callbacks are set, so a report wrongly made while a slot is being shown
        // would land in the list and fail the next comparison.
        inspector.showSlot(&record);
    }

    // Empties the list as well, so each check sees just the calls made since the one before.
    std::vector<std::string> take()
    {
        auto out = calls;
        calls.clear();
        return out;
    }

    // Calls the card's handler directly and sends no release, so the card has to act on the press
    // and must itself refuse while it is disabled.
    void clickCard(UseCaseCard& card)
    {
        card.mouseDown(mouseAt(card, {30, 30}, {30, 30}, juce::ModifierKeys::leftButtonModifier));
    }
};

using Calls = std::vector<std::string>;

} // namespace

TEST(SlotInspector, WithoutASlotOnlyAskedToSelectOne)
{
    SlotInspector inspector;
    inspector.setSize(600, 150);
    // With every child hidden, the text looked for below can only come from the pane's own
    // painting.
    for (auto* c : inspector.getChildren())
        EXPECT_FALSE(c->isVisible());
    const auto image = picture(inspector, "inspector-empty");
    EXPECT_TRUE(near(image.getPixelAt(5, 5), pane, 1));
    EXPECT_TRUE(near(inkColour(image, {200, 60, 200, 30}, pane), juce::Colour(0xff63636d), 6));
    EXPECT_EQ(inkPixels(image, {0, 0, 600, 50}, pane), 0); // no heading
}

TEST(SlotInspector, ShowsTheSlotsNameTempoAndSettings)
{
    Fixture f;
    // The record holds the name with spaces around it and the tempo as 1200.
    EXPECT_EQ(f.inspector.nameEditor.getText(), "Verse A");
    EXPECT_EQ(f.inspector.tempoEditor.getText(), "120.0");
    // 8 seconds at 120 BPM are 16 beats, which make 4 bars of four.
    EXPECT_EQ(f.inspector.tempoHint.getText(), juce::String::fromUTF8("\xe2\x86\x92 4 bars"));
    EXPECT_EQ(f.inspector.note.getText(), "Disconnect to hear the changes.");
    for (auto* c : f.inspector.getChildren())
        EXPECT_TRUE(c->isVisible());

    f.inspector.showSlot(nullptr);
    EXPECT_FALSE(f.inspector.hasRecord);
    EXPECT_FALSE(f.inspector.nameEditor.isVisible());
}

TEST(SlotInspector, CardsExplainTheSettingInItsCurrentState)
{
    struct Case {
        bool countIn, pattern, oneShot;
        const char* countInText;
        const char* warning;
        const char* oneShotText;
        int cardHeight;
    };
    const char* noCount = "No count: the loop starts the moment you press play.";
    const char* counted = "One bar of count at 98.5 BPM, then the loop.";
    const char* replaces = "Switching it on replaces a rhythm pattern chosen on the pedal.";
    // The warning needs both a chosen pattern and a count-in that is off: the third case has a
    // pattern but its count-in is already on. A warning adds 20 to the height of both cards, so
    // the row stays level although the one-shot card never warns here.
    const std::vector<Case> cases{
        {false, false, false, noCount, "", "Loops until you stop it.", 58},
        {false, true, true, noCount, replaces, "Plays once and stops at the end of the loop.", 78},
        {true, true, false, counted, "", "Loops until you stop it.", 58},
        {true, false, true, counted, "", "Plays once and stops at the end of the loop.", 58},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.record.tempo = 985;
        f.record.playCountIn = c.countIn;
        f.record.rhythmPatternSet = c.pattern;
        f.record.oneShot = c.oneShot;
        f.inspector.showSlot(&f.record);
        EXPECT_EQ(f.inspector.countInCard.on, c.countIn);
        EXPECT_EQ(f.inspector.countInCard.description, c.countInText);
        EXPECT_EQ(f.inspector.countInCard.warning, c.warning);
        EXPECT_EQ(f.inspector.oneShotCard.on, c.oneShot);
        EXPECT_EQ(f.inspector.oneShotCard.description, c.oneShotText);
        EXPECT_TRUE(f.inspector.oneShotCard.warning.isEmpty());
        EXPECT_EQ(f.inspector.countInCard.getHeight(), c.cardHeight);
        EXPECT_EQ(f.inspector.oneShotCard.getHeight(), c.cardHeight);
    }
}

TEST(SlotInspector, TempoHintCountsBarsOrGivesTheRange)
{
    struct Case {
        bool audio;
        std::int64_t frames;
        juce::String typed;
        juce::String hint;
    };
    const auto arrow = juce::String::fromUTF8("\xe2\x86\x92 ");
    // Only whole bars are counted: 8 seconds at 40 BPM are 5.33 beats, so 1 bar, and at 300 BPM 40
    // beats, so 10 bars. The limits 40 and 300 are accepted; 3, 300.1 and a lone point bring up
    // the range instead. Without audio there is nothing to count and the hint is empty.
    const std::vector<Case> cases{
        {true, 44100 * 8, "120.0", arrow + "4 bars"}, {true, 44100 * 8, "3", "40.0 - 300.0 BPM"},
        {true, 44100 * 8, "300.1", "40.0 - 300.0 BPM"}, {true, 44100 * 8, "40", arrow + "1 bar"},
        {true, 44100 * 8, "300", arrow + "10 bars"},  {true, 44100 * 2, "120", arrow + "1 bar"},
        {true, 44100 * 8, ".", "40.0 - 300.0 BPM"},   {false, 0, "120.0", ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.record.hasAudio = c.audio;
        f.record.wavLen = c.frames;
        f.inspector.showSlot(&f.record);
        retype(f.inspector.tempoEditor, c.typed);
        EXPECT_EQ(f.inspector.tempoHint.getText(), c.hint) << c.typed << " over " << c.frames;
    }
}

TEST(SlotInspector, EditsAreReportedOnlyWhenTheyChangeSomething)
{
    struct Case {
        const char* what;
        bool tempo;
        juce::String typed;
        int key; // 0: the editor loses the focus
        Calls expected;
    };
    const int ret = juce::KeyPress::returnKey, esc = juce::KeyPress::escapeKey;
    // Names are compared after trimming, so "Verse A" is no change from the padded record and a
    // blank name is ignored. 98.25 is reported as 982 tenths, not rounded up to 983. Escape
    // reports nothing.
    const std::vector<Case> cases{
        {"new name", false, " Chorus ", ret, {"rename 3 Chorus"}},
        {"name on focus loss", false, "Chorus", 0, {"rename 3 Chorus"}},
        {"same name", false, "Verse A", ret, {}},
        {"blank name", false, "  ", ret, {}},
        {"escape", false, "Chorus", esc, {}},
        {"new tempo", true, "98.25", ret, {"tempo 3 982"}},
        {"tempo on focus loss", true, "90", 0, {"tempo 3 900"}},
        {"same tempo", true, "120.0", ret, {}},
        {"lone point", true, ".", ret, {}},
        {"escape tempo", true, "90", esc, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto& editor = c.tempo ? f.inspector.tempoEditor : f.inspector.nameEditor;
        retype(editor, c.typed);
        if (c.key != 0) {
            press(editor, c.key);
        } else {
            editor.focusLost(juce::Component::focusChangedByMouseClick);
            pumpFor(20);
        }
        EXPECT_EQ(f.take(), c.expected) << c.what;
        // After Escape the editor must also show the record's value again, not just keep silent.
        if (c.key == esc) {
            EXPECT_EQ(editor.getText(), c.tempo ? "120.0" : "Verse A") << c.what;
        }
    }
}

TEST(SlotInspector, CardsPassClicksOnlyWhileThePaneIsEnabled)
{
    Fixture f;
    f.clickCard(f.inspector.countInCard);
    f.clickCard(f.inspector.oneShotCard);
    EXPECT_EQ(f.take(), (Calls{"countIn 3", "oneShot 3"}));

    // a card inside a disabled parent passes no click either
    f.inspector.setEnabled(false);
    f.clickCard(f.inspector.oneShotCard);
    EXPECT_EQ(f.take(), Calls{});
}

// Typing is kept through refreshes whether or not the editor still has the focus, and when the pane
// moves on to another slot it goes to the slot it was typed for.
TEST(SlotInspector, TypingSurvivesRefreshesAndReachesItsOwnSlot)
{
    Fixture f;
    retype(f.inspector.nameEditor, "Chorus");
    retype(f.inspector.tempoEditor, "98.5");
    // Stands for a refresh of the same slot: the slot number is still 3 while both shown values
    // have changed.
    auto rescanned = f.record;
    rescanned.name = "Renamed";
    rescanned.tempo = 1000;
    f.inspector.showSlot(&rescanned);
    EXPECT_EQ(f.inspector.nameEditor.getText(), "Chorus");
    EXPECT_EQ(f.inspector.tempoEditor.getText(), "98.5");
    EXPECT_EQ(f.take(), Calls{});

    auto other = slotRecord(5);
    other.name = "Bridge";
    // Moving to slot 5 commits what is pending, under slot 3 and before slot 5's own values fill
    // the editors. If the order were reversed, the typing would be lost or credited to the wrong
    // slot.
    f.inspector.showSlot(&other);
    EXPECT_EQ(f.take(), (Calls{"rename 3 Chorus", "tempo 3 985"}));
    EXPECT_EQ(f.inspector.nameEditor.getText(), "Bridge");
    EXPECT_EQ(f.inspector.tempoEditor.getText(), "120.0");
    // the focus loss that follows finds nothing typed for slot 5
    f.inspector.nameEditor.focusLost(juce::Component::focusChangedByMouseClick);
    pumpFor(20);
    EXPECT_EQ(f.take(), Calls{});

    // an untouched editor follows the card, and committed text gives way to the next snapshot
    retype(f.inspector.nameEditor, "Outro");
    // Return commits the text, so it is no longer pending and the next snapshots may replace it,
    // as "Coda" does below.
    press(f.inspector.nameEditor, juce::KeyPress::returnKey);
    EXPECT_EQ(f.take(), Calls{"rename 5 Outro"});
    other.name = "Outro";
    other.tempo = 900;
    f.inspector.showSlot(&other);
    EXPECT_EQ(f.inspector.tempoEditor.getText(), "90.0");
    other.name = "Coda";
    f.inspector.showSlot(&other);
    EXPECT_EQ(f.inspector.nameEditor.getText(), "Coda");
    EXPECT_EQ(f.take(), Calls{});
}

TEST(SlotInspector, ASnapshotDoesNotOverwriteTyping)
{
    Fixture f;
    // Keyboard focus needs a native window, so the pane gets one of its own. Each way out of the
    // test takes it off the desktop again before the fixture is destroyed.
    f.inspector.addToDesktop(0);
    f.inspector.setVisible(true);
    f.inspector.tempoEditor.grabKeyboardFocus();
    // The window system grants focus in its own time, so this waits for up to 50 short turns
    // before giving up.
    for (int i = 0; i < 50 && !f.inspector.tempoEditor.hasKeyboardFocus(true); ++i)
        pumpFor(20);
    if (!f.inspector.tempoEditor.hasKeyboardFocus(true)) {
        f.inspector.removeFromDesktop();
        GTEST_SKIP() << "the display gives no keyboard focus";
    }
    retype(f.inspector.tempoEditor, "13");
    // focus moves only while messages are handled, so it holds through the call below
    if (!f.inspector.tempoEditor.hasKeyboardFocus(true)) {
        f.inspector.removeFromDesktop();
        GTEST_SKIP() << "another window took the keyboard focus";
    }
    auto next = f.record;
    next.tempo = 1000;
    next.name = "Renamed";
    f.inspector.showSlot(&next);
    // The typed "13" stays, and so does the range hint, because 13 is below 40. The name editor
    // was not touched and therefore follows the snapshot.
    EXPECT_EQ(f.inspector.tempoEditor.getText(), "13");
    EXPECT_EQ(f.inspector.nameEditor.getText(), "Renamed");
    EXPECT_EQ(f.inspector.tempoHint.getText(), "40.0 - 300.0 BPM");

    // Escape brings the shown tempo back though the editor keeps the focus
    press(f.inspector.tempoEditor, juce::KeyPress::escapeKey);
    // Escape returns to the tempo of the latest snapshot, 1000 tenths, and not to the 120.0 that
    // was shown when the typing began.
    EXPECT_EQ(f.inspector.tempoEditor.getText(), "100.0");
    f.inspector.removeFromDesktop();
}

TEST(SlotInspector, LaysOutTheRowAndTheCards)
{
    struct Case {
        int width;
        bool warned;
        juce::Rectangle<int> countIn, oneShot;
    };
    // Two equal cards share the width between side margins of 14 with a gap of 10, up to 320 each.
    // At 500 that is (500 - 28 - 10) / 2 = 231, so the second card starts at 14 + 231 + 10 = 255;
    // at 900 the result of 431 is cut to 320.
    const std::vector<Case> cases{
        {900, false, {14, 42, 320, 58}, {344, 42, 320, 58}},
        {500, true, {14, 42, 231, 78}, {255, 42, 231, 78}},
        {100, false, {14, 42, 31, 58}, {55, 42, 31, 58}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.record.rhythmPatternSet = c.warned;
        f.inspector.setSize(c.width, 150);
        f.inspector.showSlot(&f.record);
        EXPECT_EQ(f.inspector.countInCard.getBounds(), c.countIn) << c.width;
        EXPECT_EQ(f.inspector.oneShotCard.getBounds(), c.oneShot) << c.width;
    }

    Fixture f;
    EXPECT_EQ(f.inspector.nameCaption.getBounds(), juce::Rectangle<int>(90, 14, 44, 20));
    // From here on, positions are mostly checked against the neighbour on the left, so the gaps of
    // the row are fixed while the exact width of the name editor is left open.
    const auto name = f.inspector.nameEditor.getBounds();
    EXPECT_EQ(name.getX(), 134);
    EXPECT_EQ(name.getY(), 8);
    EXPECT_EQ(name.getHeight(), 24);
    EXPECT_GT(name.getWidth(), 60);
    EXPECT_EQ(f.inspector.tempoCaption.getX(), name.getRight() + 18);
    EXPECT_EQ(f.inspector.tempoEditor.getX(), f.inspector.tempoCaption.getRight());
    EXPECT_LT(f.inspector.tempoEditor.getWidth(), name.getWidth());
    EXPECT_EQ(f.inspector.tempoHint.getX(), f.inspector.tempoEditor.getRight() + 8);
    EXPECT_EQ(f.inspector.tempoHint.getWidth(), 90);
    EXPECT_EQ(f.inspector.note.getRight(), 900 - 14);
}

TEST(SlotInspector, PaintsHeadingCardsAndSwitches)
{
    Fixture f;
    f.record.playCountIn = false;
    // With the count-in off, a chosen pattern brings up the warning, so this one picture holds a
    // dark card with a warning beside a lit one.
    f.record.rhythmPatternSet = true;
    f.record.oneShot = true;
    f.inspector.showSlot(&f.record);
    const auto image = picture(f.inspector, "inspector-slot");

    EXPECT_TRUE(near(inkColour(image, {14, 6, 76, 22}, pane), juce::Colour(0xffb9a6ff), 6));
    const juce::Colour cardFill{0xff17171d};
    auto& countIn = f.inspector.countInCard;
    auto& oneShot = f.inspector.oneShotCard;
    // Turns a position within a card into one in the picture of the whole pane.
    auto inCard = [&](UseCaseCard& card, int x, int y) { return image.getPixelAt(card.getX() + x, card.getY() + y); };
    EXPECT_TRUE(near(inCard(countIn, 10, 40), cardFill, 1));
    // the warning below the description is orange
    const auto warningArea = countIn.getBounds().withTrimmedTop(46).withTrimmedBottom(4).withTrimmedLeft(14).withWidth(200);
    const auto warning = inkColour(image, warningArea, cardFill);
    EXPECT_TRUE(near(warning, cardFill.interpolatedWith(juce::Colour(0xffff8a3d), 0.9f), 8)) << warning.toString();
    // the lit card has its bar, and its knob sits right on a violet track
    EXPECT_TRUE(near(inCard(oneShot, 1, 30), cardFill.interpolatedWith(juce::Colour(0xffb9a6ff), 0.75f), 6));
    EXPECT_TRUE(near(inCard(countIn, 1, 30), cardFill, 1));
    // Both cards are 320 wide here, so one offset, 264, serves for both switches. The knob is
    // sampled near 29 when on and near 9 when off, and 30 on the switched-off card shows bare
    // track.
    const int trackX = oneShot.getWidth() - 14 - 46 + 4;
    EXPECT_TRUE(near(inCard(oneShot, trackX + 29, 22), juce::Colour(0xffb9a6ff), 8));
    EXPECT_TRUE(near(inCard(countIn, trackX + 9, 22), juce::Colour(0xff5a5a66), 8));
    EXPECT_TRUE(near(inCard(countIn, trackX + 30, 22), juce::Colour(0xff2a2a34), 4));

    f.inspector.setEnabled(false);
    const auto busy = picture(f.inspector, "inspector-disabled");
    // The same knob pixel as before, now compared for brightness: the test asks only for a clear
    // drop, not for an exact dimmed colour.
    const auto dimKnob = busy.getPixelAt(oneShot.getX() + trackX + 29, oneShot.getY() + 22);
    EXPECT_LT(dimKnob.getBrightness(), juce::Colour(0xffb9a6ff).getBrightness() - 0.2f) << dimKnob.toString();
}

TEST(UseCaseCard, HoverLightensOnlyAnEnabledCard)
{
    UseCaseCard card("One Shot");
    card.setSize(300, 58);
    card.setTexts(false, "Loops until you stop it.", {});
    card.mouseEnter(mouseAt(card, {5, 5}, {5, 5}));
    EXPECT_TRUE(card.hover);
    // The sampled point lies near the lower left corner, away from the text and the switch, so it
    // shows the card's fill alone.
    EXPECT_TRUE(near(picture(card, "card-hover").getPixelAt(8, 50), juce::Colour(0xff1b1b23), 1));
    // Disabled with the pointer still inside, since mouseExit comes only later: the lighter fill
    // must go even though no mouse event has ended the hover.
    card.setEnabled(false);
    EXPECT_TRUE(near(picture(card, "card-hover-disabled").getPixelAt(8, 50), juce::Colour(0xff17171d), 1));
    // The card is still disabled at this point, and leaving it must clear the flag all the same,
    // or it would look hovered once enabled again.
    card.mouseExit(mouseAt(card, {5, 5}, {5, 5}));
    EXPECT_FALSE(card.hover);
}
