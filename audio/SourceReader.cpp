#include "audio/SourceReader.h"

#include "audio/Mp3AudioFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <string>
#include <vorbis/vorbisfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace riffvault::audio {

namespace {

// A regular file read through the descriptor that was checked, with positioned reads.
class RegularFileStream final : public juce::InputStream {
public:
    RegularFileStream(int descriptor, juce::int64 bytes, std::shared_ptr<ReadHealth> reads)
        : fd(descriptor), size(bytes), health(std::move(reads))
    {
    }
    ~RegularFileStream() override { ::close(fd); }

    juce::int64 getTotalLength() override { return size; }
    // After a failed read nothing more is read: a decoder that waits for the end of the stream
    // would otherwise ask again for ever.
    bool isExhausted() override { return broken || position >= size; }
    juce::int64 getPosition() override { return position; }

    bool setPosition(juce::int64 newPosition) override
    {
        position = std::max<juce::int64>(0, newPosition);
        return true;
    }

    int read(void* destBuffer, int maxBytesToRead) override
    {
        // The size seen at opening bounds every read: the lengths were worked out from it.
        const juce::int64 wanted = broken ? 0 : std::clamp<juce::int64>(size - position, 0, std::max(0, maxBytesToRead));
        juce::int64 done = 0;
        while (done < wanted) {
            const auto n = ::pread(fd, static_cast<char*>(destBuffer) + done, size_t(wanted - done),
                                   off_t(position + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                broken = true;
                if (health != nullptr)
                    health->failed(n < 0 ? errno : ReadHealth::shortened);
                break;
            }
            done += n;
        }
        position += done;
        return int(done);
    }

private:
    int fd;
    juce::int64 size;
    std::shared_ptr<ReadHealth> health;
    juce::int64 position = 0;
    bool broken = false;
};

struct Patch {
    juce::int64 offset;
    std::string bytes;
};

// The file as its header should have read: a few header fields replaced, the rest untouched.
class RepairedStream final : public juce::InputStream {
public:
    RepairedStream(std::unique_ptr<juce::InputStream> stream, std::vector<Patch> fields)
        : inner(std::move(stream)), patches(std::move(fields))
    {
    }

    juce::int64 getTotalLength() override { return inner->getTotalLength(); }
    bool isExhausted() override { return inner->isExhausted(); }
    juce::int64 getPosition() override { return inner->getPosition(); }
    bool setPosition(juce::int64 newPosition) override { return inner->setPosition(newPosition); }

