#include "pedal/ClearSwap.h"
#include "pedal/FileIO.h"
#include "pedal/Normalize.h"
#include "pedal/Pull.h"
#include "pedal/Push.h"
#include "pedal/TrimDownmix.h"
#include "tests/pedal/CommandTree.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/Strace.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Run by SlotListing below, in a child process under strace: one command on slot 5 of the volume
// it names, with the job options the main window passes.
TEST(SlotListingChild, RunsOneCommand)
{
    const char* root = std::getenv("RIFFVAULT_LISTING_CHILD_ROOT");
    const char* command = std::getenv("RIFFVAULT_LISTING_CHILD_COMMAND");
    if (root == nullptr || command == nullptr)
        GTEST_SKIP() << "only run as the child of SlotListing";
    const auto computer = fs::path(root).parent_path() / "computer";
    const rc0::WriteOptions write{computer / "backups", stamp, false};
    const std::string name = command;
    std::printf("%s\n", errorOf([&] {
                            if (name == "push") {
                                commands::PushOptions o;
                                o.trashRoot = computer / "trash";
                                o.write = write;
                                commands::push(root, computer / "picked" / "005_1.WAV", 5, o);
                            } else if (name == "clear") {
                                commands::clear(root, {5}, {false, computer / "trash", true, write});
                            } else if (name == "pull") {
                                commands::pull(root, {5}, {computer / "pulled", false, false});
                            } else if (name == "trim") {
                                commands::trim(root, 5, 0, 22050, {computer / "trash", write});
                            } else if (name == "normalize") {
                                commands::NormalizeOptions o;
                                o.trashRoot = computer / "trash";
                                o.targetLufs = -14.0;
                                o.write = write;
                                commands::normalize(root, 5, o);
                            }
                        }).c_str());
}

// Runs the command in the child under strace with the given filter and injection; returns what
// the child printed.
std::string runUnderStrace(const PedalVolume& pedal, const std::string& command, const std::string& strace)
{
    const auto out = pedal.root().parent_path() / "child.txt";
    const auto run = "RIFFVAULT_LISTING_CHILD_ROOT='" + pedal.root().string() + "' RIFFVAULT_LISTING_CHILD_COMMAND="
                     + command + " " + straceCommand + " -f -qq -o /dev/null " + strace + " '"
                     + fs::read_symlink("/proc/self/exe").string()
                     + "' --gtest_filter=SlotListingChild.RunsOneCommand > '" + out.string() + "' 2>&1";
    const auto status = std::system(run.c_str());
    auto printed = volume::readWholeFile(out);
    fs::remove(out);
    EXPECT_EQ(0, status) << command << ": " << printed;
    return printed;
}

// A slot folder whose entries cannot be read (a failing card) is not an empty slot: taking it for
// one would let a push write over the audio it holds without a trash copy. Nor is an entry that
// cannot be examined something other than audio: trim, normalize or pull would then take the
// folder's next file for the slot's take.
TEST(SlotListing, AFolderOrEntryThatCannotBeReadRefusesBeforeAnyChange)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    struct Fault {
        const char* what;
        std::string path; // below the slot folder
        std::string strace;
    } faults[] = {
        {"folder", "", "-e trace=getdents,getdents64 -e inject=getdents,getdents64:error=EIO"},
        {"entry", "005_1.WAV", "-e trace=stat,lstat,newfstatat,statx -e inject=stat,lstat,newfstatat,statx:error=EIO:when=1"},
    };
    for (const auto& fault : faults) {
        for (const char* command : {"push", "clear", "pull", "trim", "normalize"}) {
            PedalVolume pedal(volumeWith({slotWith(5, "Verse", {{"WavStat", 1}, {"WavLen", 44100}}, toneWav(1.0))}));
            volume::writeWholeFile(pedal.slotDir(5) / "b.wav", toneWav(1.0));
            fs::create_directories(pedal.computer() / "picked");
            volume::writeWholeFile(pedal.computer() / "picked" / "005_1.WAV", toneWav(2.0));
            const auto before = treeOf(pedal.root().parent_path());
            const auto target = fault.path.empty() ? pedal.slotDir(5) : pedal.slotDir(5) / fault.path;
            const auto printed = runUnderStrace(pedal, command, "-P '" + target.string() + "' " + fault.strace);
            EXPECT_NE(std::string::npos, printed.find("cannot read " + target.string() + ": Input/output error"))
                << fault.what << ", " << command << ": " << printed;
            EXPECT_EQ("", treeDiff(before, treeOf(pedal.root().parent_path()))) << fault.what << ", " << command;
        }
    }
}

} // namespace
} // namespace riffvault
