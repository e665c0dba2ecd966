#pragma once

#include "ui/settings/AppSettings.h"
#include "appkit/AudioSettingsPanel.h"
#include "ui/TabStrip.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace riffvault::ui
{

// A loudness with one decimal, "-18" rather than "-18.0".
juce::String formatLufs (double lufs);

// The content of the "Settings" window: the audio output device, the slot table's optional
// columns and the import preferences. Column and import choices go to the owner through the
// callbacks as they are made; the device set-up is saved under "audioDeviceState" when the
// dialog goes. Message thread only.
class SettingsDialog : public juce::Component
{
public:
    struct Columns
    {
        bool oneShot = true;
        bool playCountIn = false;
        bool loudness = false;
    };

    struct ImportPrefs
    {
        bool normalizeOnUpload = false;
        double targetLufs = -18.0;
    };

    // The dialog accepts targets in this range; the normalize command allows a wider one.
    static constexpr double lowestTarget = -30.0;
    static constexpr double highestTarget = -8.0;

    SettingsDialog (juce::AudioDeviceManager& deviceManager, AppSettings& settings,
                    Columns initialColumns, std::function<void (Columns)> columnsChanged,
                    ImportPrefs initialPrefs, std::function<void (ImportPrefs)> importChanged);
    ~SettingsDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // 0 Audio, 1 Columns, 2 Import.
    void showPage (int index);
    void replayGainText();
    // Takes the edited target when it lies in range, else puts the last accepted one back.
    void applyTarget();

private:
    void reportColumns();
    // Puts the accepted target into the editor, rounded for display.
    void showTarget();

    TabStrip tabs { juce::StringArray { "Audio", "Columns", "Import" } };
    kettleworks::appkit::AudioSettingsPanel audioPanel;
    AppSettings& settings;

    std::function<void (Columns)> onColumnsChanged;
    juce::Label columnsCaption { {}, "Show these columns in the slot table" };
    juce::ToggleButton oneShotToggle { "One Shot" };
    juce::ToggleButton countInToggle { "Play Count-In" };
    juce::ToggleButton loudnessToggle { "Loudness (LUFS)" };

    ImportPrefs prefs;
    std::function<void (ImportPrefs)> onImportChanged;
    juce::ToggleButton normalizeToggle { "Normalize uploads to a loudness target" };
    juce::Label targetCaption { {}, "Target loudness, LUFS" };
    juce::TextEditor targetEditor;
    juce::String shownTarget; // the text showTarget put in the editor
    bool targetTyped = false;  // typed into since
    juce::Label replayGainLabel;
    juce::Label explanation { {}, "Every upload lands at the same perceived loudness (ITU-R BS.1770). "
                                  "Off: files the pedal accepts pass through byte-exact, as before." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDialog)
};

} // namespace riffvault::ui
