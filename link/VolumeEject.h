#pragma once

#include "link/platform/VolumePlatform.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace riffvault::app {

using EjectDone = std::function<void(bool ok, std::string message)>;

// Releases the volume whose root this is, on a detached thread; `done` runs exactly once, on
// that thread, or at once on the caller's thread when the root is not a drive's own root.
void ejectVolumeAsync(const std::filesystem::path& root, EjectDone done,
                      std::shared_ptr<VolumePlatform> platform = systemVolumePlatform());

// Open, lock (five tries 400 ms apart), dismount, allow removal, eject. Empty on success, else
// the failing step's text. Blocks; the success needs only the lock and the dismount.
std::string ejectVolume(VolumePlatform& platform, const std::string& drive);

// step + " failed (error N)" + ": " + the system's text without its trailing dots and breaks.
std::string stepFailureText(const std::string& step, int code, const std::string& systemText);

inline constexpr int ejectLockTries = 5;
inline constexpr std::chrono::milliseconds ejectLockInterval{400};

} // namespace riffvault::app
