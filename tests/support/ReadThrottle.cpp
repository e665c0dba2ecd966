/*
 * Puts the test process into a blkio cgroup of its own and changes that group's read limit for one
 * device. The constructor sets group_ only once every step has succeeded, and available, limit and
 * the destructor all go by it. The destructor undoes the steps in reverse.
 */
#include "tests/support/ReadThrottle.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace riffvault::testing {
namespace fs = std::filesystem;

namespace {

const fs::path hierarchy = "/sys/fs/cgroup/blkio";

bool writeTo(const fs::path& file, const std::string& text)
{
    std::ofstream out(file);
    // The flush pushes the text to the kernel here, so a refused write shows in the stream state
    // checked next.
    out << text << std::flush;
    return out.good();
}

// This process's group in the blkio hierarchy, from /proc/self/cgroup ("7:blkio:/path").
std::string ownGroup()
{
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        // For "7:blkio:/path" the colons are at 1 and 7, so the five characters between them are
        // compared and "/path" is returned.
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first != std::string::npos && second != std::string::npos
            && line.compare(first + 1, second - first - 1, "blkio") == 0)
            return line.substr(second + 1);
    }
    return {};
}

} // namespace

ReadThrottle::ReadThrottle(const std::string& device)
{
    struct stat info {};
    // The order matters: info is filled by stat before its mode is read.
    if (::geteuid() != 0 || ::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)
        || !fs::exists(hierarchy / "blkio.throttle.read_bps_device"))
        return;
    numbers_ = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    home_ = ownGroup();
    std::random_device random;
    const auto group = hierarchy / ("riffvault-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::error_code ec;
    if (home_.empty() || !fs::create_directory(group, ec))
        return;
    if (!writeTo(group / "cgroup.procs", std::to_string(::getpid()))) {
        fs::remove(group, ec);
        return;
    }
    group_ = group.string();
}

ReadThrottle::~ReadThrottle()
{
    if (group_.empty())
        return;
    // The limit is lifted first so held reads can finish, and the process leaves before the
    // removal because a cgroup with members cannot be removed.
    resumeReads();
    // home_ starts with a slash, and appending an absolute path would replace the hierarchy;
    // relative_path strips it.
    writeTo(hierarchy / fs::path(home_).relative_path() / "cgroup.procs", std::to_string(::getpid()));
    std::error_code ec;
    fs::remove(group_, ec);
}

bool ReadThrottle::limit(const std::string& bytesPerSecond)
{
    // The kernel takes "major:minor rate", for example "8:0 1" for one byte a second on device
    // 8:0.
    return available() && writeTo(fs::path(group_) / "blkio.throttle.read_bps_device", numbers_ + " " + bytesPerSecond);
}

bool ReadThrottle::stopReads() { return limit("1"); }

// No limit at all: the reads held back go on at once.
bool ReadThrottle::resumeReads() { return limit("0"); }

} // namespace riffvault::testing
