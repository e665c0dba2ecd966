#include "pedal/HealthScan.h"

#include "pedal/ClearSwap.h"
#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/MemoryPair.h"
#include "pedal/Rc0.h"
#include "pedal/SlotAudio.h"
#include "pedal/SlotEdit.h"
#include "pedal/Volume.h"
#include "pedal/Wav.h"

#include <algorithm>
#include <cstdio>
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

// The header of a file the scan may open: regular files only, as opening a pipe or a device would
// block the worker, and a link may lead off the card. None when it cannot be read as a WAV.
std::optional<wav::WavInfo> headerOf(const fs::path& file)
{
    try {
        return volume::readWavHeader(file);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The pedal plays one file of a slot folder: more than one leaves it to chance which, and the
// window may show another than the pedal plays. Names the one the entry's length describes, when
// exactly one does.
std::optional<HealthFinding> moreThanOneFile(const fs::path& dir, const std::vector<std::string>& files,
                                             const rc0::SlotSummary& summary)
{
    if (files.size() < 2)
        return std::nullopt;
    // Only the first headers tell; past them another file could match as well.
    std::vector<std::string> described;
    if (summary.hasAudio)
        for (std::size_t i = 0; i < files.size() && i < volume::headersReadPerFolder; ++i)
            if (const auto info = headerOf(dir / files[i]); info && info->frames == summary.wavLen)
                described.push_back(files[i]);
    const bool allRead = files.size() <= volume::headersReadPerFolder;
    auto text = "slot " + std::to_string(summary.slot)
                + (summary.hasAudio ? " (\"" + trimTrailingSpaces(summary.name) + "\")" : std::string()) + " holds "
                + std::to_string(files.size()) + " files: " + joinNames(files) + " — the pedal plays one";
    if (described.size() == 1 && allRead)
        text += ", and its entry describes " + described.front() + "; move the other"
                + (files.size() > 2 ? "s" : "") + " out of " + dir.string();
    else
        text += "; keep the one it should play and move the others out of " + dir.string();
    return HealthFinding{1, text};
}

// A 32-bit float file whose audio ends before its header says.
bool isCutShortPedalAudio(const fs::path& file)
{
    try {
        return wav::describeFormat(volume::readHeldWavHeader(file)) == "float32";
    } catch (const Error&) {
        return false;
    }
}

bool isLink(const fs::path& entry)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(entry, ec));
}

} // namespace

bool isIndexableAudio(const fs::path& file)
{
    const auto info = headerOf(file);
    return info && wav::describeFormat(*info) == "float32";
}

std::vector<HealthFinding> scanVolume(const fs::path& root) { return scanVolume(root, rc0::scanMemory(root)); }

std::vector<HealthFinding> scanVolume(const fs::path& root, const rc0::MemoryScan& memory)
{
    std::vector<HealthFinding> findings;
    for (const auto& junk : volume::scanJunk(root))
        findings.push_back({2, "AppleDouble junk (pedal may refuse to boot): " + junk.string()});

    const auto park = swapParkingFolder(root);
    std::error_code ec;
    if (fs::exists(park, ec) && !ec)
        findings.push_back({2, "interrupted swap: " + park.string()
                                   + " holds parked slot audio — restore it to its slot before the next write"});

    std::optional<std::uint32_t> generations[2];
    for (int n = 1; n <= 2; ++n) {
        const auto file = "MEMORY" + std::to_string(n) + ".RC0";
        const auto& read = memory.files[n - 1];
        if (!read.error.empty()) {
            findings.push_back({2, file + ": " + read.error});
            continue;
        }
        generations[n - 1] = read.generation;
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

    if (memory.bodiesDiffer) {
        const auto suffix = bothGenerations ? " (write generations " + hex(*generations[0]) + " / "
                                                  + hex(*generations[1]) + ")"
                                            : std::string();
        findings.push_back({0, "MEMORY1 and MEMORY2 differ" + suffix
                                   + " — normal right after a save on the pedal; a reboot reconciles the pair"});
    }

    if (!memory.files[0].error.empty())
        return findings;
    if (!memory.firstError.empty())
        throw Error(memory.firstError);
    // A link where the card has a folder or a file leads off the card: every command refuses it, and
    // what lies behind it is not the card's to describe (nor is a folder behind it "empty").
    try {
        volume::refuseLinkedCardFolders(root);
    } catch (const Error& e) {
        findings.push_back({1, e.what()});
        return findings;
    }
    for (const auto& summary : memory.first) {
        const auto slot = "slot " + std::to_string(summary.slot);
        const auto dir = volume::slotAudioDir(root, summary.slot);
        if (isLink(dir)) {
            findings.push_back({1, slot + volume::linkAdvice(true)});
            continue;
        }
        // The kinds come with the listing: a crowded folder costs no status query per entry.
        std::vector<std::string> files, regularFiles, links;
        for (auto& entry : volume::listSlotEntries(root, summary.slot)) {
            if (entry.kind == volume::SlotEntry::Kind::Link)
                links.push_back(entry.name);
            else if (entry.kind == volume::SlotEntry::Kind::RegularFile)
                regularFiles.push_back(entry.name);
            files.push_back(std::move(entry.name));
        }
        if (!links.empty()) {
            findings.push_back({1, linksInSlot(summary.slot, links)});
            continue;
        }
        if (summary.hasAudio && files.empty()) {
            findings.push_back({1, slot + " (\"" + trimTrailingSpaces(summary.name)
                                       + "\") is configured with audio but its folder is empty"});
        } else if (!summary.hasAudio && !files.empty()) {
            const auto list = joinNames(files);
            // The first headers decide: reading every one of thousands at each rescan would keep the
            // worker busy for as long as the card is in.
            // A take in the pedal's format that a pulled card cut short is not refused for its format.
            bool allPlayable = true, onlyCutShort = true;
            for (std::size_t i = 0; i < files.size() && i < volume::headersReadPerFolder && onlyCutShort; ++i) {
                if (isIndexableAudio(dir / files[i]))
                    continue;
                allPlayable = false;
                onlyCutShort = isCutShortPedalAudio(dir / files[i]);
            }
            if (allPlayable)
                findings.push_back({0, slot + " has " + list + " not indexed yet — reboot the pedal to index it"});
            else
                findings.push_back({1, slot + " has " + list + ", which the pedal cannot index: "
                                           + (onlyCutShort ? "its audio ends before its header says (the file was cut short)"
                                                           : "it plays 32-bit float only")
                                           + ". Re-push it through Riffvault to convert it — a reboot would discard it, not index it"});
        }
        if (auto finding = moreThanOneFile(dir, regularFiles, summary))
            findings.push_back(std::move(*finding));
    }
    return findings;
}

} // namespace commands
} // namespace riffvault
