#pragma once

#include "pedal/MemoryPair.h"

#include <cstdint>
#include <filesystem>
#include <vector>

// Emptying slots and exchanging two slots. Pedal worker thread only, one job at a time.
namespace riffvault::commands {

struct ClearOptions {
    bool keepName = false;             // the fresh entry keeps the slot's current name
    std::filesystem::path trashRoot;
    bool trash = true;                 // false deletes the audio outright
    rc0::WriteOptions write;
};

struct ClearResult {
    std::vector<std::filesystem::path> trashed; // trash copies, in processing order
    std::vector<std::filesystem::path> deleted; // slot files deleted without a copy
    rc0::WriteResult write;
};

// Gives each slot (a slot named twice is cleared once) the fresh memory entry and takes its audio
// files out: to the trash, or deleted when trash is off. The files leave before the memory files
// are written and come back when that fails.
ClearResult clear(const std::filesystem::path& root, const std::vector<std::int32_t>& slots,
                  const ClearOptions& options);

// Exchanges two slots: their memory entries and their audio folders, the pedal's own file names
// following their folder. A folder move that fails part-way is reversed; when the memory write
// fails the memory files are put back and the moves taken back. A failure names where each slot's
// audio is whenever it is not where the memory files describe.
rc0::WriteResult swap(const std::filesystem::path& root, std::int32_t slotA, std::int32_t slotB,
                      const rc0::WriteOptions& write);

// ROLAND/WAVE/SWAP_TMP: where a swap parks one folder while the two change places. Left behind
// only by a swap interrupted between its moves; it then blocks every further swap that needs to park.
std::filesystem::path swapParkingFolder(const std::filesystem::path& root);

// Exchanges the two slots' audio folders (or moves the one that exists), reversing the moves made
// when one fails.
void swapSlotFolders(const std::filesystem::path& root, std::int32_t slotA, std::int32_t slotB);

// Renames a file or folder; refuses to replace anything already at `to`.
void movePath(const std::filesystem::path& from, const std::filesystem::path& to);

// In toSlot's folder, renames the file named after fromSlot's folder (e.g. 003_1.WAV) after
// toSlot's folder, if there is one. Refuses to replace a file of the new name.
void renameSlotWav(const std::filesystem::path& root, std::int32_t fromSlot, std::int32_t toSlot);

} // namespace riffvault::commands
