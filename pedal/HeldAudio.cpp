#include "pedal/HeldAudio.h"

#include "pedal/Error.h"
#include "pedal/Wav.h"
#include "pedal/WavBytes.h"

#include <algorithm>
#include <cstdint>

namespace riffvault::wav {

std::string_view heldAudio(std::string& image, HeldSizes& was)
{
    try {
        parseWavHeader(image);
        return image;
    } catch (const Error&) {
    }
    const auto size = static_cast<std::int64_t>(image.size());
    if (size < 12 || image.compare(0, 4, "RIFF") != 0 || image.compare(8, 4, "WAVE") != 0)
        return image;
    // Where the data chunk is, and whether it or a chunk after it runs past the end: only then is
    // the file cut short rather than unreadable for another reason (which the caller reports).
    std::int64_t data = -1, held = 0;
    bool cutShort = false;
    for (std::int64_t f = 12; f + 8 <= size && !cutShort;) {
        const std::int64_t declared = loadU32(image.data() + f + 4);
        if (data < 0 && image.compare(static_cast<std::size_t>(f), 4, "data") == 0) {
            data = f;
            held = std::min(declared, size - f - 8);
        }
        cutShort = data >= 0 && declared > size - f - 8;
        f += declared + (declared & 1) + 8;
    }
    if (!cutShort)
        return image;
    was.changed = true;
    was.dataSizeAt = static_cast<std::size_t>(data + 4);
    was.riffSize = loadU32(image.data() + 4);
    was.dataSize = loadU32(image.data() + was.dataSizeAt);
    const auto end = static_cast<std::size_t>(data + 8 + held);
    storeU32(&image[4], static_cast<std::uint32_t>(end - 8));
    storeU32(&image[was.dataSizeAt], static_cast<std::uint32_t>(held));
    return std::string_view(image).substr(0, end);
}

void putBackSizes(std::string& image, HeldSizes& was)
{
    if (!was.changed)
        return;
    storeU32(&image[4], was.riffSize);
    storeU32(&image[was.dataSizeAt], was.dataSize);
    was.changed = false;
}

} // namespace riffvault::wav
