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
    for (std::int64_t f = 12; f + 8 <= size;) {
        const std::int64_t declared = loadU32(image.data() + f + 4);
        if (image.substr(static_cast<std::size_t>(f), 4) == "data") {
            const auto held = std::min(declared, size - f - 8);
            repaired.assign(image.substr(0, static_cast<std::size_t>(f + 8 + held)));
            storeU32(&repaired[4], static_cast<std::uint32_t>(repaired.size() - 8));
            storeU32(&repaired[static_cast<std::size_t>(f + 4)], static_cast<std::uint32_t>(held));
            return repaired;
        }
        f += declared + (declared & 1) + 8;
    }
    return image;
}

} // namespace riffvault::wav
