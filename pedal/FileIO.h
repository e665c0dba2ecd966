#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

// Files move as whole byte strings: read completely, changed in memory, written back completely.
namespace riffvault::volume {

// Receives the fraction of bytes done, from just above 0 to exactly 1.0. May be empty.
using ProgressCallback = std::function<void(double)>;

// Bytes moved between progress reports.
constexpr std::size_t transferChunkBytes = 4 * 1024 * 1024;

// The file's bytes. Throws Error "cannot read " + path. With a callback the result is allocated
// once at its final size and filled chunk by chunk.
std::string readWholeFile(const std::filesystem::path& path, const ProgressCallback& progress = {});

// Replaces the file's content in place (no temporary, no rename), creating it when absent; the
// folder is never created. Throws Error "cannot write " + path; a failure may leave the file
// partly written.
void writeWholeFile(const std::filesystem::path& path, std::string_view bytes,
                    const ProgressCallback& progress = {});

// Reads the source whole before opening the destination, so copying a file onto itself is harmless.
void copyFile(const std::filesystem::path& source, const std::filesystem::path& destination);

// Creates a new folder for one job's files under parent (missing parents included) and returns
// it: parent/stamp, or, when that name is already taken (two jobs stamped in the same second),
// the first free parent/stamp_2, parent/stamp_3, ... An existing folder is never reused, so an
// earlier job's backup or trash is never overwritten. On failure sets ec and returns an empty path.
std::filesystem::path createStampedFolder(const std::filesystem::path& parent, const std::string& stamp,
                                          std::error_code& ec);

} // namespace riffvault::volume
