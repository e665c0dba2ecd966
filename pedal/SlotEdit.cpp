/*
 * Checks a slot's folder before a command changes it, guards single file changes against other
 * programs, and takes a half-done command back when a step fails. PreparedWrite and
 * MemoryPairBefore have to be built before the first change, because they hold the backup and the
 * earlier bytes. Audio work then runs through changeAudio and the memory write through
 * writeOrUndo. When either fails with Error, the caller's AudioUndo restores the audio and
 * supplies the wording, except that audio stays as changed when the current memory file still
 * describes the change.
 */
#include "pedal/SlotEdit.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"

#include <algorithm>
#include <system_error>

namespace riffvault::commands {

namespace fs = std::filesystem;

std::string joinNames(const std::vector<std::string>& names)
{
    // A folder may hold thousands of entries; a message names a few and counts the rest.
    constexpr std::size_t named = 10;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < named; ++i)
        out += (i == 0 ? "" : ", ") + names[i];
    // Twelve names give ten and " and 2 more"; exactly ten get no suffix.
    if (names.size() > named)
        out += " and " + std::to_string(names.size() - named) + " more";
    return out;
}

SlotListing listSlotFiles(const fs::path& root, int slot)
{
    SlotListing listing;
    listing.dir = volume::slotAudioDir(root, slot);
    const auto slotText = "slot " + std::to_string(slot);
    // A link, here or above, would take the command's changes out of the card (or round a loop).
    volume::refuseLinkedCardFolders(root);
    // An error here is left to the directory_iterator below, which opens the same folder and
    // resets ec.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(listing.dir, ec)))
        throw Error(slotText + volume::linkAdvice(true));
    // Only a missing folder is an empty slot. One whose entries cannot be read may hold audio that
    // a push would then write over without a trash copy.
    std::vector<std::string> names;
    fs::directory_iterator it(listing.dir, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw Error("cannot read " + listing.dir.string() + ": " + ec.message());
    // For a missing folder ec is still set, so the loop is skipped and the listing stays empty.
    for (const fs::directory_iterator end; !ec && it != end;) {
        auto name = it->path().filename().string();
        if (!volume::isJunkName(name))
            names.push_back(std::move(name));
        // A failure part-way throws, since a shortened list would pass for the whole folder.
        it.increment(ec);
        if (ec)
            throw Error("cannot read " + listing.dir.string() + ": " + ec.message());
    }
    // Directory order is unspecified; sorting gives commands and messages the same order each
    // time.
    std::sort(names.begin(), names.end());
    std::vector<std::string> links;
    for (auto& name : names) {
        const auto st = fs::symlink_status(listing.dir / name, ec);
        // An entry that cannot be examined may be the slot's audio: taking the next file for it
        // would edit the wrong take. One that vanished is no audio.
        if (ec && st.type() != fs::file_type::not_found)
            throw Error("cannot read " + (listing.dir / name).string() + ": " + ec.message());
        if (ec)
            continue;
        // The status was taken without following links, so a link to a regular file lands here and
        // not in files.
        if (fs::is_symlink(st))
            links.push_back(std::move(name));
        else if (fs::is_regular_file(st))
            listing.files.push_back(std::move(name));
        else
            listing.others.push_back(std::move(name));
    }
    // Thrown after the loop so that one message covers all the links found.
    if (!links.empty())
        throw Error(linksInSlot(slot, links));
    return listing;
}

std::string linksInSlot(int slot, const std::vector<std::string>& links)
{
    const bool one = links.size() == 1;
    return "slot " + std::to_string(slot) + " holds " + joinNames(links)
           + (one ? ", which is a link, not a file — move it" : ", which are links, not files — move them")
           + " off the card and put the " + (one ? "file itself" : "files themselves") + " there";
}

void requireOnlyFiles(int slot, const SlotListing& listing)
{
    if (listing.others.empty())
        return;
    const bool one = listing.others.size() == 1;
    throw Error("slot " + std::to_string(slot) + " holds " + joinNames(listing.others)
                + (one ? ", which is not a file" : ", which are not files") + " — move "
                + (one ? "it" : "them") + " out of " + listing.dir.string() + " first");
}

// Builds the Error without throwing it; the throw is left to the caller.
Error changedMeanwhile(std::int32_t slot, bool removed, const std::string& participle, const std::string& suffix)
{
    return Error("slot " + std::to_string(slot) + "'s file " + (removed ? "was removed" : "changed") + " while it was being "
                 + participle + suffix);
}

void requireUnchanged(std::int32_t slot, const fs::path& file, const volume::FileIdentity& identity,
                      const std::string& participle, const std::string& suffix)
{
    volume::FileIdentity now;
    std::error_code ec;
    const bool there = volume::identityOf(file, now, ec);
    // ec is checked before the return value is believed: a file that cannot be examined must not
    // be reported as removed.
    if (ec)
        throw Error("cannot read " + file.string() + ": " + ec.message());
    // A missing file is tested first, so now is compared only once it has been filled in.
    if (!there || now != identity)
        throw changedMeanwhile(slot, !there, participle, suffix);
}

void removeSlotFile(std::int32_t slot, const fs::path& file, const volume::FileIdentity& copied,
                    const std::string& participle, std::size_t& removed)
{
    // What another program put there after the copy was made is in neither the slot nor the trash
    // once removed.
    requireUnchanged(slot, file, copied, participle);
    std::error_code ec;
    const bool gone = volume::removeDurably(file, ec);
    // Counted before the throw below: a caller that catches the Error has only this reference to
    // tell it that the file is gone and must be put back.
    removed += gone ? 1 : 0;
    if (!gone || ec)
        throw Error("cannot remove " + file.string());
}

void createSlotFile(const fs::path& file, std::string_view bytes, volume::FileIdentity* identity)
{
    if (!volume::createFile(file, bytes, identity))
        throw Error("cannot write " + file.string() + ": another program put a file there meanwhile");
}

void removeOwnFile(const fs::path& file, const volume::FileIdentity& written)
{
    volume::FileIdentity now;
    std::error_code ec;
    const bool there = volume::identityOf(file, now, ec);
    if (ec)
        throw Error("cannot remove " + file.string());
    if (!there)
        return;
    // The identity recorded at writing decides, not the path, so another program's file under the
    // same name stays.
    if (now != written)
        throw Error(file.string() + " was replaced by another program meanwhile");
    // The comma operator drops the return value and tests ec alone: a removal that reports no
    // error counts as done, whereas removeSlotFile also demands a true return.
    if (volume::removeDurably(file, ec), ec)
        throw Error("cannot remove " + file.string());
}

std::string readMemoryToRewrite(const fs::path& root)
{
    volume::refuseLinkedMemory(root);
    auto text = rc0::readCurrentMemory(root);
    // Tests whether the optional holds a value, so a trailer with generation 0 is accepted.
    if (!rc0::hasRecognizedTrailer(text))
        throw Error("unrecognized trailer after </database>; refusing to rewrite it");
    return text;
}

PreparedWrite::PreparedWrite(const fs::path& root, const rc0::WriteOptions& write) : options(write)
{
    // An Error from backup leaves the constructor, so no PreparedWrite exists and the command
    // stops here.
    if (!write.skipBackup)
        made = commands::backup(root, write.backupRoot, write.timestamp);
    // Set in either case: the backup was made above or the caller declined it, and the later write
    // must not start one after the card has changed.
    options.skipBackup = true;
}

rc0::WriteResult PreparedWrite::write(const fs::path& root, const std::string& text) const
{
    auto result = rc0::writeMemoryPair(root, text, options);
    // The write ran with skipBackup, so the backup made earlier is entered into the result here.
    result.backup = made;
    return result;
}

MemoryPairBefore::MemoryPairBefore(const fs::path& root)
{
    for (int n = 1; n <= 2; ++n) {
        File f;
        f.path = volume::memoryFilePath(root, n);
        std::error_code ec;
        // Absent and unreadable are kept apart because restore treats them differently: it removes
        // a file that was absent before, but leaves one whose bytes could not be read.
        f.absent = fs::symlink_status(f.path, ec).type() == fs::file_type::not_found;
        if (!f.absent) {
            try {
                f.bytes = volume::readWholeFile(f.path);
            } catch (const Error&) {
            }
        }
        files.push_back(std::move(f));
    }
}

std::string MemoryPairBefore::restore() const
{
    std::string firstFailure;
    for (const auto& f : files) {
        // Each file has its own try, so a failure on the first does not stop the second from being
        // put back.
        try {
            std::optional<std::string> now;
            try {
                now = volume::readWholeFile(f.path);
            } catch (const Error&) {
            }
            // There was no file before, so one that can be read now is removed.
            if (f.absent) {
                std::error_code ec;
                if (now && (!volume::removeDurably(f.path, ec) || ec))
                    throw Error("cannot remove " + f.path.string());
                continue;
            }
            // Without saved bytes there is nothing to put back. A file that was readable before
            // but is not now compares unequal and is rewritten.
            if (!f.bytes || now == f.bytes)
                continue;
            // Written beside the file and renamed over it: a failed restore must not destroy a
            // verified file that is now the current one.
            auto aside = f.path;
            // Appends to the file name itself, as in "MEMORY1.RC0.restore", so the copy lies in
            // the same folder and the rename stays on one file system.
            aside += ".restore";
            try {
                volume::writeWholeFile(aside, *f.bytes);
                // Checked before the rename, so a bad copy leaves the file in place untouched.
                if (volume::readFromDevice(aside) != *f.bytes)
                    throw Error("verification failed: " + aside.string() + " read back differently");
                if (const auto ec = volume::renameDurably(aside, f.path))
                    throw Error("cannot move " + aside.string() + " to " + f.path.string() + ": " + ec.message());
            } catch (const Error&) {
                // A separate error code, then ignored: failing to clear the copy away must not
                // hide the Error rethrown below.
                std::error_code ec;
                volume::removeDurably(aside, ec);
                throw;
            }
        } catch (const Error& e) {
            if (firstFailure.empty())
                firstFailure = e.what();
        }
    }
    return firstFailure;
}

namespace {

enum class MemoryNow { Before, After, Other };

// Compares bodies without trailers, because the trailer carries the write generation, which can
// differ while the content is the same. Before is tested first, so an edit that leaves the body
// unchanged, such as a rename to the same name, reports Before.
MemoryNow memoryNow(const fs::path& root, const std::string& before, const std::string& after)
{
    try {
        const auto body = rc0::splitTrailer(rc0::readCurrentMemory(root)).body;
        if (body == rc0::splitTrailer(before).body)
            return MemoryNow::Before;
        return body == rc0::splitTrailer(after).body ? MemoryNow::After : MemoryNow::Other;
    } catch (const Error&) {
        // A memory file that cannot be read or split proves neither state.
        return MemoryNow::Other;
    }
}

// The state a failed put-back leaves: what the memory files describe, then where the audio is.
std::string undoFailedState(const std::string& memory, const AudioUndo& undo)
{
    return " — " + memory + (undo.undoFailedAdvice.empty() ? std::string() : "; " + undo.undoFailedAdvice);
}

} // namespace

void changeAudio(const std::function<void()>& change, const AudioUndo& undo)
{
    try {
        // change and putBack must report failure as Error, the type caught here; on success
        // nothing is undone and the memory write can follow.
        change();
    } catch (const Error& e) {
        try {
            undo.putBack();
        } catch (const Error& u) {
            // Both failures go into one message, the original first, followed by where that leaves
            // the card.
            throw Error(e.what() + undo.undoFailed + u.what() + undoFailedState(undo.memoryAsBefore, undo));
        }
        throw Error(std::string(e.what()) + " — nothing was changed: " + undo.asBefore);
    }
}

rc0::WriteResult writeOrUndo(const fs::path& root, const std::string& before, const std::string& after,
                             const PreparedWrite& prepared, const MemoryPairBefore& memoryBefore,
                             const AudioUndo& undo)
{
    try {
        return prepared.write(root, after);
    } catch (const Error& e) {
        const std::string failure = e.what();
        // The memory files are put back first and then read again, because what they now describe
        // decides whether the audio may go back too.
        const auto notBack = memoryBefore.restore();
        const auto now = memoryNow(root, before, after);
        // Putting the old audio back here would leave it disagreeing with the memory file, so
        // putBack is not called. An empty notBack means restore met no failure but had no saved
        // bytes to write.
        if (now == MemoryNow::After && rc0::splitTrailer(before).body != rc0::splitTrailer(after).body)
            throw Error(failure + "; putting the memory files back then failed: "
                        + (notBack.empty() ? std::string("their previous bytes could not be read") : notBack)
                        + " — the current memory file describes the change, so " + undo.keepsChange);
        const auto& b = prepared.madeBackup();
        // Prepared for the Other state; the backup folder is named only when this command made
        // one.
        const auto notAsBefore = "the memory files do not read back as they were: restore "
                                 + volume::dataDir(root).string() + " from the backup"
                                 + (b ? " in " + b->dir.string() : std::string());
        try {
            // Runs for Before and Other alike: in neither case does the current memory file
            // describe the change.
            undo.putBack();
        } catch (const Error& u) {
            throw Error(failure + undo.undoFailed + u.what()
                        + undoFailedState(now == MemoryNow::Other ? notAsBefore : undo.memoryAsBefore, undo));
        }
        // With putBackDone empty, as for a rename, the message goes straight to the memory files
        // and claims nothing about audio.
        if (now == MemoryNow::Other)
            throw Error(failure + " — " + (undo.putBackDone.empty() ? std::string() : undo.putBackDone + ", but ")
                        + notAsBefore);
        // Reached only when the current body equals the earlier one and putBack returned, which is
        // what allows "nothing was changed".
        throw Error(failure + " — nothing was changed: " + undo.asBefore);
    }
}

} // namespace riffvault::commands
