// What a command reports done is on the device when it returns: every file it wrote and every
// folder that gained, lost or renamed an entry is flushed, the memory files are read back from the
// device after their flush, and the computer's copies (trash, backups) are flushed before the card
// changes. Checked from the system calls of a real run under strace.
#include "pedal/ClearSwap.h"
#include "pedal/FileIO.h"
#include "pedal/Normalize.h"
#include "pedal/Pull.h"
#include "pedal/Push.h"
#include "pedal/RenameTempo.h"
#include "pedal/TrimDownmix.h"
#include "pedal/Volume.h"
#include "tests/pedal/CommandTree.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/Strace.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Each entry runs one command against the card at root, with backups, trash and pulled files under
// computer. The child looks the name up with at(), so the names in the Flush cases must match
// these keys exactly; an unknown one throws in the child and fails the parent's exit status check.
const std::map<std::string, std::function<void(const fs::path& root, const fs::path& computer)>>& commandsByName()
{
    static const std::map<std::string, std::function<void(const fs::path&, const fs::path&)>> table = {
        {"push", [](const fs::path& root, const fs::path& computer) {
             commands::PushOptions o;
             o.write = {computer / "backups", stamp, false};
             // Slot 6 has lost its folder by the time this runs, so the push has to create one,
             // and the folder above it must then be flushed for the new entry.
             commands::push(root, computer / "take.wav", 6, o);
         }},
        {"push-replace", [](const fs::path& root, const fs::path& computer) {
             commands::PushOptions o;
             // Slot 5 already holds a take here, unlike slot 6 above. The old take goes to the
             // trash on the computer, which brings the order of computer flush before card change
             // into play.
             o.force = true;
             o.trashRoot = computer / "trash";
             o.write = {computer / "backups", stamp, false};
             commands::push(root, computer / "take.wav", 5, o);
         }},
        {"clear", [](const fs::path& root, const fs::path& computer) {
             commands::clear(root, {5}, {false, computer / "trash", true, {computer / "backups", stamp, false}});
         }},
        {"clear-delete", [](const fs::path& root, const fs::path& computer) {
             // Same slot as "clear", but with an empty trash path, so this run covers a removal
             // that leaves no trash copy.
             commands::clear(root, {5}, {false, {}, false, {computer / "backups", stamp, false}});
         }},
        {"swap", [](const fs::path& root, const fs::path& computer) {
             commands::swap(root, 5, 7, {computer / "backups", stamp, false});
         }},
        {"swap-one-folder", [](const fs::path& root, const fs::path& computer) {
             // Slot 6 has no folder at this point, so this swap has audio on one side only, while
             // 5 and 7 above both hold a take.
             commands::swap(root, 5, 6, {computer / "backups", stamp, false});
         }},
        {"trim", [](const fs::path& root, const fs::path& computer) {
             // The take in slot 5 is 44100 frames long, so 22050 lies halfway into it and the trim
             // really shortens the file.
             commands::trim(root, 5, 0, 22050, {computer / "trash", {computer / "backups", stamp, false}});
         }},
        {"downmix", [](const fs::path& root, const fs::path& computer) {
             commands::DownmixOptions o;
             o.trashRoot = computer / "trash";
             o.placement = wav::Placement::OutputAOnly;
             o.write = {computer / "backups", stamp, false};
             commands::downmix(root, 5, o);
         }},
        {"normalize", [](const fs::path& root, const fs::path& computer) {
             commands::NormalizeOptions o;
             o.trashRoot = computer / "trash";
             o.targetLufs = -14.0;
             o.write = {computer / "backups", stamp, false};
             commands::normalize(root, 5, o);
         }},
        {"rename", [](const fs::path& root, const fs::path& computer) {
             commands::rename(root, 5, "Chorus", {computer / "backups", stamp, false});
         }},
        {"tempo", [](const fs::path& root, const fs::path& computer) {
             // The entry starts with Tempo 1200, so 900 is a real change and the memory files have
             // to be written.
             commands::setTempo(root, 5, 900, {computer / "backups", stamp, false});
         }},
        {"pull", [](const fs::path& root, const fs::path& computer) {
             commands::pull(root, {5, 7}, {computer / "pulled", false, false});
         }},
        {"backup", [](const fs::path& root, const fs::path& computer) {
             commands::backup(root, computer / "backups", stamp);
         }},
        {"clean-junk", [](const fs::path& root, const fs::path&) { volume::removeJunk(root); }},
    };
    return table;
}

