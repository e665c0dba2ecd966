/*
 * Drives the slot table through simulated clicks, typing, drags and file drops, then checks what
 * it reports, lays out and paints. Most tests build a Fixture, whose callbacks each add one line
 * of text to a shared list; the test acts, takes the list and compares it with the expected lines.
 * Rows count from 0 and slots from 1, so row 3 of the fixture is slot 4. Where a result travels as
 * a posted message, the loop has to run through pumpFor before anything is compared. Points and
 * pixels are computed from a header of 26 pixels and rows of 24.
 */
#include "ui/SlotTable.h"

#include "tests/support/MessageLoop.h"
#include "tests/ui/Views.h"

#include <gtest/gtest.h>

#include <optional>

using riffvault::SlotRecord;
using riffvault::ui::SlotTable;
using riffvault::testing::pumpFor;
using Col = SlotTable::ColumnId;

namespace {

// An empty name turns into twelve spaces, so a blank slot still carries a name of full width. With
// audio, an empty file list becomes a name built from the slot, such as RC5_4.WAV for slot 4;
// without audio the list stays as passed, so an empty list means a slot with no files at all.
SlotRecord record(int slot, bool audio, std::string name = {}, std::string files = {})
{
    SlotRecord r;
    r.slot = slot;
    r.name = name.empty() ? "            " : name;
    r.hasAudio = audio;
    if (audio) {
        // Eight seconds of frames, which formatDuration would write as 0:08.
        r.wavLen = 44100 * 8;
        // Tempo is held in tenths, so this reads 120.0, the text the tempo editor is expected to
        // open with.
        r.tempo = 1200;
        r.measLen = 4;
        r.files = files.empty() ? "RC5_" + std::to_string(slot) + ".WAV" : files;
    } else {
        r.files = files;
    }
    return r;
}

// A table of five slots with every callback recorded as "name slot[,more]".
struct Fixture {
    SlotTable table;
    std::vector<std::string> calls;

    // The callbacks set here capture this, so a Fixture has to stay where it was built; a copy
    // would go on writing into the first object's list.
    Fixture()
    {
        // Room for the header and eight rows while five are filled. That leaves blank space under
        // the last row, which the tests use for drops that hit no row: row 6 would lie at y 182,
        // inside the height of 218.
        table.setSize(1000, 26 + 24 * 8);
        table.setVisible(true);
        // The rows differ on purpose: slot 2 has neither audio nor files, slot 3 has no audio but
        // a foreign file, and slot 5 has spaces around its name to show that the editor trims
        // them.
        std::vector<SlotRecord> rows{record(1, true, "Intro groove"), record(2, false),
                                     record(3, false, {}, "notes.txt"), record(4, true, "Verse"),
                                     record(5, true, "  Outro  ")};
        rows[0].oneShot = true;
        rows[3].playCountIn = true;
        table.setRows(rows);
        // The three flags show One Shot, Play Count-In and LUFS, in that order. Tests that click
        // or paint those cells depend on all three being visible.
        table.setOptionalColumns(true, true, true);
        // Makes a callback that records its label and the slot. The label is captured by value
        // because the callback lives on in the table after this call has returned.
        auto note = [this](std::string what) { return [this, what](int slot) { calls.push_back(what + " " + std::to_string(slot)); }; };
        table.onSelect = note("select");
        table.onPlay = note("play");
        table.onToggleOneShot = note("oneShot");
        table.onToggleCountIn = note("countIn");
        table.onChooseFile = note("choose");
        table.onCheckLoudness = note("loudness");
        table.onSlotMenu = [this](int slot, juce::Point<int>) { calls.push_back("menu " + std::to_string(slot)); };
        // Records the whole selection on one line, so slots 2, 3 and 4 give "menus 2 3 4". The
        // single-slot menu writes "menu" instead, which lets a test tell which of the two was
        // opened.
        table.onSlotsMenu = [this](std::vector<int> slots, juce::Point<int>) {
            std::string s = "menus";
            for (int v : slots)
                s += " " + std::to_string(v);
            calls.push_back(s);
        };
        table.onRename = [this](int slot, juce::String name) {
            calls.push_back("rename " + std::to_string(slot) + " " + name.toStdString());
        };
        table.onTempo = [this](int slot, std::int64_t tenths) {
            calls.push_back("tempo " + std::to_string(slot) + " " + std::to_string(tenths));
        };
        table.onSwap = [this](int a, int b) { calls.push_back("swap " + std::to_string(a) + " " + std::to_string(b)); };
        table.onFileDropped = [this](int slot, juce::String path) {
            calls.push_back("drop " + std::to_string(slot) + " " + path.toStdString());
        };
    }

    void click(int row, int column, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        clickCell(table, row, column, mods);
    }

    void doubleClick(int row, int column) { doubleClickCell(table, row, column); }

    // A point inside a row, in the table's own coordinates.
    juce::Point<int> inRow(int row) const { return {300, 26 + row * 24 + 12}; }

