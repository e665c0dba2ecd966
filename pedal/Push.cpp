#include "pedal/Push.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/SlotEdit.h"
#include "pedal/Trash.h"
#include "pedal/Volume.h"

#include <algorithm>
#include <system_error>

namespace riffvault::commands {

namespace fs = std::filesystem;

PushResult push(const fs::path& root, const fs::path& source, std::int32_t slot, const PushOptions& options)
{
    PushResult result;
    const auto sourceBytes = volume::readWholeFile(source);
    const auto parsed = wav::parseWavHeader(sourceBytes);
    const auto image = wav::writeWavImage(sourceBytes, 0, parsed.frames);
    const std::string_view imageView(image.data(), image.size());
    result.info = wav::parseWavHeader(imageView);
    wav::checkPedalFormat(result.info);
    if (options.name)
        rc0::validateSlotName(*options.name);

    std::string text, newText;
    if (options.writeMemory) {
        const auto fit = wav::tempoFromLength(result.info.frames);
        text = readMemoryToRewrite(root);
        auto body = rc0::memBlock(text, slot);
        body = rc0::setTagValue(body, "WavStat", 1);
        body = rc0::setTagValue(body, "WavLen", result.info.frames);
        body = rc0::setTagValue(body, "MeasLen", fit.measures);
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
    for (const auto& file : listing.files)
        result.trashed.push_back(trash.keepCopy(slot, listing.dir / file));

    const auto slotText = "slot " + std::to_string(slot);
    result.wavPath = listing.dir / source.filename();
    const bool replacesOwnName =
        std::find(listing.files.begin(), listing.files.end(), source.filename().string()) != listing.files.end();
    std::size_t removed = 0;
    bool written = false;
    AudioUndo undo;
    undo.putBack = [&] {
        std::error_code ec;
        if (written && !replacesOwnName && (volume::removeDurably(result.wavPath, ec), ec))
            throw Error("cannot remove " + result.wavPath.string());
        for (std::size_t i = 0; i < removed; ++i)
            volume::copyFile(result.trashed[i], listing.dir / listing.files[i]);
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
            for (const auto& file : listing.files) {
                const auto path = listing.dir / file;
                if (!volume::removeDurably(path, ec) || ec)
                    throw Error("cannot remove " + path.string());
                ++removed;
            }
            written = true;
            volume::writeWholeFile(result.wavPath, imageView);
        },
        undo);

    if (options.writeMemory) {
        result.write = writeOrUndo(root, text, newText, *prepared, memoryBefore, undo);
        result.memoryWritten = true;
    } else {
        volume::removeJunk(root);
    }
    return result;
}

} // namespace riffvault::commands
