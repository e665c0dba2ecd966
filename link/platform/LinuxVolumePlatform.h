#pragma once

#include "link/platform/MountTable.h"
#include "link/platform/VolumePlatform.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace riffvault::app {

// On Linux a drive is the mount point of a removable or USB block device; a mount whose device
// has gone is a ghost (its drive has no root any more).
struct LinuxVolumeOptions {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string sysRoot = "/sys";
    // Links named after the file systems' labels, to their block devices.
    std::string labelFolder = "/dev/disk/by-label";
    // Mount points taken as removable drives whatever their device says (a loop-mounted image
    // standing in for the pedal's card in tests).
    std::vector<std::string> removableMounts;
    // Unmounts for an unprivileged user through the desktop's disk service; empty: never.
    std::string udisksctl = "/usr/bin/udisksctl";
    std::chrono::milliseconds pollInterval{500};
};

std::shared_ptr<VolumePlatform> makeLinuxVolumePlatform(LinuxVolumeOptions options = {});

namespace mounts {

enum class DriveKind { NotADrive, Removable, Ghost };

// How the platform sees one mount of the table.
DriveKind classify(const MountEntry& entry, const LinuxVolumeOptions& options);

// Decodes the device manager's escapes in a link name (\x20 for a blank, \x2f for a slash, ...).
std::string unescapeLabel(std::string_view name);

} // namespace mounts
} // namespace riffvault::app
