/*
 * Shows one slot's values in editable form and turns edits into callbacks. showSlot() copies the
 * record's summary and refresh() spreads it over the editors, cards and hint. For each editor the
 * pane remembers the text it last put there or committed; a difference from that text means the
 * user is typing, and refresh() then leaves the editor alone. Committing or dropping an edit first
 * marks the current text as the pane's own, which lets the next refresh() replace it. Layout
 * depends on the cards' warnings, so new card texts call for a new layout.
 */
#include "ui/SlotInspector.h"

#include "appkit/Text.h"
#include "pedal/RenameTempo.h"
#include "ui/SlotTable.h"

#include <algorithm>

namespace riffvault::ui {

namespace {

const juce::Colour paneFill{0xff0e0e13};
const juce::Colour heading{0xffb9a6ff};
const juce::Colour caption{0xff8a8a92};
const juce::Colour quiet{0xff63636d};
const juce::Colour editorFill{0xff17171d};
const juce::Colour editorText{0xffd8d8d8};
const juce::Colour outline{0xff2a2a34};
const juce::Colour violet{0xff9778ff};

// Tempos are held in tenths of a BPM: 400 is 40.0 and 3000 is 300.0.
constexpr std::int64_t lowestTempo = 400;
constexpr std::int64_t highestTempo = 3000;

juce::Font fontOf(float height)
{
    return kettleworks::appkit::fontOf({}, height);
}

void styleLabel(juce::Label& label, float height, juce::Colour colour)
{
    label.setFont(fontOf(height));
    label.setColour(juce::Label::textColourId, colour);
}

void styleEditor(juce::TextEditor& editor)
{
    editor.setFont(fontOf(13.0f));
    editor.setColour(juce::TextEditor::backgroundColourId, editorFill);
    editor.setColour(juce::TextEditor::textColourId, editorText);
    editor.setColour(juce::TextEditor::outlineColourId, outline);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, violet);
    editor.setColour(juce::TextEditor::highlightColourId, violet.withAlpha(static_cast<juce::uint8>(102)));
}

juce::String shownName(const rc0::SlotSummary& s)
{
    // Trimmed so that a name stored with trailing spaces equals the trimmed text commitName()
    // compares it with.
    return juce::String::fromUTF8(s.name.c_str()).trim();
}

// A row laid out from the left: every width taken is limited by what is left.
struct Row {
    int x, left;
    // With 30 pixels left, a request for 44 gets 30 and the next one gets 0, so a narrow pane
    // squeezes the last items instead of running past the edge.
    int take(int width)
    {
        const int w = std::clamp(width, 0, left);
        x += w;
        left -= w;
        return w;
    }
    void place(juce::Component& c, int width, int y, int height)
    {
        // take() moves x, and C++ does not fix the order in which arguments are evaluated, so the
        // position is saved first.
        const int at = x;
        c.setBounds(at, y, take(width), height);
    }
};

} // namespace

SlotInspector::SlotInspector()
{
    nameCaption.setText("NAME", juce::dontSendNotification);
    tempoCaption.setText("TEMPO", juce::dontSendNotification);
    styleLabel(nameCaption, 10.0f, caption);
    styleLabel(tempoCaption, 10.0f, caption);

    styleEditor(nameEditor);
    styleEditor(tempoEditor);
    SlotTable::limitNameInput(nameEditor);
    nameEditor.onReturnKey = [this] { commitName(); };
    nameEditor.onFocusLost = [this] { commitName(); };
    nameEditor.onEscapeKey = [this] { dropTyping(); };

    SlotTable::limitTempoInput(tempoEditor);
    tempoEditor.setJustification(juce::Justification::centredRight);
    tempoEditor.onReturnKey = [this] { commitTempo(); };
    tempoEditor.onFocusLost = [this] { commitTempo(); };
    tempoEditor.onEscapeKey = [this] { dropTyping(); };
    // Text set by refresh() sends no change notice, so refresh() updates the hint itself.
    tempoEditor.onTextChange = [this] { updateTempoHint(); };

    styleLabel(tempoHint, 11.5f, quiet);
    styleLabel(note, 11.0f, quiet);
    note.setJustificationType(juce::Justification::centredRight);
    note.setText("Disconnect to hear the changes.", juce::dontSendNotification);

    countInCard.onClick = [this] {
        if (hasRecord && onToggleCountIn)
            onToggleCountIn(shown.slot);
    };
    oneShotCard.onClick = [this] {
        if (hasRecord && onToggleOneShot)
            onToggleOneShot(shown.slot);
    };

    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &nameCaption, &tempoCaption, &tempoHint, &note, &nameEditor, &tempoEditor, &countInCard, &oneShotCard})
        addAndMakeVisible(child);
    showSlot(nullptr);
}

