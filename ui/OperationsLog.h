#pragma once

#include <juce_core/juce_core.h>

// The operations log: "operations.log" in the application data folder, one line per entry
// ("%Y-%m-%d %H:%M:%S", two blanks, the text). Written only from job bodies, one at a time.
namespace riffvault::ops {

// Appends one line; a log that cannot be opened (its folder missing, say) loses the line
// silently, since it must never turn a job that succeeded into a failure.
void appendOperationLog(const juce::File& folder, const juce::String& text);

} // namespace riffvault::ops
