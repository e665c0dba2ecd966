#pragma once

#include "tests/appkit/Pictures.h"
#include "tests/support/MessageLoop.h"
#include "ui/SlotTable.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>


// Renders a view as the screen would and keeps the PNG, named "ui-" + name, for a person to look at.
inline juce::Image picture(juce::Component& c, const juce::String& name)
{
    return snapshot(c, "ui-" + name);
}

// The ink pixel of the area furthest from the background: text and shapes show their own colour
// there, free of antialiasing.
inline juce::Colour inkColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    auto distance = [&](juce::Colour c) {
        return std::abs(c.getRed() - background.getRed()) + std::abs(c.getGreen() - background.getGreen())
             + std::abs(c.getBlue() - background.getBlue());
    };
    auto best = background;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt(x, y); distance(c) > distance(best))
                best = c;
    return best;
}

// Gives a component of a window on the display the keyboard focus and hands a key to its window
// as the display would: to the focused component first, its listeners and then up its parents.
// The focus moves only while messages are handled, so nothing takes it in between. False when the
// display would not give the focus (another program holds it).
inline bool pressKeyIn(juce::Component& focused, const juce::KeyPress& key)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        focused.grabKeyboardFocus();
        if (focused.hasKeyboardFocus(false) && focused.getPeer() != nullptr) {
            focused.getPeer()->handleKeyPress(key);
            return true;
        }
        riffvault::testing::pumpFor(10);
    }
    return false;
}

// The row component of a table row and the centre of one of its cells, in the row's coordinates.
inline std::pair<juce::Component*, juce::Point<float>> cellOf(riffvault::ui::SlotTable& table, int row, int column)
{
    auto& header = table.list().getHeader();
    const auto area = header.getColumnPosition(header.getIndexOfColumnId(column, true));
    return {table.list().getComponentForRowNumber(row), {static_cast<float>(area.getCentreX()), 12.0f}};
}

// A click in a cell, given to the row as the mouse gives it.
inline void clickCell(riffvault::ui::SlotTable& table, int row, int column,
                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    auto [c, at] = cellOf(table, row, column);
    ASSERT_NE(c, nullptr) << "row " << row;
    c->mouseDown(mouseAt(*c, at, at, mods));
    c->mouseUp(mouseAt(*c, at, at, mods));
}

inline void doubleClickCell(riffvault::ui::SlotTable& table, int row, int column)
{
    auto [c, at] = cellOf(table, row, column);
    ASSERT_NE(c, nullptr) << "row " << row;
    c->mouseDoubleClick(mouseAt(*c, at, at, juce::ModifierKeys::leftButtonModifier));
}

// Typing into an editor, key by key.
inline void typeInto(juce::TextEditor& editor, const juce::String& text)
{
    for (auto ch : text)
        editor.keyPressed(juce::KeyPress(static_cast<int>(ch), {}, ch));
}

// A double click on a slot's cell, its text typed over what the cell's editor holds, and Return.
inline void typeInCell(riffvault::ui::SlotTable& table, int slot, int column, const juce::String& text)
{
    doubleClickCell(table, table.rowOfSlot(slot), column);
    auto* editor = table.inlineEditor();
    ASSERT_NE(editor, nullptr) << "slot " << slot;
    editor->setText({}, false);
    typeInto(*editor, text);
    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
}
