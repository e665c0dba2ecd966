/*
 * Takes a non-blocking `flock` on a file in each usable folder and keeps the descriptors open in
 * `held`, since closing one gives up its lock. `acquire` walks the list from `where`; one file
 * locked elsewhere undoes the locks already taken and ends the walk. A file that cannot be opened
 * or locked for another reason is skipped, so a single success is enough for `held`.
 */
#include "app/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace riffvault::app {
namespace {

// An empty path is not absolute, so a null runtime folder adds no place.
bool isOwnFolder(const juce::String& path)
{
    struct stat info {};
    return juce::File::isAbsolutePath(path) && ::stat(path.toRawUTF8(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == ::getuid();
}

} // namespace

InstanceLock::~InstanceLock()
{
    release();
}

void InstanceLock::release()
{
    for (const int fd : held)
        ::close(fd);
    held.clear();
}

juce::Array<juce::File> InstanceLock::where(const juce::File& settingsFolder, const char* runtimeFolder)
{
    juce::Array<juce::File> places;
    const auto runtime = runtimeFolder != nullptr ? juce::String::fromUTF8(runtimeFolder) : juce::String();
    // One runtime folder serves every settings folder of the user; each has a lock of its own.
    if (isOwnFolder(runtime))
        places.add(juce::File(runtime).getChildFile(
            "Riffvault-" + juce::String::toHexString(settingsFolder.getFullPathName().hashCode64()) + ".lock"));
    places.add(settingsFolder.getChildFile("Riffvault.lock"));
    return places;
}

InstanceLock::Outcome InstanceLock::acquire(const juce::File& settingsFolder, const char* runtimeFolder)
{
    // A `flock` conflicts even within one process when the file is opened again, so a repeated
    // call would meet its own lock.
    release();
    for (const auto& file : where(settingsFolder, runtimeFolder)) {
        file.getParentDirectory().createDirectory();
        // Not inherited by the programs this one starts, which could otherwise outlive it holding the lock.
        const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            held.push_back(fd);
            continue;
        }
        // Read before `close`, which may overwrite `errno`.
        const bool elsewhere = errno == EWOULDBLOCK;
        ::close(fd);
        if (elsewhere) {
            release();
            return Outcome::heldElsewhere;
        }
    }
    return held.empty() ? Outcome::unavailable : Outcome::held;
}

} // namespace riffvault::app
