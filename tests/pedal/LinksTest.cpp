// A card (an ext4 image, or any folder given with --volume) may carry symbolic links: to folders or
// files elsewhere on the computer, or round a loop; and in a folder on the computer's own disk a
// file may have another name (a hard link) outside the card. No command changes anything through
// either.
#include "pedal/ClearSwap.h"
#include "pedal/FileIO.h"
#include "pedal/MemoryPair.h"
#include "pedal/Normalize.h"
#include "pedal/Pull.h"
#include "pedal/Push.h"
#include "pedal/RenameTempo.h"
#include "pedal/TrimDownmix.h"
#include "pedal/Volume.h"
#include "tests/pedal/CommandTree.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/SameBytes.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The name is also the key into the refusedBy sets. A row renamed here but not in
// slotAudioCommands and memoryWriters would be expected to succeed in cases where it has to
// refuse.
struct Command {
    std::string name;
    std::function<void(const PedalVolume&)> run;
};

// Built on the first call and shared after that, so the rows take the volume as an argument. They
// aim at slot 4, with slot 5 as swap's partner, and push needs a take.wav on the computer before
// it runs.
const std::vector<Command>& everyCommand()
{
    static const std::vector<Command> table = {
        {"clear", [](const PedalVolume& p) { commands::clear(p.root(), {4}, {false, p.trash(), true, p.writeOptions()}); }},
        {"clear-delete",
         [](const PedalVolume& p) { commands::clear(p.root(), {4}, {false, {}, false, p.writeOptions()}); }},
        {"push",
         [](const PedalVolume& p) {
             commands::PushOptions o;
             o.force = true;
             o.trashRoot = p.trash();
             o.write = p.writeOptions();
             commands::push(p.root(), p.computer() / "take.wav", 4, o);
         }},
        {"pull", [](const PedalVolume& p) { commands::pull(p.root(), {4}, {p.computer() / "pulled", false, true}); }},
        {"trim", [](const PedalVolume& p) { commands::trim(p.root(), 4, 0, 22050, {p.trash(), p.writeOptions()}); }},
        {"downmix",
         [](const PedalVolume& p) {
             commands::downmix(p.root(), 4, {p.trash(), wav::Placement::OutputAOnly, p.writeOptions()});
         }},
        {"normalize",
         [](const PedalVolume& p) { commands::normalize(p.root(), 4, normalizeTo(p, -14.0)); }},
        {"swap", [](const PedalVolume& p) { commands::swap(p.root(), 4, 5, p.writeOptions()); }},
        {"rename", [](const PedalVolume& p) { commands::rename(p.root(), 4, "Renamed", p.writeOptions()); }},
        {"tempo", [](const PedalVolume& p) { commands::setTempo(p.root(), 4, 900, p.writeOptions()); }},
        {"backup", [](const PedalVolume& p) { commands::backup(p.root(), p.backups(), stamp); }},
        {"clean-junk", [](const PedalVolume& p) { volume::removeJunk(p.root()); }},
    };
    return table;
}

std::string hardLinkRefusal(const fs::path& file)
{
    return file.string() + " has another name (a hard link) — writing it would change that file too; put a copy of its "
                           "own in its place first";
}

// Commands expected to refuse when slot 4's folder or file is a symbolic link. pull is here
// although it writes to the computer; swap, rename, tempo, backup and clean-junk are not, so they
// have to get through with the link in place.
const std::set<std::string> slotAudioCommands = {"clear", "clear-delete", "push", "pull", "trim", "downmix", "normalize"};
// Commands expected to refuse when a memory file is a link of either kind: the twelve rows of the
// table less pull, backup and clean-junk.
const std::set<std::string> memoryWriters = {"clear", "clear-delete", "push", "trim",  "downmix",
                                             "normalize", "swap", "rename", "tempo"};

