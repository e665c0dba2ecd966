/*
 * Builds the three settings pages as children of one component and shows one page at a time.
 * Controls start from the values passed in; a click or an accepted edit updates the state held
 * here and hands a whole struct to the owner's callback, if one is set. The loudness target takes
 * a longer path: it is typed as text, checked against the range, stored, and then written back
 * rounded. The audio state takes no callback and is written out by the destructor.
 */
#include "ui/SettingsDialog.h"

#include "appkit/Text.h"

namespace riffvault::ui
{

namespace
{
    const juce::Colour background { 0xff121218 };
    const juce::Colour caption { 0xff8a8a92 };
    const juce::Colour text { 0xffd8d8d8 };
    const juce::Colour tick { 0xff9778ff };
    const juce::Colour note { 0xff6f6f78 };

    kettleworks::appkit::AudioSettingsPanel::Options audioOptions()
    {
        kettleworks::appkit::AudioSettingsPanel::Options o;
        // No inputs are offered, and the output is fixed at exactly two channels.
        o.minInputChannels = 0;
        o.maxInputChannels = 0;
        o.minOutputChannels = 2;
        o.maxOutputChannels = 2;
        return o;
    }

    void styleLabel (juce::Label& label, float height, juce::Colour colour)
    {
        label.setFont (kettleworks::appkit::fontOf ({}, height));
        label.setColour (juce::Label::textColourId, colour);
    }

    void styleToggle (juce::ToggleButton& toggle, bool state)
    {
        toggle.setToggleState (state, juce::dontSendNotification);
        toggle.setColour (juce::ToggleButton::textColourId, text);
        toggle.setColour (juce::ToggleButton::tickColourId, tick);
    }
} // namespace

juce::String formatLufs (double lufs)
{
    // Rounding comes before the suffix test, so -17.96 becomes "-18.0" and then "-18", while -17.5
    // keeps its decimal.
    auto s = juce::String (lufs, 1);
    if (s.endsWith (".0"))
        s = s.dropLastCharacters (2);
    return s;
}

SettingsDialog::SettingsDialog (juce::AudioDeviceManager& deviceManager, AppSettings& settingsToUse,
                                Columns initialColumns, std::function<void (Columns)> columnsChanged,
                                ImportPrefs initialPrefs, std::function<void (ImportPrefs)> importChanged)
    : audioPanel (deviceManager, audioOptions()),
      settings (settingsToUse),
      onColumnsChanged (std::move (columnsChanged)),
      prefs (initialPrefs),
      onImportChanged (std::move (importChanged))
{
    tabs.onChange = [this] (int index) { showPage (index); };

    styleLabel (columnsCaption, 12.0f, caption);
    styleToggle (oneShotToggle, initialColumns.oneShot);
    styleToggle (countInToggle, initialColumns.playCountIn);
    styleToggle (loudnessToggle, initialColumns.loudness);
    // The toggles share one handler because the callback takes all three states at once, not the
    // one that changed.
    for (auto* toggle : { &oneShotToggle, &countInToggle, &loudnessToggle })
        toggle->onClick = [this] { reportColumns(); };

    styleToggle (normalizeToggle, prefs.normalizeOnUpload);
    normalizeToggle.onClick = [this] {
        prefs.normalizeOnUpload = normalizeToggle.getToggleState();
        if (onImportChanged)
            onImportChanged (prefs);
    };

    styleLabel (targetCaption, 12.0f, caption);
    // The filter limits characters and length but still lets through text such as "--5", so
    // applyTarget() has to judge the value.
    targetEditor.setInputRestrictions (6, "-0123456789.");
    targetEditor.setJustification (juce::Justification::centredRight);
    showTarget();
    // Raised by the user's typing; showTarget() sets the text without a change notice, so it does
    // not raise the flag itself.
    targetEditor.onTextChange = [this] { targetTyped = true; };
    targetEditor.onReturnKey = [this] { applyTarget(); };
    targetEditor.onFocusLost = [this] { applyTarget(); };
    // Escape drops the typing and goes on to the window, which closes as from any other control.
    targetEditor.onEscapeKey = [this] { showTarget(); };
    targetEditor.setEscapeAndReturnKeysConsumed (false);

    styleLabel (replayGainLabel, 12.0f, caption);
    replayGainText();
    styleLabel (explanation, 11.0f, note);
    // Wrapped onto a second line rather than squeezed into one.
    explanation.setMinimumHorizontalScale (1.0f);

    // Children are added hidden, so a control missing from the lists in showPage() would not
    // appear.
    for (auto* c : std::initializer_list<juce::Component*> { &tabs, &audioPanel, &columnsCaption, &oneShotToggle,
                                                             &countInToggle, &loudnessToggle, &normalizeToggle,
                                                             &targetCaption, &targetEditor, &replayGainLabel,
                                                             &explanation })
        addChildComponent (c);
    tabs.setVisible (true);
    showPage (0);
    // Setting the size runs resized(), so it comes after the children have been set up.
    setSize (520, 300);
}

SettingsDialog::~SettingsDialog()
{
    if (auto* file = settings.getUserSettings())
    {
        // A null state is stored as an empty string, which replaces what an earlier dialog saved.
        const auto state = audioPanel.getSelector().deviceManager.createStateXml();
        writeSetting (file, settingKeys::audioDeviceState.name, state != nullptr ? state->toString() : juce::String(),
                      Save::now);
    }
}

void SettingsDialog::reportColumns()
{
    if (onColumnsChanged)
        onColumnsChanged ({ oneShotToggle.getToggleState(), countInToggle.getToggleState(),
                            loudnessToggle.getToggleState() });
}

void SettingsDialog::replayGainText()
{
    // The two scales differ by a constant: a target of -18 LUFS reads as 107 - 18 = 89 dB.
    replayGainLabel.setText ("= ReplayGain " + formatLufs (prefs.targetLufs + 107.0) + " dB", juce::dontSendNotification);
}

void SettingsDialog::showTarget()
{
    // The text and the flag are reset together, as applyTarget() uses both to tell an untouched
    // field from an edited one.
    shownTarget = formatLufs (prefs.targetLufs);
    targetEditor.setText (shownTarget, false);
    targetTyped = false;
}

void SettingsDialog::applyTarget()
{
    // The display rounds to one decimal: read back, it would replace the target as typed.
    const auto typed = targetEditor.getText().trim();
    // With -16.24 stored, the field shows "-16.2". Leaving it untouched keeps -16.24, while typing
    // "-16.2" over it sets the flag and stores -16.2. After Return the flag is clear, so the focus
    // loss that follows reports nothing more.
    if (! targetTyped && typed == shownTarget)
        return;
    const double target = typed.getDoubleValue();
    // Text without a number reads as 0, which lies above the upper limit, so an emptied field
    // brings the old target back.
    if (! (target >= lowestTarget && target <= highestTarget))
    {
        showTarget();
        return;
    }
    // The target is stored first because both display calls read it from prefs.
    prefs.targetLufs = target;
    showTarget();
    replayGainText();
    if (onImportChanged)
        onImportChanged (prefs);
}

void SettingsDialog::showPage (int index)
{
    // An index other than 0, 1 or 2 hides every page.
    audioPanel.setVisible (index == 0);
    for (auto* c : std::initializer_list<juce::Component*> { &columnsCaption, &oneShotToggle, &countInToggle,
                                                             &loudnessToggle })
        c->setVisible (index == 1);
    for (auto* c : std::initializer_list<juce::Component*> { &normalizeToggle, &targetCaption, &targetEditor,
                                                             &replayGainLabel, &explanation })
        c->setVisible (index == 2);
}

void SettingsDialog::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void SettingsDialog::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const int th = std::min (H, 30);
    tabs.setBounds (0, 0, W, th);

