// The confirmations as a user answers them from the keyboard, in their real windows.
#include "ui/FlowPrompts.h"

#include "tests/support/MessageLoop.h"
#include "tests/ui/Views.h"

#include <gtest/gtest.h>

namespace riffvault::ui {
namespace {

using riffvault::testing::pumpUntil;

// Looks at direct children only and compares the visible text, so two buttons of one confirmation
// must not share a text. Returns null when there is no match.
juce::TextButton* buttonOf(juce::Component& window, const juce::String& text)
{
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

// Whichever button has the focus, Return answers the first button, Escape cancels at once, and
// Space answers the focused one.
TEST(ConfirmationWindow, ReturnMeansTheDefaultEscapeCancelsWhereverTheFocusIs)
{
    struct Question {
        const char* what;
        Confirmation confirmation;
    };
    const std::vector<Question> questions{
        { "replace", replaceConfirmation(3) },
        { "clear", clearConfirmation(7, "Bass") },
        { "trim", trimConfirmation(4, 0, 88200) },
        { "downmix", downmixConfirmation(9, "Riff", wav::Placement::BothOutputs) },
        { "downmix A", downmixConfirmation(9, {}, wav::Placement::OutputAOnly) },
        { "downmix B", downmixConfirmation(9, {}, wav::Placement::OutputBOnly) },
        { "normalize", normalizeConfirmation(2, "Pad", -16.5) },
        { "normalize batch", normalizeBatchConfirmation(3, "-18 LUFS") },
    };
    struct Key {
        int code;
        const char* name;
    };
    const Key keys[] = { { juce::KeyPress::returnKey, "Return" },
                         { juce::KeyPress::escapeKey, "Escape" },
                         { juce::KeyPress::spaceKey, "Space" } };
    for (const auto& q : questions) {
        const auto& buttons = q.confirmation.buttons;
        // The checks below need a first button, which Return answers, and a way out whose result
        // is 0.
        ASSERT_GE(buttons.size(), 2u) << q.what;
        for (const auto& focused : buttons) {
            for (const auto& key : keys) {
                SCOPED_TRACE(juce::String(q.what) + ", " + key.name + " on " + focused.text);
                // With the focus on Cancel, Return must still give the first button's result.
                // Space is the one key for which the focused button matters.
                const int expected = key.code == juce::KeyPress::returnKey   ? buttons.front().result
                                     : key.code == juce::KeyPress::escapeKey ? 0
                                                                             : focused.result;
                // Shared with the callback, so an answer that arrives after a failed ASSERT has
                // left this scope still writes to a living vector.
                auto answers = std::make_shared<std::vector<int>>();
                auto* shown = showConfirmation(q.confirmation, [answers](int result) { answers->push_back(result); });
                // The window goes away by itself once answered. The SafePointer turns null then,
                // while shown would dangle, so shown is not used after a key press that worked.
                juce::Component::SafePointer<juce::AlertWindow> window(shown);
                auto* button = buttonOf(*shown, focused.text);
                ASSERT_NE(button, nullptr);
                // Without focus no key arrives and no answer will close the window, so it is
                // deleted by hand before the test is skipped.
                if (!pressKeyIn(*button, juce::KeyPress(key.code))) {
                    delete shown;
                    GTEST_SKIP() << "the display gives no keyboard focus";
                }
                // Waits for the answer and for the window's end, so that no window is left to take
                // the focus from the next round.
                ASSERT_TRUE(pumpUntil([&] { return !answers->empty() && window == nullptr; }, 3000));
                // A key that both the focused button and the window handled would show up here as
                // two answers.
                ASSERT_EQ(answers->size(), 1u);
                EXPECT_EQ(answers->front(), expected);
            }
        }
    }
}

} // namespace
} // namespace riffvault::ui
