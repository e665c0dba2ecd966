#include "pedal/ClearSwap.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/SlotEdit.h"
#include "pedal/Trash.h"
#include "pedal/Volume.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace riffvault::commands {

namespace fs = std::filesystem;

namespace {

// Whether anything is at p. A status that cannot be read is no answer: taken for absence it would
// exchange the memory entries without the audio, or move one folder where two exist.
bool present(const fs::path& p)
{
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (ec && st.type() != fs::file_type::not_found)
        throw Error("cannot read " + p.string() + ": " + ec.message());
    return fs::exists(st);
}

// The same test as part of a move, failing as the move: taking an error for absence could rename
// over a file or leave one misnamed.
bool presentFor(const fs::path& from, const fs::path& to, const fs::path& p)
{
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (ec && st.type() != fs::file_type::not_found)
        throw Error("cannot move " + from.string() + " to " + to.string() + ": " + ec.message());
    return fs::exists(st);
}

std::string slotWavName(std::int32_t slot) { return volume::slotFolderName(slot) + ".WAV"; }

// A slot folder that is a link moves as the link itself; what it leads to is not the card's.
bool isLink(const fs::path& p)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

std::string slotsText(const std::vector<std::int32_t>& slots)
{
    std::string s = slots.size() == 1 ? "slot " : "slots ";
    for (std::size_t i = 0; i < slots.size(); ++i)
        s += (i == 0 ? "" : i + 1 == slots.size() ? " and " : ", ") + std::to_string(slots[i]);
    return s;
}

// A folder that holds both its own pedal file and the other slot's would need one name for two
// files once it changes slot.
void requireRenamable(const fs::path& root, std::int32_t own, std::int32_t other)
{
    const auto dir = volume::slotAudioDir(root, own);
    if (!isLink(dir) && present(dir / slotWavName(own)) && present(dir / slotWavName(other)))
        throw Error("slot " + std::to_string(own) + " holds both " + slotWavName(own) + " and "
                    + slotWavName(other) + " — swapping would give both one name; move one out of "
                    + dir.string() + " first");
}

} // namespace

fs::path swapParkingFolder(const fs::path& root) { return root / "ROLAND" / "WAVE" / "SWAP_TMP"; }

void movePath(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    if (presentFor(from, to, to))
        ec = std::make_error_code(std::errc::file_exists);
    else
        ec = volume::renameDurably(from, to, false);
    if (ec)
        throw Error("cannot move " + from.string() + " to " + to.string() + ": " + ec.message());
}

namespace {

// The moves of one folder exchange, in order, so that a failure part-way can reverse them, and
// where each slot's audio folder is after the moves in effect.
class MoveLog {
public:
    // The slots whose folders the exchange moves, at their own places.
    void track(std::int32_t slot, const fs::path& dir) { folders.push_back({slot, dir}); }

    void move(const fs::path& from, const fs::path& to)
    {
        moveTracked(from, to, [&] { done.emplace_back(from, to); });
    }

    void renameSlotWav(const fs::path& root, std::int32_t fromSlot, std::int32_t toSlot)
    {
        if (fromSlot == toSlot)
            return;
        const auto dir = volume::slotAudioDir(root, toSlot);
        if (isLink(dir))
            return;
        const auto from = dir / slotWavName(fromSlot);
        if (presentFor(from, dir / slotWavName(toSlot), from))
            move(from, dir / slotWavName(toSlot));
    }

    bool empty() const { return done.empty(); }

    // Moves everything back, last move first; throws the first move back that fails, the moves
    // before it still in effect.
    void reverse()
    {
        while (!done.empty()) {
            const auto last = done.back();
            moveTracked(last.second, last.first, [&] { done.pop_back(); });
        }
    }

    // Takes a whole exchange back. When a move back fails, the moves already taken back are made
    // again, so that the card keeps the exchange whole (no folder parked, every pedal file named
    // after its folder) rather than half of it.
    void undo()
    {
        auto undone = done.size();
        try {
            while (undone > 0)
                moveTracked(done[undone - 1].second, done[undone - 1].first, [&] { --undone; });
            done.clear();
        } catch (const Error& e) {
            std::string failure = e.what();
            auto redone = undone;
            try {
                while (redone < done.size())
                    moveTracked(done[redone].first, done[redone].second, [&] { ++redone; });
            } catch (const Error& again) {
                failure += std::string(", and so did moving the rest forward again: ") + again.what();
            }
            // In effect now: the moves up to the one that failed back, and those made again.
            done.resize(redone);
            throw Error(failure + ", which leaves " + whereAudioIs());
        }
    }

