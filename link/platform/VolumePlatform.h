#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace riffvault::app {

// What the operating system answers about drives, raw reads and ejecting. The rules built on
// it (backing verdicts, probe timing, the eject's steps and retries) live above it, once.
// A "drive" is the place of a drive letter: its root's text ("E:\", or a mount point).

enum class DriveType {
    NoRootDir, // the drive no longer has a root (its device has gone)
    Removable,
    Fixed,
    Other,
};

// An opened volume. Each step returns 0 or the system's error code; destruction closes it
// (and releases a lock taken).
class VolumeHandle {
public:
    virtual ~VolumeHandle() = default;
    virtual int lock() = 0;
    virtual int dismount() = 0;
    virtual int allowRemoval() = 0;
    virtual int eject() = 0;
};

// The steps of an eject whose failure a platform can explain.
enum class EjectStep { Open, Lock, Dismount };

class VolumePlatform {
public:
    using Clock = std::chrono::steady_clock;

    // Device notices, naming the drives that came or went; both may run on a thread of the
    // platform's. An unmount of the program's own eject is no removal: the volume did not go
    // away, the program let it go.
    struct Notices {
        std::function<void(const std::vector<std::string>& drives)> volumeArrived;
        std::function<void(const std::vector<std::string>& drives)> volumesRemoved;
    };

    // Notices flow while it lives; its destruction stops them and joins their thread.
    class Watch {
    public:
        virtual ~Watch() = default;
    };

    virtual ~VolumePlatform() = default;

    // The drives in search order.
    virtual std::vector<std::filesystem::path> driveRoots() = 0;
    // The drive a path lies on; empty when it lies on none.
    virtual std::string driveOf(const std::filesystem::path& path) = 0;
    virtual DriveType driveType(const std::string& drive) = 0;
    // The label of the file system a path lies on, as the system names it; empty when it has none.
    // Touches only the system's tables, never the volume, so a dead device cannot hold it up.
    virtual std::string volumeLabel(const std::filesystem::path& path) = 0;
    // Reads the file's first block from the device, bypassing the cache; false only when the
    // device did not answer (a missing or empty file is no sign of that). May block for as
    // long as the device does: call it on a thread that can be abandoned.
    virtual bool probeRead(const std::string& file) = 0;
    // Null, with the error code set, when the volume would not open.
    virtual std::unique_ptr<VolumeHandle> openVolume(const std::string& drive, int& error) = 0;
    // The system's own text for an error code, unedited; empty when it has none.
    virtual std::string errorText(int code) = 0;
    // Whether a lock that failed with this code may pass when tried again: something holds the
    // volume for now. Any other failure is for good, and trying again only wastes the user's time.
    virtual bool lockHeldForNow(int code) = 0;
    // What is wrong and what helps after a step failed with this code, in the platform's own
    // terms; empty when there is nothing to add to the system's text.
    virtual std::string stepHelp(EjectStep step, int code) = 0;
    virtual Clock::time_point now() = 0;
    virtual void sleepUntil(Clock::time_point when) = 0;
    // The callbacks are in place before the first notice can arrive.
    virtual std::unique_ptr<Watch> watch(Notices notices) = 0;
};

// The machine's own platform (on Linux: removable and USB mounts).
std::shared_ptr<VolumePlatform> systemVolumePlatform();

// The drive whose own root the path is; empty for a folder inside a drive, or one on no drive.
std::string driveRootedAt(VolumePlatform& platform, const std::filesystem::path& root);

// step + " failed (error N)" + ": " + the system's text without its trailing dots and breaks.
std::string stepFailureText(const std::string& step, int code, const std::string& systemText);

} // namespace riffvault::app
