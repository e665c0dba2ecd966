/*
 * Shows the slots as a table and turns clicks, edits and drags on it into callbacks that name a
 * slot; it changes no slot data itself. The owner hands in records through setRows, and the paint
 * methods read them together with the busy slot, the loudness entries and the drag state. Rows are
 * positions that can shift with each setRows, so whatever must outlive a refresh is kept by slot
 * number and looked up again with rowOfSlot. One timer drives both the busy pulse and the
 * scrolling during a row drag, and updateTimer must follow a change to either state.
 */
#include "ui/SlotTable.h"

#include "appkit/Text.h"

#include <algorithm>
#include <cmath>

namespace riffvault::ui {

namespace {

namespace colour {
const juce::Colour list{0xff121218};
const juce::Colour evenRow{0xff16161c};
const juce::Colour selected{0xff2a2440};
const juce::Colour header{0xff1c1c24};
const juce::Colour text{0xffd8d8d8};
const juce::Colour outline{0xff2a2a34};
const juce::Colour muted{0xff63636d};
const juce::Colour orange{0xffff8a3d};
const juce::Colour violet{0xff9778ff};
const juce::Colour lightViolet{0xffb9a6ff};
const juce::Colour editorFill{0xff23232d};
const juce::Colour editorText{0xffffffff};
} // namespace colour

constexpr int framesPerSecond = 44100;
constexpr float draggedTextAlpha = 0.45f;

juce::Font cellFont()
{
    return kettleworks::appkit::fontOf({}, 13.0f);
}

juce::Colour withAlphaByte(juce::Colour c, int alpha)
{
    // The cast picks the overload of withAlpha that takes 0 to 255; the float one expects 0 to 1.
    return c.withAlpha(static_cast<juce::uint8>(alpha));
}

float clamp01(double v)
{
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

const juce::String& dropHint()
{
    static const auto text = juce::String::fromUTF8("\xe2\x80\x94 drop audio here, or click to choose");
    return text;
}

} // namespace

SlotTable::SlotTable()
{
    table.setModel(this);
    table.setHeaderHeight(26);
    table.setRowHeight(24);
    table.setMultipleSelectionEnabled(true);
    table.setColour(juce::ListBox::backgroundColourId, colour::list);
    table.getViewport()->setScrollBarsShown(true, false);

    auto& header = table.getHeader();
    header.setColour(juce::TableHeaderComponent::backgroundColourId, colour::header);
    header.setColour(juce::TableHeaderComponent::textColourId, colour::text);
    header.setColour(juce::TableHeaderComponent::outlineColourId, colour::outline);
    using H = juce::TableHeaderComponent;
    // There is no sortable flag, so a click on a header leaves the rows in the order setRows gave
    // them.
    const int flags = H::visible | H::resizable | H::draggable | H::appearsOnColumnMenu;
    struct Column {
        const char* title;
        int id, width, minimum, maximum;
    };
    // Equal minimum and maximum widths pin a column in spite of the resizable flag. Only the last
    // one can grow (-1 means no upper limit), so stretching to fit gives it the space left over:
    // the others take 644 pixels when all are shown.
    const Column columns[] = {
        {"#", slotColumn, 40, 40, 40},
        {"Name", nameColumn, 132, 132, 132},
        {"Duration", durationColumn, 84, 84, 84},
        {"Bars", barsColumn, 56, 56, 56},
        {"Tempo", tempoColumn, 76, 76, 76},
        {"One Shot", oneShotColumn, 84, 84, 84},
        {"Play Count-In", countInColumn, 104, 104, 104},
        {"LUFS", loudnessColumn, 68, 68, 68},
        {"WAV file", fileColumn, 300, 120, -1},
    };
    for (const auto& c : columns)
        header.addColumn(c.title, c.id, c.width, c.minimum, c.maximum, flags);
    header.setStretchToFitActive(true);

    addAndMakeVisible(table);
}

SlotTable::~SlotTable()
{
    // the editor is the table's child: take it away while both still stand
    if (editor != nullptr)
        table.removeChildComponent(editor.get());
}

// ---- texts

juce::String SlotTable::formatDuration(std::int64_t frames)
{
    // An unknown or empty length gives an empty text rather than 0:00.
    if (frames <= 0)
        return {};
    // Whole seconds only, the rest is cut off: 3000000 frames are 1 minute and 68 - 60 = 8
    // seconds, shown as 1:08.
    const auto minutes = frames / (std::int64_t{framesPerSecond} * 60);
    const auto seconds = frames / framesPerSecond - minutes * 60;
    return juce::String(minutes) + ":" + juce::String(seconds).paddedLeft('0', 2);
}

juce::String SlotTable::formatTempo(std::int64_t tenths)
{
    // a damaged memory file can hold a negative tempo; keep the sign in front
    if (tenths < 0)
        return "-" + formatTempo(-tenths);
    // 1205 gives 120.5. Without the sign branch above, -5 would come out as 0.-5, because both the
    // quotient and the remainder carry the sign.
    return juce::String(tenths / 10) + "." + juce::String(tenths % 10);
}

// Reads what formatTempo writes, so 120.5 becomes 1205. Text without a number gives 0, which
// finishCellEdit takes as nothing to store.
std::int64_t SlotTable::parseTempoTenths(const juce::String& text)
{
    const auto value = text.trim().getDoubleValue() * 10.0;
    // Converting a double outside the integer's range is undefined, so huge and non-finite values
    // are turned away before the cast.
    if (!std::isfinite(value) || std::abs(value) > 1.0e15)
        return 0;
    // 120.25 is 1202.5 tenths and becomes 1202.
    return static_cast<std::int64_t>(std::nearbyint(value)); // the default rounding: half to even
}

void SlotTable::limitNameInput(juce::TextEditor& editor)
{
    // The memory file holds printable ASCII only, in a fixed width.
    juce::String printable;
    // Codes 32 to 126, space included; 127 is a control character and stays out.
    for (char c = 32; c < 127; ++c)
        printable += juce::String::charToString(static_cast<juce::juce_wchar>(c));
    editor.setInputRestrictions(static_cast<int>(rc0::slotNameLength), printable);
}

void SlotTable::limitTempoInput(juce::TextEditor& editor)
{
    // Five characters are enough for 999.9.
    editor.setInputRestrictions(5, "0123456789.");
}

const juce::StringArray& SlotTable::audioFileEndings()
{
    static const juce::StringArray endings{".wav", ".mp3", ".aiff", ".aif", ".flac", ".ogg"};
    return endings;
}

bool SlotTable::isAudioFileName(const juce::String& name)
{
    // Looks at the ending alone, in either case; the content is not opened here.
    for (const auto& ending : audioFileEndings())
        if (name.endsWithIgnoreCase(ending))
            return true;
    return false;
}

// ---- rows

void SlotTable::setRows(std::vector<SlotRecord> newRows)
{
    // The rows must be in place before updateContent, which asks getNumRows for the new count.
    rows = std::move(newRows);
    table.updateContent();
    // The card changes under an open edit (a rescan, a job's snapshot): the typing stays, over the
    // slot's row wherever it is now, and ends only when the user ends it.
    if (editor != nullptr) {
        // Only the row is looked up again; editSlot stays, so a commit still reaches the slot the
        // edit began on. If that slot is gone the row is -1, the area is empty and the editor
        // stays where it was.
        editRow = rowOfSlot(editSlot);
        if (const auto area = cellEditArea(editRow, editColumn); !area.isEmpty())
            editor->setBounds(area);
    }
    table.repaint();
}

// The pointer leads into rows and is good only until the next setRows. Null covers the -1 of a
// failed lookup as well as rows past the end.
const SlotRecord* SlotTable::recordOfRow(int row) const
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return nullptr;
    return &rows[static_cast<size_t>(row)];
}

// Returns 0 for a row without a record, which is why callers test for a slot above 0 before they
// act.
int SlotTable::slotOfRow(int row) const
{
    const auto* record = recordOfRow(row);
    return record != nullptr ? record->slot : 0;
}

int SlotTable::rowOfSlot(int slot) const
{
    // The first match wins, should two records carry the same slot.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].slot == slot)
            return static_cast<int>(i);
    return -1;
}

void SlotTable::selectAll()
{
    if (!rows.empty())
        table.selectRangeOfRows(0, static_cast<int>(rows.size()) - 1);
}

void SlotTable::selectSlot(int slot)
{
    const int row = rowOfSlot(slot);
    if (row >= 0)
        table.selectRow(row);
}

void SlotTable::setOptionalColumns(bool oneShot, bool playCountIn, bool loudnessShown)
{
    auto& header = table.getHeader();
    header.setColumnVisible(oneShotColumn, oneShot);
    header.setColumnVisible(countInColumn, playCountIn);
    header.setColumnVisible(loudnessColumn, loudnessShown);
}

// ---- busy slot and loudness

void SlotTable::setBusySlot(int slot)
{
    // Reporting the same slot again must not restart its pulse.
    if (slot == busySlot)
        return;
    // The old row is redrawn as well as the new one, or it would keep its tint and bar. A slot
    // without a row, such as 0 for none, is ignored by repaintRow.
    repaintSlot(busySlot);
    busySlot = slot;
    pulsePhase = 0.0f;
    updateTimer();
    repaintSlot(busySlot);
}

void SlotTable::setLoudness(int slot, LoudnessEntry entry)
{
    loudness[slot] = std::move(entry);
    repaintSlot(slot);
}

// Null means nothing is known for the slot. The pointer leads into the stored entry, so don't hold
// it across a call that erases entries.
const SlotTable::LoudnessEntry* SlotTable::loudnessEntry(int slot) const
{
    const auto it = loudness.find(slot);
    return it != loudness.end() ? &it->second : nullptr;
}

void SlotTable::clearLoudness()
{
    if (loudness.empty())
        return;
    loudness.clear();
    table.repaint();
}

void SlotTable::cancelMeasuring(int slot)
{
    const auto it = loudness.find(slot);
    // Only a pending mark is removed; a finished reading stays. forgetLoudness removes either
    // kind.
    if (it == loudness.end() || !it->second.measuring)
        return;
    loudness.erase(it);
    repaintSlot(slot);
}

void SlotTable::forgetLoudness(int slot)
{
    if (loudness.erase(slot) > 0)
        repaintSlot(slot);
}

// One slot's state shows in its row alone: a batch of readings redraws no other row.
void SlotTable::repaintRow(int row)
{
    if (row >= 0)
        table.repaintRow(row);
}

void SlotTable::repaintSlot(int slot)
{
    repaintRow(rowOfSlot(slot));
}

void SlotTable::updateTimer()
{
    // Pulse and drag share the timer, so it may stop only when neither needs it.
    if (busySlot > 0 || rowDragActive) {
        // Starting a running timer again would restart its interval and delay the next tick.
        if (!isTimerRunning())
            startTimer(33);
    } else {
        stopTimer();
    }
}

void SlotTable::timerCallback()
{
    if (busySlot > 0) {
        // A full pulse takes 2 pi / 0.12, about 52 ticks of 33 ms, or roughly 1.7 seconds.
        pulsePhase += 0.12f;
        repaintSlot(busySlot);
    }
    if (rowDragActive) {
        // A pointer held still near the edge sends no move events, so the last position is used
        // again on each tick. The view scrolls within 24 pixels of an edge, by at most 8 pixels a
        // tick, and the row under the pointer is then worked out anew.
        const auto inViewport = table.getViewport()->getLocalPoint(this, lastDragPos);
        table.getViewport()->autoScroll(inViewport.x, inViewport.y, 24, 8);
        updateDropTarget();
    }
}

// ---- painting

int SlotTable::getNumRows()
{
    return static_cast<int>(rows.size());
}

// The layers go from bottom to top: the row's own colour, the drop target's tint, the veil over
// the dragged row, the busy pulse. The framework may ask for rows past the last record to fill the
// view.
void SlotTable::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    g.setColour(selected ? colour::selected : (row % 2 == 0 ? colour::evenRow : colour::list));
    g.fillRect(0, 0, width, height);

