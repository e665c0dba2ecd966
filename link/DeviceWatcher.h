#pragma once

#include "link/Lifecycle.h"
#include "link/platform/VolumePlatform.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace riffvault::app {

// Reads a file of a removable volume on detached threads and keeps the last result, so that a
// read hanging on a vanished device costs its caller nothing. Shared with its read threads.
struct IoProbe : std::enable_shared_from_this<IoProbe> {
    std::mutex mutex;
    std::condition_variable settled;
    std::uint32_t generation = 0;
    bool pending = false;
    VolumePlatform::Clock::time_point startedAt{};
    bool readable = false;
    std::string path;                      // the file the last started read is for
    std::optional<std::string> resultPath; // the file the last completed read was of; none yet

    // Starts a read of the file; the caller holds `mutex`.
    void startLocked(const std::shared_ptr<VolumePlatform>& platform, const std::string& file);
    // Forgets every result and read in flight: the pedal's own device came or went, old answers
    // are void.
    void reset();
    // Waits until no read is in flight; false when one still is after the timeout.
    bool waitUntilSettled(std::chrono::milliseconds timeout);
};

// Tells the owner when any volume arrives and when the pedal's drive (the one last examined) is
// removed, and judges whether a volume root is still backed by its device.
class DeviceWatcher {
public:
    using BackingCheck = std::function<lifecycle::Backing(const std::filesystem::path& root,
                                                          const std::filesystem::path& probeFile)>;

    // The callbacks run on the watcher's thread and are set before it starts.
    DeviceWatcher(std::function<void()> onPedalVolumeRemoved, std::function<void()> onVolumeArrived,
                  std::shared_ptr<VolumePlatform> platform = systemVolumePlatform());
    ~DeviceWatcher();

    // Any thread; never reads the volume itself. The verdict for a removable drive comes from the
    // previous completed read of the probe file; a check that finds no read in flight starts the
    // next one.
    lifecycle::Backing checkBacking(const std::filesystem::path& root, const std::filesystem::path& probeFile);
    // The same check, usable after the watcher has gone: a thread stuck on a dead card may come
    // back to it late.
    BackingCheck backingCheck() const;

    // Diagnostics and tests: waits until the probe has no read in flight.
    bool waitForProbe(std::chrono::milliseconds timeout);

    const std::function<void()> onPedalVolumeRemoved;
    const std::function<void()> onVolumeArrived;

    struct Impl;

private:
    std::shared_ptr<Impl> impl;

    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;
};

// How long a read may hang before its volume counts as a ghost.
inline constexpr std::chrono::seconds probeHangLimit{2};

} // namespace riffvault::app
