#include "link/DeviceWatcher.h"

#include <algorithm>
#include <thread>

namespace riffvault::app {

void IoProbe::startLocked(const std::shared_ptr<VolumePlatform>& platform, const std::string& file)
{
    const auto mine = ++generation;
    pending = true;
    startedAt = platform->now();
    path = file;
    std::thread([self = shared_from_this(), platform, mine, file] {
        const bool ok = platform->probeRead(file);
        {
            std::lock_guard<std::mutex> guard(self->mutex);
            if (self->generation != mine)
                return; // a newer read or a reset made this answer stale
            self->pending = false;
            self->readable = ok;
            self->resultPath = file;
        }
        self->settled.notify_all();
    }).detach();
}

bool IoProbe::waitUntilSettled(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(mutex);
    return settled.wait_for(guard, timeout, [this] { return !pending; });
}

void IoProbe::reset()
{
    std::lock_guard<std::mutex> guard(mutex);
    ++generation;
    pending = false;
    readable = false;
    path.clear();
    resultPath.reset();
    settled.notify_all();
}

struct DeviceWatcher::Impl {
    DeviceWatcher& owner; // reached only from the notice thread, which the owner joins
    std::mutex mutex;
    std::string pedalDrive;   // the drive last examined
    bool armed = false;       // its removal is still to be reported
    std::string removedDrive; // gone by the last notice; a ghost until a read proves otherwise
    std::shared_ptr<IoProbe> probe = std::make_shared<IoProbe>();
    std::shared_ptr<VolumePlatform> platform;
    std::unique_ptr<VolumePlatform::Watch> watch;

    Impl(DeviceWatcher& o, std::shared_ptr<VolumePlatform> p) : owner(o), platform(std::move(p)) {}

    bool isPedals(const std::vector<std::string>& drives)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return !pedalDrive.empty() && std::find(drives.begin(), drives.end(), pedalDrive) != drives.end();
    }

    // Only the pedal's own drive coming or going voids what the probe knows: a USB stick plugged
    // in elsewhere says nothing of a card that stopped answering, and forgetting the read that
    // hangs on it would let the next check send the worker onto the dead card.
    void volumeArrived(const std::vector<std::string>& drives)
    {
        if (isPedals(drives)) {
            probe->reset();
            std::lock_guard<std::mutex> guard(mutex);
            removedDrive.clear();
        }
        if (owner.onVolumeArrived)
            owner.onVolumeArrived();
    }

    void volumesRemoved(const std::vector<std::string>& drives)
    {
        if (!isPedals(drives))
            return;
        probe->reset();
        bool report = false;
        {
            std::lock_guard<std::mutex> guard(mutex);
            removedDrive = pedalDrive;
            report = armed;
            armed = false; // one report per examination
        }
        if (report && owner.onPedalVolumeRemoved)
            owner.onPedalVolumeRemoved();
    }

    lifecycle::Backing checkBacking(const std::filesystem::path& root, const std::filesystem::path& probeFile);
};

DeviceWatcher::DeviceWatcher(std::function<void()> removed, std::function<void()> arrived,
                             std::shared_ptr<VolumePlatform> platform)
    : onPedalVolumeRemoved(std::move(removed)), onVolumeArrived(std::move(arrived)),
      impl(std::make_shared<Impl>(*this, std::move(platform)))
{
    auto* self = impl.get();
    impl->watch = impl->platform->watch({[self](const std::vector<std::string>& drives) { self->volumeArrived(drives); },
                                         [self](const std::vector<std::string>& drives) { self->volumesRemoved(drives); }});
}

DeviceWatcher::~DeviceWatcher()
{
    impl->watch.reset(); // joins the notice thread before anything it uses goes
}

bool DeviceWatcher::waitForProbe(std::chrono::milliseconds timeout) { return impl->probe->waitUntilSettled(timeout); }

lifecycle::Backing DeviceWatcher::checkBacking(const std::filesystem::path& root, const std::filesystem::path& probeFile)
{
    return impl->checkBacking(root, probeFile);
}

DeviceWatcher::BackingCheck DeviceWatcher::backingCheck() const
{
    return [shared = impl](const std::filesystem::path& root, const std::filesystem::path& probeFile) {
        return shared->checkBacking(root, probeFile);
    };
}

lifecycle::Backing DeviceWatcher::Impl::checkBacking(const std::filesystem::path& root, const std::filesystem::path& probeFile)
{
    using lifecycle::Backing;
    const auto drive = driveRootedAt(*platform, root);
    if (drive.empty())
        return Backing::Unknown; // a folder on the drive is not the drive
    const auto type = platform->driveType(drive);
    if (type == DriveType::NoRootDir)
        return Backing::Ghost;
    if (type != DriveType::Removable)
        return Backing::Unknown;

    bool removed = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        pedalDrive = drive;
        armed = true;
        removed = removedDrive == drive;
    }
    const auto file = probeFile.string();
    std::lock_guard<std::mutex> guard(probe->mutex);
    const bool same = probe->path == file;
    const bool haveResult = probe->resultPath == file;
    bool ghost = haveResult ? !probe->readable : removed;
    if (probe->pending) {
        if (platform->now() - probe->startedAt > probeHangLimit) {
            ghost = same; // a read of this very file has hung too long
            if (!same)
                probe->startLocked(platform, file);
        }
    } else {
        probe->startLocked(platform, file);
    }
    return ghost ? Backing::Ghost : Backing::Backed;
}

} // namespace riffvault::app