    if (row == dropTargetRow) {
        g.setColour(withAlphaByte(colour::violet, 46));
        g.fillRect(0, 0, width, height);
    }
    const int slot = slotOfRow(row);
    // Filler rows report slot 0, and so does an unset drag source; without the test for a slot
    // above 0 they would match each other.
    if (rowDragActive && slot == dragSourceSlot && slot > 0) {
        g.setColour(withAlphaByte(colour::list, 153));
        g.fillRect(0, 0, width, height);
    }
    if (busySlot > 0 && slot == busySlot) {
        // Brings the sine into 0 to 1, so the tint moves between 0.1 and 0.24 alpha and the bar on
        // the left between 0.5 and 1.
        const double s = std::sin(pulsePhase) * 0.5 + 0.5;
        g.setColour(colour::violet.withAlpha(clamp01(s * 0.14 + 0.1)));
        g.fillRect(0, 0, width, height);
        g.setColour(colour::orange.withAlpha(clamp01(s * 0.5 + 0.5)));
        g.fillRect(0, 0, 3, height);
    }
}

void SlotTable::paintCell(juce::Graphics& g, int row, int column, int width, int height, bool)
{
    const auto* record = recordOfRow(row);
    // Filler rows below the last record have nothing to draw.
    if (record == nullptr)
        return;
    const bool audio = record->hasAudio;
    const bool dragged = rowDragActive && record->slot == dragSourceSlot && record->slot > 0;

    auto textColour = column == slotColumn ? colour::muted : (audio ? colour::text : colour::muted);
    // The two dot columns and the loudness column keep their full strength while the row is
    // dragged.
    if (dragged && column != oneShotColumn && column != countInColumn && column != loudnessColumn)
        textColour = textColour.withMultipliedAlpha(draggedTextAlpha);

    // Eight pixels of margin on each side; a cell narrower than 16 pixels gets an empty area
    // instead of a negative width.
    juce::Rectangle<int> area(8, 0, std::max(0, width - 16), height);
    g.setFont(cellFont());
    auto drawText = [&](const juce::String& text, juce::Colour c,
                        juce::Justification j = juce::Justification::centredLeft) {
        g.setColour(c);
        g.drawText(text, area, j, true);
    };
    // Centres a dot 7 pixels high: in a row of 24 its top is at 8.5.
    const auto dotY = static_cast<float>(height - 7) / 2.0f;

    switch (column) {
    case slotColumn: {
        // Six small dots form a grip that shows the row can be dragged, and they brighten during
        // the drag.
        g.setColour(colour::muted.withAlpha(dragged ? 0.95f : 0.4f));
        const float midY = static_cast<float>(height) / 2.0f - 1.0f;
        for (float x : {3.0f, 7.0f})
            for (float dy : {-5.0f, 0.0f, 5.0f})
                g.fillEllipse(x, midY + dy, 2.0f, 2.0f);
        // The grip ends at x = 9 and the text area begins at 8, so the number is moved on to 14.
        area = area.withTrimmedLeft(std::min(6, area.getWidth()));
        drawText(juce::String(record->slot), textColour);
        break;
    }
    case nameColumn:
        drawText(juce::String::fromUTF8(record->name.c_str()).trim(), textColour);
        break;
    case durationColumn:
        if (audio)
            drawText(formatDuration(record->wavLen), textColour);
        break;
    case barsColumn:
        // A measure count below 1 leaves the cell blank.
        if (audio && record->measLen >= 1)
            drawText(juce::String(record->measLen), textColour);
        break;
    case tempoColumn:
        if (audio)
            drawText(formatTempo(record->tempo), textColour);
        break;
    case oneShotColumn:
    case countInColumn: {
        const bool on = column == oneShotColumn ? record->oneShot : record->playCountIn;
        const juce::Rectangle<float> dot(10.0f, dotY, 7.0f, 7.0f);
        if (on) {
            g.setColour(column == oneShotColumn ? colour::orange : colour::lightViolet);
            g.fillEllipse(dot);
        } else {
            g.setColour(withAlphaByte(colour::muted, 140));
            g.drawEllipse(dot, 1.2f);
        }
        break;
    }
    case loudnessColumn: {
        // An entry left for a slot that has no audio now is not shown. With audio the cell has
        // four looks: a pulsing dot for the busy slot being measured, a faint mark for one still
        // waiting, the finished reading, and a placeholder when there is no entry.
        const auto* entry = audio ? loudnessEntry(record->slot) : nullptr;
        if (entry != nullptr && entry->measuring && busySlot == record->slot) {
            const double s = std::sin(pulsePhase) * 0.5 + 0.5;
            g.setColour(colour::lightViolet.withAlpha(clamp01(s * 0.7 + 0.3)));
            g.fillEllipse(static_cast<float>(area.getRight() - 9), dotY, 7.0f, 7.0f);
        } else if (entry != nullptr && entry->measuring) {
            drawText(juce::String::fromUTF8("\xe2\x80\xa6"), withAlphaByte(colour::muted, 178),
                     juce::Justification::centredRight);
        } else if (entry != nullptr) {
            drawText(entry->cell, entry->attention ? colour::orange : colour::text, juce::Justification::centredRight);
        } else if (audio) {
            drawText(juce::String::fromUTF8("\xe2\x80\x94"), withAlphaByte(colour::muted, 140),
                     juce::Justification::centredRight);
        }
        break;
    }
    case fileColumn:
        // Files can be present without hasAudio, and then their names are shown. The hint appears
        // only when both are missing, the same condition under which cellClicked offers to choose
        // a file; keep the two in step.
        if (audio || !record->files.empty()) {
            drawText(juce::String::fromUTF8(record->files.c_str()), textColour);
        } else {
            auto hint = withAlphaByte(colour::lightViolet, 115);
            drawText(dropHint(), dragged ? hint.withMultipliedAlpha(draggedTextAlpha) : hint);
        }
        break;
    default:
        break;
    }
}

