#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which file of a slot folder is the slot's audio. The pedal plays one file; a folder may hold
// more (a file copied in beside it), and links, pipes or folders that are no audio at all.
// Any thread; reads a file's header only when the folder holds more than one regular file.
namespace riffvault::volume {

// Headers read at most per slot folder: a folder that another program filled with thousands of
// files must not cost a reading of each at every rescan.
constexpr std::size_t headersReadPerFolder = 32;

// Of the named entries of a slot folder (as listSlotAudio gives them), the one the slot's memory
// entry describes: with one regular file, that one; with more, the first whose frame count is
// wavLen (the entry's length, none when the entry has no audio) among the first
// headersReadPerFolder of them, else the first in byte order. Empty when none of them is a
// regular file.
std::string slotAudioFile(const std::filesystem::path& dir, const std::vector<std::string>& names,
                          std::optional<std::int64_t> wavLen);

// The length in frames the slot's entry in a memory text gives its audio; none when the entry says
// the slot has none, or cannot be read.
std::optional<std::int64_t> describedLength(std::string_view memoryText, int slot);

// The same for a slot of the card, its entry read from the current memory file (a memory file
// that cannot be read leaves only the byte order to go by).
std::string slotAudioFile(const std::filesystem::path& root, int slot);

} // namespace riffvault::volume
