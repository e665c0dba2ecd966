/*
 * Builds the questions and file chooser requests for work on slots, and shows the questions in a
 * modal window. The builders only return data: an icon, texts, and buttons with result numbers.
 * showConfirmation turns such a record into a ConfirmationWindow and returns at once; the chosen
 * number reaches the callback later. Button order carries meaning: Return picks the first button
 * and Escape the last, which is Cancel with result 0 in each question built here.
 */
#include "ui/FlowPrompts.h"

#include "ui/LoudnessTexts.h"
#include "ui/SettingsDialog.h"
#include "ui/SlotTable.h"

namespace riffvault::ui {
namespace {

// juce::String's constructor from a plain char pointer expects ASCII, so texts with escaped bytes
// for dashes, bullets or ellipses must go through here.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

const char* undoSentence = "The current WAV moves to the app's trash first \xe2\x80\x94 that is your undo.";

// Result 1 means go ahead and 0 means Cancel. The acting button stands first, so Return confirms.
Confirmation twoButtons(juce::MessageBoxIconType icon, juce::String title, juce::String message, const char* act)
{
    return { icon, std::move(title), std::move(message), { { act, 1 }, { "Cancel", 0 } } };
}

// Answers on the key press itself. The buttons' own shortcuts act on the key's release and poll
// the keyboard's state, so a press whose release went to another window left one armed and the next
// key answered for it; and a focused button would take Return for itself.
class ConfirmationWindow final : public juce::AlertWindow, private juce::KeyListener {
public:
    // Without buttons both results are 0, because front and back must not be called on an empty
    // vector. For buttons with results 1, 2 and 0, Return answers 1 and Escape 0.
    explicit ConfirmationWindow(const Confirmation& c)
        : juce::AlertWindow(c.title, c.message, c.icon),
          defaultResult(c.buttons.empty() ? 0 : c.buttons.front().result),
          cancelResult(c.buttons.empty() ? 0 : c.buttons.back().result)
    {
        for (const auto& b : c.buttons)
            addButton(b.text, b.result);
        // A focused button sees a key before this window does.
        for (auto* child : getChildren())
            if (dynamic_cast<juce::Button*>(child) != nullptr)
                child->addKeyListener(this);
    }

    ~ConfirmationWindow() override
    {
        // The buttons belong to the AlertWindow base, which is destroyed after the KeyListener
        // base, so they would be left holding a dangling listener. Removing it from a child that
        // never had it does nothing.
        for (auto* child : getChildren())
            child->removeKeyListener(this);
    }

    // Handles keys that reach the window itself. There is no origin button then, so Space is
    // passed on to AlertWindow.
    bool keyPressed(const juce::KeyPress& key) override
    {
        return answer(key, nullptr) || juce::AlertWindow::keyPressed(key);
    }

private:
    // Handles keys pressed while a button has the focus. JUCE asks a component's listeners before
    // the component, so returning true keeps the button from acting on the key as well.
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override { return answer(key, origin); }

    // Returns true when the key has been used. isKeyCode ignores modifiers, so Shift+Return counts
    // as Return.
    bool answer(const juce::KeyPress& key, juce::Component* origin)
    {
        if (key.isKeyCode(juce::KeyPress::returnKey)) {
            exitModalState(defaultResult);
            return true;
        }
        if (key.isKeyCode(juce::KeyPress::escapeKey)) {
            exitModalState(cancelResult);
            return true;
        }
        if (key.isKeyCode(juce::KeyPress::spaceKey))
            if (auto* button = dynamic_cast<juce::Button*>(origin)) {
                // addButton stores a button's result as its command id, so this gives the same
                // answer as a click on the focused button, which need not be the default one.
                exitModalState(button->getCommandID());
                return true;
            }
        return false;
    }

