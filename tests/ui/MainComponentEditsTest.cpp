// Editing a slot's name, tempo and switches in the window as the card and the worker move on.
#include "tests/ui/Harness.h"
#include "tests/ui/Views.h"

#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

#include <fstream>

namespace riffvault {
namespace {

using testing::HeldWorker;
using testing::PedalRig;
using testing::pumpFor;
using testing::pumpUntil;
using ui::MainComponent;
using Col = ui::SlotTable::ColumnId;

const juce::String dash = juce::String::fromUTF8(" \xe2\x80\x94 ");

std::int64_t tag(const PedalRig& rig, int slot, const char* name)
{
    return rc0::requireSingleTag(rc0::memBlock(rc0::readCurrentMemory(rig.volume.root()), slot), name).value;
}

bool connected(MainComponent& c)
{
    return pumpUntil([&] { return c.stateName() == "connected" && c.slots().getNumRows() == 99; });
}

// A rescan that sees the card change hands the table new rows; the name being typed stays, and
// Return then renames the slot.
TEST(SlotEdits, ANameBeingTypedSurvivesARescanThatSeesTheCardChange)
{
    PedalRig rig;
    MainComponent c(rig.volume.root().string(), rig.seams());
    ASSERT_TRUE(connected(c));
    auto& table = c.slots();
    doubleClickCell(table, table.rowOfSlot(3), Col::nameColumn);
    auto* editor = table.inlineEditor();
    ASSERT_NE(editor, nullptr);
    editor->setText({}, false);
    typeInto(*editor, "Edited3");

    // another loop copied in beside slot 3's with a file manager
    const auto before = c.currentSnapshot();
    std::ofstream(volume::slotAudioDir(rig.volume.root(), 3) / "ext.wav", std::ios::binary) << testing::toneWav(1.0);
    ASSERT_TRUE(pumpUntil([&] { return c.currentSnapshot() != before; }, 10000));
    pumpFor(50);
    ASSERT_EQ(table.inlineEditor(), editor);
    EXPECT_EQ(editor->getText(), "Edited3");

    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return c.lastToastText().startsWith("Rename slot 3"); })) << c.jobErrorText();
    EXPECT_EQ(std::string("Edited3     "), c.currentSnapshot().slots[2].name);
}

// Names, tempi and switches given while another job runs wait behind it, say so, and then apply;
// the Properties pane stays editable meanwhile.
TEST(SlotEdits, EditsMadeWhileAJobRunsWaitForItAndThenApply)
{
    PedalRig rig;
    MainComponent c(rig.volume.root().string(), rig.seams());
    ASSERT_TRUE(connected(c));
    auto& table = c.slots();
    HeldWorker held(c);
    ASSERT_TRUE(pumpUntil([&] { return c.isWorkerBusy(); }));

    typeInCell(table, 3, Col::tempoColumn, "90");
    pumpFor(30);
    EXPECT_EQ("Set tempo on slot 3" + dash + "runs when the current job is done", c.lastToastText());

    clickCell(table, table.rowOfSlot(1), Col::oneShotColumn);

    c.selectSlot(3);
    c.tabStrip().setCurrentTab(1);
    auto& pane = c.slotInspector();
    ASSERT_TRUE(pane.isVisible() && pane.hasRecord);
    pane.nameEditor.setText({}, false);
    typeInto(pane.nameEditor, "Bass Loop");
    pane.nameEditor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpFor(30);
    EXPECT_EQ("Rename slot 3" + dash + "runs when the current job is done", c.lastToastText());
    EXPECT_EQ(0, tag(rig, 1, "One"));

    *held.release = true;
    ASSERT_TRUE(pumpUntil([&] { return c.lastToastText().startsWith("Rename slot 3" + dash + "done"); }))
        << c.lastToastText() << c.jobErrorText();
    EXPECT_EQ(900, tag(rig, 3, "Tempo"));
    EXPECT_EQ(1, tag(rig, 1, "One"));
    EXPECT_EQ(std::string("Bass Loop   "), c.currentSnapshot().slots[2].name);
    EXPECT_TRUE(c.jobErrorText().isEmpty()) << c.jobErrorText();
}

// The first slot menu tells where the slot's settings went: the tab named there is the one its
// shortcut, pressed in the table, brings up.
TEST(SlotEdits, TheMovedSettingsNoticeNamesATabAndTheShortcutThatShowsIt)
{
    PedalRig rig;
    MainComponent c(rig.volume.root().string(), rig.seams());
    ASSERT_TRUE(connected(c));
    c.flowPrompts().menu = [](const std::vector<ui::MenuEntry>&, std::function<void(int)> answer) { answer(0); };
    clickCell(c.slots(), c.slots().rowOfSlot(3), Col::nameColumn, juce::ModifierKeys::rightButtonModifier);
    const auto notice = c.lastToastText();
    // Told once, so it is shown whole: on a second line where one would cut it short, the box still
    // ending where a one-line notice ends.
    const auto& box = c.toastView().getBounds();
    EXPECT_EQ(ui::Toast::heightFor(notice, box.getWidth()), box.getHeight());
    EXPECT_EQ(ui::Toast::twoLineHeight, box.getHeight());
    EXPECT_EQ(c.getHeight() - 232 + ui::Toast::oneLineHeight, box.getBottom());
    const auto tab = notice.fromFirstOccurrenceOf("moved to the ", false, false).upToFirstOccurrenceOf(" tab (", false, false);
    const auto shortcut = notice.fromFirstOccurrenceOf(" tab (", false, false).upToFirstOccurrenceOf(")", false, false);
    ASSERT_TRUE(tab.isNotEmpty() && shortcut.isNotEmpty()) << notice;
#if !JUCE_MAC
    ASSERT_EQ(juce::String("Ctrl+I"), shortcut);
#endif
    const juce::KeyPress key(juce::CharacterFunctions::toLowerCase(shortcut.getLastCharacter()),
                             juce::ModifierKeys::commandModifier, 0);

    c.addToDesktop(0);
    c.setVisible(true);
    ASSERT_EQ(0, c.tabStrip().getCurrentTab());
    const bool pressed = pressKeyIn(c.slots().list(), key);
    const auto shown = c.tabStrip().getTabName(c.tabStrip().getCurrentTab());
    const bool paneShown = c.slotInspector().isVisible();
    c.removeFromDesktop();
    if (!pressed)
        GTEST_SKIP() << "the display gives no keyboard focus";
    EXPECT_EQ(tab, shown);
    EXPECT_TRUE(paneShown);
}

} // namespace
} // namespace riffvault
