#pragma once

#include "pedal/MemoryPair.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Slot edits that change only the memory files, never audio. Pedal worker thread only.
namespace riffvault::commands {

// Gives the slot a new display name (at most 12 printable ASCII characters).
rc0::WriteResult rename(const std::filesystem::path& root, std::int32_t slot, const std::string& name,
                        const rc0::WriteOptions& write);

// Sets Tempo and RecTmp (tenths of BPM, 400..3000); a slot with audio also gets its measure count
// re-derived from its length at that tempo.
rc0::WriteResult setTempo(const std::filesystem::path& root, std::int32_t slot, std::int64_t tempoTenths,
                          const rc0::WriteOptions& write);

// Measures (four beats each) that a loop of the given length spans at the tempo, rounded, at least 1.
std::int64_t measuresFromTempo(std::int64_t tempoTenths, std::int64_t frames);

} // namespace riffvault::commands
