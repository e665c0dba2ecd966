#include "pedal/ClearSwap.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/SlotEdit.h"
#include "pedal/Trash.h"
#include "pedal/Volume.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace riffvault::commands {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// Whether anything is at p; an error other than absence is thrown as the move's failure, since
// taking it for absence could rename over a file or leave one misnamed.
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
        ec = volume::renameDurably(from, to);
    if (ec)
        throw Error("cannot move " + from.string() + " to " + to.string() + ": " + ec.message());
}

namespace {

// The moves of one folder exchange, in order, so that a failure part-way can reverse them.
class MoveLog {
public:
    void move(const fs::path& from, const fs::path& to)
    {
        movePath(from, to);
        done.emplace_back(from, to);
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

    // Moves everything back, last move first; throws the first move back that fails.
    void reverse()
    {
        while (!done.empty()) {
            movePath(done.back().second, done.back().first);
            done.pop_back();
        }
    }

private:
    std::vector<std::pair<fs::path, fs::path>> done;
};

void exchangeFolders(const fs::path& root, std::int32_t slotA, std::int32_t slotB, MoveLog& log)
{
    const auto dirA = volume::slotAudioDir(root, slotA);
    const auto dirB = volume::slotAudioDir(root, slotB);
    const bool hasA = present(dirA);
    const bool hasB = present(dirB);
    if (hasA && hasB) {
        // Parking over an earlier swap's parked folder would mix two slots' audio.
        const auto park = dirA.parent_path() / "SWAP_TMP";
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

} // namespace

void renameSlotWav(const fs::path& root, std::int32_t fromSlot, std::int32_t toSlot)
{
    MoveLog log;
    log.renameSlotWav(root, fromSlot, toSlot);
}

void swapSlotFolders(const fs::path& root, std::int32_t slotA, std::int32_t slotB)
{
    MoveLog log;
    exchangeFolders(root, slotA, slotB, log);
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

    // The trash copies come first and the files leave the slots only once the memory files are
    // rewritten: a failed memory write then has taken nothing away.
    ClearResult result;
    if (options.trash) {
        Trash trash(options.trashRoot, options.write.timestamp);
        for (const auto& p : plan)
            for (const auto& file : p.listing.files)
                result.trashed.push_back(trash.keepCopy(p.slot, p.listing.dir / file));
    }

    AudioUndo undo;
    undo.putBack = [] {};
    undo.asBefore = slotsText(slots) + (slots.size() == 1 ? " is as it was" : " are as they were");
    undo.keepsChange = "the audio stays in the slot folders, and the trash holds copies of it";
    if (!options.trash)
        undo.keepsChange = "the audio stays in the slot folders";
    result.write = writeOrUndo(root, text, newText, prepared, memoryBefore, undo);

    std::vector<fs::path> notRemoved;
    for (const auto& p : plan) {
        for (const auto& file : p.listing.files) {
            const auto src = p.listing.dir / file;
            if (!options.trash)
                result.deleted.push_back(src);
            std::error_code ec;
            if (!volume::removeDurably(src, ec) || ec)
                notRemoved.push_back(src);
        }
    }
    if (!notRemoved.empty()) {
        const auto more = notRemoved.size() - 1;
        throw Error("cannot remove " + notRemoved.front().string()
                    + (more ? " and " + std::to_string(more) + " more file(s)" : std::string()) + " — "
                    + slotsText(slots) + (slots.size() == 1 ? " is" : " are")
                    + " already cleared in the memory files; what could not be removed stays in its folder"
                    + (options.trash ? " and has a copy in the trash" : ""));
    }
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
    const auto pair = "slots " + std::to_string(slotA) + " and " + std::to_string(slotB);
    // A move that fails part-way would leave a slot's audio parked or the folders exchanged while
    // the memory files are not: the moves already made are reversed.
    MoveLog log;
    try {
        exchangeFolders(root, slotA, slotB, log);
    } catch (const Error& e) {
        if (log.empty())
            throw; // refused, or the first move failed: nothing to reverse
        try {
            log.reverse();
        } catch (const Error& u) {
            const auto park = swapParkingFolder(root);
            throw Error(e.what() + std::string("; moving the folders back then failed: ") + u.what()
                        + " — the memory files are unchanged, but the audio folders of " + pair
                        + " are not where they describe"
                        + (present(park) ? "; one slot's audio is parked in " + park.string() : std::string())
                        + ": put them back by hand");
        }
        throw Error(e.what() + std::string(" — nothing was changed: ") + pair + " are as they were");
    }

    AudioUndo undo;
    undo.putBack = [&] { swapSlotFolders(root, slotA, slotB); };
    undo.asBefore = "the swap was undone, " + pair + " are as they were";
    undo.keepsChange = "the audio folders stay exchanged to agree with it";
    undo.undoFailed = "; undoing the audio move then failed: ";
    undo.undoFailedAdvice = "restore from the backup";
    return writeOrUndo(root, text, newText, prepared, memoryBefore, undo);
}

} // namespace riffvault::commands
