#pragma once

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/HeldAudio.h"
#include "pedal/MemoryPair.h"
#include "pedal/SlotEdit.h"
#include "pedal/Wav.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A slot file rewritten in place (trim, downmix, normalize): the slot's file (volume::slotAudioFile),
// its previous bytes, their trash copy, and the way back when a later step fails.
// Pedal worker thread only.
namespace riffvault::commands {

class SlotRewrite {
public:
    // Reads the slot's file whole; "slot N has no audio to <verb>" when there is none. The job is
    // named by its participle ("trimmed") when the file changes under it.
    SlotRewrite(const std::filesystem::path& root, std::int32_t slot, const std::string& verb,
                const std::string& participle, const volume::ProgressCallback& progress = {});

    std::string_view original() const { return bytes; }
    // The audio the file holds (wav::heldAudio), read in place: keepOriginal puts the file's own
    // bytes back, so what this gave is read before that and not after.
    std::string_view heldAudio();
    // The header of heldAudio(). A file it cannot read as WAV is refused as the command's own:
    // "slot 1's file cannot be <participle>: <why> — nothing was changed".
    wav::WavInfo heldHeader(const std::string& participle);
    // The file was cut short, and is read as the audio it holds.
    bool cutShort() const { return cut; }
    const std::filesystem::path& path() const { return file; }
    // The identity of the file whose bytes original() holds, as it was read.
    const volume::FileIdentity& readIdentity() const { return identity; }

    // Takes the configuration backup and writes the previous bytes to the trash: the last steps
    // before the card changes. Returns the trash copy's path.
    std::filesystem::path keepOriginal(const std::filesystem::path& trashRoot, const rc0::WriteOptions& write,
                                       const volume::ProgressCallback& progress = {});
    // Rewrites the slot file; a failed write puts the previous bytes back. Another program's file
    // (replaced, rewritten or removed since it was read) is left as it is and the job refused:
    // "slot 1's file changed while it was being normalized — nothing was written".
    void replace(std::string_view image, const volume::ProgressCallback& progress = {});
    // Rewrites the memory pair; a failure puts the memory files and the slot file back.
    rc0::WriteResult writeMemory(const std::string& before, const std::string& after);

private:

    std::filesystem::path root;
    std::int32_t slot;
    std::string participle;
    std::filesystem::path file;
    std::string bytes;
    volume::FileIdentity identity; // of the file as read; of the rewritten file once replaced
    wav::HeldSizes sizes;          // the cut file's own size fields while it is read as held audio
    bool cut = false;
    std::string_view held;
    std::optional<PreparedWrite> prepared;
    std::optional<MemoryPairBefore> memoryBefore;
    AudioUndo undo;
};

} // namespace riffvault::commands
