#pragma once

#include "pedal/MemoryPair.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace riffvault {

// One line of the volume's health report, shown as a banner line coloured by severity.
struct HealthFinding {
    std::int32_t severity = 0; // 0 notice, 1 warning, 2 problem
    std::string text;
};

bool operator==(const HealthFinding& a, const HealthFinding& b);
bool operator!=(const HealthFinding& a, const HealthFinding& b);

namespace commands {

// Junk files, an interrupted swap, damaged or diverging memory files, links on the card, and slots
// whose memory entry and audio folder disagree, in that order; empty for a healthy volume. Changes nothing. An Error
// other than a memory file's own (unreadable slot entries in MEMORY1, say) ends the scan and passes
// to the caller. Pedal worker thread, with every snapshot: audio is only opened for its header.
std::vector<HealthFinding> scanVolume(const std::filesystem::path& root);
// The same from what the rescan already read of the memory files.
std::vector<HealthFinding> scanVolume(const std::filesystem::path& root, const rc0::MemoryScan& memory);

// Whether the pedal can index the file: a sound RIFF/WAVE layout holding 32-bit float. Reads the
// chunk headers and the file's size, not its audio.
bool isIndexableAudio(const std::filesystem::path& file);

} // namespace commands
} // namespace riffvault
