#pragma once

#include "pedal/MemoryPair.h"

#include <cstdint>
#include <filesystem>
#include <functional>

// Bringing a slot's loop to a loudness target under the -1 dBTP ceiling. Pedal worker thread only.
namespace riffvault::commands {

struct NormalizeOptions {
    std::filesystem::path trashRoot;
    double targetLufs = -14.0;             // strictly between -70 and -1
    rc0::WriteOptions write;               // its timestamp also names the trash folder
    std::function<void(double)> progress;  // overall fraction 0..1, may be empty
};

struct NormalizeResult {
    bool changed = false;
    bool capped = false;      // the boost wanted was cut by the ceiling (also when nothing could be given)
    double measuredLufs = 0.0;
    double gainDb = 0.0;      // 0 when unchanged
    std::filesystem::path trashedOriginal; // empty when unchanged
    rc0::WriteResult write;                // empty when unchanged
};

inline constexpr double normalizeCeilingDbtp = -1.0;
inline constexpr double normalizeToleranceLu = 0.2;

// Measures the slot's file (volume::slotAudioFile), and unless it is within 0.2 LU of the target or cannot be raised,
// rewrites it with the gain after its previous bytes went to the trash, then rewrites the memory pair.
NormalizeResult normalize(const std::filesystem::path& root, std::int32_t slot, const NormalizeOptions& options);

} // namespace riffvault::commands
