#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where things live on the pedal's card, and the junk other computers leave on it.
// Every function is safe on any thread; none creates a folder.
namespace riffvault::volume {

// Outcome of a junk clean-up, both lists in scan order.
struct JunkRemoval {
    std::vector<std::filesystem::path> removed;    // deleted, or already gone
    std::vector<std::filesystem::path> notRemoved; // deletion failed
};

// True when root/ROLAND/DATA and root/ROLAND/WAVE both exist (any kind of entry). Never throws.
bool isPedalRoot(const std::filesystem::path& root);

// The drive roots "C:\" to "Z:\" in letter order (A and B are floppies, never the pedal).
std::vector<std::filesystem::path> candidateRoots();

// The first candidate, in order, that passes isPedalRoot.
std::optional<std::filesystem::path> firstPedalRoot(const std::vector<std::filesystem::path>& candidates);

// "001_1" .. "099_1". Throws Error for a slot outside 1..99.
std::string slotFolderName(int slot);

std::filesystem::path dataDir(const std::filesystem::path& root);
std::filesystem::path slotAudioDir(const std::filesystem::path& root, int slot);
// root/ROLAND/DATA/MEMORY1.RC0 or MEMORY2.RC0. Throws Error for any other number.
std::filesystem::path memoryFilePath(const std::filesystem::path& root, int fileNo);

// AppleDouble companions ("._*", "._" included), ".DS_Store", "Thumbs.db", "desktop.ini";
// exact, case-sensitive.
bool isJunkName(std::string_view name);

// Every junk file (never a folder) anywhere below root/ROLAND, in walk order. An unreadable
// tree yields what was found before the error; never throws.
std::vector<std::filesystem::path> scanJunk(const std::filesystem::path& root);

// Deletes what scanJunk finds; a failed deletion is listed, not thrown.
JunkRemoval removeJunk(const std::filesystem::path& root);

// Names in the slot's audio folder, junk left out, folders kept, sorted by bytes.
// A missing folder, or a link standing where the folder should be, lists as empty; a bad slot throws.
std::vector<std::string> listSlotAudio(const std::filesystem::path& root, int slot);

// An entry of a slot folder with its kind as the folder's own listing tells it, so that a folder of
// thousands of entries costs no status query per entry where the file system gives the kind.
struct SlotEntry {
    enum class Kind { RegularFile, Link, Other }; // Other: a folder, a pipe, a device node
    std::string name;
    Kind kind = Kind::Other;
};
// The listing of listSlotAudio, with kinds.
std::vector<SlotEntry> listSlotEntries(const std::filesystem::path& root, int slot);

// A link on the card may lead anywhere on the computer, or round a loop: nothing is changed
// through one. Refuses, with what to do, an entry that is a link where a folder (or a file) is
// expected. A missing entry passes; one that cannot be examined throws "cannot read " + path + ": "
// + the system's text.
void refuseLink(const std::filesystem::path& entry, bool folder);
// ROLAND, ROLAND/DATA and ROLAND/WAVE.
void refuseLinkedCardFolders(const std::filesystem::path& root);
// A file with another name (a hard link, which may lie anywhere on the same file system) shares its
// content with that name: a file rewritten in place would change it too. Refuses such a file with
// what to do; a missing one passes, one that cannot be examined throws as refuseLink.
void refuseHardLinked(const std::filesystem::path& file);
// The card folders, and both memory files as links or hard links: what the memory writer refuses.
void refuseLinkedMemory(const std::filesystem::path& root);
// " is a link, not a folder — move it off the card and put the folder itself there" (or file).
std::string linkAdvice(bool folder);

} // namespace riffvault::volume
