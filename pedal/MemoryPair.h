#pragma once

#include "pedal/FileIO.h"
#include "pedal/Rc0.h"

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

// What the volume scans take from the two memory files: each file's verdict, which one is current
// and the slot summaries, so that both scans of a rescan work from one reading.
struct MemoryScan {
    struct File {
        std::string error;                       // why the file does not validate; empty when it does
        std::optional<std::uint32_t> generation; // of a valid file with a recognised trailer
    };
    File files[2];
    bool bodiesDiffer = false;        // both valid, and their texts differ before the trailers
    std::vector<SlotSummary> current; // the current file's slots, in order
    std::string currentError;         // why there are none: MEMORY1's error, or the summaries'
    std::vector<SlotSummary> first;   // MEMORY1's slots (the health scan checks the folders by them)
    std::string firstError;           // why MEMORY1's slots could not be read although it validated
};

// Reads and validates both files once.
MemoryScan scanMemory(const std::filesystem::path& root);

// The idle rescan's memory of the last scan: the worker rereads a memory file only when its
// identity (inode, size, modification time) changed, so an unchanged card of any size costs two
// status queries. A file modified shortly before it was read is read again until its time is
// safely past, since a rewrite within a coarse card clock's tick could keep size and time; a time
// the computer's clock never passes (a card stamped ahead of it) is trusted once the files have
// kept their identity for as long as that tick.
// Not thread-safe: one owner (the pedal worker thread).
class MemoryScanCache {
public:
    const MemoryScan& scan(const std::filesystem::path& root);

private:
    struct Seen {
        bool present = false;
        volume::FileIdentity identity;
        bool operator==(const Seen& other) const;
    };
    std::filesystem::path root_;
    Seen seen_[2];
    bool trusted_ = false;
    std::int64_t readAtNs_ = 0;        // the computer's clock, to compare with the files' times
    std::int64_t readAtSteadyNs_ = 0;  // since the files had their present identity
    std::int64_t sameSinceSteadyNs_ = 0;
    std::optional<MemoryScan> last_;
};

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
