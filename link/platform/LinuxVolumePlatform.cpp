#include "link/platform/LinuxVolumePlatform.h"

#if defined(__linux__)

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <scsi/sg.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace riffvault::app {
namespace fs = std::filesystem;

namespace mounts {
namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sysDevicePath(const MountEntry& entry, const LinuxVolumeOptions& options)
{
    return options.sysRoot + "/dev/block/" + std::to_string(entry.major) + ":" + std::to_string(entry.minor);
}

bool isBlockBacked(const MountEntry& entry) { return entry.major != 0 && entry.source.rfind("/dev/", 0) == 0; }

// The sysfs folder of the whole disk a block device belongs to.
std::optional<fs::path> diskFolder(const MountEntry& entry, const LinuxVolumeOptions& options)
{
    std::error_code ec;
    const auto device = fs::canonical(sysDevicePath(entry, options), ec);
    if (ec)
        return std::nullopt;
    if (fs::exists(device / "partition", ec))
        return device.parent_path();
    return device;
}

} // namespace

DriveKind classify(const MountEntry& entry, const LinuxVolumeOptions& options)
{
    if (std::find(options.removableMounts.begin(), options.removableMounts.end(), entry.mountPoint) != options.removableMounts.end())
        return DriveKind::Removable;
    if (!isBlockBacked(entry))
        return DriveKind::NotADrive;
    std::error_code ec;
    if (!fs::exists(sysDevicePath(entry, options), ec))
        return DriveKind::Ghost; // the device went; its mount lingers
    const auto disk = diskFolder(entry, options);
    if (!disk)
        return DriveKind::NotADrive;
    if (disk->string().find("/usb") != std::string::npos)
        return DriveKind::Removable;
    return readText((*disk / "removable").string()).rfind('1', 0) == 0 ? DriveKind::Removable : DriveKind::NotADrive;
}

std::string unescapeLabel(std::string_view name)
{
    auto hex = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
               : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                                               : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 && hex(name[i + 3]) >= 0) {
            out += static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3]));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

} // namespace mounts

