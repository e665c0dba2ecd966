#pragma once

#include "pedal/Wav.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

// Files move as whole byte strings: read completely, changed in memory, written back completely.
// Everything written, renamed or removed here is flushed to the device before the call returns, so
// what a command reports done survives a cable pulled right after. Only regular files are read or
// written: a link is never followed at the file itself, and a pipe or device node is never opened.
namespace riffvault::volume {

// Receives the fraction of bytes done, from just above 0 to exactly 1.0. May be empty.
using ProgressCallback = std::function<void(double)>;

// Bytes moved between progress reports.
constexpr std::size_t transferChunkBytes = 4 * 1024 * 1024;

// Which file, with which content, a path named when it was looked at: another program replacing
// it (a new inode) or rewriting it (a new size or modification time) changes it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
};

bool operator==(const FileIdentity& a, const FileIdentity& b);
bool operator!=(const FileIdentity& a, const FileIdentity& b);

// The identity of what is at path itself (a link is not followed). False when nothing is there;
// ec is set for any other failure.
bool identityOf(const std::filesystem::path& path, FileIdentity& identity, std::error_code& ec);

// The file's bytes. Throws Error "cannot read " + path (with ": it is a link, not a file" for a
// link). With a callback the result is allocated once at its final size and filled chunk by chunk.
std::string readWholeFile(const std::filesystem::path& path, const ProgressCallback& progress = {});
// The same, also giving the identity of the file that was read.
std::string readWholeFile(const std::filesystem::path& path, FileIdentity& identity,
                          const ProgressCallback& progress = {});

// A file the user chose on the computer (a push's source): a link to it is followed, since the user
// picked it, but a pipe or device is still never opened in a way that could block.
std::string readChosenFile(const std::filesystem::path& path);

// The bytes as the device holds them: the file's cached pages are dropped first, so a read-back
// after a write proves what reached the card, not what the page cache kept.
std::string readFromDevice(const std::filesystem::path& path);

// The header of a WAV file, read a page at a time without its audio, so a take costs a page or two
// however long it is. Throws Error "cannot read " + path (as readWholeFile), or the parser's.
wav::WavInfo readWavHeader(const std::filesystem::path& file);
// The same for the audio the file holds: one cut short gives the header of what it holds
// (wav::parseHeldHeader).
wav::WavInfo readHeldWavHeader(const std::filesystem::path& file);

// Replaces the file's content in place (no temporary, no rename), creating it when absent; the
// folder is never created. Throws Error "cannot write " + path; a file with another name (a hard
// link) is refused untouched, as that name would change too. A failure may leave an existing file
// partly written; a file this call created is removed again.
void writeWholeFile(const std::filesystem::path& path, std::string_view bytes,
                    const ProgressCallback& progress = {});

// Creates a new file with the bytes, flushed with its folder; never opens one already there.
// False when something is at path already (another program's file, say), which stays untouched.
// identity, when given, receives the written file's. Throws Error "cannot write " + path.
bool createFile(const std::filesystem::path& path, std::string_view bytes, FileIdentity* identity = nullptr);

enum class Rewrite { Written, Changed, Gone };

// Replaces the content of an existing file only while it is still the one identified: Changed
// when another file or other content is there now, Gone when nothing is (it is not recreated);
// neither touches the file at path. Changed (or Gone) too when the file at path was replaced (or
// removed) while it was being written. On Written, identity becomes the rewritten file's. Throws
// as writeWholeFile.
Rewrite rewriteFile(const std::filesystem::path& path, std::string_view bytes, FileIdentity& identity,
                    const ProgressCallback& progress = {});

// Reads the source whole before opening the destination, so copying a file onto itself is harmless.
void copyFile(const std::filesystem::path& source, const std::filesystem::path& destination);
// The same, also giving the identity of the source that was read.
void copyFile(const std::filesystem::path& source, const std::filesystem::path& destination,
              FileIdentity& copied);

// Renames a file or folder and flushes the folder(s) it left and entered. When the flush fails the
// move is taken back where that loses nothing (nothing was replaced at `to`). With replace false,
// anything at `to` (even what another program put there a moment ago) stays, and the move fails
// with EEXIST.
std::error_code renameDurably(const std::filesystem::path& from, const std::filesystem::path& to,
                              bool replace = true);

// Removes a file (or an empty folder) and flushes its folder. False, with ec clear, when nothing
// was there.
bool removeDurably(const std::filesystem::path& path, std::error_code& ec);

// Creates the folder with any missing parents, flushing each folder that gained an entry.
void createFolders(const std::filesystem::path& dir, std::error_code& ec);

// Flushes a folder's entries (the names created, renamed or removed in it).
std::error_code syncFolder(const std::filesystem::path& dir);

// Creates a new folder for one job's files under parent (missing parents included) and returns
// it: parent/stamp, or, when that name is already taken (two jobs stamped in the same second),
// the first free parent/stamp_2, parent/stamp_3, ... An existing folder is never reused, so an
// earlier job's backup or trash is never overwritten. On failure sets ec and returns an empty path.
std::filesystem::path createStampedFolder(const std::filesystem::path& parent, const std::string& stamp,
                                          std::error_code& ec);

} // namespace riffvault::volume
