#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The memory file pair MEMORY1.RC0 / MEMORY2.RC0: which one is current, validation, and the one
// path by which the pair is rewritten. Runs on the pedal worker thread; nothing here locks.
namespace riffvault::rc0 {

// Built by the main window for each job.
struct WriteOptions {
    std::filesystem::path backupRoot; // backups go into a stamped folder under it
    std::string timestamp;            // the job's stamp; also names its trash folder
    bool skipBackup = false;
};

struct BackupResult {
    std::filesystem::path dir;        // backupRoot/timestamp, or a suffixed sibling when that was taken
    std::vector<std::string> files;   // copied names, in listing order
    std::vector<std::string> skipped; // entries that are not regular files (links, pipes, devices)
};

struct WriteResult {
    std::optional<BackupResult> backup; // present when a backup was made
    std::vector<std::filesystem::path> junkRemoved;
    std::vector<std::filesystem::path> junkNotRemoved;
};

// Generation of every write is above this, so a fresh pair starts at 56 and 57.
constexpr std::uint32_t generationBase = 55;

// Throws Error when the text is not an RC-5 memory database: root element named "RC-5", no
// second track, ids 0..98 each present. The slot blocks themselves are checked when read.
void validateMemoryText(std::string_view text);

// Reads MEMORYn whole, validates it and returns it, trailer included.
std::string parseMemoryFile(const std::filesystem::path& root, int fileNo);

// The text of the current file: the valid one with the newer generation (compared across the
// 32-bit wrap), MEMORY1 when equal. When neither is valid, MEMORY1's error is thrown.
std::string readCurrentMemory(const std::filesystem::path& root);

// Validates the text, backs up ROLAND/DATA (unless skipped), then writes MEMORY1 and MEMORY2 with
// generations above anything on the card, each verified by reading it back, and removes junk.
// A file whose write or verification fails gets its previous bytes back before the error is
// thrown, so the card always keeps a current file with a verified text.
WriteResult writeMemoryPair(const std::filesystem::path& root, std::string_view text,
                            const WriteOptions& options);

} // namespace riffvault::rc0

namespace riffvault::commands {

// Copies the regular files of ROLAND/DATA (junk left out) into a new stamped folder under
// backupRoot (see volume::createStampedFolder): an earlier backup is never overwritten. Anything
// else but folders is named in skipped. A backup that fails part-way is removed again.
rc0::BackupResult backup(const std::filesystem::path& root, const std::filesystem::path& backupRoot,
                         const std::string& timestamp);

} // namespace riffvault::commands
