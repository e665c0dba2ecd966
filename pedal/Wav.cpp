/*
 * Reads, checks and builds WAV images. One chunk walker serves both the header parser and the
 * search for the samples, working on a ByteSource so that the parser need not have the whole file
 * in memory. The writer parses its source first, then lays out a fresh header followed by the
 * chosen frames, and leaves other chunks behind. Folding starts from that writer's output, so it
 * can work at fixed offsets. Bad input is reported by throwing Error.
 */
#include "pedal/Wav.h"

#include "pedal/Error.h"
#include "pedal/Rc0.h"
#include "pedal/WavBytes.h"

#include <cstring>

namespace riffvault::wav {

namespace {

constexpr std::uint64_t kU32Max = 0xFFFFFFFFu;

// Lets the chunk walker read an image already in memory. It does not own the bytes, and read
// checks no bounds: callers compare the offset and count with size() first.
class ImageSource final : public ByteSource {
public:
    explicit ImageSource(std::string_view image) : image_(image) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(image_.size()); }
    void read(std::int64_t offset, char* into, std::size_t count) override
    {
        std::memcpy(into, image_.data() + offset, count);
    }

private:
    std::string_view image_;
};

// Calls visit(offset, id, declared size) for each chunk header from offset 12 in file order, until
// visit returns false or fewer than 8 bytes remain after a chunk (its size rounded up to even), so
// trailing bytes too short for a header are ignored. Offsets are 64-bit: a u32 size near 4 GiB must
// not wrap round to a small skip.
template <typename Visit>
void walkChunks(ByteSource& source, Visit&& visit)
{
    const std::int64_t size = source.size();
    for (std::int64_t f = 12; f + 8 <= size;) {
        char header[8];
        source.read(f, header, sizeof header);
        // Widened to 64 bits here, so the sums made with it cannot overflow.
        const std::int64_t v = loadU32(header + 4);
        if (!visit(f, std::string_view(header, 4), v))
            return;
        // The low bit of v is the padding byte of an odd chunk: from offset 12 with 5 bytes
        // declared, the next header is at 12 + 5 + 1 + 8 = 26.
        f += v + (v & 1) + 8;
    }
}

std::string str(std::int64_t v) { return std::to_string(v); }

// Sample rates are u32 in the header; print them as the file states them.
std::string rateText(std::int32_t rate) { return std::to_string(static_cast<std::uint32_t>(rate)); }

void appendId(std::vector<char>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// Written lowest byte first, as RIFF requires, whatever the byte order of the machine: 48 becomes
// 30 00 00 00 in hex.
void appendU32(std::vector<char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

void appendU16(std::vector<char>& out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFFu));
    out.push_back(static_cast<char>((v >> 8) & 0xFFu));
}

// Masking the sign bit makes -0.0 silent as well as +0.0. Any other value, however faint, counts
// as signal.
bool isSilentBits(std::uint32_t bits) { return (bits & 0x7FFFFFFFu) == 0; }

} // namespace

WavInfo parseWavHeader(ByteSource& source)
{
    const std::int64_t size = source.size();
    char riff[12] = {};
    if (size >= 44)
        source.read(0, riff, sizeof riff);
    // 44 bytes is the least a usable file can have: 12 for the RIFF header, 24 for a plain fmt
    // chunk and 8 for the data header. The RIFF size field itself is not checked.
    if (size < 44 || std::string_view(riff, 4) != "RIFF" || std::string_view(riff + 8, 4) != "WAVE")
        throw Error("not a RIFF/WAVE file");

    WavInfo info;
    bool haveFmt = false;
    bool haveData = false;
    walkChunks(source, [&](std::int64_t f, std::string_view id, std::int64_t v) {
        // Applies to chunks of every kind, so the fmt read below stays inside the file. Padding is
        // not counted, so a last chunk of odd size may end the file without its pad byte.
        if (f + v + 8 > size)
            throw Error("truncated file: chunk at offset " + str(f) + " claims " + str(v) + " bytes, file has "
                        + str(size - f - 8) + " left");
        if (id == "fmt ") {
            if (haveFmt)
                throw Error("malformed file: more than one fmt chunk");
            // A longer fmt chunk is fine: its first 16 bytes are read and any extension is
            // skipped.
            if (v < 16)
                throw Error("malformed fmt chunk");
            haveFmt = true;
            char fmt[16];
            source.read(f + 8, fmt, sizeof fmt);
            info.formatTag = static_cast<std::int32_t>(loadU16(fmt));
            info.channels = static_cast<std::int32_t>(loadU16(fmt + 2));
            info.sampleRate = static_cast<std::int32_t>(loadU32(fmt + 4));
            info.blockAlign = static_cast<std::int32_t>(loadU16(fmt + 12));
            info.bitsPerSample = static_cast<std::int32_t>(loadU16(fmt + 14));
        } else if (id == "data") {
            if (haveData)
                throw Error("malformed file: more than one data chunk");
            haveData = true;
            info.dataBytes = v;
        }
        return true;
    });

    // Checked after the walk, so fmt and data may come in either order.
    if (!haveFmt)
        throw Error("missing fmt chunk");
    if (!haveData)
        throw Error("missing data chunk");
    if (info.formatTag != 1 && info.formatTag != 3)
        throw Error("unsupported WAVE format tag " + str(info.formatTag));
    if (info.blockAlign == 0)
        throw Error("malformed fmt chunk: blockAlign is 0");
    // Two channels at 32 bits must give a blockAlign of 8. Zero bits per sample fails here too,
    // since blockAlign is already known not to be 0.
    if (info.channels == 0 || info.bitsPerSample % 8 != 0
        || info.blockAlign != info.channels * (info.bitsPerSample / 8))
        throw Error("malformed fmt chunk: blockAlign " + str(info.blockAlign) + " does not match " + str(info.channels)
                    + " channel(s) at " + str(info.bitsPerSample) + " bits per sample");
    // The division drops a partial frame at the end: 8003 data bytes at 8 per frame are 1000
    // frames.
    info.frames = info.dataBytes / info.blockAlign;
    return info;
}