namespace {

using mounts::DriveKind;
using mounts::MountEntry;

struct Drive {
    MountEntry entry;
    DriveKind kind;
};

bool isWithin(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

// The errors by which the system says a device did not answer.
bool deviceFailed(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV || error == ENOMEDIUM || error == ETIMEDOUT;
}

class LinuxVolumePlatform;

class LinuxVolume final : public VolumeHandle {
public:
    LinuxVolume(std::shared_ptr<const LinuxVolumePlatform> platform, MountEntry entry)
        : platform_(std::move(platform)), entry_(std::move(entry))
    {
    }
    int lock() override;
    int dismount() override;
    int allowRemoval() override { return scsiCommand({0x1E, 0, 0, 0, 0x00, 0}); }  // allow medium removal
    int eject() override { return scsiCommand({0x1B, 0, 0, 0, 0x02, 0}); }         // stop unit, load/eject

private:
    int unmount();
    int scsiCommand(std::vector<unsigned char> cdb);
    int unmountThroughDiskService();

    std::shared_ptr<const LinuxVolumePlatform> platform_;
    MountEntry entry_;
};

class MountWatch final : public VolumePlatform::Watch {
public:
    MountWatch(std::shared_ptr<LinuxVolumePlatform> platform, VolumePlatform::Notices notices);
    ~MountWatch() override
    {
        stop_ = true;
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
        thread_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
        if (table_ >= 0)
            ::close(table_);
    }

private:
    struct Seen {
        bool backed = false; // by its device
        int mountId = 0;
    };
    void run();
    std::map<std::string, Seen> backedDrives() const;

    std::shared_ptr<LinuxVolumePlatform> platform_; // a watch may outlive its caller's handle
    VolumePlatform::Notices notices_;
    std::map<std::string, Seen> previous_; // by drive
    int wake_[2] = {-1, -1};
    int table_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class LinuxVolumePlatform final : public VolumePlatform, public std::enable_shared_from_this<LinuxVolumePlatform> {
public:
    explicit LinuxVolumePlatform(LinuxVolumeOptions options) : options_(std::move(options)) {}

    const LinuxVolumeOptions& options() const { return options_; }

    std::vector<MountEntry> mountTable() const { return mounts::parseMountInfo(mounts::readText(options_.mountInfo)); }

    // Drives in mount order; where mounts are stacked the top one counts.
    std::vector<Drive> drives() const
    {
        std::vector<Drive> result;
        for (auto& entry : mountTable()) {
            result.erase(std::remove_if(result.begin(), result.end(),
                                        [&](const Drive& d) { return d.entry.mountPoint == entry.mountPoint; }),
                         result.end());
            const auto kind = mounts::classify(entry, options_);
            if (kind != DriveKind::NotADrive)
                result.push_back({std::move(entry), kind});
        }
        return result;
    }

    std::optional<MountEntry> topMountAt(const std::string& mountPoint) const
    {
        std::optional<MountEntry> top;
        for (auto& entry : mountTable())
            if (entry.mountPoint == mountPoint)
                top = std::move(entry);
        return top;
    }

    std::vector<fs::path> driveRoots() override
    {
        std::vector<fs::path> roots;
        for (const auto& drive : drives())
            roots.emplace_back(drive.entry.mountPoint);
        return roots;
    }

    std::string driveOf(const fs::path& path) override
    {
        std::error_code ec;
        auto full = fs::weakly_canonical(fs::absolute(path, ec), ec);
        if (ec)
            full = path.lexically_normal();
        std::string best;
        for (const auto& drive : drives())
            if (isWithin(full, drive.entry.mountPoint) && drive.entry.mountPoint.size() > best.size())
                best = drive.entry.mountPoint;
        return best;
    }

    DriveType driveType(const std::string& drive) override
    {
        const auto top = topMountAt(drive);
        if (!top)
            return DriveType::NoRootDir;
        switch (mounts::classify(*top, options_)) {
        case DriveKind::Ghost: return DriveType::NoRootDir;
        case DriveKind::Removable: return DriveType::Removable;
        case DriveKind::NotADrive: break;
        }
        return DriveType::Fixed;
    }

    // False only when the system says the device did not answer. A missing or empty file (also
    // the memory file in the instant a rewrite has truncated it) says nothing of the device, and
    // taking it for a ghost would eject a card that is only damaged or busy.
    bool probeRead(const std::string& file) override
    {
        bool cached = false;
        int fd = ::open(file.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd < 0 && errno == EINVAL) { // the file system has no direct I/O
            fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            cached = true;
        }
        if (fd < 0)
            return !deviceFailed(errno);
        if (cached)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); // so the read below reaches the device
        constexpr std::size_t block = 4096;
        void* buffer = std::aligned_alloc(block, block);
        const auto got = buffer != nullptr ? ::read(fd, buffer, block) : -1;
        const int error = buffer != nullptr ? errno : ENOMEM;
        std::free(buffer);
        ::close(fd);
        return got >= 0 || !deviceFailed(error);
    }

    std::unique_ptr<VolumeHandle> openVolume(const std::string& drive, int& error) override
    {
        auto top = topMountAt(drive);
        if (!top) {
            error = ENOENT;
            return nullptr;
        }
        return std::make_unique<LinuxVolume>(shared_from_this(), std::move(*top));
    }

    std::string volumeLabel(const fs::path& path) override
    {
        // Lexical only: resolving the path would reach into the volume.
        const auto full = path.lexically_normal();
        if (!full.is_absolute())
            return {};
        std::optional<MountEntry> under;
        for (auto& entry : mountTable())
            if (isWithin(full, entry.mountPoint) && (!under || entry.mountPoint.size() >= under->mountPoint.size()))
                under = std::move(entry); // the deepest mount, the top one where stacked
        if (!under || !mounts::isBlockBacked(*under))
            return {};
        // A device may be named through other links than the label's: compare where both lead.
        auto resolved = [](const fs::path& link, const fs::path& target) {
            std::error_code ec;
            auto real = fs::canonical(link, ec);
            return ec ? (target.is_absolute() ? target : link.parent_path() / target).lexically_normal() : real;
        };
        const auto device = resolved(under->source, under->source);
        const fs::path folder = options_.labelFolder;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code linkError;
            const auto target = fs::read_symlink(it->path(), linkError);
            if (!linkError && resolved(it->path(), target) == device)
                return mounts::unescapeLabel(it->path().filename().string());
        }
        return {};
    }

    std::string errorText(int code) override
    {
        char buffer[256] = {};
        return ::strerror_r(code, buffer, sizeof buffer);
    }

    // Only a busy volume may come free: every other refusal of umount stays.
    bool lockHeldForNow(int code) override { return code == EBUSY; }

    std::string stepHelp(EjectStep step, int code) override
    {
        switch (step) {
        case EjectStep::Open:
            if (code == ENOENT)
                return "the card is no longer mounted there";
            break;
        case EjectStep::Lock:
            if (code == EPERM || code == EACCES)
                return "unmounting needs the rights to unmount, or the udisks2 service allowed to do it for this user";
            if (code == EINVAL)
                return "nothing is mounted there any more";
            if (code == ENOENT)
                return "the mount point no longer exists";
            break;
        case EjectStep::Dismount:
            if (code == EBUSY)
                return "the card is also mounted at another place; unmount it there first";
            break;
        }
        return {};
    }

    Clock::time_point now() override { return Clock::now(); }
    void sleepUntil(Clock::time_point when) override { std::this_thread::sleep_until(when); }

    std::unique_ptr<Watch> watch(Notices notices) override { return std::make_unique<MountWatch>(shared_from_this(), std::move(notices)); }

    // The mount table shows the program's own unmount like any other: the watch asks here. Marked
    // before the unmount is tried, so that no poll in between can take it for a removal; a mark
    // lasts only until a watch has surely looked, since the kernel hands a mount's id to the next.
    void markOwnUnmount(int mountId) const
    {
        std::lock_guard<std::mutex> guard(ownMutex_);
        ownUnmounts_[mountId] = Clock::now();
    }
    void unmarkOwnUnmount(int mountId) const
    {
        std::lock_guard<std::mutex> guard(ownMutex_);
        ownUnmounts_.erase(mountId);
    }
    // True once for a mount the program itself unmounted a moment ago.
    bool takeOwnUnmount(int mountId) const
    {
        const auto expired = Clock::now() - std::max<Clock::duration>(std::chrono::seconds(5), 4 * options_.pollInterval);
        std::lock_guard<std::mutex> guard(ownMutex_);
        const auto it = ownUnmounts_.find(mountId);
        if (it == ownUnmounts_.end())
            return false;
        const bool recent = it->second > expired;
        ownUnmounts_.erase(it);
        return recent;
    }

private:
    LinuxVolumeOptions options_;
    mutable std::mutex ownMutex_;
    mutable std::map<int, Clock::time_point> ownUnmounts_; // by mount id
};

int LinuxVolume::lock()
{
    // On Linux the unmount is the lock: it succeeds only when nothing holds the volume.
    platform_->markOwnUnmount(entry_.id);
    const int error = unmount();
    if (error != 0)
        platform_->unmarkOwnUnmount(entry_.id);
    return error;
}

int LinuxVolume::unmount()
{
    if (::umount2(entry_.mountPoint.c_str(), UMOUNT_NOFOLLOW) == 0)
        return 0;
    const int error = errno;
    if (error == EPERM && !platform_->options().udisksctl.empty() && ::access(platform_->options().udisksctl.c_str(), X_OK) == 0)
        return unmountThroughDiskService();
    return error;
}

int LinuxVolume::unmountThroughDiskService()
{
    const auto& tool = platform_->options().udisksctl;
    std::vector<std::string> args{tool, "unmount", "--no-user-interaction", "--block-device", entry_.source};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Its words tell a busy volume from a refusal.
    int said[2] = {-1, -1};
    if (::pipe2(said, O_CLOEXEC) != 0)
        return EPERM;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, said[1], STDERR_FILENO);
    // A group of its own: a Ctrl+C or a hang-up sent to the terminal's group, which the window
    // answers by quitting and so by this eject, must not end the unmount it asked for.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(said[1]);
    std::string words;
    if (spawned == 0) {
        char buffer[512];
        for (ssize_t got; (got = ::read(said[0], buffer, sizeof buffer)) != 0;)
            if (got > 0)
                words.append(buffer, static_cast<std::size_t>(got));
            else if (errno != EINTR)
                break;
    }
    ::close(said[0]);
    if (spawned != 0)
        return EPERM;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return 0;
    if (!platform_->topMountAt(entry_.mountPoint))
        return 0;
    return words.find("DeviceBusy") != std::string::npos || words.find("busy") != std::string::npos ? EBUSY : EACCES;
}

