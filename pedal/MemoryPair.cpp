#include "pedal/MemoryPair.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"

#include <chrono>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace riffvault::rc0 {

namespace {

constexpr std::string_view notRc0 = "not an RC0 memory file: ";

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void checkRootElement(std::string_view body)
{
    std::size_t at = 0;
    if (body.size() >= 5 && body.substr(0, 5) == "<?xml") {
        const auto declEnd = body.find("?>");
        if (declEnd == std::string_view::npos)
            throw Error(std::string(notRc0) + "unterminated XML declaration");
        at = declEnd + 2;
    }
    while (at < body.size() && isBlank(body[at]))
        ++at;
    constexpr std::string_view rootName = "<database";
    const auto after = at + rootName.size();
    if (body.compare(at, rootName.size(), rootName) != 0 || after >= body.size() ||
        (body[after] != ' ' && body[after] != '>'))
        throw Error(std::string(notRc0) + "no <database ...> root element");
    const auto openerEnd = body.find('>', at);
    if (openerEnd == std::string_view::npos)
        throw Error(std::string(notRc0) + "unterminated <database ...> opener");
    const auto opener = body.substr(at, openerEnd + 1 - at);

    constexpr std::string_view nameAttribute = " name=\"";
    const auto nameAt = opener.find(nameAttribute);
    if (nameAt == std::string_view::npos)
        throw Error(std::string(notRc0) + "the <database ...> root has no name attribute");
    const auto valueBegin = nameAt + nameAttribute.size();
    const auto valueEnd = opener.find('"', valueBegin);
    if (valueEnd == std::string_view::npos)
        throw Error(std::string(notRc0) + "unterminated name attribute in the root element");
    const auto model = opener.substr(valueBegin, valueEnd - valueBegin);
    if (model != "RC-5")
        throw Error("this is an \"" + std::string(model) + "\" card, not an RC-5 — Riffvault only speaks RC-5");
}

void checkSlotIds(std::string_view body)
{
    constexpr std::string_view idOpener = "<mem id=\"";
    std::set<std::int64_t> ids;
    for (auto at = body.find(idOpener); at != std::string_view::npos; at = body.find(idOpener, at + 1)) {
        const auto digitsBegin = at + idOpener.size();
        std::size_t digits = 0;
        while (digitsBegin + digits < body.size() && body[digitsBegin + digits] >= '0' &&
               body[digitsBegin + digits] <= '9')
            ++digits;
        if (digits == 0 || body.compare(digitsBegin + digits, 2, "\">") != 0)
            continue;
        ids.insert(parseIntField(body.substr(digitsBegin, digits), "<mem id>"));
    }
    if (ids.size() != 99)
        throw Error("expected 99 <mem> entries, found " + std::to_string(ids.size()));
    for (std::int64_t id = 0; id < 99; ++id)
        if (ids.count(id) == 0)
            throw Error("missing <mem id=\"" + std::to_string(id) + "\">");
}

// What a file held before this write touched it, so a failed write can be taken back.
struct Previous {
    std::optional<std::string> bytes; // none: absent or unreadable
    std::optional<std::uint32_t> generation;
};

Previous readPrevious(const fs::path& path)
{
    Previous previous;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        return previous;
    try {
        previous.bytes = volume::readWholeFile(path);
        previous.generation = hasRecognizedTrailer(*previous.bytes);
    } catch (const Error&) {
        // unreadable or not split: contributes no generation
    }
    return previous;
}

// Best effort: the error that led here is what the caller must see. A file that held nothing
// readable before is removed rather than left unverified with the newest generation.
void restore(const fs::path& path, const Previous& previous)
{
    try {
        if (previous.bytes) {
            volume::writeWholeFile(path, *previous.bytes);
        } else {
            std::error_code ec;
            if (fs::is_regular_file(fs::symlink_status(path, ec)))
                volume::removeDurably(path, ec);
        }
    } catch (const Error&) {
    }
}

void writeVerified(const fs::path& path, int fileNo, const std::string& image)
{
    volume::writeWholeFile(path, image);
    if (volume::readFromDevice(path) != image)
        throw Error("verification failed: MEMORY" + std::to_string(fileNo) + ".RC0 read back differently");
}

} // namespace