// Run by the test below, in a child process under strace: one command on the volume it names.
TEST(FlushChild, RunsOneCommand)
{
    // An ordinary run of the test program sets neither variable, so the test skips itself there
    // instead of failing.
    const char* root = std::getenv("RIFFVAULT_FLUSH_CHILD_ROOT");
    const char* command = std::getenv("RIFFVAULT_FLUSH_CHILD_COMMAND");
    if (root == nullptr || command == nullptr)
        GTEST_SKIP() << "only run as the child of Flush";
    const auto& run = commandsByName().at(command);
    // The computer folder is found as a sibling of the root and must be the one pedal.computer()
    // names, since the parent puts take.wav there and judges the log by it. A command's error
    // doesn't fail the child: it is printed, and the parent looks for "(no error)" in the output.
    std::printf("%s\n", errorOf([&] { run(root, fs::path(root).parent_path() / "computer"); }).c_str());
}

// One system call from strace's log (-y: descriptors carry their paths).
struct Call {
    std::string name;
    std::vector<std::string> paths; // quoted path arguments, then a descriptor's path
    // Raw text between the parentheses, kept so that flags such as O_EXCL can be searched for.
    std::string args;
    // Stays false for a line that can't be split into call and result, so flushReport skips it.
    bool ok = false;
};

// Splits one log line at the call's name, its arguments and its result. For example, 12
// rename("/m/a", "/m/b") = 0 gives the name rename, the paths /m/a and /m/b, and ok true.
Call parse(const std::string& line)
{
    Call call;
    const auto at = line.find_first_not_of(' ', line.find(' ')); // after the pid, which strace pads
    const auto open = line.find('(', at);
    if (at == std::string::npos || open == std::string::npos)
        return call;
    call.name = line.substr(at, open - at);
    // The last match is taken because the arguments can hold the same characters inside a quoted
    // string.
    const auto close = line.rfind(") = ");
    if (close == std::string::npos)
        return call;
    call.args = line.substr(open + 1, close - open - 1);
    const auto result = line.substr(close + 4);
    // A failed call shows -1 and one without a known result shows a question mark; neither changed
    // anything the report could count on.
    call.ok = !result.empty() && result[0] != '-' && result[0] != '?';
    // Walks the quoted strings in pairs: q moves to the closing quote, and the search for the next
    // opening one starts behind it. Keeping only text that starts with a slash leaves out relative
    // names and most written data.
    for (std::size_t q = call.args.find('"'); q != std::string::npos; q = call.args.find('"', q + 1)) {
        const auto end = call.args.find('"', q + 1);
        if (end == std::string::npos)
            break;
        const auto text = call.args.substr(q + 1, end - q - 1);
        if (!text.empty() && text[0] == '/')
            call.paths.push_back(text);
        q = end;
    }
    // The descriptor of fsync(3</a/b>), write(3</a/b>, ...), fadvise64(3</a/b>, ...).
    if (const auto lt = call.args.find('<'); lt != std::string::npos && call.args.find('"') > lt) {
        const auto gt = call.args.find('>', lt);
        call.paths.push_back(call.args.substr(lt + 1, gt - lt - 1));
    }
    // The opened descriptor's path: = 3</a/b>.
    if (const auto lt = result.find('<'); lt != std::string::npos)
        call.paths.push_back(result.substr(lt + 1, result.find('>', lt) - lt - 1));
    return call;
}