int LinuxVolume::dismount()
{
    // Another mount of the same file system would keep it live.
    for (const auto& entry : platform_->mountTable())
        if (entry.major == entry_.major && entry.minor == entry_.minor)
            return EBUSY;
    return 0;
}

int LinuxVolume::scsiCommand(std::vector<unsigned char> cdb)
{
    const auto disk = mounts::diskFolder(entry_, platform_->options());
    if (!disk)
        return ENODEV;
    // Never touch a disk with another partition still mounted.
    for (const auto& entry : platform_->mountTable()) {
        if (entry.major == 0)
            continue; // not block-backed: no disk to share
        const auto other = mounts::diskFolder(entry, platform_->options());
        if (other && *other == *disk)
            return EBUSY;
    }
    const auto node = "/dev/" + disk->filename().string();
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    unsigned char sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_NONE;
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.cmdp = cdb.data();
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = 10000;
    const int result = ::ioctl(fd, SG_IO, &io);
    const int error = result < 0 ? errno : (io.status != 0 || io.host_status != 0 || io.driver_status != 0 ? EIO : 0);
    ::close(fd);
    return error;
}

MountWatch::MountWatch(std::shared_ptr<LinuxVolumePlatform> platform, VolumePlatform::Notices notices)
    : platform_(std::move(platform)), notices_(std::move(notices))
{
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "device watch");
    // Both before the thread, so that no change after construction is missed.
    table_ = ::open(platform_->options().mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
    previous_ = backedDrives();
    thread_ = std::thread([this] { run(); });
}

