#pragma once

#include "link/Lifecycle.h"
#include "pedal/HealthScan.h"
#include "pedal/Rc0.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace riffvault {

// One row of the slot table: what the memory database says of the slot, and its audio folder.
struct SlotRecord : rc0::SlotSummary {
    std::string files;    // the folder's entries (junk left out, sorted) joined by ", "
    std::string wavePath; // full path of the regular file the entry describes; empty when there is none
};

bool operator==(const SlotRecord& a, const SlotRecord& b);
bool operator!=(const SlotRecord& a, const SlotRecord& b);

// The record of a slot from its summary and its folder's listing on the volume.
SlotRecord makeSlotRecord(const std::filesystem::path& root, const rc0::SlotSummary& summary,
                          const std::vector<std::string>& audioFiles);

// Everything the window knows of the pedal. The worker posts one only when it differs from the
// last it posted; free space counts as changed only per 100 MB step, so a quiet pedal is quiet.
struct PedalSnapshot {
    std::string root;  // the volume's root; empty when no pedal volume was found
    std::string error; // why the memory files could not be read, or the "no pedal content" text
    LifecycleState state = LifecycleState::Disconnected;
    std::int64_t freeBytes = 0;
    std::vector<SlotRecord> slots;
    std::vector<HealthFinding> findings;
};

bool operator==(const PedalSnapshot& a, const PedalSnapshot& b);
bool operator!=(const PedalSnapshot& a, const PedalSnapshot& b);

} // namespace riffvault
