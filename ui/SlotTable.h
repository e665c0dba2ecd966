#pragma once

#include "link/PedalSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace riffvault::ui {

// The table of the pedal's memory slots. It draws every cell itself, animates the slot a job works
// on, keeps the loudness verdicts per slot and turns mouse actions into callbacks; it never changes
// pedal data itself. Message thread only.
class SlotTable : public juce::Component,
                  public juce::FileDragAndDropTarget,
                  public juce::DragAndDropContainer,
                  public juce::DragAndDropTarget,
                  public juce::TableListBoxModel,
                  public juce::Timer {
public:
    // One slot's loudness state. The table draws cell, attention and measuring; the rest is for the
    // player.
    struct LoudnessEntry {
        juce::String cell;
        bool attention = false;
        bool measuring = false;
        juce::String readout;
        bool damaged = false;
        juce::String tooltip;
    };

    enum ColumnId {
        slotColumn = 1,
        nameColumn,
        durationColumn,
        barsColumn,
        tempoColumn,
        oneShotColumn,
        countInColumn,
        loudnessColumn,
        fileColumn
    };

    SlotTable();
    ~SlotTable() override;

    std::function<void(int slot)> onSelect;
    std::function<void(int slot)> onPlay;
    std::function<void(int slot, juce::Point<int> screenPosition)> onSlotMenu;
    std::function<void(std::vector<int> slots, juce::Point<int> screenPosition)> onSlotsMenu;
    std::function<void(int slot, juce::String path)> onFileDropped;
    std::function<void(int slot, int otherSlot)> onSwap;
    std::function<void(int slot, juce::String name)> onRename;
    std::function<void(int slot, std::int64_t tempoTenths)> onTempo;
    std::function<void(int slot)> onToggleOneShot;
    std::function<void(int slot)> onToggleCountIn;
    std::function<void(int slot)> onChooseFile;
    std::function<void(int slot)> onCheckLoudness;

    // An open inline editor stays open with its text, over its slot's row.
    void setRows(std::vector<SlotRecord> newRows);
    void setBusySlot(int slot);
    void setLoudness(int slot, LoudnessEntry entry);
    const LoudnessEntry* loudnessEntry(int slot) const;
    void clearLoudness();
    // Removes the entry only while it is still measuring.
    void cancelMeasuring(int slot);
    void forgetLoudness(int slot);
    void selectAll();
    void selectSlot(int slot);
    void setOptionalColumns(bool oneShot, bool playCountIn, bool loudness);
    int slotOfRow(int row) const;
    int rowOfSlot(int slot) const;
    // The record a row shows; null when the row is out of range.
    const SlotRecord* recordOfRow(int row) const;

    // m:ss at 44100 frames a second; empty for no length.
    static juce::String formatDuration(std::int64_t frames);
    // Tenths of a BPM as "120.0".
    static juce::String formatTempo(std::int64_t tenths);
    // A typed tempo in tenths: the leading decimal number times 10, rounded half to even; 0 when the
    // text starts with no number.
    static std::int64_t parseTempoTenths(const juce::String& text);
    // What a name or tempo editor accepts, in every view that edits them.
    static void limitNameInput(juce::TextEditor& editor);
    static void limitTempoInput(juce::TextEditor& editor);

    int getNumRows() override;
    void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell(juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void cellClicked(int row, int column, const juce::MouseEvent& e) override;
    void cellDoubleClicked(int row, int column, const juce::MouseEvent& e) override;
    void selectedRowsChanged(int lastRow) override;
    juce::var getDragSourceDescription(const juce::SparseSet<int>& selectedRows) override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragMove(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;

    void resized() override;
    void timerCallback() override;

    // Opens the inline editor of the Name (2) or Tempo (5) column of a row.
    void startCellEdit(int row, int column);
    // Reports a changed value for the slot the editor was opened on.
    void finishCellEdit(bool commit);

    juce::TableListBox& list() { return table; }
    juce::TextEditor* inlineEditor() const { return editor.get(); }
    int dropTarget() const { return dropTargetRow; }
    bool isRowDragActive() const { return rowDragActive; }

    // The endings of the files a push takes, for a drop and the chooser alike.
    static const juce::StringArray& audioFileEndings();
    static bool isAudioFileName(const juce::String& name);

private:
    // Where the editor of a cell sits, in the list's coordinates; empty for a row or column not shown.
    juce::Rectangle<int> cellEditArea(int row, int column);
    int rowAt(juce::Point<int> positionInThis) const;
    void updateDropTarget();
    void setDropTargetRow(int row);
    void updateTimer();
    void repaintRow(int row); // nothing for -1
    void repaintSlot(int slot);

    std::vector<SlotRecord> rows;
    std::map<int, LoudnessEntry> loudness;
    int dropTargetRow = -1;
    bool rowDragActive = false;
    int dragSourceSlot = 0;
    juce::Point<int> lastDragPos;
    int busySlot = 0;
    float pulsePhase = 0.0f;
    int editRow = -1; // -1 also while its slot is not listed
    int editSlot = 0;
    int editColumn = 0;
    juce::String editStartText;
    std::unique_ptr<juce::TextEditor> editor;
    // The last closed editor: it may be closing from its own callback, so it goes when the next one
    // closes or with the table, never in a message the framework may drop (and destroy) at shutdown.
    std::unique_ptr<juce::TextEditor> closedEditor;
    juce::TableListBox table; // last: destroyed first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SlotTable)
};

} // namespace riffvault::ui