    int read(void* destBuffer, int maxBytesToRead) override
    {
        const juce::int64 at = inner->getPosition();
        const int got = inner->read(destBuffer, maxBytesToRead);
        for (const auto& p : patches) {
            const juce::int64 from = std::max(at, p.offset);
            const juce::int64 to = std::min(at + got, p.offset + juce::int64(p.bytes.size()));
            if (from < to)
                std::memcpy(static_cast<char*>(destBuffer) + (from - at), p.bytes.data() + (from - p.offset),
                            size_t(to - from));
        }
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> inner;
    std::vector<Patch> patches;
};

// Up to n bytes at an offset; fewer at the end of the file.
std::string bytesAt(juce::InputStream& in, juce::int64 offset, int n)
{
    std::string s(size_t(n), '\0');
    in.setPosition(offset);
    s.resize(size_t(std::max(0, in.read(s.data(), n))));
    return s;
}

std::uint64_t little(const std::string& s, size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | std::uint8_t(s[at + size_t(i)]);
    return v;
}

std::uint64_t big(const std::string& s, size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | std::uint8_t(s[at + size_t(i)]);
    return v;
}

std::string littleBytes(std::uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xff);
    return s;
}

std::string bigBytes(std::uint64_t v, int bytes)
{
    std::string s;
    for (int i = bytes - 1; i >= 0; --i)
        s += char((v >> (8 * i)) & 0xff);
    return s;
}

// A writer that streams to a pipe cannot go back to fill in its sizes: it leaves 0, or a value at
// or near the 32-bit limit (0xffffffff; sox leaves 0x7ffff000 and 0x7f000000 and a little more).
bool unknownSize(std::uint64_t v) { return v == 0 || (v >= 0x7f000000 && v <= 0xffffffff); }

struct HeaderRepair {
    std::vector<Patch> patches;
    juce::int64 claimedFrames = 0; // a WAV or AIFF header claiming more frames than the file holds
    bool flacCounted = false;      // the stream info's length was hidden, so the reader counts frames
    juce::int64 flacClaimedFrames = 0;
};

// The chunks walked as the framework's WAV reader walks them; a data chunk running past the end
// of the file is given the size of the bytes present.
void repairWav(juce::InputStream& in, juce::int64 size, HeaderRepair& repair)
{
    const auto head = bytesAt(in, 0, 12);
    const bool rf64 = head.compare(0, 4, "RF64") == 0;
    juce::int64 riffEnd = juce::int64(little(head, 4, 4)) + 8;
    juce::int64 ds64 = -1;
    std::uint64_t data64 = 0;
    int bytesPerFrame = 0;
    juce::int64 dataStart = -1;
    std::uint64_t claimed = 0;
    for (juce::int64 pos = 12; pos + 8 <= size;) {
        const auto h = bytesAt(in, pos, 8 + 24);
        const auto id = h.substr(0, 4);
        const std::uint64_t v = little(h, 4, 4);
        juce::int64 next = pos + 8 + juce::int64(v) + juce::int64(v & 1);
        if (id == "ds64" && rf64 && pos == 12 && h.size() >= 8 + 24) {
            ds64 = pos + 8;
            riffEnd = juce::int64(std::min<std::uint64_t>(little(h, 8, 8), std::uint64_t(size))) + 8;
            data64 = little(h, 16, 8);
        } else if (id == "fmt " && h.size() >= 8 + 16) {
            const int channels = int(little(h, 10, 2));
            const int rate = int(little(h, 12, 4));
            const int perSecond = int(little(h, 16, 4));
            const int bits = int(little(h, 22, 2));
            // as the framework's reader sizes a frame
            bytesPerFrame = bits > 64 && rate != 0 ? perSecond / rate : channels * bits / 8;
        } else if (id == "data") {
            dataStart = pos + 8;
            claimed = rf64 ? data64 : v;
            if (rf64 && data64 > 0 && data64 < std::uint64_t(size))
                next = dataStart + juce::int64(data64) + juce::int64(data64 & 1);
            if (rf64 || claimed > std::uint64_t(size - dataStart))
                break; // nothing lies beyond audio that reaches the end of the file
        }
        if (next <= pos)
            break;
        pos = next;
    }
    if (dataStart < 0 || (rf64 && ds64 < 0))
        return;

    const auto present = std::uint64_t(size - dataStart);
    if (claimed > present || (rf64 && claimed == 0)) {
        if (rf64)
            repair.patches.push_back({ ds64 + 8, littleBytes(present, 8) });
        else
            repair.patches.push_back({ dataStart - 4, littleBytes(std::min<std::uint64_t>(present, 0xffffffff), 4) });
        const bool placeholder = rf64 ? claimed == 0 || claimed == ~std::uint64_t(0) : unknownSize(claimed);
        if (!placeholder && bytesPerFrame > 0)
            repair.claimedFrames = juce::int64(claimed / std::uint64_t(bytesPerFrame));
    }
    // The reader looks for chunks only inside the RIFF size, which a streamed file may leave at 0.
    if (riffEnd < dataStart) {
        if (rf64)
            repair.patches.push_back({ ds64, littleBytes(std::uint64_t(size - 8), 8) });
        else
            repair.patches.push_back({ 4, littleBytes(std::min<std::uint64_t>(std::uint64_t(size - 8), 0xffffffff), 4) });
    }
}

// The same for AIFF and AIFC: the sound data chunk and the frame count in the common chunk are
// given what the bytes present hold.
void repairAiff(juce::InputStream& in, juce::int64 size, HeaderRepair& repair)
{
    const auto head = bytesAt(in, 0, 12);
    const juce::int64 formEnd = juce::int64(big(head, 4, 4)) + 8;
    juce::int64 comm = -1, ssnd = -1, dataStart = -1;
    int channels = 0, bits = 0;
    std::uint64_t frames = 0, ssndSize = 0;
    for (juce::int64 pos = 12; pos + 8 <= size;) {
        const auto h = bytesAt(in, pos, 16);
        const auto id = h.substr(0, 4);
        const std::uint64_t v = big(h, 4, 4);
        if (id == "COMM" && h.size() >= 16) {
            comm = pos;
            channels = int(big(h, 8, 2));
            frames = big(h, 10, 4);
            bits = int(big(h, 14, 2));
        } else if (id == "SSND" && h.size() >= 16) {
            ssnd = pos;
            ssndSize = v;
            dataStart = pos + 16 + juce::int64(big(h, 8, 4));
        }
        juce::int64 next = pos + 8 + juce::int64(v);
        next += next & 1;
        if (next <= pos)
            break;
        pos = next;
    }
    const int bytesPerFrame = (channels * bits) >> 3; // as the framework's reader sizes a frame
    if (comm < 0 || ssnd < 0 || bytesPerFrame <= 0)
        return;

    const auto presentBytes = std::uint64_t(size - (ssnd + 8));
    const auto presentFrames = std::uint64_t(std::max<juce::int64>(0, size - dataStart) / bytesPerFrame);
    // A sound data chunk of size 0 (it holds at least its 8-byte offset fields) was streamed.
    if (ssndSize > presentBytes || ssndSize == 0)
        repair.patches.push_back({ ssnd + 4, bigBytes(std::min<std::uint64_t>(presentBytes, 0xffffffff), 4) });
    if (frames > presentFrames || (frames == 0 && ssndSize == 0))
        repair.patches.push_back({ comm + 10, bigBytes(std::min<std::uint64_t>(presentFrames, 0xffffffff), 4) });
    if (frames > presentFrames && !unknownSize(ssndSize))
        repair.claimedFrames = juce::int64(frames);
    if (formEnd <= std::max(comm, ssnd))
        repair.patches.push_back({ 4, bigBytes(std::min<std::uint64_t>(std::uint64_t(size - 8), 0xffffffff), 4) });
}

// Hides a FLAC file's length in its stream info, so that the reader counts the frames it can
// decode, as it does for a file streamed without one.
void hideFlacLength(juce::InputStream& in, HeaderRepair& repair)
{
    juce::int64 at = 0;
    const auto tag = bytesAt(in, 0, 10);
    if (tag.size() == 10 && tag.compare(0, 3, "ID3") == 0) {
        const auto syncsafe = (std::uint64_t(tag[6] & 0x7f) << 21) | (std::uint64_t(tag[7] & 0x7f) << 14)
                              | (std::uint64_t(tag[8] & 0x7f) << 7) | std::uint64_t(tag[9] & 0x7f);
        at = 10 + juce::int64(syncsafe) + ((tag[5] & 0x10) ? 10 : 0);
    }
    const auto info = bytesAt(in, at, 8 + 18);
    if (info.size() < 8 + 18 || info.compare(0, 4, "fLaC") != 0 || (std::uint8_t(info[4]) & 0x7f) != 0)
        return;
    // The 36-bit sample count: the low half of stream info byte 13, then bytes 14 to 17.
    repair.flacClaimedFrames = juce::int64((std::uint64_t(std::uint8_t(info[8 + 13]) & 0x0f) << 32) | big(info, 8 + 14, 4));
    repair.flacCounted = true;
    repair.patches.push_back({ at + 8 + 13, std::string(1, char(std::uint8_t(info[8 + 13]) & 0xf0)) + std::string(4, '\0') });
}

// The frames a Vorbis stream really decodes to. Its length is otherwise read from the granule
// position of its last page, which nothing checks against the audio before it.
juce::int64 countVorbisFrames(juce::InputStream& in)
{
    const auto read = [](void* into, size_t size, size_t count, void* stream) -> size_t {
        const auto wanted = std::min<size_t>(size * count, size_t(std::numeric_limits<int>::max()));
        const int got = static_cast<juce::InputStream*>(stream)->read(into, int(wanted));
        return size > 0 ? size_t(std::max(0, got)) / size : 0;
    };
    const auto seek = [](void* stream, ogg_int64_t offset, int whence) -> int {
        auto& s = *static_cast<juce::InputStream*>(stream);
        const juce::int64 base = whence == SEEK_CUR ? s.getPosition() : whence == SEEK_END ? s.getTotalLength() : 0;
        return s.setPosition(base + offset) ? 0 : -1;
    };
    const auto tell = [](void* stream) -> long { return long(static_cast<juce::InputStream*>(stream)->getPosition()); };
    const ov_callbacks callbacks { read, seek, nullptr, tell };

    in.setPosition(0);
    OggVorbis_File vorbis;
    if (ov_open_callbacks(&in, &vorbis, nullptr, 0, callbacks) != 0)
        return -1;
    juce::int64 frames = 0;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long n = ov_read_float(&vorbis, &pcm, 65536, &section);
        if (n == OV_HOLE)
            continue; // a gap in the pages: what follows still plays
        if (n <= 0)
            break;
        frames += n;
    }
    ov_clear(&vorbis);
    return frames;
}

HeaderRepair repairHeader(juce::InputStream& file, bool countFrames)
{
    // Buffered: a file packed with tiny chunks still costs few reads.
    juce::BufferedInputStream in(file, 4096);
    HeaderRepair repair;
    const juce::int64 size = in.getTotalLength();
    const auto head = bytesAt(in, 0, 12);
    if (head.size() == 12) {
        const auto outer = head.substr(0, 4), kind = head.substr(8, 4);
        if ((outer == "RIFF" || outer == "RF64") && kind == "WAVE")
            repairWav(in, size, repair);
        else if (outer == "FORM" && (kind == "AIFF" || kind == "AIFC"))
            repairAiff(in, size, repair);
    }
    if (countFrames && repair.patches.empty())
        hideFlacLength(in, repair);
    file.setPosition(0);
    return repair;
}

juce::String notAFile(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return "it is a link, not a file";
    return S_ISDIR(st.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
}

std::unique_ptr<juce::InputStream> openRegular(const juce::File& file, Links links, juce::String& refusal,
                                               int& openError, std::shared_ptr<ReadHealth> health,
                                               volume::FileIdentity* identity = nullptr)
{
    refusal.clear();
    openError = 0;
    const char* path = file.getFullPathName().toRawUTF8();
    // Opening is not harmless for what is not a file: it lets a FIFO's waiting writer go, and a
    // device acts on it. So the type is looked at before, and again on what was opened.
    struct stat st {};
    if ((links == Links::refuse ? ::lstat(path, &st) : ::stat(path, &st)) == 0 && !S_ISREG(st.st_mode)) {
        refusal = notAFile(st);
        return nullptr;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        openError = errno;
        if (errno == ELOOP)
            refusal = links == Links::refuse && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)
                          ? notAFile(st)
                          : "its links go round in a loop";
        return nullptr;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        refusal = notAFile(st);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (identity != nullptr) {
        identity->device = std::uint64_t(st.st_dev);
        identity->inode = std::uint64_t(st.st_ino);
        identity->size = std::int64_t(st.st_size);
        identity->modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    return std::make_unique<RegularFileStream>(fd, juce::int64(st.st_size), std::move(health));
}

} // namespace

void ReadHealth::failed(int error)
{
    int none = 0;
    failure.compare_exchange_strong(none, error == 0 ? EIO : error);
}

juce::String ReadHealth::problem() const
{
    const int error = failure.load();
    if (error == 0)
        return {};
    if (error == shortened)
        return "it became shorter while it was read";
    return juce::String(std::strerror(error));
}

std::unique_ptr<juce::InputStream> openRegularFile(const juce::File& file, Links links, juce::String& refusal,
                                                   int* openError)
{
    int error = 0;
    auto stream = openRegular(file, links, refusal, error, nullptr);
    if (openError != nullptr)
        *openError = error;
    return stream;
}

OpenedAudio openAudioFile(juce::AudioFormatManager& formats, const juce::File& file, Links links,
                          bool countFrames)
{
    OpenedAudio opened;
    for (auto* format : formats) {
        if (!format->canHandleFile(file))
            continue;
        auto health = std::make_shared<ReadHealth>();
        auto stream = openRegular(file, links, opened.refusal, opened.openError, health, &opened.identity);
        if (stream == nullptr)
            return opened;
        opened.health = health;
        auto repair = repairHeader(*stream, countFrames);
        const juce::int64 vorbisFrames
            = countFrames && dynamic_cast<juce::OggVorbisAudioFormat*>(format) != nullptr ? countVorbisFrames(*stream) : -1;
        stream->setPosition(0);
        if (!repair.patches.empty())
            stream = std::make_unique<RepairedStream>(std::move(stream), std::move(repair.patches));
        // The format deletes the stream when it cannot open it; otherwise its reader owns it.
        std::unique_ptr<juce::AudioFormatReader> reader(format->createReaderFor(stream.release(), true));
        if (reader == nullptr)
            continue;

        opened.claimedFrames = repair.claimedFrames;
        if (repair.flacCounted && repair.flacClaimedFrames > 0) {
            if (repair.flacClaimedFrames < reader->lengthInSamples)
                reader->lengthInSamples = repair.flacClaimedFrames; // frames past the claim are not the file's
            else if (repair.flacClaimedFrames > reader->lengthInSamples)
                opened.claimedFrames = repair.flacClaimedFrames;
        }
        if (vorbisFrames >= 0 && vorbisFrames < reader->lengthInSamples) {
            opened.claimedFrames = reader->lengthInSamples;
            reader->lengthInSamples = vorbisFrames;
        }
        const auto mp3Claim = reader->metadataValues[Mp3AudioFormat::claimedLengthKey];
        if (mp3Claim.isNotEmpty())
            opened.claimedFrames = mp3Claim.getLargeIntValue();
        opened.reader = std::move(reader);
        return opened;
    }
    return opened;
}

} // namespace riffvault::audio
