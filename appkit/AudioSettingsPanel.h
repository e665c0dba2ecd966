#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <set>

namespace kettleworks::appkit
{

// The audio device page: the framework's device selector on a device manager, optionally pulling
// the device back to a preferred rate after each change. Message thread only.
class AudioSettingsPanel : public juce::Component,
                           private juce::ChangeListener
{
public:
    struct Options
    {
        int minInputChannels = 0;
        int maxInputChannels = 0;
        int minOutputChannels = 2;
        int maxOutputChannels = 2;
        double preferredSampleRate = 0.0;
        bool advancedBehindButton = true;
        bool removeAdvancedButton = false;
        bool removeInputMeter = false;
    };

    AudioSettingsPanel (juce::AudioDeviceManager& deviceManager, Options options);
    ~AudioSettingsPanel() override;

    std::function<void (double currentRate, bool matches)> onSampleRateChecked;

    void resized() override;

    // No preferred rate (0 or less), or a rate within half a hertz of it.
    static bool rateMatches (double currentRate, double preferredRate);

    juce::AudioDeviceSelectorComponent& getSelector() noexcept { return selector; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void suppressInputMeter();
    void hideAdvancedButton();

    juce::AudioDeviceManager& deviceManager;
    const Options options;
    juce::AudioDeviceSelectorComponent selector;
    // Devices that refused the preferred rate: each refusal is itself a change notice, so asking
    // such a device again on every notice would never end.
    std::set<juce::String> refusedPreferredRate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsPanel)
};

} // namespace kettleworks::appkit
