#pragma once

#include "appkit/UpdateChecker.h"

// A checker of the test server's repository "case/<caseName>" that keeps its state in the file
// (null: no settings file) under the keys the checks read; an empty origin keeps the code host's.
inline kettleworks::appkit::UpdateChecker::Config checkerConfig (const juce::String& caseName, juce::PropertiesFile* file,
                                                                 const juce::String& version = "0.9.5",
                                                                 const juce::String& origin = {})
{
    kettleworks::appkit::UpdateChecker::Config c;
    c.repository = "case/" + caseName;
    c.productName = "Riffvault";
    c.currentVersion = version;
    c.settings = [file] { return file; };
    c.lastSeenLatestKey = "updateLastSeenLatest";
    c.lastCheckEpochKey = "updateLastCheckEpoch";
    c.autoCheckKey = "updateAutoCheck";
    c.timeoutMs = 1000;
    if (origin.isNotEmpty())
    {
        c.restOrigin = origin;
        c.webOrigin = origin;
    }
    return c;
}
