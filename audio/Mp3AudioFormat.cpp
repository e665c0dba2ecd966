#include "audio/Mp3AudioFormat.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace riffvault {

namespace {

// A Layer III frame header, as far as the length of the stream and the Info tag need it.
struct FrameHeader {
    int version = 0;        // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
    int sampleRate = 0;
    int channels = 0;
    int bytes = 0;          // the whole frame, header included
    int samplesPerFrame = 0;
    bool crc = false;
};

bool parseFrameHeader(const unsigned char* p, size_t available, FrameHeader& h)
{
    if (available < 4 || p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
        return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false; // reserved version, not Layer III, free or bad bitrate, bad rate

    static const int bitratesV1[15] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static const int bitratesV2[15] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static const int ratesV1[3] = { 44100, 48000, 32000 };

    h.version = versionBits == 3 ? 1 : (versionBits == 2 ? 2 : 25);
    h.sampleRate = ratesV1[rateIndex] / (h.version == 1 ? 1 : (h.version == 2 ? 2 : 4));
    const int kbps = h.version == 1 ? bitratesV1[bitrateIndex] : bitratesV2[bitrateIndex];
    const int padding = (p[2] >> 1) & 1;
    h.samplesPerFrame = h.version == 1 ? 1152 : 576;
    h.bytes = (h.samplesPerFrame / 8) * kbps * 1000 / h.sampleRate + padding;
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    h.crc = (p[1] & 1) == 0;
    return h.bytes > 4;
}

juce::uint32 bigEndian32(const unsigned char* p)
{
    return (juce::uint32(p[0]) << 24) | (juce::uint32(p[1]) << 16) | (juce::uint32(p[2]) << 8) | juce::uint32(p[3]);
}

// Where the MPEG stream starts: past any ID3v2 tags, at the first of three headers that
// chain with one version and rate. Anything else (text, another container) is not MP3.
bool findFirstFrame(const unsigned char* d, size_t size, size_t& offset, FrameHeader& first)
{
    size_t start = 0;
    while (size - start >= 10 && std::memcmp(d + start, "ID3", 3) == 0) {
        const unsigned char* t = d + start;
        if ((t[6] | t[7] | t[8] | t[9]) & 0x80)
            return false;
        const size_t body = (size_t(t[6]) << 21) | (size_t(t[7]) << 14) | (size_t(t[8]) << 7) | size_t(t[9]);
        const size_t footer = (t[5] & 0x10) ? 10 : 0;
        start += 10 + body + footer;
        if (start > size)
            return false;
    }
    constexpr size_t searchWindow = 4096; // junk the decoder would also skip while syncing
    const size_t last = std::min(size, start + searchWindow);
    for (size_t at = start; at < last; ++at) {
        FrameHeader h;
        if (!parseFrameHeader(d + at, size - at, h))
            continue;
        size_t next = at;
        FrameHeader cur = h;
        int chained = 1;
        while (chained < 3) {
            next += size_t(cur.bytes);
            FrameHeader n;
            if (!parseFrameHeader(d + next, next < size ? size - next : 0, n)
                || n.version != h.version || n.sampleRate != h.sampleRate)
                break;
            cur = n;
            ++chained;
        }
        // A file of one or two frames ends exactly after its last frame.
        if (chained == 3 || next + size_t(cur.bytes) == size) {
            offset = at;
            first = h;
            return true;
        }
    }
    return false;
}

// The Info (or Xing) tag of the first frame with the encoder's delay and padding.
struct GaplessInfo {
    bool present = false;
    juce::int64 frames = 0;  // MPEG frames of audio, the tag's own frame not counted
    int delay = 0;
    int padding = 0;
};

GaplessInfo readInfoTag(const unsigned char* d, size_t size, size_t offset, const FrameHeader& h)
{
    GaplessInfo info;
    const size_t sideInfo = h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    size_t p = offset + 4 + (h.crc ? 2 : 0) + sideInfo;
    const size_t frameEnd = std::min(size, offset + size_t(h.bytes));
    if (p + 8 > frameEnd || (std::memcmp(d + p, "Xing", 4) != 0 && std::memcmp(d + p, "Info", 4) != 0))
        return info;
    const juce::uint32 flags = bigEndian32(d + p + 4);
    p += 8;
    if ((flags & 1) == 0 || p + 4 > frameEnd)
        return info;
    const juce::int64 frames = bigEndian32(d + p);
    p += 4;
    if (flags & 2) p += 4;   // byte count
    if (flags & 4) p += 100; // seek table
    if (flags & 8) p += 4;   // quality
    if (p + 24 > frameEnd)
        return info;
    const unsigned char* ext = d + p;
    if (std::memcmp(ext, "LAME", 4) != 0 && std::memcmp(ext, "Lavf", 4) != 0 && std::memcmp(ext, "Lavc", 4) != 0)
        return info;
    info.present = true;
    info.frames = frames;
    info.delay = (int(ext[21]) << 4) | (ext[22] >> 4);
    info.padding = ((int(ext[22]) & 15) << 8) | ext[23];
    return info;
}

// The rates of MPEG-1, -2 and -2.5 Layer III, the only ones the decoder is asked to give.
constexpr int layer3Rates[] = { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };

// The synthesis filter bank's own delay, which the encoder delay in the tag leaves out.
constexpr int decoderDelay = 529;
// Frames decoded and dropped before a seek target, so that the bit reservoir (up to 511
// bytes, several frames at low bitrates) and the overlap are filled as in a sequential decode.
constexpr long seekPreframes = 16;

struct MemoryInput {
    const unsigned char* data = nullptr;
    juce::int64 size = 0;
    juce::int64 position = 0;
};

mpg123_ssize_t readMemory(void* handle, void* buffer, size_t bytes)
{
    auto* in = static_cast<MemoryInput*>(handle);
    const auto n = std::min<juce::int64>(juce::int64(bytes), in->size - in->position);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, in->data + in->position, size_t(n));
    in->position += n;
    return mpg123_ssize_t(n);
}

off_t seekMemory(void* handle, off_t offset, int whence)
{
    auto* in = static_cast<MemoryInput*>(handle);
    juce::int64 base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? in->position : in->size);
    const juce::int64 target = base + juce::int64(offset);
    if (target < 0 || target > in->size)
        return off_t(-1);
    in->position = target;
    return off_t(target);
}

