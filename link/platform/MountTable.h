#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace riffvault::app::mounts {

// One line of /proc/self/mountinfo.
struct MountEntry {
    int id = 0;
    int parent = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;       // the mounted folder of the file system
    std::string mountPoint; // where it is mounted, escapes decoded
    std::string fsType;
    std::string source;     // e.g. /dev/sdb1
};

// Malformed lines are skipped, so a kernel that adds fields cannot stop the search.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// Decodes the kernel's octal escapes (\040 for a blank, \134 for a backslash, ...).
std::string unescapeMountField(std::string_view field);

} // namespace riffvault::app::mounts
