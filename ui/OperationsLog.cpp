#include "ui/OperationsLog.h"

namespace riffvault::ops {

void appendOperationLog(const juce::File& folder, const juce::String& text)
{
    // Creates the file when missing, never its folder.
    juce::FileOutputStream out(folder.getChildFile("operations.log"), 16384);
    if (!out.openedOk())
        return;
    const auto line = juce::Time::getCurrentTime().formatted("%Y-%m-%d %H:%M:%S") + "  " + text + "\n";
    out.write(line.toRawUTF8(), line.getNumBytesAsUTF8());
}

} // namespace riffvault::ops
