#pragma once

#include "audio/Import.h"
#include "link/PedalWorker.h"
#include "pedal/FileIO.h"
#include "pedal/MemoryPair.h"
#include "pedal/Wav.h"
#include "ui/LoudnessTexts.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

// The worker jobs behind the window's slot actions: each builder takes what was captured on the
// message thread when the user asked, and returns the job with its label and a body that uses
// those copies alone. The labels' first words tell the result handling what kind of job it was.
namespace riffvault::ui::jobs {

struct PushCapture {
    juce::String file;            // what the user chose or dropped
    int slot = 0;
    bool replace = false;         // the user confirmed replacing the slot's loop
    ImportOptions import;
    rc0::WriteOptions write;
    juce::File importFolder;      // "import-tmp"
    juce::File logFolder;         // the application data folder
    std::filesystem::path trashRoot;
};

WorkerJob push(PushCapture capture);
WorkerJob pull(int slot, std::filesystem::path destination);
WorkerJob clear(int slot, bool toTrash, std::filesystem::path trashRoot, rc0::WriteOptions write);
// The frames are the file's own; fileFrames, its length when they were chosen, is checked when not 0,
// and the file's identity then when given.
WorkerJob trim(int slot, std::int64_t startFrame, std::int64_t endFrame, std::filesystem::path trashRoot,
               rc0::WriteOptions write, std::int64_t fileFrames = 0,
               std::optional<volume::FileIdentity> fileIdentity = std::nullopt);
WorkerJob downmix(int slot, wav::Placement placement, std::filesystem::path trashRoot, rc0::WriteOptions write);
WorkerJob swap(int firstSlot, int secondSlot, rc0::WriteOptions write);
WorkerJob backupConfigs(rc0::WriteOptions write);
WorkerJob cleanJunk();

WorkerJob rename(int slot, const juce::String& name, rc0::WriteOptions write);
WorkerJob setTempo(int slot, std::int64_t tenths, rc0::WriteOptions write);
WorkerJob setOneShot(int slot, bool on, rc0::WriteOptions write);
WorkerJob setPlayCountIn(int slot, bool on, rc0::WriteOptions write);

// The verdict goes to `deliver` on the worker thread before the job's own notices are posted.
using VerdictDelivery = std::function<void(int slot, const LoudnessVerdict& verdict, int batchId)>;
WorkerJob checkLoudness(int slot, double targetLufs, int batchId, VerdictDelivery deliver);

// progress: the batch's shared thousandths, null for a single normalize.
WorkerJob normalize(int slot, double targetLufs, int batchId, std::shared_ptr<std::atomic<int>> progress,
                    juce::File logFolder, std::filesystem::path trashRoot, rc0::WriteOptions write);

} // namespace riffvault::ui::jobs