    // "slot 3's audio in …/SWAP_TMP and slot 5's audio in …/003_1", from the moves in effect.
    std::string whereAudioIs() const
    {
        std::string out;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            auto at = folders[i].dir;
            for (const auto& [from, to] : done)
                if (at == from)
                    at = to;
            out += (i == 0 ? "" : " and ") + ("slot " + std::to_string(folders[i].slot) + "'s audio in ") + at.string();
        }
        return out;
    }

private:
    // Renames, running `moved` once the entry is at `to`. A rename reported failed may still have
    // taken place (its folder not flushed, and taking it back failed too): `moved` then runs before
    // the failure is thrown, so that the log knows where things are.
    static void moveTracked(const fs::path& from, const fs::path& to, const std::function<void()>& moved)
    {
        try {
            movePath(from, to);
        } catch (const Error&) {
            std::error_code fromError, toError;
            const bool left = fs::symlink_status(from, fromError).type() == fs::file_type::not_found;
            const bool arrived = fs::exists(fs::symlink_status(to, toError)) && !toError;
            if (left && arrived)
                moved();
            throw;
        }
        moved();
    }

    struct Tracked {
        std::int32_t slot;
        fs::path dir;
    };
    std::vector<Tracked> folders;
    std::vector<std::pair<fs::path, fs::path>> done;
};

void exchangeFolders(const fs::path& root, std::int32_t slotA, std::int32_t slotB, MoveLog& log)
{
    const auto dirA = volume::slotAudioDir(root, slotA);
    const auto dirB = volume::slotAudioDir(root, slotB);
    const bool hasA = present(dirA);
    const bool hasB = present(dirB);
    if (hasA)
        log.track(slotA, dirA);
    if (hasB)
        log.track(slotB, dirB);
    if (hasA && hasB) {
        // Parking over an earlier swap's parked folder would mix two slots' audio.
        const auto park = swapParkingFolder(root);
        if (present(park))
            throw Error("an interrupted swap left " + park.string() + " behind; restore that audio to its slot first");
        log.move(dirA, park);
        log.move(dirB, dirA);
        log.move(park, dirB);
        log.renameSlotWav(root, slotB, slotA);
        log.renameSlotWav(root, slotA, slotB);
    } else if (hasA) {
        log.move(dirA, dirB);
        log.renameSlotWav(root, slotA, slotB);
    } else if (hasB) {
        log.move(dirB, dirA);
        log.renameSlotWav(root, slotB, slotA);
    }
}

const char* const asBeforeTheSwap = "the memory files describe the card as it was before the swap";

std::string pairText(std::int32_t slotA, std::int32_t slotB)
{
    return "slots " + std::to_string(slotA) + " and " + std::to_string(slotB);
}

// A move that fails part-way would leave a slot's audio parked or the folders exchanged while the
// memory files are not: the moves already made are reversed.
void exchangeOrReverse(const fs::path& root, std::int32_t slotA, std::int32_t slotB, MoveLog& log)
{
    try {
        exchangeFolders(root, slotA, slotB, log);
    } catch (const Error& e) {
        if (log.empty())
            throw; // refused, or the first move failed: nothing to reverse
        try {
            log.reverse();
        } catch (const Error& u) {
            throw Error(e.what() + std::string("; moving the folders back then failed: ") + u.what()
                        + ", which leaves " + log.whereAudioIs() + " — " + asBeforeTheSwap
                        + "; put the folders back by hand");
        }
        throw Error(e.what() + std::string(" — nothing was changed: ") + pairText(slotA, slotB)
                    + " are as they were");
    }
}

} // namespace

void renameSlotWav(const fs::path& root, std::int32_t fromSlot, std::int32_t toSlot)
{
    MoveLog log;
    log.renameSlotWav(root, fromSlot, toSlot);
}

void swapSlotFolders(const fs::path& root, std::int32_t slotA, std::int32_t slotB)
{
    MoveLog log;
    exchangeOrReverse(root, slotA, slotB, log);
}

