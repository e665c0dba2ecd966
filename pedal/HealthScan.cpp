#include "pedal/HealthScan.h"

#include "pedal/ClearSwap.h"
#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/MemoryPair.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"
#include "pedal/Wav.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>

namespace riffvault {

bool operator==(const HealthFinding& a, const HealthFinding& b)
{
    return a.severity == b.severity && a.text == b.text;
}

bool operator!=(const HealthFinding& a, const HealthFinding& b) { return !(a == b); }

namespace commands {

namespace fs = std::filesystem;

namespace {

// Beyond this many chunks the file is read whole instead: such a file is rare and odd.
constexpr int maxSkeletonChunks = 256;

std::uint32_t le32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

void appendLe32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

bool readAt(std::ifstream& in, std::uint64_t offset, char* into, std::size_t count)
{
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(into, static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
}

enum class Layout { Broken, Skeleton, TooManyChunks };

// The file's chunk layout as a small image: the RIFF header, each chunk header the WAV parser would
// visit with its payload dropped (a fmt chunk keeps the 16 bytes the parser reads), so parsing the
// skeleton reaches the parser's verdict on the whole file. Broken: the parser would refuse it
// (too short, unreadable, a chunk running past the end of the file).
Layout chunkSkeleton(std::ifstream& in, std::uint64_t size, std::string& skeleton)
{
    if (size < 44)
        return Layout::Broken;
    char header[16];
    if (!readAt(in, 0, header, 12))
        return Layout::Broken;
    skeleton.assign(header, 12);
    std::uint64_t f = 12;
    for (int chunks = 1;; ++chunks) {
        if (chunks > maxSkeletonChunks)
            return Layout::TooManyChunks;
        if (!readAt(in, f, header, 8))
            return Layout::Broken;
        const std::uint64_t v = le32(header + 4);
        if (f + v + 8 > size)
            return Layout::Broken;
        skeleton.append(header, 4);
        if (std::string_view(header, 4) == "fmt ") {
            const auto keep = static_cast<std::uint32_t>(v < 16 ? v : 16);
            char fmt[16];
            if (!readAt(in, f + 8, fmt, keep))
                return Layout::Broken;
            appendLe32(skeleton, keep);
            skeleton.append(fmt, keep);
            if (keep % 2)
                skeleton.push_back('\0');
        } else {
            appendLe32(skeleton, 0);
        }
        const std::uint64_t even = v + (v & 1);
        if (f + even + 16 > size)
            return Layout::Skeleton;
        f += even + 8;
    }
}

bool isFloat32(std::string_view image)
{
    try {
        return wav::describeFormat(wav::parseWavHeader(image)) == "float32";
    } catch (const Error&) {
        return false;
    }
}

std::string hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

std::string trimTrailingSpaces(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

bool isIndexableAudio(const fs::path& file)
{
    std::error_code ec;
    // Only a regular file: opening a pipe or a device would block the worker.
    if (!fs::is_regular_file(fs::status(file, ec)) || ec)
        return false;
    const auto size = fs::file_size(file, ec);
    if (ec)
        return false;
    // Unbuffered: each header read fetches just its bytes instead of a buffer's worth of audio.
    std::ifstream in;
    in.rdbuf()->pubsetbuf(nullptr, 0);
    in.open(file, std::ios::binary);
    if (!in)
        return false;
    std::string skeleton;
    switch (chunkSkeleton(in, size, skeleton)) {
    case Layout::Broken:
        return false;
    case Layout::Skeleton:
        return isFloat32(skeleton);
    case Layout::TooManyChunks:
        break;
    }
    try {
        return isFloat32(volume::readWholeFile(file));
    } catch (const Error&) {
        return false;
    }
}

std::vector<HealthFinding> scanVolume(const fs::path& root)
{
    std::vector<HealthFinding> findings;
    for (const auto& junk : volume::scanJunk(root))
        findings.push_back({2, "AppleDouble junk (pedal may refuse to boot): " + junk.string()});

    const auto park = swapParkingFolder(root);
    std::error_code ec;
    if (fs::exists(park, ec) && !ec)
        findings.push_back({2, "interrupted swap: " + park.string()
                                   + " holds parked slot audio — restore it to its slot before the next write"});

    std::optional<std::string> texts[2];
    std::optional<std::uint32_t> generations[2];
    for (int n = 1; n <= 2; ++n) {
        const auto file = "MEMORY" + std::to_string(n) + ".RC0";
        try {
            texts[n - 1] = rc0::parseMemoryFile(root, n);
        } catch (const Error& e) {
            findings.push_back({2, file + ": " + e.what()});
            continue;
        }
        generations[n - 1] = rc0::hasRecognizedTrailer(*texts[n - 1]);
        if (!generations[n - 1])
            findings.push_back({2, file + " trailer is malformed — causes LOOPER DATA READ ERR"});
    }

    const bool bothGenerations = generations[0] && generations[1];
    if (bothGenerations) {
        const std::uint32_t d = *generations[0] - *generations[1];
        if (d != 0 && d != 1 && d != 0xFFFFFFFFu)
            findings.push_back({1, "MEMORY write generations " + hex(*generations[0]) + " / "
                                       + hex(*generations[1])
                                       + " are more than one step apart — unexpected state, consider a Backup before writing"});
    }

    if (texts[0] && texts[1] && rc0::splitTrailer(*texts[0]).body != rc0::splitTrailer(*texts[1]).body) {
        const auto suffix = bothGenerations ? " (write generations " + hex(*generations[0]) + " / "
                                                  + hex(*generations[1]) + ")"
                                            : std::string();
        findings.push_back({0, "MEMORY1 and MEMORY2 differ" + suffix
                                   + " — normal right after a save on the pedal; a reboot reconciles the pair"});
    }

    if (!texts[0])
        return findings;
    for (const auto& summary : rc0::readSlotSummaries(*texts[0])) {
        const auto files = volume::listSlotAudio(root, summary.slot);
        const auto slot = "slot " + std::to_string(summary.slot);
        if (summary.hasAudio && files.empty()) {
            findings.push_back({1, slot + " (\"" + trimTrailingSpaces(summary.name)
                                       + "\") is configured with audio but its folder is empty"});
        } else if (!summary.hasAudio && !files.empty()) {
            const auto dir = volume::slotAudioDir(root, summary.slot);
            bool allPlayable = true;
            std::string list;
            for (const auto& name : files) {
                list += (list.empty() ? "" : ", ") + name;
                if (allPlayable && !isIndexableAudio(dir / name))
                    allPlayable = false;
            }
            if (allPlayable)
                findings.push_back({0, slot + " has " + list + " not indexed yet — reboot the pedal to index it"});
            else
                findings.push_back({1, slot + " has " + list
                                           + ", which the pedal cannot index: it plays 32-bit float only. Re-push it through Riffvault to convert it — a reboot would discard it, not index it"});
        }
    }
    return findings;
}

} // namespace commands
} // namespace riffvault