void validateMemoryText(std::string_view text)
{
    const auto split = splitTrailer(text);
    checkRootElement(split.body);
    if (split.body.find("<TRACK2>") != std::string::npos)
        throw Error("this card carries <TRACK2> sections — a two-track RC-series memory, not an RC-5; "
                    "Riffvault only speaks RC-5");
    checkSlotIds(split.body);
}

std::string parseMemoryFile(const fs::path& root, int fileNo)
{
    auto text = volume::readWholeFile(volume::memoryFilePath(root, fileNo));
    validateMemoryText(text);
    return text;
}

namespace {

struct Candidate {
    std::optional<std::string> text;
    std::optional<std::uint32_t> generation;
    std::string error;
};

// Both files read and validated; a torn or foreign file keeps its error, the other may still serve.
void readCandidates(const fs::path& root, Candidate (&files)[2])
{
    for (int n = 1; n <= 2; ++n) {
        auto& file = files[n - 1];
        try {
            file.text = parseMemoryFile(root, n);
            file.generation = hasRecognizedTrailer(*file.text);
        } catch (const Error& e) {
            file.error = e.what();
        }
    }
}

// Which valid file is current (0 or 1); none when neither is valid.
std::optional<int> currentOf(const Candidate (&files)[2])
{
    const auto& [one, two] = files;
    if (!one.text && !two.text)
        return std::nullopt;
    if (one.generation && two.generation) {
        // Signed difference: the pedal's counter may have wrapped past 4294967295.
        const auto ahead = static_cast<std::int32_t>(*two.generation - *one.generation);
        return ahead > 0 ? 1 : 0;
    }
    if (one.generation)
        return 0;
    if (two.generation)
        return 1;
    return one.text ? 0 : 1;
}

} // namespace

std::string readCurrentMemory(const fs::path& root)
{
    Candidate files[2];
    readCandidates(root, files);
    const auto current = currentOf(files);
    if (!current)
        return parseMemoryFile(root, 1); // throws MEMORY1's own error
    return *files[*current].text;
}

MemoryScan scanMemory(const fs::path& root)
{
    Candidate files[2];
    readCandidates(root, files);
    MemoryScan scan;
    for (int n = 0; n < 2; ++n) {
        scan.files[n].error = files[n].error;
        scan.files[n].generation = files[n].generation;
    }
    scan.bodiesDiffer = files[0].text && files[1].text && splitTrailer(*files[0].text).body != splitTrailer(*files[1].text).body;
    if (const auto current = currentOf(files)) {
        try {
            scan.current = readSlotSummaries(*files[*current].text);
        } catch (const Error& e) {
            scan.currentError = e.what();
        }
    } else {
        scan.currentError = files[0].error;
    }
    if (files[0].text) {
        try {
            scan.first = readSlotSummaries(*files[0].text);
        } catch (const Error& e) {
            scan.firstError = e.what();
        }
    }
    return scan;
}

bool MemoryScanCache::Seen::operator==(const Seen& other) const
{
    return present == other.present && (!present || identity == other.identity);
}

const MemoryScan& MemoryScanCache::scan(const fs::path& root)
{
    // Longer than the coarsest card clock's tick (two seconds on FAT).
    constexpr std::int64_t settleNs = 3'000'000'000;
    Seen now[2];
    bool known = true;
    for (int n = 0; n < 2; ++n) {
        std::error_code ec;
        now[n].present = volume::identityOf(volume::memoryFilePath(root, n + 1), now[n].identity, ec);
        known = known && !ec;
    }
    const auto settled = [&](const Seen& s) { return !s.present || readAtNs_ - s.identity.modifiedNs > settleNs; };
    const auto steadyNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    const bool same = last_ && trusted_ && root == root_ && now[0] == seen_[0] && now[1] == seen_[1];
    // A rewrite that keeps size and time lands within one tick of the write before it; a reading
    // made that long after the identity was first seen is newer than any such rewrite, whatever
    // the card's clock says.
    if (same && ((settled(now[0]) && settled(now[1])) || readAtSteadyNs_ - sameSinceSteadyNs_ >= settleNs))
        return *last_;
    if (!same)
        sameSinceSteadyNs_ = steadyNow;
    // Taken before the reading: a change made while it reads shows at the next scan. A file that
    // could not be examined is read again next time.
    root_ = root;
    seen_[0] = now[0];
    seen_[1] = now[1];
    trusted_ = known;
    readAtNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    readAtSteadyNs_ = steadyNow;
    last_ = scanMemory(root);
    return *last_;
}