    const int defaultResult;
    const int cancelResult;
};

} // namespace

std::unique_ptr<juce::AlertWindow> makeAlertWindow(const Confirmation& c)
{
    return std::make_unique<ConfirmationWindow>(c);
}

// The returned pointer is valid only until the window is dismissed, so a caller must not keep it
// beyond that.
juce::AlertWindow* showConfirmation(const Confirmation& c, std::function<void(int)> answer)
{
    // The window deletes itself when dismissed.
    auto* window = makeAlertWindow(c).release();
    // The first true takes the keyboard focus and the last deletes the window on dismissal, which
    // is why ownership was released above. The callback holds its own copy of answer because this
    // function has returned by the time it runs.
    window->enterModalState(true, juce::ModalCallbackFunction::create([answer](int result) {
        if (answer)
            answer(result);
    }), true);
    return window;
}

juce::String slotText(int slot, const juce::String& name)
{
    // Slot 7 named Verse reads "7 (Verse)"; without a name it is just "7".
    return name.isNotEmpty() ? juce::String(slot) + " (" + name + ")" : juce::String(slot);
}

Confirmation replaceConfirmation(int slot)
{
    return twoButtons(juce::MessageBoxIconType::WarningIcon, "Replace slot " + juce::String(slot) + "?",
                      "This slot already holds a loop. " + utf8(undoSentence),
                      "Replace");
}

// The caller must tell three results apart: 1 keeps the WAV in the trash, 2 deletes it and 0
// cancels. With the trash button first, Return picks the choice that keeps a copy.
Confirmation clearConfirmation(int slot, const juce::String& name)
{
    return { juce::MessageBoxIconType::WarningIcon,
             "Clear slot " + slotText(slot, name) + "?",
             utf8("The slot returns to factory state.\n\n"
                  "\xe2\x80\xa2 Move to trash \xe2\x80\x94 the WAV is kept in the app's trash folder on this "
                  "computer.\n"
                  "\xe2\x80\xa2 Delete permanently \xe2\x80\x94 no copy is kept. This cannot be undone."),
             { { "Move to trash", 1 }, { "Delete permanently", 2 }, { "Cancel", 0 } } };
}

Confirmation trimConfirmation(int slot, std::int64_t startFrame, std::int64_t endFrame, double sampleRate)
{
    // Frames to seconds with one decimal: at 44100 Hz, frames 44100 to 154350 are 110250 / 44100 =
    // 2.5 s. The rate must not be zero, and the end is expected to lie after the start.
    const auto seconds = juce::String(static_cast<double>(endFrame - startFrame) / sampleRate, 1);
    return twoButtons(juce::MessageBoxIconType::QuestionIcon, "Trim slot " + juce::String(slot) + "?",
                      "The loop becomes the selected " + seconds + " s. "
                          + utf8("The original WAV moves to the app's trash first \xe2\x80\x94 that is your undo."),
                      "Trim");
}

Confirmation downmixConfirmation(int slot, const juce::String& name, wav::Placement placement)
{
    // The first argument names the output that gets the mix and the second the one left silent, so
    // the two cases below differ only in their order.
    auto oneOutput = [](const char* carries, const char* silent) {
        return juce::String("Left and right are averaged into one signal, which goes to ") + carries + " alone. "
               + silent + " stays silent for this loop, so that jack is free for your instrument.";
    };
    juce::String explanation;
    switch (placement) {
    case wav::Placement::OutputAOnly: explanation = oneOutput("OUTPUT A", "OUTPUT B"); break;
    case wav::Placement::OutputBOnly: explanation = oneOutput("OUTPUT B", "OUTPUT A"); break;
    // Any placement other than the two single outputs gets the text for both channels, so a new
    // single-output value would need its own case.
    default:
        explanation = utf8("Left and right are averaged into one signal, and both channels then carry it "
                           "\xe2\x80\x94 the loop stops being stereo.");
    }
    return twoButtons(juce::MessageBoxIconType::WarningIcon,
                      "Downmix slot " + slotText(slot, name) + " to mono, "
                          + juce::String(wav::placementName(placement)) + "?",
                      explanation + "\n\n" + utf8(undoSentence), "Downmix");
}

Confirmation normalizeConfirmation(int slot, const juce::String& name, double targetLufs)
{
    return twoButtons(juce::MessageBoxIconType::WarningIcon,
                      "Normalize slot " + slotText(slot, name) + " to " + formatLufs(targetLufs) + " LUFS?",
                      utf8("One constant gain lands the whole loop at the target loudness \xe2\x80\x94 nothing "
                           "else about the sound changes.\n\n")
                          + utf8(undoSentence),
                      "Normalize");
}

// The target text goes into the title unchanged, whereas normalizeConfirmation formats a number
// and adds "LUFS" itself. A unit appears here only if the caller's text brings one.
Confirmation normalizeBatchConfirmation(int slots, const juce::String& targetLufsText)
{
    // " slots to " whatever the count: the title names the batch, not a grammatical number.
    return twoButtons(juce::MessageBoxIconType::WarningIcon,
                      "Normalize " + juce::String(slots) + " slots to " + targetLufsText + "?",
                      utf8("Each loop gets its own constant gain to land at the target loudness; a loop already "
                           "there is left untouched. Every outcome is written to operations.log.\n\n"
                           "Each rewritten WAV moves to the app's trash first \xe2\x80\x94 that is your undo."),
                      "Normalize");
}

ChooserRequest pushChooser(int slot, const juce::File& musicFolder)
{
    // Takes the slot table's list of endings, so the chooser follows any change to it. Each gets a
    // star and they are joined with semicolons, as JUCE's file patterns require: .wav and .mp3
    // would give "*.wav;*.mp3", so an ending must bring its own dot.
    juce::StringArray patterns;
    for (const auto& ending : SlotTable::audioFileEndings())
        patterns.add("*" + ending);
    return { "Choose audio for slot " + juce::String(slot), musicFolder, patterns.joinIntoString(";"), false };
}

ChooserRequest pullChooser(int slot, const juce::File& musicFolder)
{
    // No file pattern applies here, and the last field is the opposite of the one in pushChooser.
    // Both functions only describe a chooser and open nothing.
    return { "Pull slot " + juce::String(slot) + utf8(" to\xe2\x80\xa6"), musicFolder, {}, true };
}

} // namespace riffvault::ui
