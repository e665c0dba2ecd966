/*
 * Places a canonical copy of a chosen WAV in a slot and sets the slot's memory entry to match its
 * length. The WAV, the name, the new memory text and the force and trash conditions are checked
 * before files move. After that, undo holds the way back; both changeAudio and writeOrUndo receive
 * it, because a failure can come while the audio changes or later, while the memory is written.
 * The removed count and the written identity are shared by reference and tell the undo how far the
 * change got.
 */
#include "pedal/Push.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/SlotEdit.h"
#include "pedal/Trash.h"
#include "pedal/Volume.h"

#include <optional>
#include <system_error>
#include <vector>

namespace riffvault::commands {

namespace fs = std::filesystem;

PushResult push(const fs::path& root, const fs::path& source, std::int32_t slot, const PushOptions& options)
{
    PushResult result;
    const auto sourceBytes = volume::readChosenFile(source);
    const auto parsed = wav::parseWavHeader(sourceBytes);
    const auto image = wav::writeWavImage(sourceBytes, 0, parsed.frames);
    const std::string_view imageView(image.data(), image.size());
    // Parsed again from the rebuilt image, so the format check, the frame count and the returned
    // info all describe the bytes that will be placed, not the source file.
    result.info = wav::parseWavHeader(imageView);
    wav::checkPedalFormat(result.info);
    if (options.name)
        rc0::validateSlotName(*options.name);

    std::string text, newText;
    if (options.writeMemory) {
        const auto fit = wav::tempoFromLength(result.info.frames);
        text = readMemoryToRewrite(root);
        auto body = rc0::memBlock(text, slot);
        // setTagValue throws unless the tag occurs exactly once, so a slot block with a missing or
        // doubled tag ends the push here, before the slot's audio is touched.
        body = rc0::setTagValue(body, "WavStat", 1);
        body = rc0::setTagValue(body, "WavLen", result.info.frames);
        body = rc0::setTagValue(body, "MeasLen", fit.measures);
        // A loop fitted to 4 measures gets 4 in MeasLen and LpLen but 11 here.
        body = rc0::setTagValue(body, "Measure", fit.measures + 7);
        body = rc0::setTagValue(body, "RecTmp", fit.tempo);
        body = rc0::setTagValue(body, "Tempo", fit.tempo);
        body = rc0::setTagValue(body, "LpLen", fit.measures);
        if (options.oneShot)
            body = rc0::setTagValue(body, "One", 1);
        if (options.name)
            body = rc0::replaceNameBlock(body, *options.name);
        newText = rc0::replaceMemBlock(text, slot, body);
        result.fit = fit;
    }

    const auto listing = listSlotFiles(root, slot);
    if (!listing.files.empty()) {
        if (!options.force)
            throw Error("slot " + std::to_string(slot) + " already has audio (" + joinNames(listing.files)
                        + "); pass force to replace");
        // Asked for only when the slot holds files; an empty slot can be filled without a trash
        // root.
        if (options.trashRoot.empty() || options.write.timestamp.empty())
            throw Error("replacing slot " + std::to_string(slot)
                        + " requires a trash root and a timestamp — the current audio moves to the trash, it is never deleted outright");
    }
    requireOnlyFiles(slot, listing);

    std::optional<PreparedWrite> prepared;
    if (options.writeMemory)
        prepared.emplace(root, options.write);
    const MemoryPairBefore memoryBefore(root);

    // The copies are in the trash before anything leaves the slot.
    Trash trash(options.trashRoot, options.write.timestamp);
    // The entries of copied, listing.files and result.trashed correspond by index. The removal and
    // the undo below both rely on that.
    std::vector<volume::FileIdentity> copied(listing.files.size());
    for (std::size_t i = 0; i < listing.files.size(); ++i)
        result.trashed.push_back(trash.keepCopy(slot, listing.dir / listing.files[i], copied[i]));

    const auto slotText = "slot " + std::to_string(slot);
    // The junk clean-up after the memory write would delete a file named like junk (._take.wav)
    // and leave the slot configured with an empty folder: such a file takes the pedal's own name.
    auto fileName = source.filename().string();
    if (volume::isJunkName(fileName))
        fileName = volume::slotFolderName(slot) + ".WAV";
    result.wavPath = listing.dir / fileName;
    std::error_code folderError;
    // Must be read before createFolders runs, so that the undo takes away only a folder this push
    // made.
    const bool createsFolder = fs::symlink_status(listing.dir, folderError).type() == fs::file_type::not_found;
    std::size_t removed = 0;
    // Set once the new file is whole: a write that failed removed what it created, and one refused
    // at its opening (a read-only card) created nothing, so neither leaves anything to take away.
    std::optional<volume::FileIdentity> written;
    AudioUndo undo;
    // The new file goes first, because it may bear the name of an old one that has to come back.
    undo.putBack = [&] {
        if (written)
            removeOwnFile(result.wavPath, *written);
        // Restores only what was removed, last one first: with removed at 2, files 1 and 0 are
        // recreated from their trash copies. The count falls with each restored file.
        for (; removed > 0; --removed)
            createSlotFile(listing.dir / listing.files[removed - 1], volume::readWholeFile(result.trashed[removed - 1]));
        std::error_code ec;
        if (createsFolder)
            volume::removeDurably(listing.dir, ec); // only while empty
    };
    undo.asBefore = slotText + " is as it was";
    undo.keepsChange = slotText + " keeps the new audio";
    if (!result.trashed.empty()) {
        undo.undoFailedAdvice = "its previous audio is in " + result.trashed.front().parent_path().string();
        undo.keepsChange += " (its previous audio is in " + result.trashed.front().parent_path().string() + ")";
    }

    changeAudio(
        [&] {
            std::error_code ec;
            volume::createFolders(listing.dir, ec);
            if (ec)
                throw Error("cannot create " + listing.dir.string());
            // The old files leave before the new one is created, since a push of the same file
            // name would otherwise find its place taken.
            for (std::size_t i = 0; i < listing.files.size(); ++i)
                removeSlotFile(slot, listing.dir / listing.files[i], copied[i], "replaced", removed);
            volume::FileIdentity identity;
            createSlotFile(result.wavPath, imageView, &identity);
            written = identity;
        },
        undo);

    if (options.writeMemory) {
        result.write = writeOrUndo(root, text, newText, *prepared, memoryBefore, undo);
        result.memoryWritten = true;
    } else {
        // With no memory write to bring the junk clean-up along, it is done here.
        volume::removeJunk(root);
    }
    return result;
}

} // namespace riffvault::commands