// ---- clicks

void SlotTable::cellClicked(int row, int column, const juce::MouseEvent& e)
{
    const auto* record = recordOfRow(row);
    const int slot = slotOfRow(row);
    if (e.mods.isPopupMenu()) {
        const auto selection = table.getSelectedRows();
        // The menu for several slots needs the clicked row to be part of the selection and at
        // least two selected rows with a slot. In every other case the click falls through to the
        // menu of the one slot under it.
        if (selection.size() > 1 && selection.contains(row) && onSlotsMenu) {
            std::vector<int> slots;
            for (int i = 0; i < selection.size(); ++i)
                if (const int s = slotOfRow(selection[i]); s > 0)
                    slots.push_back(s);
            if (slots.size() >= 2) {
                onSlotsMenu(std::move(slots), e.getScreenPosition());
                return;
            }
        }
        if (onSlotMenu && slot > 0)
            onSlotMenu(slot, e.getScreenPosition());
        // Leaves even when no menu was asked for, so a right click never toggles a setting.
        return;
    }
    if (slot <= 0)
        return;
    // Each action depends on its callback being set; otherwise the click does nothing here.
    if (column == oneShotColumn && onToggleOneShot)
        onToggleOneShot(slot);
    else if (column == countInColumn && onToggleCountIn)
        onToggleCountIn(slot);
    else if (column == fileColumn && onChooseFile && !record->hasAudio && record->files.empty())
        onChooseFile(slot);
}

