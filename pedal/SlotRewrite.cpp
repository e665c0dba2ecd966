#include "pedal/SlotRewrite.h"

#include "pedal/Error.h"
#include "pedal/Rc0.h"
#include "pedal/SlotAudio.h"
#include "pedal/Trash.h"
#include "pedal/Volume.h"

namespace riffvault::commands {

namespace fs = std::filesystem;

namespace {

const std::string nothingWritten = " — nothing was written";

} // namespace

SlotRewrite::SlotRewrite(const fs::path& rootIn, std::int32_t slotIn, const std::string& verb,
                         const std::string& participleIn, const volume::ProgressCallback& progress)
    : root(rootIn), slot(slotIn), participle(participleIn)
{
    const auto listing = listSlotFiles(root, slot);
    if (listing.files.empty())
        throw Error("slot " + std::to_string(slot) + " has no audio to " + verb);
    // The file the pedal plays, which the window previews and measures too.
    std::optional<std::int64_t> wavLen;
    if (listing.files.size() > 1)
        wavLen = volume::describedLength(rc0::readCurrentMemory(root), slot);
    file = listing.dir / volume::slotAudioFile(listing.dir, listing.files, wavLen);
    volume::refuseHardLinked(file);
    bytes = volume::readWholeFile(file, identity, progress);
}

std::string_view SlotRewrite::heldAudio()
{
    if (!cut) {
        held = wav::heldAudio(bytes, sizes);
        cut = sizes.changed;
    }
    return cut ? held : std::string_view(bytes);
}

wav::WavInfo SlotRewrite::heldHeader(const std::string& refusedAs)
{
    try {
        return wav::parseWavHeader(heldAudio());
    } catch (const Error& e) {
        throw Error("slot " + std::to_string(slot) + "'s file cannot be " + refusedAs + ": " + e.what()
                    + " — nothing was changed");
    }
}

fs::path SlotRewrite::keepOriginal(const fs::path& trashRoot, const rc0::WriteOptions& write,
                                   const volume::ProgressCallback& progress)
{
    // The trash, and any put-back, get the file as it was.
    wav::putBackSizes(bytes, sizes);
    // Asked here too, so that a job already overtaken makes no backup and no trash copy.
    requireUnchanged(slot, file, identity, participle, nothingWritten);
    prepared.emplace(root, write);
    memoryBefore.emplace(root);
    Trash trash(trashRoot, write.timestamp);
    const auto kept = trash.keep(slot, file.filename().string(), bytes, progress);
    const auto slotText = "slot " + std::to_string(slot);
    undo.putBack = [this] {
        // A write refused at opening left the file as it was; rewriting it would fail the same way.
        try {
            if (volume::readWholeFile(file) == bytes)
                return;
        } catch (const Error&) {
        }
        // Only the file this job wrote (or began to write) gets its bytes back, never one another
        // program put there since.
        volume::FileIdentity now;
        std::error_code ec;
        const bool there = volume::identityOf(file, now, ec);
        if (!there || ec || now.device != identity.device || now.inode != identity.inode
            || volume::rewriteFile(file, bytes, now) != volume::Rewrite::Written)
            throw Error(file.string() + " was replaced or removed by another program meanwhile");
    };
    undo.asBefore = slotText + " is as it was";
    undo.keepsChange = slotText + " keeps its new audio (the previous audio is in " + kept.string() + ")";
    undo.undoFailedAdvice = "its previous audio is in " + kept.string();
    return kept;
}

void SlotRewrite::replace(std::string_view image, const volume::ProgressCallback& progress)
{
    // The check and the write happen on one open descriptor: a file replaced a moment before is
    // still seen, and a removed one is not made again.
    auto outcome = volume::Rewrite::Written;
    changeAudio([&] { outcome = volume::rewriteFile(file, image, identity, progress); }, undo);
    if (outcome != volume::Rewrite::Written)
        throw changedMeanwhile(slot, outcome == volume::Rewrite::Gone, participle, nothingWritten);
}

rc0::WriteResult SlotRewrite::writeMemory(const std::string& before, const std::string& after)
{
    return writeOrUndo(root, before, after, *prepared, *memoryBefore, undo);
}

} // namespace riffvault::commands
