#include "pedal/ClearSwap.h"
#include "pedal/FileIO.h"
#include "pedal/Normalize.h"
#include "pedal/Pull.h"
#include "pedal/Push.h"
#include "pedal/TrimDownmix.h"
#include "tests/pedal/CommandTree.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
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

// A slot folder whose entries cannot be read (a failing card) is not an empty slot: taking it for
// one would let a push write over the audio it holds without a trash copy.
TEST(SlotListing, AFolderThatCannotBeReadRefusesBeforeAnyChange)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    for (const char* command : {"push", "clear", "pull", "trim", "normalize"}) {
        PedalVolume pedal(volumeWith({slotWith(5, "Verse", {{"WavStat", 1}, {"WavLen", 44100}}, toneWav(1.0))}));
        fs::create_directories(pedal.computer() / "picked");
        volume::writeWholeFile(pedal.computer() / "picked" / "005_1.WAV", toneWav(2.0));
        const auto before = treeOf(pedal.root().parent_path());
        const auto out = pedal.root().parent_path() / "child.txt";
        const auto run = "RIFFVAULT_LISTING_CHILD_ROOT='" + pedal.root().string() + "' RIFFVAULT_LISTING_CHILD_COMMAND="
                         + command + " strace -f -qq -o /dev/null -P '" + pedal.slotDir(5).string()
                         + "' -e trace=getdents,getdents64 -e inject=getdents,getdents64:error=EIO '"
                         + fs::read_symlink("/proc/self/exe").string()
                         + "' --gtest_filter=SlotListingChild.RunsOneCommand > '" + out.string() + "' 2>&1";
        ASSERT_EQ(0, std::system(run.c_str())) << command << ": " << volume::readWholeFile(out);
        const auto printed = volume::readWholeFile(out);
        EXPECT_NE(std::string::npos, printed.find("cannot read " + pedal.slotDir(5).string() + ": "))
            << command << ": " << printed;
        fs::remove(out);
        EXPECT_EQ("", treeDiff(before, treeOf(pedal.root().parent_path()))) << command;
    }
}

} // namespace
} // namespace riffvault