void SlotTable::selectedRowsChanged(int lastRow)
{
    if (!onSelect)
        return;
    // Clearing the selection arrives as row -1, which gives slot 0 and is not reported.
    if (const int slot = slotOfRow(lastRow); slot > 0)
        onSelect(slot);
}

void SlotTable::cellDoubleClicked(int row, int column, const juce::MouseEvent&)
{
    const int slot = slotOfRow(row);
    // Without its callback a name or tempo cell is not editable, and the double click falls
    // through to playing the slot.
    if ((column == nameColumn && onRename) || (column == tempoColumn && onTempo)) {
        startCellEdit(row, column);
    } else if (column == loudnessColumn) {
        // A slot above 0 proves that the record exists, so the pointer needs no test of its own.
        if (slot > 0 && recordOfRow(row)->hasAudio && onCheckLoudness)
            onCheckLoudness(slot);
    } else if (slot > 0 && onPlay) {
        onPlay(slot);
    }
}

// ---- inline editing

void SlotTable::startCellEdit(int row, int column)
{
    const auto* record = recordOfRow(row);
    if (record == nullptr || !((column == nameColumn && onRename) || (column == tempoColumn && onTempo)))
        return;
    // Drops an edit still open, and must come before the edit fields are set because it resets
    // them. With false neither onRename nor onTempo runs, so nothing there replaces the rows and
    // record stays valid.
    finishCellEdit(false);

    // A hidden column has no area to edit in.
    if (cellEditArea(row, column).isEmpty())
        return;
    // Scrolling comes before the editor is placed, since cellEditArea depends on the scroll
    // position.
    table.scrollToEnsureRowIsOnscreen(row);

    editRow = row;
    editSlot = record->slot;
    editColumn = column;
    // Built in the same form as the cell, so that finishCellEdit can tell an untouched text from a
    // changed one.
    editStartText = column == nameColumn ? juce::String::fromUTF8(record->name.c_str()).trim()
                                         : formatTempo(record->tempo);

    editor = std::make_unique<juce::TextEditor>();
    if (column == nameColumn)
        limitNameInput(*editor);
    else
        limitTempoInput(*editor);
    editor->setFont(cellFont());
    editor->setColour(juce::TextEditor::backgroundColourId, colour::editorFill);
    editor->setColour(juce::TextEditor::outlineColourId, colour::outline);
    editor->setColour(juce::TextEditor::focusedOutlineColourId, colour::violet);
    editor->setColour(juce::TextEditor::textColourId, colour::editorText);
    editor->setText(editStartText, false);
    // The old text is selected on focus, so typing replaces it.
    editor->setSelectAllWhenFocused(true);
    editor->onReturnKey = [this] { finishCellEdit(true); };
    editor->onEscapeKey = [this] { finishCellEdit(false); };
    // Clicking elsewhere keeps the typing, just as Return does; only Escape throws it away.
    editor->onFocusLost = [this] { finishCellEdit(true); };

    table.addAndMakeVisible(*editor);
    editor->setBounds(cellEditArea(row, column));
    // Off screen (a table drawn to an image) nothing can take the focus, and the framework asserts.
    if (editor->isShowing())
        editor->grabKeyboardFocus();
}

