// Another program may replace, rewrite or remove a slot's file while a long job on it runs, or put
// a file where the job is about to write one. The job then changes nothing: the other program's
// file stays, a removed one is not made again, and the memory files keep describing the card.
#include "pedal/ClearSwap.h"
#include "pedal/FileIO.h"
#include "pedal/Normalize.h"
#include "pedal/Pull.h"
#include "pedal/Push.h"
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
#include <functional>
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

// The other program's command, run from the job's own process when strace signals it.
std::string meddleCommand;

void meddleNow(int)
{
    // fork and exec only: the handler interrupts the job at a system call, not in the allocator.
    const auto child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", meddleCommand.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

// The jobs the child runs on slot 1 (long.wav) or into the empty slot 4, as the window's jobs pass
// their options; computer/new.wav and computer/take.wav are the files pushed.
void runJob(const std::string& job, const fs::path& root)
{
    const auto computer = root.parent_path() / "computer";
    const rc0::WriteOptions write{computer / "backups", stamp, false};
    if (job == "trim") {
        commands::trim(root, 1, 0, 22050, {computer / "trash", write});
    } else if (job == "push" || job == "push into an empty slot") {
        commands::PushOptions o;
        o.writeMemory = true;
        o.force = job == "push";
        o.trashRoot = computer / "trash";
        o.write = write;
        commands::push(root, computer / (o.force ? "new.wav" : "take.wav"), o.force ? 1 : 4, o);
    } else if (job == "clear") {
        commands::ClearOptions o;
        o.trashRoot = computer / "trash";
        o.write = write;
        commands::clear(root, {1}, o);
    } else if (job == "pull") {
        commands::pull(root, {1}, {computer / "pulled", false, false});
    } else if (job == "swap") {
        commands::swap(root, 1, 5, write);
    }
}

// Run by the tests below under strace: one job, with the other program's command run when
// SIGUSR1 arrives.
TEST(ReplacedMeanwhileChild, RunsOneJob)
{
    const char* root = std::getenv("RIFFVAULT_MEDDLE_CHILD_ROOT");
    const char* job = std::getenv("RIFFVAULT_MEDDLE_CHILD_JOB");
    const char* command = std::getenv("RIFFVAULT_MEDDLE_CHILD_COMMAND");
    if (root == nullptr || job == nullptr || command == nullptr)
        GTEST_SKIP() << "only run as the child of ReplacedMeanwhile";
    meddleCommand = command;
    std::signal(SIGUSR1, meddleNow);
    volume::writeWholeFile(fs::path(root).parent_path() / "error.txt", errorOf([&] { runJob(job, root); }));
}

// Runs the job in a child under strace, which signals it at the first of the calls (a trace
// expression such as "fsync") on path; the other program's shell command runs right then, itself
// not traced (its own calls on path must not be signalled).
// Returns the job's error, empty on success.
std::string runMeddled(const PedalVolume& pedal, const std::string& job, const std::string& calls,
                       const fs::path& path, const std::string& shell)
{
    const auto out = pedal.root().parent_path() / "child.txt";
    const auto error = pedal.root().parent_path() / "error.txt";
    const auto run = "RIFFVAULT_MEDDLE_CHILD_ROOT=" + quoted(pedal.root()) + " RIFFVAULT_MEDDLE_CHILD_JOB="
                     + quoted(fs::path(job)) + " RIFFVAULT_MEDDLE_CHILD_COMMAND=\"" + shell + "\" " + straceCommand
                     + " -qq -o /dev/null -e trace=" + calls + " -P " + quoted(path) + " -e inject=" + calls
                     + ":signal=SIGUSR1:when=1 " + quoted(fs::read_symlink("/proc/self/exe"))
                     + " --gtest_filter=ReplacedMeanwhileChild.RunsOneJob > " + quoted(out) + " 2>&1";
    EXPECT_EQ(0, std::system(run.c_str())) << job << ": " << volume::readWholeFile(out);
    return fs::exists(error) ? volume::readWholeFile(error) : "(the job did not end: " + volume::readWholeFile(out) + ")";
}

// strace interrupts each job when it flushes its trash copy of slot 1's file, its last step before
// it rewrites or takes away that file; the other program changes the file right then.
TEST(ReplacedMeanwhile, NoJobTakesAwayOrWritesOverAFileAnotherProgramChanged)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    const auto take = toneWav(1.0);
    const auto other = toneWav(3.0, 220.0, 0.2);
    struct Job {
        const char* name;
        const char* participle;
        const char* afterwards; // what the refusal adds
    };
    const Job jobs[] = {
        {"trim", "trimmed", " — nothing was written"},
        {"push", "replaced", " — nothing was changed: slot 1 is as it was"},
        {"clear", "cleared", " — nothing was changed: slot 1 is as it was"},
    };
    for (const auto& job : jobs) {
        for (std::size_t kind = 0; kind < meddlingKinds; ++kind) {
            PedalVolume pedal(volumeWith({slotWith(1, "Long", {{"WavStat", 1}, {"WavLen", 44100}, {"Tempo", 1200}}, take,
                                                   "long.wav")}));
            volume::writeWholeFile(pedal.computer() / "other.wav", other);
            volume::writeWholeFile(pedal.computer() / "new.wav", toneWav(2.0));
            const auto meddled = meddling(pedal, kind);
            const auto where = std::string(job.name) + ", " + meddled.what;
            const auto memory = treeOf(volume::dataDir(pedal.root()));
            const auto trashCopy = pedal.trash() / stamp / "001_1" / "long.wav";
            EXPECT_EQ(std::string("slot 1's file ") + (meddled.removed ? "was removed" : "changed") + " while it was being "
                          + job.participle + job.afterwards,
                      runMeddled(pedal, job.name, "fsync", trashCopy, meddled.shell))
                << where;
            // The other program's file, alone in the slot; the take the job read, in the trash.
            const auto slot = treeOf(pedal.slotDir(1));
            EXPECT_EQ(meddled.removed ? 0u : 1u, slot.size()) << where;
            if (!meddled.removed) {
                EXPECT_TRUE(slot.count("long.wav") && sameBytes(other, slot.at("long.wav"))) << where;
            }
            EXPECT_TRUE(sameBytes(take, volume::readWholeFile(trashCopy))) << where;
            EXPECT_EQ("", treeDiff(memory, treeOf(volume::dataDir(pedal.root())))) << where;
        }
    }
}

