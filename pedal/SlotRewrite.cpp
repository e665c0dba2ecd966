#include "pedal/SlotRewrite.h"

#include "pedal/Error.h"
#include "pedal/Trash.h"

namespace riffvault::commands {

namespace fs = std::filesystem;

SlotRewrite::SlotRewrite(const fs::path& rootIn, std::int32_t slotIn, const std::string& verb,
                         const volume::ProgressCallback& progress)
    : root(rootIn), slot(slotIn)
{
    const auto listing = listSlotFiles(root, slot);
    if (listing.files.empty())
        throw Error("slot " + std::to_string(slot) + " has no audio to " + verb);
    file = listing.dir / listing.files.front();
    bytes = volume::readWholeFile(file, progress);
}

fs::path SlotRewrite::keepOriginal(const fs::path& trashRoot, const rc0::WriteOptions& write,
                                   const volume::ProgressCallback& progress)
{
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
        volume::writeWholeFile(file, bytes);
    };
    undo.asBefore = slotText + " is as it was";
    undo.keepsChange = slotText + " keeps its new audio (the previous audio is in " + kept.string() + ")";
    undo.undoFailedAdvice = "its previous audio is in " + kept.string();
    return kept;
}

void SlotRewrite::replace(std::string_view image, const volume::ProgressCallback& progress)
{
    changeAudio([&] { volume::writeWholeFile(file, image, progress); }, undo);
}

rc0::WriteResult SlotRewrite::writeMemory(const std::string& before, const std::string& after)
{
    return writeOrUndo(root, before, after, *prepared, *memoryBefore, undo);
}

} // namespace riffvault::commands