WavInfo parseWavHeader(std::string_view image)
{
    ImageSource source(image);
    return parseWavHeader(source);
}

// Gives the offset of the first sample byte, just past the chunk's 8-byte header. It does not test
// the declared size against the image, so callers that read samples parse the header first.
std::int64_t findDataChunk(std::string_view image)
{
    ImageSource source(image);
    std::int64_t samplesAt = -1;
    walkChunks(source, [&](std::int64_t f, std::string_view id, std::int64_t) {
        if (id != "data")
            return true;
        samplesAt = f + 8;
        return false;
    });
    if (samplesAt < 0)
        throw Error("missing data chunk");
    return samplesAt;
}

std::string describeFormat(const WavInfo& info)
{
    // Anything but tag 3 reads as pcm, which holds for a parsed header because the parser accepts
    // only tags 1 and 3.
    return (info.formatTag == 3 ? "float" : "pcm") + str(info.bitsPerSample);
}

std::vector<char> writeWavImage(std::string_view source, std::int64_t startFrame, std::int64_t endFrame)
{
    const WavInfo info = parseWavHeader(source);
    // endFrame is exclusive, so [0, frames) copies everything. An empty range is refused, and with
    // it any source without frames.
    if (startFrame < 0 || endFrame > info.frames || startFrame >= endFrame)
        throw Error("bad frame range [" + str(startFrame) + ", " + str(endFrame) + ") of " + str(info.frames)
                    + " frames");

    const bool isFloat = info.formatTag == 3;
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(endFrame - startFrame)
                                    * static_cast<std::uint64_t>(info.blockAlign);
    // The rate goes through uint32 first: one above 2^31 - 1 is held as a negative number and
    // would otherwise widen to a huge value.
    const std::uint64_t byteRate = static_cast<std::uint64_t>(static_cast<std::uint32_t>(info.sampleRate))
                                   * static_cast<std::uint64_t>(info.blockAlign);
    // The RIFF size leaves out its own first 8 bytes: 56 header bytes for float give 48, 44 for
    // PCM give 36. Checking in 64 bits keeps the casts below from cutting a value short.
    if (dataBytes + (isFloat ? 48u : 36u) > kU32Max || byteRate > kU32Max)
        throw Error("file too large for a RIFF header");

    const auto headerBytes = static_cast<std::size_t>(isFloat ? kFloatHeaderBytes : kPcmHeaderBytes);
    std::vector<char> out;
    out.reserve(headerBytes + static_cast<std::size_t>(dataBytes));
    appendId(out, "RIFF");
    appendU32(out, static_cast<std::uint32_t>(dataBytes + (isFloat ? 48u : 36u)));
    appendId(out, "WAVE");
    appendId(out, "fmt ");
    appendU32(out, isFloat ? 28u : 16u);
    appendU16(out, static_cast<std::uint32_t>(info.formatTag));
    appendU16(out, static_cast<std::uint32_t>(info.channels));
    appendU32(out, static_cast<std::uint32_t>(info.sampleRate));
    appendU32(out, static_cast<std::uint32_t>(byteRate));
    appendU16(out, static_cast<std::uint32_t>(info.blockAlign));
    appendU16(out, static_cast<std::uint32_t>(info.bitsPerSample));
    if (isFloat) {
        // The float fmt chunk is 28 bytes: the 16 common ones, this 2-byte extension length and 10
        // zero bytes.
        appendU16(out, 10u);
        out.insert(out.end(), 10, '\0');
    }
    appendId(out, "data");
    appendU32(out, static_cast<std::uint32_t>(dataBytes));

    // The source may have other chunks before its data, so the position is looked up and not
    // assumed. Frame 100 at 8 bytes per frame lies 800 bytes into the samples.
    const std::int64_t from = findDataChunk(source) + startFrame * info.blockAlign;
    const char* samples = source.data() + from;
    out.insert(out.end(), samples, samples + dataBytes);
    return out;
}

