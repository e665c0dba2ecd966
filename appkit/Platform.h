#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kettleworks::appkit
{

// The two platform calls the kit makes on the user's behalf. They default to the system's
// browser and clipboard; tests put recorders in their place.
struct Platform
{
    std::function<void (const juce::URL&)> openInBrowser;
    std::function<void (const juce::String&)> copyToClipboard;
};

Platform& platform();

// The system and processor this build runs on, as the about panel names them ("Linux",
// "x86_64"); links that are tagged with the platform use the same name.
juce::String platformName();
juce::String processorName();

} // namespace kettleworks::appkit
