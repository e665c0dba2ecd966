/*
 * Turns an eject into a fixed run of platform steps and reports the first one that fails as text,
 * with an empty text for success. ejectVolumeAsync first checks that the path is a drive's own
 * root, then hands ejectVolume to a detached thread. The text is also how ejectFailedBusy
 * recognises a lock that was still held.
 */
#include "link/VolumeEject.h"

#include <thread>

namespace riffvault::app {

std::string ejectVolume(VolumePlatform& platform, const std::string& drive)
{
    auto failure = [&](EjectStep step, const char* name, int code) {
        auto text = stepFailureText(name, code, platform.errorText(code));
        if (const auto help = platform.stepHelp(step, code); !help.empty())
            text += " \xE2\x80\x94 " + help;
        return text;
    };

    int error = 0;
    auto volume = platform.openVolume(drive, error);
    if (volume == nullptr)
        return failure(EjectStep::Open, "opening the volume", error);

    auto lastTry = platform.now();
    error = volume->lock();
    // The first try was made above, so attempt starts at 1. Each wait counts from the start of the
    // previous try: with quick locks, five tries begin at 0, 400, 800, 1200 and 1600 ms.
    for (int attempt = 1; error != 0 && platform.lockHeldForNow(error) && attempt < ejectLockTries; ++attempt) {
        platform.sleepUntil(lastTry + ejectLockInterval);
        lastTry = platform.now();
        error = volume->lock();
    }
    if (error != 0)
        return platform.lockHeldForNow(error) ? stepFailureText(lockHeldStep, error, platform.errorText(error))
                                              : failure(EjectStep::Lock, "locking the volume", error);

    if ((error = volume->dismount()) != 0)
        return failure(EjectStep::Dismount, "dismounting the volume", error);

    // Once dismounted the volume is safe to pull; these two only tell the device.
    volume->allowRemoval();
    volume->eject();
    return {};
}

bool ejectFailedBusy(std::string_view message)
{
    return message.substr(0, std::string_view(lockHeldStep).size()) == lockHeldStep;
}

void ejectVolumeAsync(const std::filesystem::path& root, EjectDone done, std::shared_ptr<VolumePlatform> platform)
{
    // A folder inside a volume must never eject the whole drive.
    const auto drive = driveRootedAt(*platform, root);
    if (drive.empty()) {
        done(false, "not the root of a mounted removable drive: " + root.string());
        return;
    }
    // The closure shares ownership of the platform, which therefore outlives the caller's pointer.
    std::thread([platform = std::move(platform), drive, done = std::move(done)] {
        auto error = ejectVolume(*platform, drive);
        // Read before the move, because a moved-from string may be empty and would make a failure
        // look like success.
        const bool ok = error.empty();
        done(ok, std::move(error));
    }).detach();
}

} // namespace riffvault::app
