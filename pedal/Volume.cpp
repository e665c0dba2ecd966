#include "pedal/Volume.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace riffvault::volume {

namespace {

bool existsQuietly(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(p, ec);
}

fs::file_status statusOfEntry(const fs::path& p)
{
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (ec && st.type() != fs::file_type::not_found)
        throw Error("cannot read " + p.string() + ": " + ec.message());
    return st;
}

} // namespace

bool isPedalRoot(const fs::path& root)
{
    return existsQuietly(root / "ROLAND" / "DATA") && existsQuietly(root / "ROLAND" / "WAVE");
}

std::vector<fs::path> candidateRoots()
{
    std::vector<fs::path> roots;
    for (char letter = 'C'; letter <= 'Z'; ++letter)
        roots.emplace_back(std::string{letter, ':', '\\'});
    return roots;
}

std::optional<fs::path> firstPedalRoot(const std::vector<fs::path>& candidates)
{
    for (const auto& candidate : candidates)
        if (isPedalRoot(candidate))
            return candidate;
    return std::nullopt;
}

std::string slotFolderName(int slot)
{
    if (slot < 1 || slot > 99)
        throw Error("slot out of range 1..99: " + std::to_string(slot));
    char name[8];
    std::snprintf(name, sizeof name, "%03d_1", slot);
    return name;
}

fs::path dataDir(const fs::path& root)
{
    return root / "ROLAND" / "DATA";
}

fs::path slotAudioDir(const fs::path& root, int slot)
{
    return root / "ROLAND" / "WAVE" / slotFolderName(slot);
}

fs::path memoryFilePath(const fs::path& root, int fileNo)
{
    if (fileNo != 1 && fileNo != 2)
        throw Error("fileNo must be 1 or 2, got " + std::to_string(fileNo));
    return dataDir(root) / ("MEMORY" + std::to_string(fileNo) + ".RC0");
}

bool isJunkName(std::string_view name)
{
    if (name.size() > 1 && name[0] == '.' && name[1] == '_')
        return true;
    return name == ".DS_Store" || name == "Thumbs.db" || name == "desktop.ini";
}

std::vector<fs::path> scanJunk(const fs::path& root)
{
    std::vector<fs::path> junk;
    std::error_code ec;
    // No options: links to folders are not followed, so the walk stays on the card's own tree;
    // nor is a ROLAND that is itself a link.
    if (fs::is_symlink(fs::symlink_status(root / "ROLAND", ec)))
        return junk;
    fs::recursive_directory_iterator it(root / "ROLAND", ec);
    if (ec)
        return junk;
    for (const fs::recursive_directory_iterator end; it != end;) {
        // The kind cached from the listing (a link counts as itself): the walk runs with every
        // rescan, and a folder of thousands of entries must not cost a status query for each.
        std::error_code kindError;
        const bool folder = !it->is_symlink(kindError) && it->is_directory(kindError);
        if (!folder && isJunkName(it->path().filename().string()))
            junk.push_back(it->path());
        it.increment(ec);
        if (ec)
            break;
    }
    return junk;
}

JunkRemoval removeJunk(const fs::path& root)
{
    JunkRemoval result;
    for (const auto& path : scanJunk(root)) {
        std::error_code ec;
        volume::removeDurably(path, ec); // a file that vanished meanwhile is not an error
        (ec ? result.notRemoved : result.removed).push_back(path);
    }
    return result;
}

std::vector<SlotEntry> listSlotEntries(const fs::path& root, int slot)
{
    const auto dir = slotAudioDir(root, slot);
    std::vector<SlotEntry> entries;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(dir, ec)))
        return entries;
    // Read with the system's own listing: the scans list every slot folder at each rescan, and a
    // folder of thousands of entries must cost neither a status query per entry (the listing gives
    // each entry's kind where the file system knows it) nor the library's path objects.
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr)
        return entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr)
            break; // the end, or an error: what was found is the listing
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || isJunkName(name))
            continue;
        auto type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            type = ::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ? DT_UNKNOWN
                   : S_ISREG(st.st_mode)                                                   ? DT_REG
                   : S_ISLNK(st.st_mode)                                                   ? DT_LNK
                                                                                           : DT_UNKNOWN;
        }
        entries.push_back({std::string(name), type == DT_REG   ? SlotEntry::Kind::RegularFile
                                              : type == DT_LNK ? SlotEntry::Kind::Link
                                                               : SlotEntry::Kind::Other});
    }
    ::closedir(listing);
    // Plain byte order: "A.WAV" before "a.wav".
    std::sort(entries.begin(), entries.end(), [](const SlotEntry& a, const SlotEntry& b) { return a.name < b.name; });
    return entries;
}

std::vector<std::string> listSlotAudio(const fs::path& root, int slot)
{
    std::vector<std::string> names;
    for (auto& entry : listSlotEntries(root, slot))
        names.push_back(std::move(entry.name));
    return names;
}

std::string linkAdvice(bool folder)
{
    return folder ? " is a link, not a folder — move it off the card and put the folder itself there"
                  : " is a link, not a file — move it off the card and put the file itself there";
}

void refuseLink(const fs::path& entry, bool folder)
{
    if (fs::is_symlink(statusOfEntry(entry)))
        throw Error(entry.string() + linkAdvice(folder));
}

void refuseHardLinked(const fs::path& file)
{
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throw Error("cannot read " + file.string() + ": " + std::error_code(errno, std::system_category()).message());
    }
    if (S_ISREG(st.st_mode) && st.st_nlink > 1)
        throw Error(file.string() + " has another name (a hard link) — writing it would change that file too; put a copy "
                    "of its own in its place first");
}

void refuseLinkedCardFolders(const fs::path& root)
{
    refuseLink(root / "ROLAND", true);
    refuseLink(dataDir(root), true);
    refuseLink(root / "ROLAND" / "WAVE", true);
}

void refuseLinkedMemory(const fs::path& root)
{
    refuseLinkedCardFolders(root);
    for (int n = 1; n <= 2; ++n) {
        refuseLink(memoryFilePath(root, n), false);
        refuseHardLinked(memoryFilePath(root, n));
    }
}

} // namespace riffvault::volume
