#include "appkit/Platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kettleworks::appkit
{

Platform& platform()
{
    static Platform calls { [] (const juce::URL& url) { url.launchInDefaultBrowser(); },
                            [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); } };
    return calls;
}

} // namespace kettleworks::appkit