class Mp3Reader : public juce::AudioFormatReader {
public:
    explicit Mp3Reader(juce::InputStream* stream)
        : juce::AudioFormatReader(stream, "MP3")
    {
        stream->readIntoMemoryBlock(data);
        if (data.getSize() == 0)
            return;
        const auto* bytes = static_cast<const unsigned char*>(data.getData());
        size_t first = 0;
        FrameHeader header;
        if (!findFirstFrame(bytes, data.getSize(), first, header))
            return;
        const GaplessInfo gapless = readInfoTag(bytes, data.getSize(), first, header);

        int error = MPG123_OK;
        decoder = mpg123_new(nullptr, &error);
        if (decoder == nullptr)
            return;
        // Gapless trimming is done here from the tag, so a forged or truncated frame count
        // cannot make the library drop it; the stream's own channel count is kept.
        mpg123_param(decoder, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_NO_FRANKENSTEIN, 0.0);
        mpg123_param(decoder, MPG123_PREFRAMES, seekPreframes, 0.0);
        mpg123_format_none(decoder);
        for (const int rate : layer3Rates)
            mpg123_format(decoder, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        memory.data = bytes;
        memory.size = juce::int64(data.getSize());
        if (mpg123_replace_reader_handle(decoder, readMemory, seekMemory, nullptr) != MPG123_OK
            || mpg123_open_handle(decoder, &memory) != MPG123_OK)
            return;
        opened = true;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(decoder, &rate, &channels, &encoding) != MPG123_OK
            || encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || channels <= 0)
            return;
        if (mpg123_scan(decoder) != MPG123_OK)
            return;
        const juce::int64 raw = mpg123_length(decoder);
        if (raw <= 0)
            return;

        juce::int64 begin = 0, end = raw;
        if (gapless.present) {
            begin = gapless.delay + decoderDelay;
            end = gapless.frames * header.samplesPerFrame - gapless.padding + decoderDelay;
        }
        begin = std::min(begin, raw);
        // A cut file keeps the tag of the whole one: the frames decoded are the length.
        if (end > raw)
            metadataValues.set(Mp3AudioFormat::claimedLengthKey, juce::String(end - begin));
        end = std::clamp(end, begin, raw);
        if (end <= begin)
            return;

        skip = begin;
        sampleRate = double(rate);
        numChannels = (unsigned int)channels;
        lengthInSamples = end - begin;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        decoderPosition = -1; // the first read positions the decoder past the skipped lead-in
    }