WriteResult writeMemoryPair(const fs::path& root, std::string_view text, const WriteOptions& options)
{
    // A text the readers would reject must never reach the card, nor make a useless backup.
    validateMemoryText(text);
    if (!hasRecognizedTrailer(text))
        throw Error("unrecognized trailer after </database>; refusing to rewrite it");
    // Written through a link, a memory file would land outside the card.
    volume::refuseLinkedMemory(root);

    WriteResult result;
    if (!options.skipBackup)
        result.backup = commands::backup(root, options.backupRoot, options.timestamp);

    Previous previous[2];
    std::uint32_t base = generationBase;
    for (int n = 1; n <= 2; ++n) {
        previous[n - 1] = readPrevious(volume::memoryFilePath(root, n));
        if (const auto g = previous[n - 1].generation; g && *g > base)
            base = *g;
    }

    for (int n = 1; n <= 2; ++n) {
        const auto path = volume::memoryFilePath(root, n);
        const auto image = withGeneration(text, base + static_cast<std::uint32_t>(n));
        try {
            writeVerified(path, n, image);
        } catch (const Error&) {
            // An unverified file carrying the newest generation would be taken as current.
            restore(path, previous[n - 1]);
            throw;
        }
    }

    auto junk = volume::removeJunk(root);
    result.junkRemoved = std::move(junk.removed);
    result.junkNotRemoved = std::move(junk.notRemoved);
    return result;
}

} // namespace riffvault::rc0

namespace riffvault::commands {

rc0::BackupResult backup(const fs::path& root, const fs::path& backupRoot, const std::string& timestamp)
{
    if (backupRoot.empty() || timestamp.empty())
        throw Error("backup requires a destination root and a timestamp");
    const auto data = volume::dataDir(root);
    volume::refuseLink(data, true);
    std::error_code ec;
    rc0::BackupResult result;
    result.dir = volume::createStampedFolder(backupRoot, timestamp, ec);
    if (ec)
        throw Error("cannot create backup directory " + (backupRoot / timestamp).string());

    // A backup cut short (a full disk) must not stay behind looking like a complete one.
    const auto discard = [&] {
        std::error_code ignored;
        fs::remove_all(result.dir, ignored);
        volume::syncFolder(result.dir.parent_path());
    };
    try {
        fs::directory_iterator it(data, ec);
        for (const fs::directory_iterator end; !ec && it != end;) {
            const auto name = it->path().filename().string();
            if (!volume::isJunkName(name)) {
                std::error_code statusError;
                // Not followed: a link may lead off the card, or round a loop.
                const auto status = fs::symlink_status(it->path(), statusError);
                if (statusError && status.type() != fs::file_type::not_found)
                    throw Error("cannot read " + it->path().string() + ": " + statusError.message());
                if (fs::is_regular_file(status)) {
                    volume::copyFile(it->path(), result.dir / name);
                    result.files.push_back(name);
                } else if (status.type() != fs::file_type::not_found && !fs::is_directory(status)) {
                    // Opening a pipe would block the worker for good; a device is no configuration.
                    result.skipped.push_back(name);
                }
            }
            it.increment(ec);
        }
    } catch (const Error& e) {
        discard();
        throw Error(e.what() + std::string(" — the incomplete backup was removed"));
    }
    if (result.files.empty()) {
        discard();
        throw Error("backup copied nothing from " + data.string());
    }
    return result;
}

} // namespace riffvault::commands