// The cell's place in the table's coordinates, a little inside its borders: a name cell of 132 by
// 24 gives 128 by 22. Empty for a negative row or a column that is hidden or has no width.
juce::Rectangle<int> SlotTable::cellEditArea(int row, int column)
{
    auto& header = table.getHeader();
    // With true the index counts visible columns only, as getColumnPosition expects, and a hidden
    // column gives -1.
    const int index = header.getIndexOfColumnId(column, true);
    if (row < 0 || index < 0)
        return {};
    const auto columnArea = header.getColumnPosition(index);
    if (columnArea.getWidth() < 1 || table.getRowHeight() < 1)
        return {};
    const auto rowArea = table.getRowPosition(row, true);
    return { header.getX() + columnArea.getX() + 2, rowArea.getY() + 1, std::max(0, columnArea.getWidth() - 4),
             std::max(0, table.getRowHeight() - 2) };
}

// Closes the open edit and, on commit, reports the new value. It takes the state apart first and
// calls back last, because a callback may hand in new rows or open another edit.
void SlotTable::finishCellEdit(bool commit)
{
    if (editor == nullptr)
        return;
    // This often runs inside one of the editor's own callbacks, so the editor is parked in
    // closedEditor, until the next close replaces it, rather than destroyed here. With editor now
    // null, a nested call returns at the test above.
    closedEditor = std::move(editor);
    auto* closing = closedEditor.get();
    const int slot = editSlot;
    const int column = editColumn;
    editRow = -1;
    editSlot = 0;
    editColumn = 0;
    // a notice the closing editor has already posted must not reach a later editor
    closing->onReturnKey = nullptr;
    closing->onEscapeKey = nullptr;
    closing->onFocusLost = nullptr;

    const auto text = closing->getText().trim();
    table.removeChildComponent(closing);

    // Empty or unchanged text is dropped without a report, even on Return.
    if (commit && text.isNotEmpty() && text != editStartText && slot > 0) {
        if (column == nameColumn && onRename) {
            onRename(slot, text);
        } else if (column == tempoColumn && onTempo) {
            // Zero covers text that is no number as well as values that round to nothing, such as
            // 0.04.
            if (const auto tenths = parseTempoTenths(text); tenths > 0)
                onTempo(slot, tenths);
        }
    }
}

