#pragma once

#include "pedal/FileIO.h"
#include "pedal/MemoryPair.h"
#include "pedal/Wav.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Rewriting a slot's audio in place after its previous bytes went to the trash. Both work on the
// slot's file (volume::slotAudioFile). Pedal worker thread only.
namespace riffvault::commands {

struct TrimOptions {
    std::filesystem::path trashRoot;
    rc0::WriteOptions write;
    std::int64_t fileFrames = 0; // the file's length when the range was chosen in it; 0 checks nothing
    std::optional<volume::FileIdentity> fileIdentity = std::nullopt; // the file the range was chosen in, as it was then
};

struct TrimResult {
    std::filesystem::path trashedOriginal;
    std::int64_t frames = 0;   // written to WavLen
    std::int32_t measures = 0; // written to MeasLen and LpLen
    std::int32_t tempo = 0;    // the slot's Tempo, unchanged
    rc0::WriteResult write;
};

struct DownmixOptions {
    std::filesystem::path trashRoot;
    wav::Placement placement = wav::Placement::BothOutputs;
    rc0::WriteOptions write;
};

struct DownmixResult {
    std::filesystem::path trashedOriginal;
    std::int64_t frames = 0;
    rc0::WriteResult write;
};

// The memory text with the slot's length tags (WavLen, MeasLen, Measure, LpLen) describing a loop
// of frames at the slot's own tempo, which it gives back too. A tempo outside the pedal's range is
// refused: "... — not <gerund> a slot with a broken config".
struct LoopLength {
    std::string text;
    std::int32_t measures = 0;
    std::int32_t tempo = 0;
};
LoopLength withLoopLength(const std::string& text, std::int32_t slot, std::int64_t frames, const std::string& gerund);

// The memory text a rewrite in place writes. A file cut short is written whole at the length it
// holds, so the length tags of an entry with audio are brought to it (its length was the file's
// claim); any other entry is kept as it is.
std::string entryAfterRewrite(const std::string& text, std::int32_t slot, bool cutShort, std::int64_t frames,
                              const std::string& gerund);

// Keeps frames [startFrame, endFrame) and brings WavLen and the measure tags in line at the slot's tempo.
TrimResult trim(const std::filesystem::path& root, std::int32_t slot, std::int64_t startFrame,
                std::int64_t endFrame, const TrimOptions& options);

// Folds the stereo loop to one signal at the placement; the memory entry keeps its text but the pair
// is still rewritten (backup, new generations, junk removal). A file cut short is folded as the
// audio it holds, and the entry's length tags then describe that.
DownmixResult downmix(const std::filesystem::path& root, std::int32_t slot, const DownmixOptions& options);

} // namespace riffvault::commands
