#pragma once

#include <string_view>

namespace kettleworks::appkit
{

// A release tag: optional "v"/"V", then three dot-separated groups of 1..6 ASCII digits, nothing else.
bool isVersionTag (std::string_view text);

// True only when candidate is a version tag above 0.0.0 and either current is no version tag or
// candidate's (major, minor, patch) is strictly greater. "v" prefixes do not count.
bool isNewerVersion (std::string_view current, std::string_view candidate);

} // namespace kettleworks::appkit