// Runs the twelve commands against ten ways of planting a link, on 120 fresh volumes. Two
// snapshots decide: the outside folder may not change in any run, and the card may not change when
// the command refuses.
TEST(Links, NoCommandChangesAnythingOutsideTheCardThroughALink)
{
    // One second, 44100 frames, to agree with the WavLen given to the slots below; trim's 0 to
    // 22050 is then the first half.
    const auto take = toneWav(1.0, 440.0, 0.05);
    struct Case {
        std::string oddity;
        // Plants the link; outside is a folder beside the card holding what the links lead to.
        std::function<void(const PedalVolume&, const fs::path& outside)> plant;
        // An empty set means that every command has to succeed. refusal is then not called, which
        // is why it may be left empty: calling an empty std::function throws.
        std::set<std::string> refusedBy;
        std::function<std::string(const PedalVolume&)> refusal;
    };
    const auto slotFolderLink = [](const PedalVolume&) {
        return std::string("slot 4 is a link, not a folder — move it off the card and put the folder itself there");
    };
    const auto slotFileLink = [](const PedalVolume&) {
        return std::string("slot 4 holds 004_1.WAV, which is a link, not a file — move it off the card and put the "
                           "file itself there");
    };
    // Where the slot file has a second hard link, only trim, downmix and normalize refuse. The
    // others, clear and push among them, have to succeed and still leave the outer name's bytes as
    // they were.
    const Case cases[] = {
        {"slot folder linked to a folder outside",
         [&](const PedalVolume& p, const fs::path& outside) {
             // The take is moved out first because fs::remove deletes a folder only when it is
             // empty, and the link can take the name only once the folder is gone. The extra files
             // outside would show a command that walked through the link.
             fs::create_directories(outside / "loops");
             fs::rename(p.slotDir(4) / "004_1.WAV", outside / "loops" / "004_1.WAV");
             volume::writeWholeFile(outside / "loops" / "b.wav", take);
             volume::writeWholeFile(outside / "loops" / "._b.wav", "junk-named, but not the card's");
             fs::remove(p.slotDir(4));
             fs::create_directory_symlink(outside / "loops", p.slotDir(4));
         },
         slotAudioCommands, slotFolderLink},
        {"slot file linked to a file outside",
         [&](const PedalVolume& p, const fs::path& outside) {
             fs::rename(p.slotDir(4) / "004_1.WAV", outside / "take.wav");
             fs::create_symlink(outside / "take.wav", p.slotDir(4) / "004_1.WAV");
         },
         slotAudioCommands, slotFileLink},
        {"slot folder a link round a loop",
         [&](const PedalVolume& p, const fs::path&) {
             // The link's target is its own name, looked up from the folder that holds the link.
             // Following it leads back to the same link, so a query that follows links fails
             // instead of finding a folder.
             fs::remove_all(p.slotDir(4));
             fs::create_directory_symlink("004_1", p.slotDir(4));
         },
         slotAudioCommands, slotFolderLink},
        {"slot file a link round a loop",
         [&](const PedalVolume& p, const fs::path&) {
             fs::remove(p.slotDir(4) / "004_1.WAV");
             fs::create_symlink("004_1.WAV", p.slotDir(4) / "004_1.WAV");
         },
         slotAudioCommands, slotFileLink},
        {"memory file linked to a file outside",
         [&](const PedalVolume& p, const fs::path& outside) {
             // The two symbolic link cases for memory files take one file each, the first here and
             // the second below, so a check of just one of the pair fails the test.
             fs::rename(p.memoryFile(1), outside / "MEMORY1.RC0");
             fs::create_symlink(outside / "MEMORY1.RC0", p.memoryFile(1));
         },
         memoryWriters,
         [](const PedalVolume& p) {
             return p.memoryFile(1).string() + " is a link, not a file — move it off the card and put the file itself there";
         }},
        {"memory file a link round a loop",
         [&](const PedalVolume& p, const fs::path&) {
             fs::remove(p.memoryFile(2));
             fs::create_symlink("MEMORY2.RC0", p.memoryFile(2));
         },
         memoryWriters,
         [](const PedalVolume& p) {
             return p.memoryFile(2).string() + " is a link, not a file — move it off the card and put the file itself there";
         }},
        {"slot file hard-linked to a file outside",
         [&](const PedalVolume& p, const fs::path& outside) { fs::create_hard_link(p.slotDir(4) / "004_1.WAV", outside / "take.wav"); },
         {"trim", "downmix", "normalize"},
         [](const PedalVolume& p) { return hardLinkRefusal(p.slotDir(4) / "004_1.WAV"); }},
        {"memory file hard-linked to a file outside",
         [&](const PedalVolume& p, const fs::path& outside) { fs::create_hard_link(p.memoryFile(2), outside / "MEMORY2.RC0"); },
         memoryWriters, [](const PedalVolume& p) { return hardLinkRefusal(p.memoryFile(2)); }},
        {"another file of the data folder linked outside",
         [&](const PedalVolume& p, const fs::path& outside) {
             volume::writeWholeFile(outside / "notes.txt", "not the card's");
             fs::create_symlink(outside / "notes.txt", volume::dataDir(p.root()) / "NOTES.TXT");
         },
         {}, {}},
        {"the folder of all slot folders linked outside",
         [&](const PedalVolume& p, const fs::path& outside) {
             // The slot folders and files stay real ones and still resolve through WAVE, so a
             // command that checked just those two levels would notice nothing.
             const auto wave = p.root() / "ROLAND" / "WAVE";
             fs::rename(wave, outside / "WAVE");
             fs::create_directory_symlink(outside / "WAVE", wave);
         },
         [] {
             // Joins the two sets: pull added to the nine memory writers makes ten. backup and
             // clean-junk are left out and have to finish without an error.
             auto s = slotAudioCommands;
             s.insert(memoryWriters.begin(), memoryWriters.end());
             return s;
         }(),
         [](const PedalVolume& p) {
             return (p.root() / "ROLAND" / "WAVE").string()
                    + " is a link, not a folder — move it off the card and put the folder itself there";
         }},
    };
    for (const auto& c : cases) {
        for (const auto& command : everyCommand()) {
            // A new volume for each pair, since a command that succeeds changes the card and the
            // next one would start from its result.
            PedalVolume pedal(volumeWith({slotWith(4, "Four", {{"WavStat", 1}, {"WavLen", 44100}, {"Tempo", 1200}}, take),
                                          slotWith(5, "Five", {{"WavStat", 1}, {"WavLen", 44100}}, take)}));
            volume::writeWholeFile(pedal.computer() / "take.wav", toneWav(2.0));
            const auto outside = pedal.root().parent_path() / "outside";
            fs::create_directories(outside);
            volume::writeWholeFile(outside / "._stray", "junk-named, but not the card's");
            c.plant(pedal, outside);
            // Both snapshots are taken after planting, so the moves and links made by plant do not
            // count as changes.
            const auto outsideBefore = treeOf(outside);
            const auto cardBefore = treeOf(pedal.root());

            const auto message = errorOf([&] { command.run(pedal); });
            const auto where = c.oddity + ", " + command.name;
            EXPECT_EQ("", treeDiff(outsideBefore, treeOf(outside))) << where;
            // Refusing is not enough: the text has to match exactly and the card has to be as it
            // was, so a command must find the link before its first write.
            if (c.refusedBy.count(command.name)) {
                EXPECT_EQ(c.refusal(pedal), message) << where;
                EXPECT_EQ("", treeDiff(cardBefore, treeOf(pedal.root()))) << where;
            } else {
                EXPECT_EQ("(no error)", message) << where;
            }
        }
    }
}