void SlotInspector::showSlot(const SlotRecord* record)
{
    // A click on another row takes the focus before the selection moves here, and the editor's own
    // notice of it comes later, when the pane already shows the other slot.
    if (hasRecord && record != nullptr && record->slot != shown.slot) {
        // Both commits report for shown.slot, so they run before shown is replaced: "Riff" typed
        // on slot 3 goes out as slot 3's new name when slot 5 is clicked. They also mark the texts
        // as committed, which lets refresh() fill in slot 5's values.
        commitName();
        commitTempo();
    }
    hasRecord = record != nullptr;
    // The summary part is copied by value, so the pane does not need the record after this call.
    shown = record != nullptr ? static_cast<const rc0::SlotSummary&>(*record) : rc0::SlotSummary{};
    refresh();
}

bool SlotInspector::typingIn(const juce::TextEditor& editor) const
{
    // An editor other than nameEditor is taken to be the tempo editor.
    return editor.getText() != (&editor == &nameEditor ? nameSet : tempoSet);
}

void SlotInspector::refresh()
{
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &nameCaption, &tempoCaption, &tempoHint, &note, &nameEditor, &tempoEditor, &countInCard, &oneShotCard})
        c->setVisible(hasRecord);
    if (!hasRecord) {
        repaint();
        return;
    }

    // typing in progress wins over a snapshot that arrives meanwhile
    if (!typingIn(nameEditor)) {
        nameSet = shownName(shown);
        nameEditor.setText(nameSet, false);
    }
    if (!typingIn(tempoEditor)) {
        tempoSet = SlotTable::formatTempo(shown.tempo);
        tempoEditor.setText(tempoSet, false);
    }
    updateTempoHint();

    const auto tempoText = SlotTable::formatTempo(shown.tempo);
    // The last text is the warning: it appears while Play Count-In is off and a rhythm pattern is
    // set, the state in which switching on would replace something.
    countInCard.setTexts(shown.playCountIn,
                         shown.playCountIn ? "One bar of count at " + tempoText + " BPM, then the loop."
                                           : juce::String("No count: the loop starts the moment you press play."),
                         !shown.playCountIn && shown.rhythmPatternSet
                             ? juce::String("Switching it on replaces a rhythm pattern chosen on the pedal.")
                             : juce::String());
    oneShotCard.setTexts(shown.oneShot,
                         shown.oneShot ? "Plays once and stops at the end of the loop." : "Loops until you stop it.",
                         {});
    // A warning that comes or goes changes the card height although the pane's own size stays the
    // same, so the layout has to be run by hand.
    resized();
    repaint();
}

void SlotInspector::dropTyping()
{
    // Marking the typed texts as the pane's own makes refresh() overwrite them with the slot's
    // values. This covers both editors, whichever one Escape was pressed in.
    nameSet = nameEditor.getText();
    tempoSet = tempoEditor.getText();
    refresh();
}

// A committed text is no longer typing: the snapshot after the job shows what the card holds.
void SlotInspector::commitName()
{
    if (!hasRecord || !onRename)
        return;
    const auto typed = nameEditor.getText();
    // The untrimmed text is remembered because typingIn() compares the editor's full content. This
    // happens even when the name is blank or unchanged and nothing is reported, so the next
    // refresh() restores the shown name.
    nameSet = typed;
    const auto text = typed.trim();
    if (text.isNotEmpty() && text != shownName(shown))
        onRename(shown.slot, text);
}

