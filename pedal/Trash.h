#pragma once

#include "pedal/FileIO.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The application's trash for audio that a command takes out of a slot:
// trashRoot / stamp folder / slot folder name (e.g. 005_1) / the file's own name.
// Pedal worker thread only.
namespace riffvault::commands {

class Trash {
public:
    Trash(std::filesystem::path trashRoot, std::string timestamp);

    // Where a slot's file goes. The command's stamp folder is created on first use as a new folder
    // (a second command stamped in the same second gets a suffixed one), so nothing already in the
    // trash is ever overwritten. Throws Error "cannot create " + folder.
    std::filesystem::path placeFor(int slot, const std::string& fileName);

    // Writes bytes (the file's previous content) to placeFor; returns the trash path.
    std::filesystem::path keep(int slot, const std::string& fileName, std::string_view bytes,
                               const volume::ProgressCallback& progress = {});
    // Copies a slot file into the trash; returns the trash path. copied receives the identity of
    // the file that was read, so that the command takes away only that one.
    std::filesystem::path keepCopy(int slot, const std::filesystem::path& source, volume::FileIdentity& copied);

private:
    std::filesystem::path root;
    std::string stamp;
    std::optional<std::filesystem::path> stampDir;
};

} // namespace riffvault::commands