    // Hands out the lines and empties the list, so the next check sees only what happened since.
    // Tests also call it just to throw away the lines their own setup caused.
    std::vector<std::string> take()
    {
        auto out = calls;
        calls.clear();
        return out;
    }
};

using Calls = std::vector<std::string>;

// Empties the editor as a user would see it, then types. Emptying with a change notice would let the
// editor's own value put that empty text back later, over the typing.
void retype(juce::TextEditor& editor, const juce::String& text)
{
    editor.setText({}, false);
    typeInto(editor, text);
}

} // namespace

// Seconds are cut, not rounded: 2645999 frames are one short of a minute and read 0:59. Minutes
// never turn into hours, so two hours read 120:00. One frame already gives 0:00, while zero or a
// negative length gives an empty text.
TEST(SlotTable, DurationIsMinutesAndSeconds)
{
    struct Case {
        std::int64_t frames;
        const char* text;
    };
    const std::vector<Case> cases{{0, ""},         {-44100, ""},        {1, "0:00"},         {44099, "0:00"},
                                  {44100, "0:01"}, {2645999, "0:59"},   {2646000, "1:00"},   {3969000, "1:30"},
                                  {44100 * 605, "10:05"}, {44100LL * 3600 * 2, "120:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(SlotTable::formatDuration(c.frames), c.text) << c.frames;
}

// The cases below zero guard the sign. For -5 the whole part is 0, which has no sign of its own,
// so dividing and printing the two parts would lose the minus of -0.5.
TEST(SlotTable, TempoIsTenthsWithOneDecimal)
{
    struct Case {
        std::int64_t tenths;
        const char* text;
    };
    const std::vector<Case> cases{{1200, "120.0"}, {985, "98.5"}, {400, "40.0"}, {3000, "300.0"},
                                  {7, "0.7"},      {0, "0.0"},    {-5, "-0.5"},  {-1205, "-120.5"}};
    for (const auto& c : cases)
        EXPECT_EQ(SlotTable::formatTempo(c.tenths), c.text) << c.tenths;
}

// A tie goes to the even tenth: 98.25 is 982.5 tenths and becomes 982, while 98.75 is 987.5 and
// becomes 988. Reading stops at a second point, so 1.2.3 counts as 1.2. Text without a number
// gives 0, which the inline edit treats as nothing to report.
TEST(SlotTable, TypedTempoRoundsHalfToEven)
{
    struct Case {
        const char* text;
        std::int64_t tenths;
    };
    const std::vector<Case> cases{{"120.0", 1200}, {"98.25", 982}, {"98.75", 988}, {"12", 120},  {"0.05", 0},
                                  {".", 0},        {"", 0},        {"1.2.3", 12},  {" 99.9 ", 999}, {"abc", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SlotTable::parseTempoTenths(c.text), c.tenths) << c.text;
}

TEST(SlotTable, ColumnsAreBuiltInOrderWithTheirWidths)
{
    Fixture f;
    auto& header = f.table.list().getHeader();
    const std::vector<std::pair<const char*, int>> columns{{"#", 40},         {"Name", 132},          {"Duration", 84},
                                                           {"Bars", 56},      {"Tempo", 76},          {"One Shot", 84},
                                                           {"Play Count-In", 104}, {"LUFS", 68}};
    // Passing false counts hidden columns too, so the number does not depend on the optional ones.
    ASSERT_EQ(header.getNumColumns(false), 9);
    // Column ids start at 1 and follow the display order, hence the step back by one into the
    // list.
    for (int id = 1; id <= 8; ++id) {
        EXPECT_EQ(header.getColumnName(id), columns[size_t(id - 1)].first);
        EXPECT_EQ(header.getColumnWidth(id), columns[size_t(id - 1)].second);
    }
    EXPECT_EQ(header.getColumnName(9), "WAV file");
    // The eight widths above add up to 644 of the table's 1000 pixels. The file column is held
    // only to a minimum, not to an exact width.
    EXPECT_GE(header.getColumnWidth(9), 120);

    // Hiding columns must not disturb the mapping between rows and slots, which is checked right
    // after. The two directions signal a miss differently: slotOfRow gives 0, as slots start at 1,
    // and rowOfSlot gives -1, as 0 is a valid row.
    f.table.setOptionalColumns(false, true, false);
    EXPECT_FALSE(header.isColumnVisible(Col::oneShotColumn));
    EXPECT_TRUE(header.isColumnVisible(Col::countInColumn));
    EXPECT_FALSE(header.isColumnVisible(Col::loudnessColumn));
    EXPECT_EQ(f.table.slotOfRow(3), 4);
    EXPECT_EQ(f.table.slotOfRow(5), 0);
    EXPECT_EQ(f.table.slotOfRow(-1), 0);
    EXPECT_EQ(f.table.rowOfSlot(5), 4);
    EXPECT_EQ(f.table.rowOfSlot(6), -1);
}

TEST(SlotTable, ClicksInTheSwitchAndFileCellsReportTheSlot)
{
    struct Case {
        int row, column;
        Calls expected;
    };
    // The chooser opens only for a slot with neither audio nor files: row 1 qualifies, row 0 has
    // audio and row 2 has notes.txt. The count-in switch reports for slot 2 although that slot is
    // empty.
    const std::vector<Case> cases{
        {0, Col::oneShotColumn, {"oneShot 1"}},
        {1, Col::countInColumn, {"countIn 2"}},
        {1, Col::fileColumn, {"choose 2"}},
        {2, Col::fileColumn, {}}, // other files are there: no chooser
        {0, Col::fileColumn, {}},
        {0, Col::nameColumn, {}},
        {4, Col::tempoColumn, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Without this the click would also select the row and put a select line in front of the
        // one under test. The take that follows drops the line caused here.
        f.table.list().selectRow(c.row); // selection has its own test
        f.take();
        f.click(c.row, c.column);
        EXPECT_EQ(f.take(), c.expected) << "row " << c.row << " column " << c.column;
    }
}

// Selection is reported by slot, not by row, and before the action of the clicked cell. A listener
// that relies on the current slot therefore already has the right one when the switch is reported.
TEST(SlotTable, SelectingARowReportsItsSlot)
{
    Fixture f;
    f.click(3, Col::nameColumn);
    EXPECT_EQ(f.take(), Calls{"select 4"});
    f.click(0, Col::oneShotColumn); // a switch click selects too
    EXPECT_EQ(f.take(), (Calls{"select 1", "oneShot 1"}));
    // Clearing the selection has no slot to report, so no line appears.
    f.table.list().deselectAllRows();
    EXPECT_EQ(f.take(), Calls{});
    f.table.selectSlot(5);
    EXPECT_EQ(f.table.list().getSelectedRows().size(), 1);
    EXPECT_TRUE(f.table.list().isRowSelected(4));
    // A slot that is not in the table leaves the selection as it was; row 4, chosen through slot
    // 5, stays selected.
    f.table.selectSlot(42);
    EXPECT_TRUE(f.table.list().isRowSelected(4));
    f.table.selectAll();
    EXPECT_EQ(f.table.list().getNumSelectedRows(), 5);
}

TEST(SlotTable, RightClickOpensTheMenuOfTheSelectionOrOfTheClickedRow)
{
    const auto right = juce::ModifierKeys::rightButtonModifier;
    Fixture f;
    // Both ends are included: rows 1 to 3 are slots 2, 3 and 4. The selection made here may report
    // itself, so its lines are thrown away before the click.
    f.table.list().selectRangeOfRows(1, 3);
    f.take();
    f.click(2, Col::nameColumn, right);
    EXPECT_EQ(f.take(), Calls{"menus 2 3 4"});

    // The selection moves first and the menu opens second, so the menu and the highlighted row
    // agree on the slot.
    f.click(0, Col::nameColumn, right); // outside the selection: that row alone
    EXPECT_EQ(f.take(), (Calls{"select 1", "menu 1"}));
    EXPECT_EQ(f.table.list().getNumSelectedRows(), 1);

    // With no handler for several slots, the menu falls back to the single one for the clicked
    // row, here row 3 and so slot 4, even though three rows are selected.
    f.table.onSlotsMenu = nullptr;
    f.table.list().selectRangeOfRows(1, 3);
    f.take();
    f.click(3, Col::nameColumn, right);
    EXPECT_EQ(f.take(), Calls{"menu 4"});
}

TEST(SlotTable, DoubleClicksEditPlayOrMeasure)
{
    struct Case {
        int row, column;
        Calls expected;
        bool editorOpen;
    };
    // Name and Tempo open an editor and report nothing yet. LUFS asks for a measurement, but only
    // where there is audio, so row 1 stays silent. The other cells tried here play, and that
    // includes row 1, whose slot is empty.
    const std::vector<Case> cases{
        {0, Col::nameColumn, {}, true},        {0, Col::tempoColumn, {}, true},
        {0, Col::loudnessColumn, {"loudness 1"}, false}, {1, Col::loudnessColumn, {}, false},
        {0, Col::durationColumn, {"play 1"}, false},     {1, Col::fileColumn, {"play 2"}, false},
        {3, Col::slotColumn, {"play 4"}, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.doubleClick(c.row, c.column);
        EXPECT_EQ(f.take(), c.expected) << "row " << c.row << " column " << c.column;
        EXPECT_EQ(f.table.inlineEditor() != nullptr, c.editorOpen) << "row " << c.row << " column " << c.column;
    }

    Fixture f; // without a rename handler the Name cell plays
    f.table.onRename = nullptr;
    f.doubleClick(0, Col::nameColumn);
    EXPECT_EQ(f.take(), Calls{"play 1"});
}

// Both editors filter and limit what is typed. A name takes twelve characters, so "Chorus riff 2b"
// loses its last two; the accented letter and the tab are dropped while the tilde stays. A tempo
// takes five characters out of digits and points.
TEST(SlotTable, EditorsOpenOverTheirCellAndTakeOnlyTheirCharacters)
{
    struct Case {
        int row, column;
        const char* startText;
        juce::String typed, kept;
    };
    const std::vector<Case> cases{
        {0, Col::nameColumn, "Intro groove", "Chorus riff 2b", "Chorus riff "},
        {0, Col::nameColumn, "Intro groove", juce::String::fromUTF8("Caf\xc3\xa9 loop~"), "Caf loop~"},
        {4, Col::nameColumn, "Outro", "\tTab", "Tab"},
        {3, Col::tempoColumn, "120.0", "1a2-3.456", "123.4"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.doubleClick(c.row, c.column);
        auto* editor = f.table.inlineEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getText(), c.startText);
        // The editor is a child of the list, so its bounds are in the list's coordinates, the same
        // ones getCellPosition returns when its last argument is true.
        EXPECT_EQ(editor->getParentComponent(), &f.table.list());
        // Two pixels are left free at each side and one above and below: a name cell of 132 by 24
        // holds an editor of 128 by 22.
        EXPECT_EQ(editor->getBounds(), f.table.list().getCellPosition(c.column, c.row, true).reduced(2, 1));
        retype(*editor, c.typed);
        EXPECT_EQ(editor->getText(), c.kept);
    }
}

// A value is reported once, when the edit ends, and only if it is usable and differs from the old
// one. Escape drops the text; Return and loss of focus both commit it. A blank name, a lone point
// and a zero tempo count as no value and leave the slot as it was.
TEST(SlotTable, InlineEditsReportOnlyChangedValues)
{
    struct Case {
        const char* what;
        int column;
        juce::String typed;     // replaces the text
        int key;                // the key that ends the edit; 0 = the editor loses focus
        Calls expected;
    };
    const int ret = juce::KeyPress::returnKey, esc = juce::KeyPress::escapeKey;
    const std::vector<Case> cases{
        {"escape keeps the old name", Col::nameColumn, "Other", esc, {}},
        {"same name", Col::nameColumn, "Intro groove", ret, {}},
        {"blank name", Col::nameColumn, "   ", ret, {}},
        {"new name on return", Col::nameColumn, "Caf loop", ret, {"rename 1 Caf loop"}},
        {"focus loss commits", Col::nameColumn, "Other", 0, {"rename 1 Other"}},
        {"same tempo", Col::tempoColumn, "120.0", ret, {}},
        {"tempo tie to even", Col::tempoColumn, "98.25", ret, {"tempo 1 982"}},
        {"lone point", Col::tempoColumn, ".", ret, {}},
        {"zero tempo", Col::tempoColumn, "0", ret, {}},
        {"tempo on focus loss", Col::tempoColumn, "90", 0, {"tempo 1 900"}},
        {"escape keeps the tempo", Col::tempoColumn, "90", esc, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.doubleClick(0, c.column);
        auto* editor = f.table.inlineEditor();
        ASSERT_NE(editor, nullptr) << c.what;
        retype(*editor, c.typed);
        // The end of the edit is triggered on the editor itself, so the test needs neither real
        // key events nor a window that holds the keyboard focus.
        if (c.key != 0)
            editor->keyPressed(juce::KeyPress(c.key));
        else
            editor->focusLost(juce::Component::focusChangedByMouseClick);
        // The text editor posts its notices instead of calling its listener at once. Until the
        // loop has run, no callback has come and the editor is still open.
        pumpFor(30);
        EXPECT_EQ(f.take(), c.expected) << c.what;
        EXPECT_EQ(f.table.inlineEditor(), nullptr) << c.what;
    }
}

TEST(SlotTable, TempoEditorTakesFiveDigitsOrPoints)
{
    Fixture f;
    f.doubleClick(3, Col::tempoColumn);
    auto* editor = f.table.inlineEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getText(), "120.0");
    // The letter and the minus are skipped without using up room, so the five places go to 1, 2,
    // 3, the point and 4. The 5 and the 6 no longer fit.
    retype(*editor, "1a2-3.456");
    EXPECT_EQ(editor->getText(), "123.4");
}

// The card changes under an open edit: a rescan or a job's snapshot hands the table new rows.
TEST(SlotTable, NewRowsKeepAnOpenEditItsTextAndItsSlot)
{
    struct Case {
        const char* what;
        std::vector<SlotRecord> rows; // handed over while slot 4's name is being edited
        int key;                      // then ends the edit
        Calls expected;
    };
    const int ret = juce::KeyPress::returnKey, esc = juce::KeyPress::escapeKey;
    // An edit belongs to its slot, not to its row. In the second case slot 4 moves from row 3 to
    // row 1 and still gets the new name; in the third it has left the list, and the rename is
    // reported for slot 4 all the same.
    const std::vector<Case> cases{
        {"same rows", {record(1, true), record(2, false), record(3, false), record(4, true, "Verse")}, ret,
         {"rename 4 Edited"}},
        {"the row moved up and was renamed meanwhile", {record(1, true), record(4, true, "Other")}, ret,
         {"rename 4 Edited"}},
        {"the slot is no longer listed", {record(1, true), record(5, true)}, ret, {"rename 4 Edited"}},
        {"escape still cancels", {record(4, true, "Verse")}, esc, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.doubleClick(3, Col::nameColumn);
        auto* editor = f.table.inlineEditor();
        ASSERT_NE(editor, nullptr) << c.what;
        retype(*editor, "Edited");
        f.table.setRows(c.rows);
        // Gives anything posted by the new rows a chance to run, so that an edit closed with a
        // delay would show up in the checks below.
        pumpFor(30);
        // Compares pointers: the very same editor has to survive, as a new one filled with the old
        // text would lose the caret and the keyboard focus.
        ASSERT_EQ(f.table.inlineEditor(), editor) << c.what;
        EXPECT_EQ(editor->getText(), "Edited") << c.what;
        // New rows must not commit the edit early; the only rename may come from the key pressed
        // below.
        EXPECT_EQ(f.take(), Calls{}) << c.what;
        // The editor follows its slot to the new row. When the slot is not listed, rowOfSlot gives
        // -1 and there is no cell to compare with.
        if (const int row = f.table.rowOfSlot(4); row >= 0) {
            EXPECT_EQ(editor->getBounds(), f.table.list().getCellPosition(Col::nameColumn, row, true).reduced(2, 1))
                << c.what;
        }
        editor->keyPressed(juce::KeyPress(c.key));
        pumpFor(30);
        EXPECT_EQ(f.take(), c.expected) << c.what;
        EXPECT_EQ(f.table.inlineEditor(), nullptr) << c.what;
    }
}

// The order matters. The notice of the name editor is still queued when that editor is closed and
// the tempo editor opens, and pumpFor then delivers it. The table has to see that it comes from an
// older editor; otherwise the tempo edit would vanish under the user's hands.
TEST(SlotTable, ALateNoticeOfAClosedEditorLeavesTheNextOneOpen)
{
    Fixture f;
    f.doubleClick(0, Col::nameColumn);
    auto* first = f.table.inlineEditor();
    ASSERT_NE(first, nullptr);
    first->focusLost(juce::Component::focusChangedByMouseClick); // posts its notice
    f.table.finishCellEdit(false);
    f.doubleClick(0, Col::tempoColumn);
    pumpFor(30);
    EXPECT_NE(f.table.inlineEditor(), nullptr);
    EXPECT_EQ(f.take(), Calls{});
}

// A closed editor held only by a pending message would outlive the table, and at shutdown the framework.
TEST(SlotTable, AClosedEditorGoesWithTheTableWithoutWaitingForTheLoop)
{
    // A SafePointer turns null when its component is deleted, so it shows the end of the editor
    // without keeping it alive.
    juce::Component::SafePointer<juce::TextEditor> closed;
    {
        Fixture f;
        f.doubleClick(0, Col::nameColumn);
        closed = f.table.inlineEditor();
        ASSERT_NE(closed, nullptr);
        // No pumpFor follows, on purpose: leaving the scope alone has to delete the closed editor.
        // If the deletion waited for the message loop, the pointer would still be set below.
        f.table.finishCellEdit(false);
    }
    EXPECT_EQ(closed.getComponent(), nullptr);
}

TEST(SlotTable, ARowDragStartsOnlyForOneSelectedSlotWhileNothingRuns)
{
    // Turns row numbers into the set the list passes for its selection. A range excludes its end,
    // so {r, r + 1} is exactly one row.
    auto rowsOf = [](std::initializer_list<int> rows) {
        juce::SparseSet<int> set;
        for (int r : rows)
            set.addRange({r, r + 1});
        return set;
    };
    Fixture f;
    // The description is the slot as text, so row 3 gives "4". A void value tells the list to
    // start no drag; two rows, no row and a row past the end all give it.
    EXPECT_EQ(f.table.getDragSourceDescription(rowsOf({3})).toString(), "4");
    EXPECT_TRUE(f.table.getDragSourceDescription(rowsOf({3, 4})).isVoid());
    EXPECT_TRUE(f.table.getDragSourceDescription(rowsOf({})).isVoid());
    EXPECT_TRUE(f.table.getDragSourceDescription(rowsOf({7})).isVoid());

    // A busy slot blocks dragging for the whole table: slot 2 is busy, yet slot 4 cannot be
    // dragged either. Slot 0 stands for none and lifts the block again.
    f.table.setBusySlot(2);
    EXPECT_TRUE(f.table.getDragSourceDescription(rowsOf({3})).isVoid());
    f.table.setBusySlot(0);

    // An open edit blocks dragging as well, and so does a missing swap handler further down, since
    // a drop would then have no effect.
    f.doubleClick(0, Col::nameColumn);
    EXPECT_TRUE(f.table.getDragSourceDescription(rowsOf({3})).isVoid());
    f.table.finishCellEdit(false);

    f.table.onSwap = nullptr;
    EXPECT_TRUE(f.table.getDragSourceDescription(rowsOf({3})).isVoid());
}

TEST(SlotTable, DroppingARowOnAnotherSwapsThem)
{
    struct Case {
        const char* what;
        juce::Point<int> at;
        Calls expected;
    };
    // Serves only to work out points for the cases; each case then runs on a fixture of its own.
    Fixture probe;
    const std::vector<Case> cases{
        {"onto another row", probe.inRow(3), {"swap 2 4"}},
        {"onto itself", probe.inRow(1), {}},
        {"below the rows", probe.inRow(6), {}},
        {"onto the header", {300, 10}, {}},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto* source = f.table.list().getComponentForRowNumber(1);
        // The description "2" names the dragged slot, which is row 1. The source is the component
        // of that row, a descendant of the table, and so it is accepted.
        juce::DragAndDropTarget::SourceDetails details(juce::var("2"), source, f.inRow(1));
        ASSERT_TRUE(f.table.isInterestedInDragSource(details));
        f.table.itemDragEnter(details);
        EXPECT_TRUE(f.table.isRowDragActive());
        // The timer runs during a row drag even with no slot busy, because it also scrolls the
        // list near an edge.
        EXPECT_TRUE(f.table.isTimerRunning());
        EXPECT_EQ(f.table.dropTarget(), -1) << "its own row is no target";
        details.localPosition = c.at;
        f.table.itemDragMove(details);
        // A drop has to clear the drag, the target and the timer even when nothing is swapped. A
        // leftover state would keep the row marked and the timer running.
        f.table.itemDropped(details);
        EXPECT_EQ(f.take(), c.expected) << c.what;
        EXPECT_FALSE(f.table.isRowDragActive());
        EXPECT_EQ(f.table.dropTarget(), -1);
        EXPECT_FALSE(f.table.isTimerRunning());
    }

    Fixture f;
    juce::Component elsewhere;
    // A drag is taken only if it starts inside the table and names a slot: the first has a foreign
    // source, the second a void description.
    EXPECT_FALSE(f.table.isInterestedInDragSource({juce::var("2"), &elsewhere, {}}));
    EXPECT_FALSE(f.table.isInterestedInDragSource({juce::var(), &f.table, {}}));
    f.table.itemDragEnter({juce::var("2"), &f.table, f.inRow(4)});
    EXPECT_EQ(f.table.dropTarget(), 4);
    f.table.itemDragExit({juce::var("2"), &f.table, f.inRow(4)});
    EXPECT_EQ(f.table.dropTarget(), -1);
    EXPECT_EQ(f.take(), Calls{});
}

TEST(SlotTable, AudioFilesDroppedOnARowArePushedThere)
{
    struct Case {
        juce::StringArray files;
        bool interested;
        const char* pushed; // nullptr: nothing
    };
    // The first audio file in the list wins, whatever stands before it: notes.txt is passed over
    // for LOOP.WAV. Case does not matter and only the last extension counts, so take.wav.txt is
    // refused, as is a file just called wav.
    const std::vector<Case> cases{
        {{"/home/u/notes.txt", "/home/u/LOOP.WAV"}, true, "/home/u/LOOP.WAV"},
        {{"/m/a.mp3", "/m/b.wav"}, true, "/m/a.mp3"},
        {{"/m/take.AIFF"}, true, "/m/take.AIFF"},
        {{"/m/take.aif"}, true, "/m/take.aif"},
        {{"/m/take.Flac"}, true, "/m/take.Flac"},
        {{"/m/take.ogg"}, true, "/m/take.ogg"},
        {{"/m/take.m4a", "/m/wav"}, false, nullptr},
        {{"/m/take.wav.txt"}, false, nullptr},
    };
    for (const auto& c : cases) {
        Fixture f;
        EXPECT_EQ(f.table.isInterestedInFileDrag(c.files), c.interested) << c.files.joinIntoString(";");
        const auto at = f.inRow(1);
        f.table.fileDragMove(c.files, at.x, at.y);
        // The row is marked whatever the files are; the extension is checked when interest is
        // asked for and again on the drop.
        EXPECT_EQ(f.table.dropTarget(), 1);
        f.table.filesDropped(c.files, at.x, at.y);
        EXPECT_EQ(f.table.dropTarget(), -1);
        EXPECT_EQ(f.take(), c.pushed ? Calls{std::string("drop 2 ") + c.pushed} : Calls{});
    }

    // A drop below the rows pushes nothing, and leaving the table clears the mark without a
    // report.
    Fixture f;
    const auto below = f.inRow(6);
    f.table.fileDragMove({"/m/a.wav"}, below.x, below.y);
    EXPECT_EQ(f.table.dropTarget(), -1);
    f.table.filesDropped({"/m/a.wav"}, below.x, below.y);
    const auto row = f.inRow(2);
    f.table.fileDragMove({"/m/a.wav"}, row.x, row.y);
    f.table.fileDragExit({"/m/a.wav"});
    EXPECT_EQ(f.table.dropTarget(), -1);
    EXPECT_EQ(f.take(), Calls{});
}

TEST(SlotTable, TheBusyPulseRunsOnlyWhileASlotIsBusy)
{
    Fixture f;
    EXPECT_FALSE(f.table.isTimerRunning());
    f.table.setBusySlot(4);
    EXPECT_TRUE(f.table.isTimerRunning());
    // About thirty ticks a second.
    EXPECT_EQ(f.table.getTimerInterval(), 33);
    f.table.setBusySlot(0);
    EXPECT_FALSE(f.table.isTimerRunning());
}

TEST(SlotTable, LoudnessEntriesOutliveRowsAndGoOnlyWhenAsked)
{
    Fixture f;
    // The first value is the text of the cell and the second turns it orange, as the paint test
    // shows. The third marks a measurement still running, and cancelMeasuring removes just such
    // entries.
    f.table.setLoudness(1, {"-14.2", true, false, "readout", false, {}});
    f.table.setLoudness(4, {{}, false, true, {}, false, {}});
    f.table.setRows({record(1, true)});
    ASSERT_NE(f.table.loudnessEntry(1), nullptr);
    EXPECT_EQ(f.table.loudnessEntry(1)->cell, "-14.2");
    EXPECT_EQ(f.table.loudnessEntry(2), nullptr);

    // Slot 1 holds a finished result and keeps it, while slot 4 was still being measured and loses
    // its entry.
    f.table.cancelMeasuring(1); // a verdict, not a measurement
    EXPECT_NE(f.table.loudnessEntry(1), nullptr);
    f.table.cancelMeasuring(4);
    EXPECT_EQ(f.table.loudnessEntry(4), nullptr);
    f.table.forgetLoudness(1);
    EXPECT_EQ(f.table.loudnessEntry(1), nullptr);
    f.table.setLoudness(2, {"x", false, false, {}, false, {}});
    f.table.clearLoudness();
    EXPECT_EQ(f.table.loudnessEntry(2), nullptr);
}

TEST(SlotTable, PaintsRowsStatesAndMarksInTheirColours)
{
    Fixture f;
    std::vector<SlotRecord> rows{record(1, true, "Intro groove"), record(2, false), record(3, true, "Bridge"),
                                 record(4, true, "Verse"), record(5, true, "Outro"), record(6, false, {}, "notes.txt")};
    rows[0].oneShot = true;
    rows[3].playCountIn = true;
    f.table.setRows(rows);
    f.table.setLoudness(1, {"-9.8", true, false, {}, false, {}});
    f.table.setLoudness(3, {"-18.1", false, false, {}, false, {}});
    f.table.setLoudness(5, {{}, false, true, {}, false, {}});
    f.table.list().selectRow(2);
    f.table.setBusySlot(4);
    const auto image = picture(f.table, "slot-table");

    auto& header = f.table.list().getHeader();
    // Gives the area of a cell in the picture. Passing true counts visible columns only, which is
    // the index getColumnPosition expects.
    auto cell = [&](int row, int column) {
        auto area = header.getColumnPosition(header.getIndexOfColumnId(column, true));
        return juce::Rectangle<int>(area.getX(), 26 + row * 24, area.getWidth(), 24);
    };
    const juce::Colour even{0xff16161c}, odd{0xff121218}, selected{0xff2a2440};
    const juce::Colour orange{0xffff8a3d}, violet{0xff9778ff}, lightViolet{0xffb9a6ff}, text{0xffd8d8d8},
        muted{0xff63636d};
    EXPECT_TRUE(near(image.getPixelAt(1, 26 + 2), even, 1));
    EXPECT_TRUE(near(image.getPixelAt(1, 26 + 24 + 2), odd, 1));
    EXPECT_TRUE(near(image.getPixelAt(1, 26 + 48 + 2), selected, 1));
    // The busy row is its usual colour mixed with 17 percent violet. The probe at x 20 sees that
    // wash alone; the one at x 1 also hits the orange marker at the left edge.
    const auto busyWash = odd.interpolatedWith(violet, 0.17f);
    EXPECT_TRUE(near(image.getPixelAt(20, 26 + 72 + 2), busyWash, 3));
    EXPECT_TRUE(near(image.getPixelAt(1, 26 + 72 + 2), busyWash.interpolatedWith(orange, 0.75f), 4));
    EXPECT_TRUE(near(image.getPixelAt(1, 26 + 96 + 2), even, 1));

    // inkColour needs the true background of the row, so each call names it: plain, selected or
    // busy. With the wrong one, the background itself would count as ink.
    EXPECT_TRUE(near(inkColour(image, cell(0, Col::oneShotColumn), even), orange, 6));
    EXPECT_TRUE(near(inkColour(image, cell(3, Col::countInColumn), busyWash), lightViolet, 8));
    EXPECT_TRUE(near(inkColour(image, cell(0, Col::loudnessColumn), even), orange, 6));
    EXPECT_TRUE(near(inkColour(image, cell(2, Col::loudnessColumn), selected), text, 6));
    EXPECT_TRUE(near(inkColour(image, cell(0, Col::nameColumn), even), text, 6));
    EXPECT_TRUE(near(inkColour(image, cell(1, Col::slotColumn).withTrimmedLeft(12), odd), muted, 6));
    // The hint is light violet at 115 of 255, about 45 percent, mixed into the row's own colour.
    // Only a slot with no files shows it.
    const auto hint = inkColour(image, cell(1, Col::fileColumn), odd);
    EXPECT_TRUE(near(hint, odd.interpolatedWith(lightViolet, 115 / 255.0f), 8)) << hint.toString();
    // slot 6 has files of its own: they are listed, not the hint
    EXPECT_TRUE(near(inkColour(image, cell(5, Col::fileColumn), odd), muted, 6));
    // LUFS texts are right-aligned
    EXPECT_EQ(inkPixels(image, cell(0, Col::loudnessColumn).withWidth(20), even), 0);
    // the busy pulse repaints only while a slot is busy
    f.table.setBusySlot(0);
    // Once no slot is busy, the wash and the marker are gone and row 3 has its plain colour back.
    const auto calm = picture(f.table, "slot-table-calm");
    EXPECT_TRUE(near(calm.getPixelAt(1, 26 + 72 + 2), odd, 1));
}

TEST(SlotTable, DropTargetAndDraggedRowAreMarked)
{
    Fixture f;
    // Slot 2 hovers over row 3, so row 3 gets the target's wash of 46 of 255, about 18 percent
    // violet, and row 1 is the one drawn dimmed.
    f.table.itemDragEnter({juce::var("2"), &f.table, f.inRow(3)});
    const auto image = picture(f.table, "slot-table-row-drag");
    const juce::Colour odd{0xff121218};
    EXPECT_TRUE(near(image.getPixelAt(1, 26 + 72 + 2), odd.interpolatedWith(juce::Colour(0xff9778ff), 46 / 255.0f), 2));
    // the dragged row's text is dimmed
    auto fileArea = [&](int row) {
        auto& header = f.table.list().getHeader();
        auto area = header.getColumnPosition(header.getIndexOfColumnId(Col::fileColumn, true));
        return juce::Rectangle<int>(area.getX(), 26 + row * 24, area.getWidth(), 24);
    };
    const auto dimmed = inkColour(image, fileArea(1), odd);
    const auto hintPlain = odd.interpolatedWith(juce::Colour(0xffb9a6ff), 115 / 255.0f);
    // The margin of 0.05 makes sure that the hint is really dimmed and not just a rounding step
    // darker.
    EXPECT_LT(dimmed.getBrightness(), hintPlain.getBrightness() - 0.05f) << dimmed.toString();
}

TEST(SlotTable, ARowDragNearTheEdgeScrollsTheList)
{
    Fixture f;
    std::vector<SlotRecord> rows;
    for (int slot = 1; slot <= 99; ++slot)
        rows.push_back(record(slot, slot % 3 == 0));
    f.table.setRows(rows);
    auto* viewport = f.table.list().getViewport();
    ASSERT_EQ(viewport->getViewPositionY(), 0);

    // Five pixels above the lower edge, y 213 in a table 218 high. Before any scrolling that point
    // lies on row 7.
    const juce::Point<int> nearBottom{300, f.table.getHeight() - 5};
    f.table.itemDragEnter({juce::var("1"), &f.table, nearBottom});
    // Calling the timer by hand makes ten steps of scrolling without waiting for the clock.
    for (int i = 0; i < 10; ++i)
        f.table.timerCallback();
    EXPECT_GT(viewport->getViewPositionY(), 0);
    // the row under the pointer follows the scroll
    const int under = f.table.dropTarget();
    // The pointer has not moved, so a target beyond row 7 can only come from the scrolling. A
    // target kept from the last mouse move would swap with a row no longer under the pointer.
    EXPECT_GT(under, 7);
    EXPECT_EQ(f.table.list().getRowContainingPosition(nearBottom.x, nearBottom.y), under);
    f.table.itemDropped({juce::var("1"), &f.table, nearBottom});
    // Rows hold slots 1 to 99 in order, so the slot is the row plus one.
    EXPECT_EQ(f.take(), Calls{"swap 1 " + std::to_string(under + 1)});
}