// The slash is added before comparing so that a sibling sharing the prefix stays out: /m/card2/x
// is not within /m/card. The top folder itself counts as within.
bool within(const std::string& path, const fs::path& top)
{
    const auto t = top.string() + "/";
    return path == top.string() || path.compare(0, t.size(), t) == 0;
}

// Creating, removing or renaming an entry changes the folder that holds it, so that folder is what
// needs the flush.
std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

struct FlushReport {
    std::string faults; // what the log shows left unflushed or out of order; empty when durable
    // Set when either memory file was written, so the caller can also tell that a command expected
    // to leave them alone did so.
    bool memoryWritten = false;
};

// Replays the log in order as a small model of the device: changes make a path dirty, a flush
// cleans it, and each memory file steps through its states. Faults are collected during the replay
// for wrong order, and at the end for whatever is still dirty or not read back.
FlushReport flushReport(const std::string& log, const PedalVolume& pedal)
{
    FlushReport report;
    std::set<std::string> dirty; // files with unflushed content, folders with unflushed entries
    std::map<std::string, int> memoryState; // 0 clean, 1 written, 2 flushed, 3 cache dropped
    std::ostringstream faults;
    const auto onCard = [&](const std::string& p) { return within(p, pedal.root()); };
    const auto onComputer = [&](const std::string& p) { return within(p, pedal.computer()); };
    const auto isMemory = [&](const std::string& p) {
        return p == pedal.memoryFile(1).string() || p == pedal.memoryFile(2).string();
    };
    // Has to run before the change itself is recorded. It looks only for dirty paths on the
    // computer, because a backup or trash copy must be on disk before the card loses what it
    // preserves.
    const auto cardChanges = [&](const std::string& p) {
        if (!onCard(p))
            return;
        for (const auto& d : dirty)
            if (onComputer(d))
                faults << " card changed (" << p << ") before " << d << " was flushed;";
    };
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const auto call = parse(line);
        if (!call.ok || call.paths.empty())
            continue;
        const auto& path = call.paths.front();
        // Leaves out libraries, the test's own output and everything else the child touches
        // outside the two trees.
        if (!onCard(path) && !onComputer(path))
            continue;
        if (call.name == "write" || call.name == "pwrite64" || call.name == "ftruncate") {
            cardChanges(path);
            dirty.insert(path);
            if (isMemory(path)) {
                // A write sends the file back to state 1 from any state, so flush, cache drop and
                // read must all follow the last write.
                memoryState[path] = 1;
                report.memoryWritten = true;
            }
        } else if (call.name == "openat" && call.args.find("O_EXCL") != std::string::npos) {
            // An open with O_EXCL succeeds only if the name was new, so the folder has gained an
            // entry.
            cardChanges(path);
            dirty.insert(folderOf(path));
        } else if (call.name == "mkdir" || call.name == "mkdirat" || call.name == "unlink" || call.name == "unlinkat"
                   || call.name == "rmdir") {
            cardChanges(path);
            // What is gone needs no flush of its own any more; its folder does, for the lost
            // entry.
            dirty.erase(path);
            dirty.insert(folderOf(path));
        } else if ((call.name == "rename" || call.name == "renameat" || call.name == "renameat2")
                   && call.paths.size() >= 2) {
            cardChanges(path);
            // Unflushed content moves with the file: a temporary file renamed before its fsync
            // leaves the new name dirty. Both folders are marked, since one loses an entry and the
            // other gains one.
            if (dirty.erase(call.paths[0]))
                dirty.insert(call.paths[1]);
            dirty.insert(folderOf(call.paths[0]));
            dirty.insert(folderOf(call.paths[1]));
        } else if (call.name == "fsync" || call.name == "fdatasync") {
            dirty.erase(path);
            // Indexing adds a 0 entry for paths that aren't memory files, which the final loop
            // passes over as clean.
            if (memoryState[path] == 1)
                memoryState[path] = 2;
        } else if (call.name == "fadvise64" && call.args.find("POSIX_FADV_DONTNEED") != std::string::npos) {
            // The advice counts only after a flush, because the kernel doesn't drop pages that are
            // still waiting to be written.
            if (memoryState[path] == 2)
                memoryState[path] = 3;
        } else if (call.name == "read" && isMemory(path) && memoryState[path] != 0) {
            // Reading from the cache would only show what was just written, not what the device
            // holds, hence the demand for state 3. The first read settles the matter and resets
            // the state, so further reads of the same file aren't judged again.
            if (memoryState[path] != 3)
                faults << " " << path << " read back before it was flushed and dropped from the cache;";
            memoryState[path] = 0;
        }
    }
    for (const auto& d : dirty)
        faults << " " << d << " not flushed;";
    for (const auto& [path, state] : memoryState)
        if (state != 0)
            faults << " " << path << " written but never read back from the device;";
    report.faults = faults.str();
    return report;
}

