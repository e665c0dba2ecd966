#include "pedal/SlotAudio.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/MemoryPair.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"

#include <system_error>

namespace riffvault::volume {

namespace fs = std::filesystem;

std::string slotAudioFile(const fs::path& dir, const std::vector<std::string>& names,
                          std::optional<std::int64_t> wavLen)
{
    const auto describes = [&](const std::string& name) {
        try {
            return readWavHeader(dir / name).frames == *wavLen;
        } catch (const Error&) {
            return false; // not a WAV the pedal could play: it is not the one the entry describes
        }
    };
    // Looked at one by one, so that a match near the front ends the walk of a crowded folder.
    const std::string* first = nullptr;
    std::size_t files = 0;
    for (const auto& name : names) {
        std::error_code ec;
        // Not followed: a link is no file of the card, and whatever it leads to is not the slot's.
        if (!fs::is_regular_file(fs::symlink_status(dir / name, ec)) || ec)
            continue;
        if (++files == 1) {
            first = &name;
            if (!wavLen)
                break;
            continue;
        }
        // A second file: now it matters which one the entry describes.
        if (files == 2 && describes(*first))
            break;
        if (describes(name))
            return name;
        if (files >= headersReadPerFolder)
            break;
    }
    return first == nullptr ? std::string() : *first;
}

std::optional<std::int64_t> describedLength(std::string_view memoryText, int slot)
{
    try {
        const auto summary = rc0::readSlotSummary(memoryText, slot);
        if (summary.hasAudio)
            return summary.wavLen;
    } catch (const Error&) {
    }
    return std::nullopt;
}

std::string slotAudioFile(const fs::path& root, int slot)
{
    const auto names = listSlotAudio(root, slot);
    std::optional<std::int64_t> wavLen;
    if (names.size() > 1) {
        try {
            wavLen = describedLength(rc0::readCurrentMemory(root), slot);
        } catch (const Error&) {
        }
    }
    return slotAudioFile(slotAudioDir(root, slot), names, wavLen);
}

} // namespace riffvault::volume
