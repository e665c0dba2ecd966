#include "pedal/HeldAudio.h"

#include "pedal/Error.h"
#include "pedal/Wav.h"
#include "pedal/WavBytes.h"

#include <algorithm>
#include <cstdint>

namespace riffvault::wav {

std::string_view heldAudio(std::string_view image, std::string& repaired)
{
    try {
        parseWavHeader(image);
        return image;
    } catch (const Error&) {
    }
    const auto size = static_cast<std::int64_t>(image.size());
    if (size < 12 || image.substr(0, 4) != "RIFF" || image.substr(8, 4) != "WAVE")
        return image;
    // Where the data chunk is, and whether it or a chunk after it runs past the end: only then is
    // the file cut short rather than unreadable for another reason (which the caller reports).
    std::int64_t data = -1, held = 0;
    bool cutShort = false;
    for (std::int64_t f = 12; f + 8 <= size && !cutShort;) {
        const std::int64_t declared = loadU32(image.data() + f + 4);
        if (data < 0 && image.substr(static_cast<std::size_t>(f), 4) == "data") {
            data = f;
            held = std::min(declared, size - f - 8);
        }
        cutShort = data >= 0 && declared > size - f - 8;
        f += declared + (declared & 1) + 8;
    }
    if (!cutShort)
        return image;
    repaired.assign(image.substr(0, static_cast<std::size_t>(data + 8 + held)));
    storeU32(&repaired[4], static_cast<std::uint32_t>(repaired.size() - 8));
    storeU32(&repaired[static_cast<std::size_t>(data + 4)], static_cast<std::uint32_t>(held));
    return repaired;
}

} // namespace riffvault::wav