// ---- row drags

juce::var SlotTable::getDragSourceDescription(const juce::SparseSet<int>& selectedRows)
{
    // An empty description stops the drag before it starts. Only a single row can be swapped, and
    // not while a job is busy or an edit is open.
    if (!onSwap || busySlot > 0 || editor != nullptr || selectedRows.size() != 1)
        return {};
    const int slot = slotOfRow(selectedRows[0]);
    // The slot number travels with the drag, not the row, so new rows during the drag don't change
    // what is being moved.
    return slot > 0 ? juce::var(juce::String(slot)) : juce::var();
}

bool SlotTable::isInterestedInDragSource(const SourceDetails& details)
{
    auto* source = details.sourceComponent.get();
    // Takes only drags that began inside this table; another component's description could hold
    // text that is no slot number. The source is a weak reference and may be gone by now.
    return details.description.toString().isNotEmpty() && source != nullptr && (source == this || isParentOf(source));
}

void SlotTable::itemDragEnter(const SourceDetails& details)
{
    // The drag state is set first: the repaint, the target lookup and the timer all read it.
    rowDragActive = true;
    dragSourceSlot = details.description.toString().getIntValue();
    repaintSlot(dragSourceSlot); // dimmed while it is dragged
    lastDragPos = details.localPosition;
    updateDropTarget();
    updateTimer();
}

