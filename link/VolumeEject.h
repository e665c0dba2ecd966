#pragma once

#include "link/platform/VolumePlatform.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace riffvault::app {

using EjectDone = std::function<void(bool ok, std::string message)>;

// Releases the volume whose root this is, on a detached thread; `done` runs exactly once, on
// that thread, or at once on the caller's thread when the root is not a drive's own root.
void ejectVolumeAsync(const std::filesystem::path& root, EjectDone done,
                      std::shared_ptr<VolumePlatform> platform = systemVolumePlatform());

// Open, lock (up to five tries 400 ms apart while something holds the volume), dismount, allow
// removal, eject. Empty on success, else the failing step's text. Blocks; the success needs only
// the lock and the dismount.
std::string ejectVolume(VolumePlatform& platform, const std::string& drive);

// The failure text of a lock that something still held at the last try.
inline constexpr const char* lockHeldStep = "locking the volume (something still holds it)";

// Whether a failed eject's message says that something held the volume (trying later may pass),
// rather than a failure for good.
bool ejectFailedBusy(std::string_view message);

inline constexpr int ejectLockTries = 5;
inline constexpr std::chrono::milliseconds ejectLockInterval{400};

} // namespace riffvault::app