void checkPedalFormat(const WavInfo& info)
{
    if (info.sampleRate != 44100)
        throw Error("sample rate must be 44100 Hz, got " + rateText(info.sampleRate));
    if (info.channels != 2)
        throw Error("file must be stereo, got " + str(info.channels) + " channel(s)");
    const std::string description = describeFormat(info);
    if (description != "float32")
        throw Error("format must be 32-bit float, got " + description);
}

std::string pulledFileName(std::string_view slotName, int slot)
{
    std::string cleaned;
    bool pendingSpace = false;
    for (const char c : slotName) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ' || (byte >= 9 && byte <= 13)) {
            // A run of blanks becomes one space, written only when another character follows.
            // Leading and trailing blanks vanish: "  My   loop " in slot 5 gives "05 - My
            // loop.wav".
            pendingSpace = !cleaned.empty();
            continue;
        }
        if (pendingSpace) {
            cleaned.push_back(' ');
            pendingSpace = false;
        }
        // Control codes (a NUL above all: it would cut the path short) are as unusable in a
        // file name as the characters the file systems forbid.
        if (byte < 32 || byte == 127 || std::strchr("\\/:*?\"<>|", c) != nullptr)
            cleaned.push_back('_');
        else
            cleaned.push_back(c);
    }
    // Reached for an empty or all-blank name; one made of forbidden characters becomes underscores
    // instead.
    if (cleaned.empty())
        cleaned = rc0::defaultSlotName(slot);

    std::string number = std::to_string(slot);
    if (number.size() < 2)
        number.insert(0, 1, '0');
    return number + " - " + cleaned + ".wav";
}

// What passes has frames of exactly 8 bytes, left sample then right, and at least one of them. The
// fold's fixed steps of 8 and 4 bytes rest on this.
WavInfo checkFoldable(std::string_view image)
{
    const WavInfo info = parseWavHeader(image);
    const std::string description = describeFormat(info);
    if (description != "float32")
        throw Error("only the pedal's own 32-bit float format can be folded, got " + description);
    if (info.channels != 2)
        throw Error("only a stereo file can be folded to mono, got " + str(info.channels) + " channel(s)");
    if (info.frames <= 0)
        throw Error("file has no frames to fold");
    return info;
}

std::string placementName(Placement placement)
{
    switch (placement) {
    case Placement::BothOutputs: return "both outputs";
    case Placement::OutputAOnly: return "OUTPUT A only";
    case Placement::OutputBOnly: return "OUTPUT B only";
    }
    throw Error("internal: unknown placement");
}

std::vector<char> foldToMono(std::string_view image, Placement placement)
{
    const WavInfo info = checkFoldable(image);
    // Refused before any work, because the stores at the end would treat an unknown value as both
    // outputs.
    if (placement != Placement::BothOutputs && placement != Placement::OutputAOnly
        && placement != Placement::OutputBOnly)
        throw Error("internal: unknown placement");

    std::vector<char> out = writeWavImage(image, 0, info.frames);
    // RIFF header 12, fmt header 8 and fmt body 28 put the data id at 48 and the samples at 56. A
    // change to the writer's layout stops here before samples are overwritten.
    if (std::string_view(out.data() + 48, 4) != "data")
        throw Error("internal: the canonical float32 layout moved");
    char* samples = out.data() + kFloatHeaderBytes;
    const std::int64_t frames = info.frames;

    bool leftSilent = true;
    bool rightSilent = true;
    // Stops once both channels have shown a signal. The whole take must be scanned before folding,
    // as one late sound makes a channel live.
    for (std::int64_t i = 0; i < frames && (leftSilent || rightSilent); ++i) {
        leftSilent = leftSilent && isSilentBits(loadU32(samples + 8 * i));
        rightSilent = rightSilent && isSilentBits(loadU32(samples + 8 * i + 4));
    }

    for (std::int64_t i = 0; i < frames; ++i) {
        char* frame = samples + 8 * i;
        // A take recorded on one side only keeps its level: the live channel is copied bit for bit.
        std::uint32_t signal = 0;
        // With left at 0.5 and right silent throughout, the signal stays 0.5, where averaging
        // would halve it. Two live channels at 0.5 and 0.25 give 0.375; two silent ones take the
        // average too and stay at zero.
        if (leftSilent != rightSilent)
            signal = loadU32(leftSilent ? frame + 4 : frame);
        else
            signal = floatBits((loadFloat(frame) + loadFloat(frame + 4)) * 0.5f);
        // Both samples were read into signal above, so overwriting the frame in place loses
        // nothing. The output left out gets zero bits, and the frame count stays the same.
        storeU32(frame, placement == Placement::OutputBOnly ? 0u : signal);
        storeU32(frame + 4, placement == Placement::OutputAOnly ? 0u : signal);
    }
    return out;
}

} // namespace riffvault::wav
