#pragma once

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/MemoryPair.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Steps the slot commands share: planning that refuses before the card changes, the backup taken
// ahead of the first change, and the memory write that puts the card back when it fails.
// Pedal worker thread only.
namespace riffvault::commands {

// A slot's audio folder as the commands see it: they act on regular files only.
struct SlotListing {
    std::filesystem::path dir;
    std::vector<std::string> files;  // regular files, junk left out, sorted by bytes
    std::vector<std::string> others; // folders and anything else: never touched
};

// A missing folder lists as empty; one that exists but cannot be listed throws Error
// "cannot read " + folder + ": " + the system's text.
SlotListing listSlotFiles(const std::filesystem::path& root, int slot);

// "slot 4 holds x.wav, which is a link, not a file — move it off the card and put the file itself
// there": why the commands refuse a slot folder holding links.
std::string linksInSlot(int slot, const std::vector<std::string>& links);

// A command that empties a slot folder could not take a sub-folder out without failing half-way,
// so it refuses while nothing has changed.
void requireOnlyFiles(int slot, const SlotListing& listing);

// The refusal of a command that another program overtook: "slot 1's file changed while it was
// being normalized" ("… was removed while …" when it is gone), then suffix.
Error changedMeanwhile(std::int32_t slot, bool removed, const std::string& participle,
                       const std::string& suffix = {});
// Throws changedMeanwhile when the file at path is no longer the one identified; "cannot read " +
// path + ": " + the system's text when it cannot be examined.
void requireUnchanged(std::int32_t slot, const std::filesystem::path& file, const volume::FileIdentity& identity,
                      const std::string& participle, const std::string& suffix = {});

// Takes a file the command copied out of a slot away, only while it is still that file: another
// program's file put in its place stays, and the command is refused. removed counts the file once
// it is gone, even when its folder could not be flushed after: it must then come back.
void removeSlotFile(std::int32_t slot, const std::filesystem::path& file, const volume::FileIdentity& copied,
                    const std::string& participle, std::size_t& removed);

// Writes a file the command puts into a slot (new audio, or audio put back), never over a file
// another program put there meanwhile: "cannot write " + path + ": another program put a file
// there meanwhile".
void createSlotFile(const std::filesystem::path& file, std::string_view bytes,
                    volume::FileIdentity* identity = nullptr);

// Removes a file this command wrote, unless another program replaced it since (Error); one already
// gone is no failure.
void removeOwnFile(const std::filesystem::path& file, const volume::FileIdentity& written);

// The current memory text, refused now when the pair writer would refuse to rewrite it later.
std::string readMemoryToRewrite(const std::filesystem::path& root);

// The configuration backup, taken before the first change to the card so that an unusable backup
// destination refuses the command instead of stopping it half-way.
class PreparedWrite {
public:
    PreparedWrite(const std::filesystem::path& root, const rc0::WriteOptions& write);
    rc0::WriteResult write(const std::filesystem::path& root, const std::string& text) const;
    const std::optional<rc0::BackupResult>& madeBackup() const { return made; }

private:
    rc0::WriteOptions options;
    std::optional<rc0::BackupResult> made;
};

// The bytes of both memory files before a command changed anything.
class MemoryPairBefore {
public:
    explicit MemoryPairBefore(const std::filesystem::path& root);
    // Puts back each file whose bytes changed and reads it back; returns the first failure's text,
    // empty when both files are as they were.
    std::string restore() const;

private:
    struct File {
        std::filesystem::path path;
        bool absent = false;               // no entry at all before
        std::optional<std::string> bytes; // empty when it could not be read
    };
    std::vector<File> files;
};

// What a command does when its memory write fails after it changed the card's audio.
struct AudioUndo {
    std::function<void()> putBack;  // restores the audio; throws Error when it cannot
    std::string asBefore;           // "slot 5 is as it was"
    std::string keepsChange;        // "slot 5 keeps its new audio"
    std::string undoFailed = "; putting the audio back then failed: ";
    std::string undoFailedAdvice;   // "its previous audio is in …", may be empty
    // Said when the audio could not be put back while the memory files are as they were.
    std::string memoryAsBefore = "the memory files are as they were";
    std::string putBackDone = "the audio was put back"; // empty for an edit of the memory files only
};

// Runs a change to the card's audio; when it fails part-way the audio is put back and the Error
// says so (or says where the previous audio is when even that fails).
void changeAudio(const std::function<void()>& change, const AudioUndo& undo);

// Writes the edited text after the audio changed. On failure the memory files get their previous
// bytes back and the audio is put back, so the card is as it was; when the current memory file
// cannot be put back it already describes the change, and the audio stays to agree with it.
// Either way the Error names the state the card is left in.
rc0::WriteResult writeOrUndo(const std::filesystem::path& root, const std::string& before,
                             const std::string& after, const PreparedWrite& prepared,
                             const MemoryPairBefore& memoryBefore, const AudioUndo& undo);

// "a.wav, b.wav": the first ten names joined, then " and N more" for the rest.
std::string joinNames(const std::vector<std::string>& names);

} // namespace riffvault::commands
