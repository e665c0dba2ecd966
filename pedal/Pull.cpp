/*
 * Copies the audio of the requested slots into one folder, in passes over a list of records. The
 * first pass picks each slot's file and name, the next ones settle name clashes and destinations,
 * and only the last one writes. A slot without audio or an existing destination is therefore found
 * before the first file is copied.
 */
#include "pedal/Pull.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/SlotAudio.h"
#include "pedal/SlotEdit.h"
#include "pedal/Wav.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

namespace riffvault::commands {

namespace fs = std::filesystem;

bool looksLikePedalOrShortName(const std::string& name)
{
    // A tilde followed by a digit anywhere in the name is enough, whatever its length or
    // extension.
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == '~' && name[i + 1] >= '0' && name[i + 1] <= '9')
            return true;
    // Five to twelve characters are a stem of one to eight plus the extension. The size tests must
    // come first, since size() - 4 would wrap round for a shorter name and make compare throw.
    if (name.size() < 5 || name.size() > 12 || name.compare(name.size() - 4, 4, ".WAV") != 0)
        return false;
    // Looks at the stem only: 005_1.WAV passes, while Loop.WAV fails at its first lower-case
    // letter and so keeps its own name.
    for (std::size_t i = 0; i + 4 < name.size(); ++i) {
        const char c = name[i];
        const bool allowed = c == '-' || c == '_' || c == '~' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
        if (!allowed)
            return false;
    }
    return true;
}

std::vector<PulledFile> pull(const fs::path& root, const std::vector<std::int32_t>& slots, const PullOptions& options)
{
    if (options.destination.empty())
        throw Error("pull requires a destination directory");
    const auto text = rc0::readCurrentMemory(root);

    std::vector<PulledFile> records;
    for (auto slot : slots) {
        // Only regular files are pulled: a sub-folder sorted first would fail the copy.
        const auto listing = listSlotFiles(root, slot);
        if (listing.files.empty())
            throw Error("slot " + std::to_string(slot) + " has no audio to pull");
        const auto name = rc0::decodeNameCodes(rc0::memBlock(text, slot));
        PulledFile record;
        record.slot = slot;
        record.sourceName = volume::slotAudioFile(listing.dir, listing.files, volume::describedLength(text, slot));
        if (options.keepFileNames || !looksLikePedalOrShortName(record.sourceName))
            record.fileName = record.sourceName;
        else
            record.fileName = wav::pulledFileName(name, slot);
        record.source = listing.dir / record.sourceName;
        records.push_back(std::move(record));
    }

    // A name two different slots would write gets the slot number in front; the same slot asked
    // for twice is no clash.
    std::map<std::string, std::set<std::int32_t>> slotsByName;
    for (const auto& r : records)
        slotsByName[r.fileName].insert(r.slot);
    for (auto& r : records) {
        // If slots 3 and 12 would both write loop.wav, they become 03 - loop.wav and 12 -
        // loop.wav.
        if (slotsByName[r.fileName].size() > 1)
            r.fileName = (r.slot < 10 ? "0" : "") + std::to_string(r.slot) + " - " + r.fileName;
    }
    // Has to follow the renaming above, or clashing slots would share one path.
    for (auto& r : records)
        r.destination = options.destination / r.fileName;

    if (!options.force) {
        for (const auto& r : records) {
            std::error_code ec;
            // symlink_status does not follow links, so a link whose target is gone also counts as
            // existing.
            if (fs::exists(fs::symlink_status(r.destination, ec)))
                throw Error(r.destination.string() + " already exists; pass force to overwrite");
        }
    }
    std::error_code ec;
    volume::createFolders(options.destination, ec);
    if (ec)
        throw Error("cannot create " + options.destination.string());
    std::vector<std::string> pulled;
    for (const auto& r : records) {
        try {
            const auto bytes = volume::readWholeFile(r.source);
            // Without force a file another program put there since the check above stays as it is.
            // The same slot asked for twice writes its one file once more.
            if (options.force || std::find(pulled.begin(), pulled.end(), r.fileName) != pulled.end())
                volume::writeWholeFile(r.destination, bytes);
            else if (!volume::createFile(r.destination, bytes))
                throw Error(r.destination.string() + " already exists; pass force to overwrite");
        } catch (const Error& e) {
            // Files copied before the failure stay in the destination, so the message names them.
            // With none copied, the error goes out unchanged.
            if (pulled.empty())
                throw;
            throw Error(e.what() + (" — pulled before it into " + options.destination.string() + ": ")
                        + joinNames(pulled));
        }
        if (std::find(pulled.begin(), pulled.end(), r.fileName) == pulled.end())
            pulled.push_back(r.fileName);
    }
    return records;
}

} // namespace riffvault::commands
