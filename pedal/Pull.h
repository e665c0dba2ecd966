#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Copying slots' audio to a folder on the computer. Reads the card only. Pedal worker thread.
namespace riffvault::commands {

struct PullOptions {
    std::filesystem::path destination; // created when missing
    bool keepFileNames = false;        // always use the slot folder's own file name
    bool force = false;                // overwrite what exists in the destination
};

struct PulledFile {
    std::int32_t slot = 0;
    std::string fileName;   // as written in the destination
    std::string sourceName; // the slot folder's file that was copied
    std::filesystem::path source;
    std::filesystem::path destination;
};

// One record per requested slot, in request order. The pedal's own file names and 8.3 short names
// become "NN - name.wav"; a name two slots share gets its slot number in front. Nothing is written
// before every slot has audio and (without force) no destination exists.
std::vector<PulledFile> pull(const std::filesystem::path& root, const std::vector<std::int32_t>& slots,
                             const PullOptions& options);

// Whether a slot file's name is the pedal's own form (005_1.WAV) or an 8.3 alias (LOOP~1.WAV).
bool looksLikePedalOrShortName(const std::string& name);

} // namespace riffvault::commands
