// Another program may replace, rewrite or remove a slot's file while a long rewrite of it runs.
// The job then writes nothing: the other program's file stays, a removed one is not made again,
// and the memory files keep describing what the card holds.
#include "pedal/FileIO.h"
#include "pedal/Normalize.h"
#include "pedal/TrimDownmix.h"
#include "pedal/Volume.h"
#include "tests/pedal/CommandTree.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/SameBytes.h"
#include "tests/support/Strace.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// What another program does to long.wav, as a shell command in a process of its own.
struct Meddling {
    const char* what;
    std::string shell;
    bool removed;
};

constexpr std::size_t meddlingKinds = 3;

// Slot 1's long.wav, replaced with or rewritten from the computer's other.wav, or removed.
Meddling meddling(const PedalVolume& pedal, std::size_t kind)
{
    const auto dir = pedal.slotDir(1);
    const auto file = quoted(dir / "long.wav");
    const auto other = quoted(pedal.computer() / "other.wav");
    const auto tmp = quoted(dir / "x.tmp");
    const Meddling all[meddlingKinds] = {
        {"replaced by another file", "cp " + other + " " + tmp + " && mv " + tmp + " " + file, false},
        {"rewritten in place", "cp " + other + " " + file, false},
        {"removed", "rm " + file, true},
    };
    return all[kind];
}

// The slot's file during a normalize, at the moment its progress first passes `at`: while it
// measures (before the backup and the trash copy), or while it writes the trash copy (the last step
// before it writes the slot's file).
TEST(ReplacedMeanwhile, ANormalizeWritesNothingOverAFileAnotherProgramChanged)
{
    const auto take = pedalWav(both(sine(997, 0.0316, 5 * 44100)));
    const auto other = toneWav(3.0, 220.0, 0.2);
    for (const double at : {0.35, 0.7}) {
        for (std::size_t kind = 0; kind < meddlingKinds; ++kind) {
            PedalVolume pedal(volumeWith({slotWith(1, "Long", {{"WavStat", 1}, {"WavLen", 5 * 44100}}, take, "long.wav")}));
            volume::writeWholeFile(pedal.computer() / "other.wav", other);
            const auto meddled = meddling(pedal, kind);
            const auto memory = treeOf(volume::dataDir(pedal.root()));
            auto o = normalizeTo(pedal, -14.0);
            bool done = false;
            o.progress = [&](double p) {
                if (!done && p >= at) {
                    done = true;
                    ASSERT_EQ(0, std::system(meddled.shell.c_str()));
                }
            };
            const auto where = std::string(meddled.what) + " at " + std::to_string(at);
            EXPECT_EQ(std::string("slot 1's file ") + (meddled.removed ? "was removed" : "changed")
                          + " while it was being normalized — nothing was written",
                      errorOf([&] { commands::normalize(pedal.root(), 1, o); }))
                << where;
            if (meddled.removed) {
                EXPECT_FALSE(fs::exists(pedal.slotDir(1) / "long.wav")) << where;
            } else {
                EXPECT_TRUE(sameBytes(other, volume::readWholeFile(pedal.slotDir(1) / "long.wav"))) << where;
            }
            EXPECT_EQ("", treeDiff(memory, treeOf(volume::dataDir(pedal.root())))) << where;
            // Overtaken before its last steps, the job made no backup and no trash copy either.
            EXPECT_EQ(at > 0.6, fs::exists(pedal.trash())) << where;
            EXPECT_EQ(at > 0.6, fs::exists(pedal.backups())) << where;
        }
    }
}

// The other program's command, run from the trim's own process when strace signals it.
std::string meddleCommand;

void meddleNow(int)
{
    // fork and exec only: the handler interrupts the trim at a system call, not in the allocator.
    const auto child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", meddleCommand.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Run by the test below under strace: one trim of slot 1, with the other program's command run
// when SIGUSR1 arrives.
TEST(ReplacedMeanwhileChild, RunsOneTrim)
{
    const char* root = std::getenv("RIFFVAULT_MEDDLE_CHILD_ROOT");
    const char* command = std::getenv("RIFFVAULT_MEDDLE_CHILD_COMMAND");
    if (root == nullptr || command == nullptr)
        GTEST_SKIP() << "only run as the child of ReplacedMeanwhile";
    meddleCommand = command;
    std::signal(SIGUSR1, meddleNow);
    const auto computer = fs::path(root).parent_path() / "computer";
    std::printf("%s\n", errorOf([&] {
                            commands::trim(root, 1, 0, 22050, {computer / "trash", {computer / "backups", stamp, false}});
                        }).c_str());
}

// strace interrupts the trim with a signal when it flushes its trash copy, its last step before
// it writes the slot's file; the other program changes the file right then.
TEST(ReplacedMeanwhile, ATrimWritesNothingOverAFileAnotherProgramChanged)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    const auto take = toneWav(1.0);
    const auto other = toneWav(3.0, 220.0, 0.2);
    for (std::size_t kind = 0; kind < meddlingKinds; ++kind) {
        PedalVolume pedal(volumeWith({slotWith(1, "Long", {{"WavStat", 1}, {"WavLen", 44100}, {"Tempo", 1200}}, take,
                                               "long.wav")}));
        volume::writeWholeFile(pedal.computer() / "other.wav", other);
        const auto meddled = meddling(pedal, kind);
        const auto memory = treeOf(volume::dataDir(pedal.root()));
        const auto trashCopy = pedal.trash() / stamp / "001_1" / "long.wav";
        const auto out = pedal.root().parent_path() / "child.txt";
        const auto run = "RIFFVAULT_MEDDLE_CHILD_ROOT=" + quoted(pedal.root()) + " RIFFVAULT_MEDDLE_CHILD_COMMAND="
                         + "\"" + meddled.shell + "\" " + straceCommand + " -f -qq -o /dev/null -e trace=fsync -P "
                         + quoted(trashCopy) + " -e inject=fsync:signal=SIGUSR1:when=1 "
                         + quoted(fs::read_symlink("/proc/self/exe"))
                         + " --gtest_filter=ReplacedMeanwhileChild.RunsOneTrim > " + quoted(out) + " 2>&1";
        ASSERT_EQ(0, std::system(run.c_str())) << meddled.what;
        const auto printed = volume::readWholeFile(out);
        EXPECT_NE(std::string::npos, printed.find(std::string("slot 1's file ") + (meddled.removed ? "was removed" : "changed")
                                                  + " while it was being trimmed — nothing was written"))
            << meddled.what << ": " << printed;
        if (meddled.removed) {
            EXPECT_FALSE(fs::exists(pedal.slotDir(1) / "long.wav")) << meddled.what;
        } else {
            EXPECT_TRUE(sameBytes(other, volume::readWholeFile(pedal.slotDir(1) / "long.wav"))) << meddled.what;
        }
        EXPECT_TRUE(sameBytes(take, volume::readWholeFile(trashCopy))) << meddled.what;
        EXPECT_EQ("", treeDiff(memory, treeOf(volume::dataDir(pedal.root())))) << meddled.what;
    }
}

} // namespace
} // namespace riffvault