void SlotInspector::commitTempo()
{
    if (!hasRecord || !onTempo)
        return;
    const auto typed = tempoEditor.getText();
    tempoSet = typed;
    const auto text = typed.trim();
    if (text.isEmpty() || text == SlotTable::formatTempo(shown.tempo))
        return;
    // Text that parses to zero or less is not reported, and the next refresh() puts the slot's
    // tempo back.
    if (const auto tenths = SlotTable::parseTempoTenths(text); tenths > 0)
        onTempo(shown.slot, tenths);
}

void SlotInspector::updateTempoHint()
{
    juce::String hint;
    // The bar count is worked out from the audio length, so a slot without audio gets an empty
    // hint. The text in the editor is used, not the stored tempo, so the count follows the typing.
    if (shown.hasAudio) {
        const auto tenths = SlotTable::parseTempoTenths(tempoEditor.getText());
        if (tenths >= lowestTempo && tenths <= highestTempo) {
            const auto bars = commands::measuresFromTempo(tenths, shown.wavLen);
            hint = juce::String::fromUTF8("\xe2\x86\x92 ") + juce::String(bars) + (bars == 1 ? " bar" : " bars");
        } else {
            hint = "40.0 - 300.0 BPM";
        }
    }
    tempoHint.setText(hint, juce::dontSendNotification);
}

void SlotInspector::paint(juce::Graphics& g)
{
    g.fillAll(paneFill);
    if (hasRecord) {
        g.setColour(heading);
        g.setFont(fontOf(14.0f));
        // Slot 7 is shown as "SLOT 07".
        g.drawText("SLOT " + juce::String(shown.slot).paddedLeft('0', 2),
                   juce::Rectangle<int>(14, 6, std::max(0, std::min(getWidth() - 28, 76)), 22),
                   juce::Justification::centredLeft, true);
    } else {
        g.setColour(quiet);
        g.setFont(fontOf(13.0f));
        g.drawText("Select a slot to set it up", getLocalBounds(), juce::Justification::centred, true);
    }
}

void SlotInspector::resized()
{
    const int W = getWidth();
    const int contentHeight = std::max(0, getHeight() - 12);
    const int rh = std::min(contentHeight, 28);
    const int captionHeight = std::max(0, rh - 8);
    const int editorY = (rh - 24) / 2 + 6;
    Row row{14, std::max(0, W - 28)};
    const int rowWidth = row.left;

    // Matches the left edge and the 76 pixel width that paint() gives the heading; change both
    // together.
    row.take(76); // the slot heading
    // Measures n zeros in the editor's own font and adds 14 pixels of padding, so the fields
    // follow the font size.
    auto zeros = [](const juce::TextEditor& editor, int n) {
        return juce::roundToInt(kettleworks::appkit::textWidth(editor.getFont(), juce::String::repeatedString("0", n)))
             + 14;
    };
    row.place(nameCaption, 44, 14, captionHeight);
    row.place(nameEditor, zeros(nameEditor, 12), editorY, 24);
    row.take(18);
    row.place(tempoCaption, 48, 14, captionHeight);
    row.place(tempoEditor, zeros(tempoEditor, 5), editorY, 24);
    row.take(8);
    row.place(tempoHint, 90, 6, rh);
    row.place(note, row.left, 6, rh);

    int below = contentHeight - rh;
    const int gap = std::min(below, 8);
    below -= gap;
    // One warning makes both cards taller, which keeps them level.
    const bool warned = countInCard.warning.isNotEmpty() || oneShotCard.warning.isNotEmpty();
    const int cardHeight = std::min(warned ? 78 : 58, below);
    // The 38 pixels are two 14 pixel margins and the 10 pixel gap between the cards. A width of
    // 500 gives cards of 231, and from 678 on they stay at 320.
    const int cardWidth = std::max(0, std::min((W - 38) / 2, 320));
    const int cardY = rh + gap + 6;
    Row cards{14, rowWidth};
    cards.place(countInCard, cardWidth, cardY, cardHeight);
    cards.take(10);
    cards.place(oneShotCard, cardWidth, cardY, cardHeight);
}

} // namespace riffvault::ui