ClearResult clear(const fs::path& root, const std::vector<std::int32_t>& requested, const ClearOptions& options)
{
    if (options.trash) {
        if (options.trashRoot.empty())
            throw Error("clear requires a trash root (or trash=false)");
        if (options.write.timestamp.empty())
            throw Error("clear requires a timestamp for the trash directory");
    }
    const auto text = readMemoryToRewrite(root);

    std::vector<std::int32_t> slots;
    for (auto slot : requested)
        if (std::find(slots.begin(), slots.end(), slot) == slots.end())
            slots.push_back(slot);

    struct Planned {
        std::int32_t slot;
        SlotListing listing;
    };
    std::vector<Planned> plan;
    auto newText = text;
    for (auto slot : slots) {
        auto fresh = rc0::freshSlotBlock(slot);
        if (options.keepName) {
            auto name = rc0::decodeNameCodes(rc0::memBlock(text, slot));
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            if (!name.empty())
                fresh = rc0::replaceNameBlock(fresh, name);
        }
        newText = rc0::replaceMemBlock(newText, slot, fresh);
        auto listing = listSlotFiles(root, slot);
        requireOnlyFiles(slot, listing);
        plan.push_back({slot, std::move(listing)});
    }

    const PreparedWrite prepared(root, options.write);
    const MemoryPairBefore memoryBefore(root);

    // The audio leaves the slot folders before the memory files are rewritten, and comes back when
    // that fails: a slot cleared in the memory files with its audio still in the folder would be
    // indexed again on the pedal's next boot.
    ClearResult result;
    struct SlotFile {
        std::int32_t slot;
        fs::path path;
        volume::FileIdentity read; // what was copied (or held): only that file is taken away
    };
    std::vector<SlotFile> files;
    for (const auto& p : plan)
        for (const auto& file : p.listing.files)
            files.push_back({p.slot, p.listing.dir / file, {}});
    std::optional<Trash> trash;
    if (options.trash) {
        trash.emplace(options.trashRoot, options.write.timestamp);
        for (auto& file : files)
            result.trashed.push_back(trash->keepCopy(file.slot, file.path, file.read));
    }
    // Without the trash the bytes are held here until the memory files agree, so that a failed
    // write can still put them back.
    std::vector<std::string> held;
    std::size_t removed = 0;

    AudioUndo undo;
    undo.putBack = [&] {
        for (; removed > 0; --removed) {
            const auto i = removed - 1;
            createSlotFile(files[i].path, options.trash ? volume::readWholeFile(result.trashed[i]) : held[i]);
        }
    };
    const bool one = slots.size() == 1;
    undo.asBefore = slotsText(slots) + (one ? " is as it was" : " are as they were");
    undo.keepsChange = slotsText(slots) + (one ? " stays cleared" : " stay cleared");
    if (!result.trashed.empty()) {
        const auto where = result.trashed.front().parent_path().parent_path().string();
        undo.keepsChange += "; the trash holds the audio in " + where;
        undo.undoFailedAdvice = "the audio not put back is in the trash in " + where;
    } else if (!files.empty()) {
        undo.keepsChange += "; the audio stays deleted";
        undo.undoFailedAdvice = "the audio not put back stays deleted, as the clear asked";
    }

    changeAudio(
        [&] {
            for (auto& file : files) {
                if (!options.trash)
                    held.push_back(volume::readWholeFile(file.path, file.read));
                removeSlotFile(file.slot, file.path, file.read, "cleared", removed);
                if (!options.trash)
                    result.deleted.push_back(file.path);
            }
        },
        undo);
    result.write = writeOrUndo(root, text, newText, prepared, memoryBefore, undo);
    return result;
}

rc0::WriteResult swap(const fs::path& root, std::int32_t slotA, std::int32_t slotB, const rc0::WriteOptions& write)
{
    if (slotA == slotB)
        throw Error("swap needs two different slots, got slot " + std::to_string(slotA) + " twice");
    const auto text = readMemoryToRewrite(root);
    const auto bodyA = rc0::memBlock(text, slotA);
    const auto bodyB = rc0::memBlock(text, slotB);
    auto newText = rc0::replaceMemBlock(text, slotA, bodyB);
    newText = rc0::replaceMemBlock(newText, slotB, bodyA);

    const auto dirA = volume::slotAudioDir(root, slotA);
    const auto dirB = volume::slotAudioDir(root, slotB);
    if (present(dirA))
        requireRenamable(root, slotA, slotB);
    if (present(dirB))
        requireRenamable(root, slotB, slotA);

    const PreparedWrite prepared(root, write);
    const MemoryPairBefore memoryBefore(root);
    MoveLog log;
    exchangeOrReverse(root, slotA, slotB, log);

    // The way back is the moves made, taken back one by one: testing again what is where could
    // read a failing card's answer as absence and leave a folder in the other slot's place.
    AudioUndo undo;
    undo.putBack = [&] { log.undo(); };
    undo.asBefore = "the swap was undone, " + pairText(slotA, slotB) + " are as they were";
    undo.keepsChange = "the audio folders stay exchanged to agree with it";
    undo.undoFailed = "; undoing the audio move then failed: ";
    undo.memoryAsBefore = asBeforeTheSwap;
    undo.undoFailedAdvice = "put the folders back by hand";
    return writeOrUndo(root, text, newText, prepared, memoryBefore, undo);
}

} // namespace riffvault::commands
