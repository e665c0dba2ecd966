/*
 * Builds the slot rows shown to the window and decides when two snapshots count as equal. Snapshot
 * equality rests on record equality, so a field left out of either comparison could change without
 * a new snapshot being posted.
 */
#include "link/PedalSnapshot.h"

#include "pedal/SlotAudio.h"
#include "pedal/Volume.h"

namespace riffvault {

bool operator==(const SlotRecord& a, const SlotRecord& b)
{
    return a.slot == b.slot && a.name == b.name && a.hasAudio == b.hasAudio && a.wavLen == b.wavLen
           && a.oneShot == b.oneShot && a.playCountIn == b.playCountIn && a.rhythmPatternSet == b.rhythmPatternSet
           && a.tempo == b.tempo && a.measLen == b.measLen && a.recTmp == b.recTmp && a.files == b.files
           && a.wavePath == b.wavePath;
}

bool operator!=(const SlotRecord& a, const SlotRecord& b) { return !(a == b); }

SlotRecord makeSlotRecord(const std::filesystem::path& root, const rc0::SlotSummary& summary,
                          const std::vector<std::string>& audioFiles)
{
    SlotRecord record;
    // Assigns only the base part, leaving files and wavePath empty for the steps below.
    static_cast<rc0::SlotSummary&>(record) = summary;
    for (const auto& name : audioFiles)
        record.files += (record.files.empty() ? "" : ", ") + name;
    // What the preview opens: a regular file, never a link or a pipe (opening one would hang the
    // window), and the one the entry describes when the folder holds more.
    const auto dir = volume::slotAudioDir(root, summary.slot);
    // The recorded length is passed on only when the entry claims audio; otherwise wavLen says
    // nothing about which file to pick.
    const auto chosen = volume::slotAudioFile(dir, audioFiles, summary.hasAudio ? std::optional(summary.wavLen)
                                                                                : std::nullopt);
    if (!chosen.empty())
        record.wavePath = (dir / chosen).string();
    return record;
}

bool operator==(const PedalSnapshot& a, const PedalSnapshot& b)
{
    // Whole steps are compared, not the difference: 100,000,000 and 199,999,999 bytes are equal,
    // yet 199,999,999 and 200,000,000 are not.
    constexpr std::int64_t freeSpaceStep = 100'000'000;
    return a.root == b.root && a.error == b.error && a.state == b.state
           && a.freeBytes / freeSpaceStep == b.freeBytes / freeSpaceStep && a.slots == b.slots
           && a.findings == b.findings;
}

bool operator!=(const PedalSnapshot& a, const PedalSnapshot& b) { return !(a == b); }

} // namespace riffvault