// The file a user picks on the computer may be a link to it: a push follows that one.
TEST(Links, APushFromALinkTheUserPickedReadsItsFile)
{
    PedalVolume pedal;
    const auto take = toneWav(2.0);
    volume::writeWholeFile(pedal.computer() / "take.wav", take);
    fs::create_symlink(pedal.computer() / "take.wav", pedal.computer() / "picked.wav");
    commands::PushOptions o;
    o.write = pedal.writeOptions();
    EXPECT_EQ("(no error)", errorOf([&] { commands::push(pedal.root(), pedal.computer() / "picked.wav", 4, o); }));
    // The slot file takes the link's name, picked.wav, and the bytes of the file it leads to.
    EXPECT_TRUE(sameBytes(take, volume::readWholeFile(pedal.slotDir(4) / "picked.wav")));
}

// A link planted where a pull writes on the computer is not written through, even with force.
TEST(Links, APullNeverWritesThroughALinkAtItsDestination)
{
    PedalVolume pedal(volumeWith({slotWith(4, "Four", {{"WavStat", 1}}, toneWav(1.0))}));
    const auto outside = pedal.root().parent_path() / "outside.wav";
    volume::writeWholeFile(outside, "not the card's");
    // This is the name the pull chooses itself, from the two-digit slot number and the slot's
    // name. Planted under another name, the link would not be met.
    const auto destination = pedal.computer() / "pulled" / "04 - Four.wav";
    fs::create_directories(destination.parent_path());
    fs::create_symlink(outside, destination);
    EXPECT_EQ("cannot write " + destination.string() + ": it is a link, not a file",
              errorOf([&] { commands::pull(pedal.root(), {4}, {destination.parent_path(), false, true}); }));
    EXPECT_EQ("not the card's", volume::readWholeFile(outside));
}

// Swap moves a slot folder that is a link as the link itself, and renames nothing inside it.
TEST(Links, SwapMovesALinkedSlotFolderAsTheLink)
{
    PedalVolume pedal(volumeWith({slotWith(5, "Five", {{"WavStat", 1}}, "audio-5")}));
    const auto outside = pedal.root().parent_path() / "outside";
    fs::create_directories(outside);
    volume::writeWholeFile(outside / "004_1.WAV", "not the card's");
    // Works because slot 4 was given no audio: fs::remove throws on a folder that is not empty.
    fs::remove(pedal.slotDir(4));
    fs::create_directory_symlink(outside, pedal.slotDir(4));

    EXPECT_EQ("(no error)", errorOf([&] { commands::swap(pedal.root(), 4, 5, pedal.writeOptions()); }));
    // read_symlink returns the stored target without following it, so this shows that the link
    // itself moved and was not replaced by a copy of the folder.
    EXPECT_EQ(outside, fs::read_symlink(pedal.slotDir(5)));
    // A swap that renamed files through the link would have taken the name 004_1.WAV away here,
    // out on the computer.
    EXPECT_EQ("not the card's", volume::readWholeFile(outside / "004_1.WAV"));
    EXPECT_EQ("audio-5", volume::readWholeFile(pedal.slotDir(4) / "004_1.WAV"));
}

} // namespace
} // namespace riffvault