// Runs every table entry in its own child process on a fresh volume, so no command sees what
// another left behind.
TEST(Flush, EveryCommandFlushesWhatItChangedBeforeItReturns)
{
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not available";
    struct Case {
        std::string command;
        // Guards against an empty result: a log that recorded nothing has no faults either, but
        // then fails here for the commands that must write the memory files.
        bool writesMemory;
    } cases[] = {
        {"push", true},   {"push-replace", true}, {"clear", true},  {"clear-delete", true}, {"swap", true},
        {"swap-one-folder", true}, {"trim", true}, {"downmix", true}, {"normalize", true},  {"rename", true},
        {"tempo", true},  {"pull", false},        {"backup", false}, {"clean-junk", false},
    };
    for (const auto& c : cases) {
        PedalVolume pedal(volumeWith({slotWith(5, "Verse", {{"WavStat", 1}, {"WavLen", 44100}, {"Tempo", 1200}},
                                               toneWav(1.0, 440.0, 0.05)),
                                      slotWith(7, "Bridge", {{"WavStat", 1}, {"WavLen", 22050}}, toneWav(0.5))}));
        // Makes "push" and "swap-one-folder" meet a slot without a folder.
        fs::remove_all(pedal.slotDir(6));
        // Gives "clean-junk" something to remove; with no junk it would have nothing to flush.
        volume::writeWholeFile(pedal.slotDir(7) / "._005_1.WAV", "junk");
        volume::writeWholeFile(pedal.computer() / "take.wav", toneWav(2.0));
        // Outside both trees: the child's own output is no command's change.
        const auto log = pedal.root().parent_path() / "strace.log";
        const auto out = pedal.root().parent_path() / "out.txt";
        // The traced calls are the ones flushReport knows, so a call added there must be added
        // here too. The program starts itself again through /proc/self/exe, and the filter keeps
        // the child to the one test, which stops it from starting this test in turn.
        const auto run = "RIFFVAULT_FLUSH_CHILD_ROOT='" + pedal.root().string() + "' RIFFVAULT_FLUSH_CHILD_COMMAND="
                         + c.command + " " + straceCommand
                         + " -f -qq -y -e signal=none -e trace=openat,write,pwrite64,ftruncate,mkdir,mkdirat,unlink,"
                           "unlinkat,rmdir,rename,renameat,renameat2,fsync,fdatasync,fadvise64,read -o '"
                         + log.string() + "' '" + fs::read_symlink("/proc/self/exe").string()
                         + "' --gtest_filter=FlushChild.RunsOneCommand > '" + out.string() + "' 2>&1";
        ASSERT_EQ(0, std::system(run.c_str())) << c.command;
        const auto printed = volume::readWholeFile(out);
        // A skipped child also exits with 0, so the exit status alone doesn't prove that the
        // command ran; the printed text does.
        EXPECT_NE(std::string::npos, printed.find("(no error)")) << c.command << ": " << printed;
        const auto trace = volume::readWholeFile(log);
        fs::remove(log);
        const auto report = flushReport(trace, pedal);
        EXPECT_EQ("", report.faults) << c.command;
        EXPECT_EQ(c.writesMemory, report.memoryWritten) << c.command;
    }
}

} // namespace
} // namespace riffvault
