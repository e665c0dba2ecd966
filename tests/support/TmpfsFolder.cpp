/*
 * Mounts a size-limited tmpfs over a folder, then fills it or remounts it read-only to provoke
 * real write failures. A failed mount is recorded rather than thrown.
 */
#include "tests/support/TmpfsFolder.h"

#include "pedal/FileIO.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <stdexcept>
#include <string>

namespace riffvault::testing {

TmpfsFolder::TmpfsFolder(const std::filesystem::path& dir, std::size_t bytes) : dir_(dir)
{
    const auto options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TmpfsFolder::~TmpfsFolder()
{
    // A lazy unmount detaches the folder even while files in it are open.
    if (mounted_)
        ::umount2(dir_.c_str(), MNT_DETACH);
}

std::size_t TmpfsFolder::available() const
{
    struct statvfs info {};
    if (::statvfs(dir_.c_str(), &info) != 0)
        throw std::runtime_error("cannot ask the free space of " + dir_.string());
    // Blocks times fragment size: 256 free blocks of 4096 bytes are 1,048,576 bytes.
    return static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
}

void TmpfsFolder::fillLeaving(std::size_t freeBytes) const
{
    const auto room = available();
    if (room > freeBytes)
        volume::writeWholeFile(dir_ / "filler.bin", std::string(room - freeBytes, 'f'));
}

bool TmpfsFolder::makeReadOnly() const
{
    // Without our own mount there is nothing to remount, so the call is skipped.
    return mounted_ && ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

} // namespace riffvault::testing
