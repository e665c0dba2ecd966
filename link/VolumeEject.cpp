#include "link/VolumeEject.h"

#include <thread>

namespace riffvault::app {

std::string stepFailureText(const std::string& step, int code, const std::string& systemText)
{
    auto text = step + " failed (error " + std::to_string(static_cast<unsigned>(code)) + ")";
    auto message = systemText;
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == '.' || message.back() == ' '))
        message.pop_back();
    if (!message.empty())
        text += ": " + message;
    return text;
}

std::string ejectVolume(VolumePlatform& platform, const std::string& drive)
{
    auto failure = [&](const char* step, int code) { return stepFailureText(step, code, platform.errorText(code)); };

    int error = 0;
    auto volume = platform.openVolume(drive, error);
    if (volume == nullptr)
        return failure("opening the volume", error);

    auto lastTry = platform.now();
    error = volume->lock();
    for (int attempt = 1; error != 0 && attempt < ejectLockTries; ++attempt) {
        platform.sleepUntil(lastTry + ejectLockInterval);
        lastTry = platform.now();
        error = volume->lock();
    }
    if (error != 0)
        return failure("locking the volume (something still holds it)", error);

    if ((error = volume->dismount()) != 0)
        return failure("dismounting the volume", error);

    // Once dismounted the volume is safe to pull; these two only tell the device.
    volume->allowRemoval();
    volume->eject();
    return {};
}

void ejectVolumeAsync(const std::filesystem::path& root, EjectDone done, std::shared_ptr<VolumePlatform> platform)
{
    // A folder inside a volume must never eject the whole drive.
    const auto drive = driveRootedAt(*platform, root);
    if (drive.empty()) {
        done(false, "not a drive-letter volume: " + root.string());
        return;
    }
    std::thread([platform = std::move(platform), drive, done = std::move(done)] {
        auto error = ejectVolume(*platform, drive);
        const bool ok = error.empty();
        done(ok, std::move(error));
    }).detach();
}

} // namespace riffvault::app
