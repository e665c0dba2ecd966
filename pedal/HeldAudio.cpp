/*
 * Lets a WAV whose data chunk, or a chunk after it, runs past the end be parsed as if it ended
 * with the audio bytes present. Both entry points try the normal parser first and look for a cut
 * only when it throws. heldAudio patches the two size fields inside the caller's string, and
 * putBackSizes later restores them from the same HeldSizes; parseHeldHeader leaves its source
 * alone and overlays the sizes on what is read.
 */
#include "pedal/HeldAudio.h"

#include "pedal/Error.h"
#include "pedal/Wav.h"
#include "pedal/WavBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace riffvault::wav {

namespace {

// The source as heldAudio would repair it: it ends with its data chunk, whose size and the RIFF
// size say what it holds.
class HeldSource final : public ByteSource {
public:
    HeldSource(ByteSource& source, std::int64_t end, std::int64_t dataSizeAt)
        : source_(source), end_(end), dataSizeAt_(dataSizeAt)
    {
        storeU32(riff_, static_cast<std::uint32_t>(end - 8));
        storeU32(data_, static_cast<std::uint32_t>(end - dataSizeAt - 4));
    }
    std::int64_t size() const override { return end_; }
    void read(std::int64_t offset, char* into, std::size_t count) override
    {
        source_.read(offset, into, count);
        const auto patch = [&](std::int64_t at, const char* field) {
            // Copies only the overlap of the field and the requested range, as a read may start or
            // stop inside a field: 4 bytes read from offset 6 get the RIFF size's last two bytes
            // in into[0] and into[1].
            for (std::int64_t i = std::max(at, offset); i < std::min(at + 4, offset + std::int64_t(count)); ++i)
                into[i - offset] = field[i - at];
        };
        patch(4, riff_);
        patch(dataSizeAt_, data_);
    }

private:
    ByteSource& source_;
    std::int64_t end_, dataSizeAt_;
    char riff_[4] = {}, data_[4] = {};
};

// Where the data chunk is, and whether it or a chunk after it runs past the end: only then is the
// file cut short rather than unreadable for another reason (which the caller reports).
struct Cut {
    std::int64_t data = -1; // offset of the data chunk's header
    std::int64_t held = 0;  // its bytes present
    bool cutShort = false;
};

template <typename ReadHeader>
Cut findCut(std::int64_t size, ReadHeader&& readHeader)
{
    Cut cut;
    for (std::int64_t f = 12; f + 8 <= size && !cut.cutShort;) {
        char header[8];
        readHeader(f, header);
        const std::int64_t declared = loadU32(header + 4);
        if (cut.data < 0 && std::string_view(header, 4) == "data") {
            cut.data = f;
            cut.held = std::min(declared, size - f - 8);
        }
        // With 1000 bytes, a data header at 36 and 4000 declared, held is 956 and the file counts
        // as cut. An overrun before any data chunk does not count, since there is no audio to
        // keep.
        cut.cutShort = cut.data >= 0 && declared > size - f - 8;
        // Chunks are padded to even length, so a declared 5 advances 14 bytes, header included.
        f += declared + (declared & 1) + 8;
    }
    return cut;
}

} // namespace

// The returned view points into image, so it lasts only while the string is neither resized nor
// destroyed. Unless sizes are patched, was stays untouched.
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
    const auto cut = findCut(size, [&](std::int64_t f, char* header) { std::memcpy(header, image.data() + f, 8); });
    if (!cut.cutShort)
        return image;
    const auto data = cut.data, held = cut.held;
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
    // Makes a second call a no-op.
    was.changed = false;
}

WavInfo parseHeldHeader(ByteSource& source)
{
    try {
        return parseWavHeader(source);
    } catch (const Error&) {
        const auto size = source.size();
        char head[12] = {};
        // Each bare throw passes on the parser's original error.
        if (size < 12)
            throw;
        source.read(0, head, sizeof head);
        if (std::string_view(head, 4) != "RIFF" || std::string_view(head + 8, 4) != "WAVE")
            throw;
        const auto cut = findCut(size, [&](std::int64_t f, char* header) { source.read(f, header, 8); });
        if (!cut.cutShort)
            throw;
        HeldSource repaired(source, cut.data + 8 + cut.held, cut.data + 4);
        return parseWavHeader(repaired);
    }
}

} // namespace riffvault::wav
