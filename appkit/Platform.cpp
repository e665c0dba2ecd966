/*
 * Holds the replaceable browser and clipboard calls, and names the system and processor as fixed
 * at compile time.
 */
#include "appkit/Platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kettleworks::appkit
{

Platform& platform()
{
    // One shared object made on first use; a function replaced through the returned reference
    // serves later callers too.
    static Platform calls { [] (const juce::URL& url) { url.launchInDefaultBrowser(); },
                            [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); } };
    return calls;
}

juce::String platformName()
{
#if JUCE_WINDOWS
    return "Windows";
#elif JUCE_MAC
    return "macOS";
#else
    return "Linux";
#endif
}

juce::String processorName()
{
#if JUCE_WINDOWS && JUCE_64BIT && JUCE_INTEL
    // Tested first, since the general Intel branch would also match.
    return "AMD64";
#elif JUCE_INTEL
    return JUCE_64BIT ? "x86_64" : "x86";
#elif JUCE_ARM
    return JUCE_64BIT ? "arm64" : "arm";
#else
    return "unknown";
#endif
}

} // namespace kettleworks::appkit
