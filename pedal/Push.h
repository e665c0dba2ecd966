#pragma once

#include "pedal/MemoryPair.h"
#include "pedal/Loudness.h"
#include "pedal/Wav.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Placing a pedal-format WAV into a slot. Pedal worker thread only.
namespace riffvault::commands {

struct PushOptions {
    std::optional<std::string> name; // new slot name; none keeps the slot's name
    bool oneShot = false;            // also switch One Shot on
    bool writeMemory = true;         // configure the slot; false only places the audio
    bool force = false;              // allow replacing audio the slot holds
    std::filesystem::path trashRoot;
    rc0::WriteOptions write;         // its timestamp also names the trash folder
};

struct PushResult {
    wav::WavInfo info;                        // of the placed, canonical file
    std::filesystem::path wavPath;            // slot folder / the source's file name
    bool memoryWritten = false;
    std::optional<wav::TempoFit> fit;         // measures and tempo written, with writeMemory
    std::vector<std::filesystem::path> trashed; // the slot's previous files, in listing order
    std::optional<rc0::WriteResult> write;    // with memoryWritten
};

// Rewrites the source canonically into the slot's folder after the folder's files went to the
// trash, and (with writeMemory) sets the slot's length, measures, tempo and optionally One Shot
// and name. Everything that can refuse does so before the card changes; a later failure puts the
// slot's previous audio back.
PushResult push(const std::filesystem::path& root, const std::filesystem::path& source, std::int32_t slot,
                const PushOptions& options);

} // namespace riffvault::commands
