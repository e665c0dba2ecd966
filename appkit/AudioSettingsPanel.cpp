/*
 * Fills the panel with the framework's device selector and reacts to the device manager's change
 * notices. Each notice first tries to bring the open device back to the preferred rate, then hides
 * the selector children the options rule out, and last reports the rate it ended with. The panel
 * is a listener from constructor to destructor, so the manager has to outlive it.
 */
#include "appkit/AudioSettingsPanel.h"

#include <cmath>

namespace kettleworks::appkit
{
namespace
{
double currentRate (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr ? device->getCurrentSampleRate() : 0.0;
}

// Depth-first in child order; stops at the first component the predicate takes.
juce::Component* findFirst (juce::Component& root, const std::function<bool (juce::Component&)>& wanted)
{
    for (auto* child : root.getChildren())
    {
        if (wanted (*child))
            return child;
        if (auto* found = findFirst (*child, wanted))
            return found;
    }
    return nullptr;
}
} // namespace

AudioSettingsPanel::AudioSettingsPanel (juce::AudioDeviceManager& manager, Options optionsToUse)
    : deviceManager (manager),
      options (optionsToUse),
      selector (manager, options.minInputChannels, options.maxInputChannels, options.minOutputChannels,
                options.maxOutputChannels, false, false, true, options.advancedBehindButton)
{
    addAndMakeVisible (selector);
    deviceManager.addChangeListener (this);
}

AudioSettingsPanel::~AudioSettingsPanel()
{
    deviceManager.removeChangeListener (this);
}

void AudioSettingsPanel::resized()
{
    selector.setBounds (getLocalBounds());
}

bool AudioSettingsPanel::rateMatches (double current, double preferred)
{
    // With 48000 preferred, 48000.4 matches and 44100 does not.
    return preferred <= 0.0 || std::abs (current - preferred) < 0.5;
}

void AudioSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto rate = currentRate (deviceManager);
    const auto preferred = options.preferredSampleRate;

    if (auto* device = deviceManager.getCurrentAudioDevice();
        device != nullptr && ! rateMatches (rate, preferred))
    {
        // The driver type is part of the key, so one device reached through two types is
        // remembered as two.
        const auto key = device->getTypeName() + "\n" + device->getName() + "\n" + juce::String (preferred);
        if (refusedPreferredRate.count (key) == 0)
        {
            // Starting from the current setup keeps the chosen devices, channels and buffer size;
            // only the rate changes.
            auto setup = deviceManager.getAudioDeviceSetup();
            setup.sampleRate = preferred;
            deviceManager.setAudioDeviceSetup (setup, true);
            // Read back, because the device may have settled on another rate; a mismatch here
            // stops later attempts.
            rate = currentRate (deviceManager);
            if (! rateMatches (rate, preferred))
                refusedPreferredRate.insert (key);
        }
    }

    // The selector may create its controls anew when the device type changes, so hiding is
    // repeated on each notice.
    if (options.removeAdvancedButton)
        hideAdvancedButton();
    if (options.removeInputMeter)
        suppressInputMeter();

    if (onSampleRateChecked)
        onSampleRateChecked (rate, rateMatches (rate, preferred));
}

void AudioSettingsPanel::hideAdvancedButton()
{
    // Recognised by behaviour: the first button in child order that toggles when clicked.
    auto* found = findFirst (selector, [] (juce::Component& c) {
        auto* button = dynamic_cast<juce::Button*> (&c);
        return button != nullptr && button->getClickingTogglesState();
    });
    if (auto* button = dynamic_cast<juce::Button*> (found))
    {
        // Switched off without a notification, so that hiding it runs no click handler.
        button->setToggleState (false, juce::dontSendNotification);
        button->setVisible (false);
    }
}

void AudioSettingsPanel::suppressInputMeter()
{
    // The meter is recognised as a childless component that is also a timer and not a button.
    auto* found = findFirst (selector, [] (juce::Component& c) {
        return c.getNumChildComponents() == 0 && dynamic_cast<juce::Button*> (&c) == nullptr
            && dynamic_cast<juce::Timer*> (&c) != nullptr;
    });
    if (found != nullptr)
        found->setVisible (false);
}

} // namespace kettleworks::appkit