    // At 520 by 300 the tabs take 30 pixels and the page is 496 by 250, starting at (12, 40). The
    // pages share this area, since one shows at a time.
    const juce::Rectangle<int> page (12, th + 10, std::max (0, W - 24), std::max (0, H - th - 20));
    audioPanel.setBounds (page);

    // Each row takes what it asks for, or what is left of the page.
    auto columns = page;
    auto take = [] (juce::Rectangle<int>& area, int h) { return area.removeFromTop (std::min (area.getHeight(), h)); };
    columnsCaption.setBounds (take (columns, 20));
    take (columns, 8);
    for (auto* toggle : { &oneShotToggle, &countInToggle, &loudnessToggle })
        toggle->setBounds (take (columns, 26));

    auto import = page;
    normalizeToggle.setBounds (take (import, 26));
    take (import, 10);
    // Of 496 pixels, the caption takes 150, the editor 64 and the gap 8, which leaves 274 for the
    // ReplayGain text.
    auto row = take (import, 24);
    targetCaption.setBounds (row.removeFromLeft (std::min (row.getWidth(), 150)));
    targetEditor.setBounds (row.removeFromLeft (std::min (row.getWidth(), 64)));
    row.removeFromLeft (std::min (row.getWidth(), 8));
    replayGainLabel.setBounds (row);
    take (import, 12);
    explanation.setBounds (take (import, 40));
}

} // namespace riffvault::ui
