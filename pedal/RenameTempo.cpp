/*
 * Edits one slot's name or tempo in the memory text and writes the result back to the card. Both
 * commands read the whole text, cut out the slot's block, change that copy and splice it back in,
 * so an Error from the editing leaves the card untouched. writeEdit then takes the backup, records
 * the earlier bytes of the memory files and hands over to writeOrUndo.
 */
#include "pedal/RenameTempo.h"

#include "pedal/Error.h"
#include "pedal/Rc0.h"
#include "pedal/SlotEdit.h"

#include <cmath>
#include <cstdio>

namespace riffvault::commands {

namespace fs = std::filesystem;

std::int64_t measuresFromTempo(std::int64_t tempoTenths, std::int64_t frames)
{
    const double seconds = static_cast<double>(frames) / 44100.0;
    // Beats, then a quarter of them: 352800 frames at 1200 tenths are 8 seconds and 16 beats, so 4
    // measures; 0 frames give 0, which the last line raises to 1.
    const double x = seconds * (static_cast<double>(tempoTenths) / 10.0) / 60.0 * 0.25;
    const double m = std::round(x);
    return m > 1.0 ? static_cast<std::int64_t>(m) : 1;
}

namespace {

// A pair write that fails part-way would leave the current file with the edit while the command
// reports failure: the memory files get their previous bytes back, and the Error says so.
rc0::WriteResult writeEdit(const fs::path& root, std::int32_t slot, const std::string& text,
                           const std::string& newText, const rc0::WriteOptions& write, const std::string& change)
{
    // The backup comes first, so one that fails ends the command before any write.
    const PreparedWrite prepared(root, write);
    const MemoryPairBefore memoryBefore(root);
    const auto slotText = "slot " + std::to_string(slot);
    AudioUndo undo;
    // writeOrUndo calls putBack on failure, and calling an empty std::function would throw
    // bad_function_call; no audio changed, so it does nothing.
    undo.putBack = [] {};
    undo.asBefore = slotText + " is as it was";
    undo.keepsChange = slotText + " has its new " + change;
    undo.putBackDone.clear();
    return writeOrUndo(root, text, newText, prepared, memoryBefore, undo);
}

} // namespace

rc0::WriteResult rename(const fs::path& root, std::int32_t slot, const std::string& name,
                        const rc0::WriteOptions& write)
{
    const auto text = readMemoryToRewrite(root);
    const auto body = rc0::replaceNameBlock(rc0::memBlock(text, slot), name);
    return writeEdit(root, slot, text, rc0::replaceMemBlock(text, slot, body), write, "name");
}

rc0::WriteResult setTempo(const fs::path& root, std::int32_t slot, std::int64_t tempoTenths,
                          const rc0::WriteOptions& write)
{
    // Both limits are allowed: 400 passes, 399 is refused as "39.9".
    if (tempoTenths < 400 || tempoTenths > 3000) {
        char bpm[32];
        std::snprintf(bpm, sizeof bpm, "%.1f", static_cast<double>(tempoTenths) / 10.0);
        throw Error(std::string("tempo out of the pedal's 40.0-300.0 BPM range: ") + bpm);
    }
    const auto text = readMemoryToRewrite(root);
    auto body = rc0::memBlock(text, slot);
    body = rc0::setTagValue(body, "Tempo", tempoTenths);
    body = rc0::setTagValue(body, "RecTmp", tempoTenths);
    // A slot without audio keeps its MeasLen and Measure.
    if (rc0::requireSingleTag(body, "WavStat").value == 1) {
        const auto m = measuresFromTempo(tempoTenths, rc0::requireSingleTag(body, "WavLen").value);
        body = rc0::setTagValue(body, "MeasLen", m);
        // Measure is kept 7 above MeasLen: 4 measures store 11.
        body = rc0::setTagValue(body, "Measure", m + 7);
    }
    return writeEdit(root, slot, text, rc0::replaceMemBlock(text, slot, body), write, "tempo");
}

} // namespace riffvault::commands