// A job that writes a new file where nothing was when it looked never writes over a file another
// program puts there meanwhile: a push into an empty slot (interrupted when it backs up the memory
// files), a pull without force (when it makes the destination folder), and a swap of slot 1 with
// the folderless slot 5 (when it looks whether the new name of the pedal's file in the moved
// folder is free).
TEST(ReplacedMeanwhile, NoJobWritesOverAFileAnotherProgramPutWhereItWrites)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    const auto other = toneWav(3.0, 220.0, 0.2);
    struct Case {
        const char* job;
        const char* calls;                                      // the calls that signal the job
        std::function<fs::path(const PedalVolume&)> signalledAt; // on this path
        std::function<fs::path(const PedalVolume&)> target;      // where the other program puts its file
        std::function<fs::path(const PedalVolume&)> keptAt;      // where its file is afterwards
        std::function<std::string(const PedalVolume&)> refusal;
    };
    const Case cases[] = {
        {"push into an empty slot", "fsync", [](const PedalVolume& p) { return p.backups() / stamp / "MEMORY1.RC0"; },
         [](const PedalVolume& p) { return p.slotDir(4) / "take.wav"; }, [](const PedalVolume& p) { return p.slotDir(4) / "take.wav"; },
         [](const PedalVolume& p) {
             return "cannot write " + (p.slotDir(4) / "take.wav").string()
                    + ": another program put a file there meanwhile — nothing was changed: slot 4 is as it was";
         }},
        {"pull", "mkdir,mkdirat", [](const PedalVolume& p) { return p.computer() / "pulled"; },
         [](const PedalVolume& p) { return p.computer() / "pulled" / "long.wav"; },
         [](const PedalVolume& p) { return p.computer() / "pulled" / "long.wav"; },
         [](const PedalVolume& p) { return (p.computer() / "pulled" / "long.wav").string() + " already exists; pass force to overwrite"; }},
        // The other program wrote into the folder as it moved: the folder, moved back, keeps the file.
        {"swap", "newfstatat,lstat", [](const PedalVolume& p) { return p.slotDir(5) / "005_1.WAV"; },
         [](const PedalVolume& p) { return p.slotDir(5) / "005_1.WAV"; }, [](const PedalVolume& p) { return p.slotDir(1) / "005_1.WAV"; },
         [](const PedalVolume& p) {
             return "cannot move " + (p.slotDir(5) / "001_1.WAV").string() + " to " + (p.slotDir(5) / "005_1.WAV").string()
                    + ": File exists — nothing was changed: slots 1 and 5 are as they were";
         }},
    };
    for (const auto& c : cases) {
        const auto take = toneWav(1.0);
        PedalVolume pedal(volumeWith({slotWith(1, "Long", {{"WavStat", 1}, {"WavLen", 44100}}, take, "long.wav")}));
        if (std::string(c.job) == "swap") {
            fs::rename(pedal.slotDir(1) / "long.wav", pedal.slotDir(1) / "001_1.WAV");
            fs::remove(pedal.slotDir(5));
        }
        volume::writeWholeFile(pedal.computer() / "other.wav", other);
        volume::writeWholeFile(pedal.computer() / "take.wav", toneWav(2.0));
        const auto shell = "cp " + quoted(pedal.computer() / "other.wav") + " " + quoted(c.target(pedal));
        const auto memory = treeOf(volume::dataDir(pedal.root()));
        const auto printed = runMeddled(pedal, c.job, c.calls, c.signalledAt(pedal), shell);
        EXPECT_EQ(c.refusal(pedal), printed) << c.job;
        EXPECT_TRUE(fs::exists(c.keptAt(pedal)) && sameBytes(other, volume::readWholeFile(c.keptAt(pedal))))
            << c.job << ": " << printed;
        EXPECT_EQ("", treeDiff(memory, treeOf(volume::dataDir(pedal.root())))) << c.job;
        // Slot 1's own take is where it was.
        const auto own = treeOf(pedal.slotDir(1));
        const auto ownName = own.count("long.wav") ? "long.wav" : "001_1.WAV";
        EXPECT_TRUE(own.count(ownName) && sameBytes(take, own.at(ownName))) << c.job;
    }
}

} // namespace
} // namespace riffvault