std::map<std::string, MountWatch::Seen> MountWatch::backedDrives() const
{
    std::map<std::string, Seen> state;
    for (const auto& drive : platform_->drives())
        state[drive.entry.mountPoint] = {drive.kind == DriveKind::Removable, drive.entry.id};
    return state;
}

void MountWatch::run()
{
    // Arrivals and removals show in the mount table; a device that vanishes under its mount
    // does not, so the table is also looked at every poll interval.
    const int table = table_;
    auto& previous = previous_;
    while (!stop_) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {table, POLLPRI, 0}};
        ::poll(fds, table >= 0 ? 2 : 1, static_cast<int>(platform_->options().pollInterval.count()));
        if (stop_)
            break;
        auto current = backedDrives();
        std::vector<std::string> arrived;
        std::vector<std::string> removed;
        // Gone from the table by the program's own unmount: the volume was let go, it did not go away.
        auto goneBy = [&](const std::string& drive, const Seen& seen) {
            if (!platform_->takeOwnUnmount(seen.mountId))
                removed.push_back(drive);
        };
        for (const auto& [drive, seen] : current) {
            const auto before = previous.find(drive);
            if (seen.backed && (before == previous.end() || !before->second.backed || before->second.mountId != seen.mountId))
                arrived.push_back(drive);
            if (before != previous.end() && before->second.backed && (!seen.backed || before->second.mountId != seen.mountId))
                goneBy(drive, before->second);
        }
        for (const auto& [drive, seen] : previous)
            if (seen.backed && current.find(drive) == current.end())
                goneBy(drive, seen);
        previous = std::move(current);
        if (!removed.empty() && notices_.volumesRemoved)
            notices_.volumesRemoved(removed);
        if (!arrived.empty() && notices_.volumeArrived)
            notices_.volumeArrived(arrived);
    }
}

} // namespace

std::shared_ptr<VolumePlatform> makeLinuxVolumePlatform(LinuxVolumeOptions options)
{
    return std::make_shared<LinuxVolumePlatform>(std::move(options));
}

std::shared_ptr<VolumePlatform> systemVolumePlatform()
{
    static const auto platform = makeLinuxVolumePlatform();
    return platform;
}

} // namespace riffvault::app

#endif
