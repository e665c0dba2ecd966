#include "pedal/FileIO.h"
#include "tests/pedal/CommandTree.h"
#include "tests/pedal/InjectedFaults.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/TestWav.h"
#include "tests/support/TmpfsFolder.h"

#include <gtest/gtest.h>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// A card the system mounted read-only refuses every change at its first write: nothing was
// changed, and no command may say that putting something back failed, nor count a file it never
// created as one it could not remove.
TEST(ReadOnlyCard, EveryCommandSaysNothingWasChanged)
{
    const auto slots = volumeWith({slotWith(3, "Three", {{"WavStat", 1}}, "audio-3"),
                                   slotWith(5, "Five", {{"WavStat", 1}, {"WavLen", 44100}}, toneWav(1.0)),
                                   slotWith(7, "Seven", {{"WavStat", 1}}, "take-7"),
                                   slotWith(6, "Six", {{"WavStat", 1}, {"WavLen", 441000}})});
    for (const char* command : {"push 4", "push 5", "clear 7", "clear-delete 7", "swap 3 5", "swap 3 8", "trim 5",
                                "downmix 5", "normalize 5", "rename 6", "tempo 6"}) {
        PedalVolume pedal(slots);
        fs::remove(pedal.slotDir(8));
        fs::create_directories(pedal.computer() / "picked");
        volume::writeWholeFile(pedal.computer() / "picked" / "take.wav", toneWav(2.0));
        const auto card = treeOf(pedal.root());
        TmpfsFolder mount(pedal.root(), 8 * 1024 * 1024);
        if (!mount.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here";
        for (const auto& [path, bytes] : card) {
            if (bytes == "/")
                fs::create_directories(pedal.root() / path);
            else
                volume::writeWholeFile(pedal.root() / path, bytes);
        }
        ASSERT_TRUE(mount.makeReadOnly());

        const auto message = runCommand(pedal.root(), command);
        EXPECT_NE("(no error)", message) << command;
        EXPECT_EQ(std::string::npos, message.find("then failed")) << command << ": " << message;
        EXPECT_EQ("", treeDiff(card, treeOf(pedal.root()))) << command;
    }
}

} // namespace
} // namespace riffvault
