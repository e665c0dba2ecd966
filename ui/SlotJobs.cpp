/*
 * Builds the jobs that the window queues for the pedal. Each function captures its arguments by
 * value and returns a job whose body runs later with the volume's root folder, so the body sees
 * the card as it is then, not as it was at queueing. Bodies hand the work to the command functions
 * and signal failure by throwing. A job with more to say shares a string with its body, which
 * fills it in while running; the label is fixed when the job is built.
 */
#include "ui/SlotJobs.h"

#include "pedal/ClearSwap.h"
#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/HeldAudio.h"
#include "pedal/Pull.h"
#include "pedal/Push.h"
#include "pedal/Rc0.h"
#include "pedal/RenameTempo.h"
#include "pedal/SlotAudio.h"
#include "pedal/SlotEdit.h"
#include "pedal/TrimDownmix.h"
#include "pedal/Volume.h"
#include "ui/AppDataFolders.h"
#include "ui/OperationsLog.h"

namespace riffvault::ui::jobs {
namespace {

// Slot 0 is used for jobs that concern no single slot. PendingRewrites matches an end notice by
// the label, slot and batch number set here, so the label has to stay the same from queueing to
// the end.
WorkerJob job(juce::String label, int slot, std::function<void(const std::filesystem::path&)> body,
              std::shared_ptr<juce::String> note = {}, int batchId = 0, bool background = false)
{
    WorkerJob j;
    j.label = std::move(label);
    j.slot = slot;
    j.body = std::move(body);
    j.note = std::move(note);
    j.batchId = batchId;
    j.background = background;
    return j;
}

// One edit of the slot's block, written once with a backup first and a read-back after.
void editBlock(const std::filesystem::path& root, int slot, const rc0::WriteOptions& write,
               const std::function<std::string(const std::string&)>& edit)
{
    // The memory is read when the job runs, so edits made by earlier jobs in the queue are kept.
    // An exception from the read or the edit leaves before the write, and nothing is changed.
    auto text = rc0::readCurrentMemory(root);
    text = rc0::replaceMemBlock(text, slot, edit(rc0::memBlock(text, slot)));
    rc0::writeMemoryPair(root, text, write);
}

juce::String slotLabel(const char* prefix, int slot, const char* suffix = "")
{
    return juce::String(prefix) + juce::String(slot) + suffix;
}

} // namespace

WorkerJob push(PushCapture c)
{
    // Shared by the job and its body: the body writes the text, and the job's holder reads it
    // through its own pointer.
    auto note = std::make_shared<juce::String>();
    const auto fileName = juce::File::createFileWithoutCheckingPath(c.file).getFileName();
    auto label = "Push " + fileName + " to slot " + juce::String(c.slot);
    return job(label, c.slot, [c, note, fileName](const std::filesystem::path& root) {
        // Files that reached the folder after the window last looked: only a confirmed push replaces them.
        if (!c.replace) {
            // Checked before the conversion, so a slot that was filled while the job waited fails
            // here without a temporary file being made.
            const auto listing = commands::listSlotFiles(root, c.slot);
            if (!listing.files.empty())
                throw Error("slot " + std::to_string(c.slot) + " already holds " + commands::joinNames(listing.files)
                            + " \xe2\x80\x94 nothing was changed; push again to be asked about replacing it");
        }
        ImportResult result;
        // The converter returns its error as text, and an empty text means success; it is turned
        // into an exception to fail the job.
        if (auto error = audio::convertToPedalWav(juce::File(c.file), c.importFolder, c.import, result);
            error.isNotEmpty())
            throw Error(error.toStdString());
        // The converted file is removed whether the push succeeds or throws. The temporary flag
        // matters: without it, a source file that needed no conversion could be deleted from the
        // user's folder.
        try {
            commands::PushOptions options;
            options.oneShot = false;
            options.writeMemory = true;
            options.force = c.replace;
            options.trashRoot = c.trashRoot;
            options.write = c.write;
            commands::push(root, toPath(result.file), c.slot, options);
        } catch (...) {
            if (result.temporary)
                result.file.deleteFile();
            throw;
        }
        if (result.temporary)
            result.file.deleteFile();
        // Reached after the push has succeeded, so the log holds no loudness line for a failed
        // upload. The line is written before the shortfall is added and carries the loudness text
        // alone.
        if (c.import.enabled && result.loudness) {
            *note = uploadLoudnessNote(*result.loudness, c.import.targetLufs);
            ops::appendOperationLog(c.logFolder,
                                    "push " + fileName + " to slot " + juce::String(c.slot) + ": " + *note);
        }
        if (result.shortfall) {
            // The shortfall goes in front, and a dash joins the two when there is also a loudness
            // text.
            const auto shortfall = audio::shortfallNote(*result.shortfall);
            *note = note->isEmpty() ? shortfall : shortfall + juce::String::fromUTF8(" \xe2\x80\x94 ") + *note;
        }
    }, note);
}

WorkerJob pull(int slot, std::filesystem::path destination)
{
    return job(slotLabel("Pull slot ", slot), slot, [slot, destination](const std::filesystem::path& root) {
        commands::PullOptions options;
        options.destination = destination;
        // Not forced, and the command is given a list of just this slot.
        options.force = false;
        commands::pull(root, { slot }, options);
    });
}

WorkerJob clear(int slot, bool toTrash, std::filesystem::path trashRoot, rc0::WriteOptions write)
{
    return job(slotLabel("Clear slot ", slot), slot, [=](const std::filesystem::path& root) {
        commands::ClearOptions options;
        options.trash = toTrash;
        // The trash folder is passed on when the audio is to be kept; otherwise the path is left
        // empty.
        options.trashRoot = toTrash ? trashRoot : std::filesystem::path();
        options.write = write;
        commands::clear(root, { slot }, options);
    });
}

WorkerJob trim(int slot, std::int64_t startFrame, std::int64_t endFrame, std::filesystem::path trashRoot,
               rc0::WriteOptions write, std::int64_t fileFrames, std::optional<volume::FileIdentity> fileIdentity)
{
    // The frame range, file length and file identity are fixed at queueing and reach the command
    // as given; the body does not check them.
    return job(slotLabel("Trim slot ", slot), slot, [=](const std::filesystem::path& root) {
        commands::trim(root, slot, startFrame, endFrame, { trashRoot, write, fileFrames, fileIdentity });
    });
}

WorkerJob downmix(int slot, wav::Placement placement, std::filesystem::path trashRoot, rc0::WriteOptions write)
{
    // The placement is part of the label, so two downmixes of one slot with different placements
    // can be told apart.
    auto label = slotLabel("Downmix slot ", slot) + " to mono, " + juce::String(wav::placementName(placement));
    return job(label, slot, [=](const std::filesystem::path& root) {
        commands::DownmixOptions options;
        options.trashRoot = trashRoot;
        options.placement = placement;
        options.write = write;
        commands::downmix(root, slot, options);
    });
}

WorkerJob swap(int firstSlot, int secondSlot, rc0::WriteOptions write)
{
    auto label = "Swap slots " + juce::String(firstSlot) + " and " + juce::String(secondSlot);
    // The job's slot field has room for the first slot alone. Code that needs both, such as
    // PendingRewrites, has to be given the second one separately.
    return job(label, firstSlot, [=](const std::filesystem::path& root) {
        commands::swap(root, firstSlot, secondSlot, write);
    });
}

WorkerJob backupConfigs(rc0::WriteOptions write)
{
    auto note = std::make_shared<juce::String>();
    return job("Backup configs", 0, [write, note](const std::filesystem::path& root) {
        const auto result = commands::backup(root, write.backupRoot, write.timestamp);
        juce::StringArray skipped;
        for (const auto& name : result.skipped)
            skipped.add(juce::String::fromUTF8(name.c_str()));
        // One skipped entry "x" gives "skipped x, which is not a regular file". With nothing
        // skipped the note stays empty.
        if (!skipped.isEmpty())
            *note = "skipped " + skipped.joinIntoString(", ")
                    + (skipped.size() == 1 ? ", which is not a regular file" : ", which are not regular files");
    }, note);
}

WorkerJob cleanJunk()
{
    return job("Clean junk", 0, [](const std::filesystem::path& root) {
        const auto removal = volume::removeJunk(root);
        // Several files may be left over, but the message names the first.
        if (!removal.notRemoved.empty())
            throw Error("cannot remove junk file " + removal.notRemoved.front().u8string());
    });
}

WorkerJob rename(int slot, const juce::String& name, rc0::WriteOptions write)
{
    // Converted to UTF-8 once at queueing, so the body holds a plain std::string.
    const auto utf8 = name.toStdString();
    return job(slotLabel("Rename slot ", slot), slot, [=](const std::filesystem::path& root) {
        commands::rename(root, slot, utf8, write);
    });
}

WorkerJob setTempo(int slot, std::int64_t tenths, rc0::WriteOptions write)
{
    return job(slotLabel("Set tempo on slot ", slot), slot, [=](const std::filesystem::path& root) {
        commands::setTempo(root, slot, tenths, write);
    });
}

WorkerJob setOneShot(int slot, bool on, rc0::WriteOptions write)
{
    auto label = juce::String(on ? "Enable" : "Disable") + " One Shot on slot " + juce::String(slot);
    return job(label, slot, [=](const std::filesystem::path& root) {
        // Writes the wanted state rather than flipping the current one, so a second run gives the
        // same result.
        editBlock(root, slot, write, [on](const std::string& block) { return rc0::setTagValue(block, "One", on ? 1 : 0); });
    });
}

WorkerJob setPlayCountIn(int slot, bool on, rc0::WriteOptions write)
{
    auto label = juce::String(on ? "Enable" : "Disable") + " Play Count-In on slot " + juce::String(slot);
    return job(label, slot, [=](const std::filesystem::path& root) {
        editBlock(root, slot, write, [on](const std::string& block) { return rc0::setPlayCountIn(block, on); });
    });
}

WorkerJob checkLoudness(int slot, double targetLufs, int batchId, VerdictDelivery deliver)
{
    auto note = std::make_shared<juce::String>();
    auto label = slotLabel("Check slot ", slot, " loudness");
    // The one job here marked as background: its body reads the slot's audio and writes nothing to
    // the card. It therefore falls outside the queue order that PendingRewrites relies on for
    // foreground jobs.
    return job(label, slot, [=](const std::filesystem::path& root) {
        const auto file = volume::slotAudioFile(root, slot);
        if (file.empty())
            throw Error("slot " + std::to_string(slot) + " has no audio to measure");
        auto bytes = volume::readWholeFile(volume::slotAudioDir(root, slot) / file);
        // A file cut short is measured as the audio it holds, as the preview measures it.
        wav::HeldSizes sizes;
        const auto verdict = loudnessVerdictText(wav::measureLoudness(wav::heldAudio(bytes, sizes), {}), targetLufs);
        *note = verdict.noteText;
        // Called from inside the job body, on the thread that runs it and before the job ends, so
        // the receiver has to cope with that thread.
        if (deliver)
            deliver(slot, verdict, batchId);
    }, note, batchId, true);
}

WorkerJob normalize(int slot, double targetLufs, int batchId, std::shared_ptr<std::atomic<int>> progress,
                    juce::File logFolder, std::filesystem::path trashRoot, rc0::WriteOptions write)
{
    auto note = std::make_shared<juce::String>();
    return job(slotLabel("Normalize slot ", slot), slot, [=](const std::filesystem::path& root) {
        // The counter is optional. It restarts at 0 when the body begins, so a value left by an
        // earlier job in the batch does not linger.
        if (progress)
            progress->store(0);
        commands::NormalizeOptions options;
        options.trashRoot = trashRoot;
        options.targetLufs = targetLufs;
        options.write = write;
        if (progress)
            options.progress = [progress](double p) { progress->exchange(static_cast<int>(p * 1000.0)); };
        // If this throws, neither the note nor the log line is written.
        const auto result = commands::normalize(root, slot, options);
        *note = normalizeOutcomeText(result, targetLufs);
        ops::appendOperationLog(logFolder, "normalize slot " + juce::String(slot) + ": " + *note);
    }, note, batchId, false);
}

} // namespace riffvault::ui::jobs