    ~Mp3Reader() override
    {
        if (decoder != nullptr) {
            if (opened)
                mpg123_close(decoder);
            mpg123_delete(decoder);
        }
    }

    bool isOpen() const { return opened && lengthInSamples > 0; }

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        if (lengthInSamples - startSampleInFile < numSamples) {
            for (int c = 0; c < numDestChannels; ++c)
                if (destSamples[c] != nullptr)
                    std::fill_n(destSamples[c] + startOffsetInDestBuffer, numSamples, 0);
        }
        const int n = int(std::min<juce::int64>(numSamples, std::max<juce::int64>(0, lengthInSamples - startSampleInFile)));
        if (n <= 0)
            return true;

        if (startSampleInFile != decoderPosition) {
            if (mpg123_seek(decoder, off_t(skip + startSampleInFile), SEEK_SET) < 0)
                return false;
            decoderPosition = startSampleInFile;
        }

        const int channels = int(numChannels);
        interleaved.resize(size_t(n) * size_t(channels));
        const size_t wanted = interleaved.size() * sizeof(float);
        size_t got = 0;
        while (got < wanted) {
            size_t done = 0;
            const int result = mpg123_read(decoder, reinterpret_cast<unsigned char*>(interleaved.data()) + got,
                                           wanted - got, &done);
            got += done;
            if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0))
                continue;
            if (result != MPG123_OK || done == 0)
                break; // end of stream or a damaged tail: the rest stays silent
        }
        const int frames = int(got / (sizeof(float) * size_t(channels)));
        decoderPosition += frames;

        for (int c = 0; c < numDestChannels; ++c) {
            if (destSamples[c] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*>(destSamples[c]) + startOffsetInDestBuffer;
            if (c < channels) {
                for (int i = 0; i < frames; ++i)
                    out[i] = interleaved[size_t(i) * size_t(channels) + size_t(c)];
                std::fill(out + frames, out + n, 0.0f);
            } else {
                std::fill(out, out + n, 0.0f);
            }
        }
        return true;
    }

    // The caller keeps a stream that did not open as MP3, for the next format to try.
    void keepStream() { input = nullptr; }

private:
    juce::MemoryBlock data;
    MemoryInput memory;
    mpg123_handle* decoder = nullptr;
    bool opened = false;
    juce::int64 skip = 0; // raw frames of encoder and decoder delay before the first real one
    juce::int64 decoderPosition = 0;
    std::vector<float> interleaved;
};

} // namespace

Mp3AudioFormat::Mp3AudioFormat()
    : juce::AudioFormat("MP3 file", juce::StringArray(".mp3"))
{
}

Mp3AudioFormat::~Mp3AudioFormat() = default;

juce::Array<int> Mp3AudioFormat::getPossibleSampleRates()
{
    return juce::Array<int>(layer3Rates, int(std::size(layer3Rates)));
}

juce::Array<int> Mp3AudioFormat::getPossibleBitDepths() { return { 32 }; }
bool Mp3AudioFormat::canDoStereo() { return true; }
bool Mp3AudioFormat::canDoMono() { return true; }
bool Mp3AudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                         bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    auto reader = std::make_unique<Mp3Reader>(sourceStream);
    if (reader->isOpen())
        return reader.release();
    if (!deleteStreamIfOpeningFails)
        reader->keepStream();
    return nullptr;
}

juce::AudioFormatWriter* Mp3AudioFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                         const juce::StringPairArray&, int)
{
    return nullptr;
}

} // namespace riffvault