void SlotTable::itemDragMove(const SourceDetails& details)
{
    lastDragPos = details.localPosition;
    updateDropTarget();
}

void SlotTable::itemDragExit(const SourceDetails&)
{
    // Ends the drag's whole state. The table is redrawn at once because the dimmed source row and
    // the marked target row both change back.
    rowDragActive = false;
    dragSourceSlot = 0;
    dropTargetRow = -1;
    updateTimer();
    table.repaint();
}

void SlotTable::itemDropped(const SourceDetails& details)
{
    const int source = details.description.toString().getIntValue();
    // The target is read before the state is reset, and the reset comes before onSwap, so the
    // callback finds no drag still active.
    const int target = slotOfRow(rowAt(details.localPosition));
    itemDragExit(details);
    if (source > 0 && target > 0 && source != target && onSwap)
        onSwap(source, target);
}

int SlotTable::rowAt(juce::Point<int> positionInThis) const
{
    // The list's own lookup truncates toward zero, which puts the header's lower part on the first
    // row: a drop on the header would land on it.
    const auto p = table.getLocalPoint(this, positionInThis);
    const auto* viewport = table.getViewport();
    if (p.x < 0 || p.x >= table.getWidth() || p.y < viewport->getY() || table.getRowHeight() < 1)
        return -1;
    // Truncation gives the row: a point at y = 90, with the viewport at 26 and scrolled by 48,
    // lies 112 pixels into the list and so on row 4 at a height of 24. Below the last record there
    // is no row.
    const int row = (p.y - viewport->getY() + viewport->getViewPositionY()) / table.getRowHeight();
    return row < static_cast<int>(rows.size()) ? row : -1;
}

void SlotTable::updateDropTarget()
{
    int row = rowAt(lastDragPos);
    // The dragged row is no target for itself, so it is never marked as one.
    if (const int slot = slotOfRow(row); slot < 1 || slot == dragSourceSlot)
        row = -1;
    setDropTargetRow(row);
}

void SlotTable::setDropTargetRow(int row)
{
    // Redraws only the row losing the mark and the row gaining it, and nothing while the pointer
    // stays on one row.
    if (row != dropTargetRow) {
        repaintRow(dropTargetRow);
        dropTargetRow = row;
        repaintRow(dropTargetRow);
    }
}

// ---- file drags

bool SlotTable::isInterestedInFileDrag(const juce::StringArray& files)
{
    // One audio file among those dragged is enough; filesDropped passes over the rest.
    for (const auto& f : files)
        if (isAudioFileName(f))
            return true;
    return false;
}

void SlotTable::fileDragMove(const juce::StringArray&, int x, int y)
{
    // Rows that already hold audio are marked too; this drag leaves rowDragActive alone, so the
    // table does not scroll by itself.
    setDropTargetRow(rowAt({x, y}));
}

void SlotTable::fileDragExit(const juce::StringArray&)
{
    setDropTargetRow(-1);
}

void SlotTable::filesDropped(const juce::StringArray& files, int x, int y)
{
    const int row = rowAt({x, y});
    // The mark is cleared before any early return, or a drop outside the slots would leave it
    // standing.
    setDropTargetRow(-1);
    const int slot = slotOfRow(row);
    if (slot < 1 || !onFileDropped)
        return;
    for (const auto& f : files)
        if (isAudioFileName(f)) {
            // A slot takes one file: the first with a known ending is passed on and the others are
            // ignored.
            onFileDropped(slot, f);
            return;
        }
}

void SlotTable::resized()
{
    table.setBounds(getLocalBounds());
}

} // namespace riffvault::ui
