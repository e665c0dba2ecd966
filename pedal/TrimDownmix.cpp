/*
 * Rewrites a slot's audio in place, either cut to a frame range or folded to one signal, and
 * brings the slot's memory entry in line. Both jobs read the file through SlotRewrite, build the
 * new image and the new memory text in memory, and only then keep the original, replace the file
 * and write the memory pair. Refusals that depend on the audio, the range or the memory text
 * therefore come before the card is changed.
 */
#include "pedal/TrimDownmix.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/RenameTempo.h"
#include "pedal/SlotEdit.h"
#include "pedal/SlotRewrite.h"
#include "pedal/Trash.h"

#include <cstring>

namespace riffvault::commands {

namespace fs = std::filesystem;

LoopLength withLoopLength(const std::string& text, std::int32_t slot, std::int64_t frames, const std::string& gerund)
{
    auto body = rc0::memBlock(text, slot);
    const auto tempo = rc0::requireSingleTag(body, "Tempo").value;
    // Tempo is held in tenths of a BPM, so 400 is 40.0 and 3000 is 300.0, both accepted. The check
    // comes before the measure count is worked out from the value.
    if (tempo < 400 || tempo > 3000)
        throw Error("slot " + std::to_string(slot) + " carries tempo " + std::to_string(tempo)
                    + " tenths, outside the pedal's 40.0-300.0 BPM range — not " + gerund
                    + " a slot with a broken config");
    const auto m = measuresFromTempo(tempo, frames);
    body = rc0::setTagValue(body, "WavLen", frames);
    body = rc0::setTagValue(body, "MeasLen", m);
    // Measure holds the count plus 7 while MeasLen and LpLen hold the count itself: for m = 4 the
    // tags become 4, 11 and 4.
    body = rc0::setTagValue(body, "Measure", m + 7);
    body = rc0::setTagValue(body, "LpLen", m);
    return {rc0::replaceMemBlock(text, slot, body), static_cast<std::int32_t>(m), static_cast<std::int32_t>(tempo)};
}

std::string entryAfterRewrite(const std::string& text, std::int32_t slot, bool cutShort, std::int64_t frames,
                              const std::string& gerund)
{
    // An entry without audio describes no file, so the file's claim was never its length.
    const auto body = rc0::memBlock(text, slot);
    // Returning early also skips the tempo check, so an entry that needs no new length is not
    // refused for its tempo.
    if (!cutShort || rc0::requireSingleTag(body, "WavStat").value != 1
        || rc0::requireSingleTag(body, "WavLen").value == frames)
        return text;
    return withLoopLength(text, slot, frames, gerund).text;
}

TrimResult trim(const fs::path& root, std::int32_t slot, std::int64_t startFrame, std::int64_t endFrame,
                const TrimOptions& options)
{
    if (options.trashRoot.empty() || options.write.timestamp.empty())
        throw Error("trim requires a trash root and a timestamp");
    SlotRewrite rewrite(root, slot, "trim", "trimmed");
    // A range chosen in another file (the slot's was replaced or rewritten since, maybe at the same
    // length) would cut something else.
    // The identity is that of the bytes read, so nothing else can fail or change in between.
    const auto changedSinceChosen = [&](std::int64_t frames) {
        if (options.fileIdentity.has_value() && rewrite.readIdentity() != *options.fileIdentity)
            return true;
        // The frame count is a second test, for callers that give a length but no identity. It
        // must be the length of the held audio, which for a cut file is less than its header
        // claims.
        return options.fileFrames > 0 && frames != options.fileFrames;
    };
    const auto frames = rewrite.heldHeader("trimmed").frames;
    const auto audio = rewrite.heldAudio();
    if (changedSinceChosen(frames))
        throw Error("slot " + std::to_string(slot)
                    + "'s file changed after the section was chosen — nothing was trimmed; choose the section again");
    // The new image is a copy. It has to be, because keepOriginal restores the size fields in the
    // buffer that audio points into.
    const auto trimmed = wav::writeWavImage(audio, startFrame, endFrame);
    const std::string_view image(trimmed.data(), trimmed.size());

    TrimResult result;
    result.frames = wav::parseWavHeader(image).frames;
    const auto text = readMemoryToRewrite(root);
    const auto length = withLoopLength(text, slot, result.frames, "trimming");
    result.measures = length.measures;
    result.tempo = length.tempo;

    // These three calls depend on their order: keepOriginal prepares the memory write and fills
    // the undo that replace and writeMemory use.
    result.trashedOriginal = rewrite.keepOriginal(options.trashRoot, options.write);
    rewrite.replace(image);
    result.write = rewrite.writeMemory(text, length.text);
    return result;
}

DownmixResult downmix(const fs::path& root, std::int32_t slot, const DownmixOptions& options)
{
    if (options.trashRoot.empty() || options.write.timestamp.empty())
        throw Error("downmix requires a trash root and a timestamp");
    SlotRewrite rewrite(root, slot, "fold", "downmixed");
    // Called for its refusal alone: an unreadable file is reported in the command's own words
    // before checkFoldable parses it again.
    rewrite.heldHeader("folded");
    const auto original = rewrite.heldAudio();
    wav::checkFoldable(original);
    const auto folded = wav::foldToMono(original, options.placement);
    // The fold keeps the frame count, so equal data means nothing would change.
    const auto dataAt = static_cast<std::size_t>(wav::findDataChunk(original));
    const auto dataBytes = folded.size() - static_cast<std::size_t>(wav::kFloatHeaderBytes);
    // The size test keeps memcmp inside the original. Only samples are compared, so a file with
    // other chunks or a different header still counts as folded; 1000 stereo float frames mean
    // 8000 bytes compared.
    if (original.size() >= dataAt + dataBytes
        && std::memcmp(original.data() + dataAt, folded.data() + wav::kFloatHeaderBytes, dataBytes) == 0)
        throw Error("slot " + std::to_string(slot) + " is already folded to " + wav::placementName(options.placement));
    const std::string_view image(folded.data(), folded.size());

    DownmixResult result;
    result.frames = wav::parseWavHeader(image).frames;
    const auto text = readMemoryToRewrite(root);
    const auto after =
        entryAfterRewrite(text, slot, rewrite.cutShort(), result.frames, "folding");

    result.trashedOriginal = rewrite.keepOriginal(options.trashRoot, options.write);
    rewrite.replace(image);
    result.write = rewrite.writeMemory(text, after);
    return result;
}

} // namespace riffvault::commands
