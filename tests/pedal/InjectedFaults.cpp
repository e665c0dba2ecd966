#include "tests/pedal/InjectedFaults.h"

#include "pedal/ClearSwap.h"
#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Normalize.h"
#include "pedal/Pull.h"
#include "pedal/Push.h"
#include "pedal/Rc0.h"
#include "pedal/RenameTempo.h"
#include "pedal/TrimDownmix.h"
#include "pedal/Volume.h"
#include "tests/pedal/CommandTree.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/Strace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace riffvault::testing {

namespace fs = std::filesystem;

namespace {

// The calls whose failure the commands must survive: status queries, renames, unlinks, folder
// creation, writes and flushes.
const std::vector<std::string> faultCalls = {"newfstatat", "statx",     "lstat",   "stat",    "rename",
                                             "renameat",   "renameat2", "unlink",  "unlinkat", "rmdir",
                                             "mkdir",      "mkdirat",   "write",   "writev",  "pwrite64",
                                             "fsync",      "fdatasync"};

// The child marks where the command begins and ends with a call no fault is made of, so that the
// calls of the test program's own start and end are counted apart.
const char* const beginMarker = "/riffvault-command-begins";
const char* const endMarker = "/riffvault-command-ends";
const char* const messageLead = "riffvault-message: ";

// For "trim-chosen": the file the section was chosen in, as the child saw it before the command.
struct ChosenFile {
    std::int64_t frames = 0;
    std::optional<volume::FileIdentity> identity;
} chosenFile;
// Every call that names a place the command acts on is failed (up to this many of a kind, spread
// over them), and a sample of the others (the backup, the trash, the junk walk, open files).
constexpr int mostFocusedRunsPerCall = 60;
constexpr int mostOtherRunsPerCall = 10;
constexpr int parallelRuns = 4;

const char* const okMessage = "(no error)";

// Hundreds of runs, each flushing what it changes: in memory they cost no disk time.
fs::path inMemory()
{
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::path();
}

std::string joinCalls(const std::vector<std::string>& calls)
{
    std::string out;
    for (const auto& c : calls)
        out += (out.empty() ? "" : ",") + c;
    return out;
}

// What one of the command's calls reached: a place the command acts on (its slot folders, the
// parking folder, the memory files), another file or folder, or no file at all (a pipe the
// sanitizers' runtime writes to, say), which is never failed.
enum class Reach { Focused, Other, NotAFile };

// What strace saw of one run, per call kind.
struct Trace {
    std::map<std::string, int> before;    // the test program's own, before the command
    std::map<std::string, int> within;    // the command's
    std::map<std::string, int> upToFault; // the command's, up to and including the first injected call
    bool injected = false;
    std::string injectedCall; // as strace showed it, for the report
    // For each of the command's calls of a kind, in order, what it reached.
    std::map<std::string, std::vector<Reach>> reach;
};

Trace readTrace(const fs::path& file, const std::vector<std::string>& focus)
{
    Trace trace;
    std::ifstream in(file);
    int phase = 0;
    for (std::string line; std::getline(in, line);) {
        // "pid  call(...)": the pid is padded with blanks.
        const auto at = line.find_first_not_of("0123456789");
        if (at != std::string::npos && at > 0 && line[at] == ' ')
            line.erase(0, line.find_first_not_of(' ', at));
        const auto paren = line.find('(');
        if (paren == std::string::npos || line.compare(0, 3, "+++") == 0 || line.compare(0, 3, "---") == 0)
            continue;
        const auto name = line.substr(0, paren);
        if (name == "access" || name == "faccessat" || name == "faccessat2") {
            if (line.find(beginMarker) != std::string::npos)
                phase = 1;
            else if (line.find(endMarker) != std::string::npos)
                phase = 2;
            continue;
        }
        if (phase == 0)
            ++trace.before[name];
        else if (phase == 1) {
            ++trace.within[name];
            // A status query of an open file (the size before a read) is sampled with the rest.
            const bool named = std::any_of(focus.begin(), focus.end(), [&](const std::string& place) {
                return line.find(place) != std::string::npos;
            });
            const bool onFile = line.find("<pipe:") == std::string::npos && line.find("<socket:") == std::string::npos
                                && line.find("<anon_inode:") == std::string::npos;
            auto reach = Reach::Other;
            if (!onFile)
                reach = Reach::NotAFile;
            else if (named && line.find("AT_EMPTY_PATH") == std::string::npos)
                reach = Reach::Focused;
            trace.reach[name].push_back(reach);
            if (!trace.injected && line.find("(INJECTED)") != std::string::npos) {
                trace.injected = true;
                trace.injectedCall = line;
                trace.upToFault = trace.within;
            }
        }
    }
    return trace;
}

struct Fault {
    std::string call;
    int at = 0; // the command's at-th call of that kind
};

std::string describe(const std::vector<Fault>& faults)
{
    std::string out;
    for (const auto& f : faults)
        out += (out.empty() ? "" : " and ") + f.call + " #" + std::to_string(f.at);
    return out.empty() ? "no fault" : out;
}

// The places a command's own checks and changes name: the folders of the slots it is given, the
// swap's parking folder and the memory files. The junk clean-up's walk of every folder is not.
std::vector<std::string> focusOf(const PedalVolume& pedal, const std::string& command)
{
    std::vector<std::string> focus{volume::dataDir(pedal.root()).string(),
                                   commands::swapParkingFolder(pedal.root()).string()};
    std::istringstream words(command);
    std::string name;
    words >> name;
    for (int slot = 0; words >> slot;)
        focus.push_back(pedal.slotDir(slot).string());
    return focus;
}

// Runs the command in a child under strace with the faults injected; returns what it printed as
// its message, and (when trace is given) what strace saw.
std::string runChild(const PedalVolume& pedal, const std::string& command, const std::vector<Fault>& faults,
                     const Trace& counts, Trace* trace)
{
    const auto base = pedal.root().parent_path();
    const auto out = base / "child-out.txt";
    const auto traceFile = base / "child-trace.txt";
    std::map<std::string, std::vector<int>> byCall;
    for (const auto& f : faults)
        byCall[f.call].push_back(counts.before.count(f.call) ? counts.before.at(f.call) + f.at : f.at);
    std::string inject;
    for (const auto& [call, at] : byCall) {
        // Two faults of one kind: the first, then the second a step later, and no more.
        const auto when = at.size() == 1 ? std::to_string(at[0])
                                         : std::to_string(at[0]) + ".." + std::to_string(at[1]) + "+"
                                               + std::to_string(at[1] - at[0]);
        inject += " -e inject=" + call + ":error=EIO:when=" + when;
    }
    const auto run = "RIFFVAULT_CHILD_ROOT='" + pedal.root().string() + "' RIFFVAULT_CHILD_COMMAND='" + command
                     + "' " + straceCommand + " -f -qq -y -o '" + (trace ? traceFile.string() : "/dev/null")
                     + "' -e trace=" + joinCalls(faultCalls) + ",access,faccessat,faccessat2" + inject + " '"
                     + fs::read_symlink("/proc/self/exe").string()
                     + "' --gtest_filter=CommandChild.RunsOne > '" + out.string() + "' 2>&1";
    const auto status = std::system(run.c_str());
    std::string printed;
    try {
        printed = volume::readWholeFile(out);
    } catch (const Error&) {
    }
    std::error_code ec;
    fs::remove(out, ec);
    if (trace) {
        *trace = readTrace(traceFile, focusOf(pedal, command));
        fs::remove(traceFile, ec);
    }
    const auto at = printed.find(messageLead);
    if (status != 0 || at == std::string::npos)
        return "(the child failed: " + printed + ")";
    const auto from = at + std::string(messageLead).size();
    return printed.substr(from, printed.find('\n', from) - from);
}

using State = std::map<std::string, std::string>;

// The card, and the pull's destination on the computer. The memory files' write generations count
// only relative to each other: a write may rightly start from a lower base when it could not read
// one file's generation, as long as the pair stays one step apart with the same text.
State stateOf(const PedalVolume& pedal)
{
    auto state = treeOf(pedal.root());
    std::optional<std::uint32_t> generations[2];
    for (int n : {1, 2})
        if (auto it = state.find("ROLAND/DATA/MEMORY" + std::to_string(n) + ".RC0"); it != state.end())
            generations[n - 1] = rc0::hasRecognizedTrailer(it->second);
    if (generations[0] && generations[1] && *generations[1] == *generations[0] + 1)
        for (int n : {1, 2}) {
            auto& bytes = state["ROLAND/DATA/MEMORY" + std::to_string(n) + ".RC0"];
            bytes = rc0::splitTrailer(bytes).body + " (generation +" + std::to_string(n - 1) + ")";
        }
    for (auto& [path, bytes] : treeOf(pedal.computer() / "pulled"))
        state["pulled/" + path] = std::move(bytes);
    // An empty slot folder is no audio, as no folder is.
    for (int slot = 1; slot <= 99; ++slot) {
        const auto folder = "ROLAND/WAVE/" + volume::slotFolderName(slot);
        const auto inside = state.lower_bound(folder + "/");
        if (state.count(folder) && (inside == state.end() || inside->first.compare(0, folder.size() + 1, folder + "/") != 0))
            state.erase(folder);
    }
    return state;
}

std::optional<std::string> currentBody(const PedalVolume& pedal)
{
    try {
        return rc0::splitTrailer(rc0::readCurrentMemory(pedal.root())).body;
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Expected {
    State before, after;
    std::string beforeBody, afterBody;
    std::map<std::string, std::string> audio; // the slot files before, by path below the root
};

// The state without the memory files, which are judged by the text the pedal would read.
State foldersOf(const State& state)
{
    State folders;
    for (const auto& [path, bytes] : state)
        if (path.compare(0, 12, "ROLAND/DATA/") != 0)
            folders.emplace(path, bytes);
    return folders;
}

// Why the card after a run breaks the rule, or empty when it keeps it.
std::string audit(const PedalVolume& pedal, const Expected& expected, const std::string& message,
                  const std::vector<Fault>& faults, const FaultScenario& scenario)
{
    const bool pair = faults.size() > 1;
    // After a failed flush the card may not hold what the page cache shows: a put-back whose flush
    // failed is rightly reported failed.
    const bool flushFailed = std::any_of(faults.begin(), faults.end(), [](const Fault& f) {
        return f.call == "fsync" || f.call == "fdatasync";
    });
    // No other program touches the card in these runs: a failure said to be another program's
    // (a file changed, replaced or removed meanwhile) is the command's own, misnamed.
    for (const char* blame : {"changed after the section was chosen", "changed while it was being", "another program",
                              "was removed while"})
        if (has(message, blame))
            return "blames another program for its own failure: " + message;
    auto now = stateOf(pedal);
    const bool ok = message == okMessage;
    const bool undoFailed = has(message, "then failed");
    if (now == expected.after) {
        if (ok || (pair && (has(message, "describes the change") || undoFailed)))
            return {};
        return "the command was done but reports: " + message;
    }
    if (now == expected.before) {
        if (ok)
            return "reports success though nothing changed";
        if (undoFailed && !flushFailed)
            return "claims a failed undo though the card is as it was: " + message;
        return {};
    }
    // A pull that stops part-way keeps the whole copies made before, and says where they are.
    bool pulledBefore = false;
    for (auto it = now.begin(); it != now.end();) {
        if (it->first.compare(0, 7, "pulled/") != 0) {
            ++it;
            continue;
        }
        if (expected.after.count(it->first) == 0 || expected.after.at(it->first) != it->second)
            return "a cut-off or stray copy is left at " + it->first + ": " + message;
        pulledBefore = true;
        it = now.erase(it);
    }
    if (pulledBefore && !has(message, "pulled before it into " + (pedal.computer() / "pulled").string()))
        return "the message does not say what was pulled before the failure: " + message;
    if (pulledBefore && now == expected.before)
        return {};
    const auto diff = treeDiff(expected.before, now);
    if (!pair)
        return "one failure left the card neither as it was nor as asked (" + diff + "): " + message;
    const auto body = currentBody(pedal);
    const auto folders = foldersOf(now);
    // Both memory files need not be as they were: the pedal reads the current one.
    if (body == expected.afterBody && folders == foldersOf(expected.after)) {
        if (ok || has(message, "describes the change"))
            return {};
        return "the command was done but reports: " + message;
    }
    if (body == expected.beforeBody && folders == foldersOf(expected.before)) {
        if (ok)
            return "reports success though nothing changed";
        return {};
    }
    if (ok)
        return "reports success with the card not as asked (" + diff + ")";
    if (!undoFailed)
        return "the card changed (" + diff + ") but the message does not say so: " + message;

    const auto trash = treeOf(pedal.trash());
    for (const auto& [path, bytes] : expected.audio) {
        if (auto it = now.find(path); it != now.end() && it->second == bytes)
            continue;
        std::string where;
        for (const auto& [other, otherBytes] : now)
            if (otherBytes == bytes && other.compare(0, 7, "pulled/") != 0)
                where = (pedal.root() / other).parent_path().string();
        bool named = !where.empty() && has(message, where);
        if (where.empty()) {
            for (const auto& [kept, keptBytes] : trash) {
                if (keptBytes != bytes)
                    continue;
                for (auto folder = (pedal.trash() / kept).parent_path(); folder != pedal.trash();
                     folder = folder.parent_path())
                    named = named || has(message, folder.string());
                where = "the trash";
            }
        }
        if (where.empty() && !(scenario.deletesAudio && has(message, "deleted")))
            return "the audio of " + path + " is lost: " + message;
        if (!where.empty() && !named)
            return "the audio of " + path + " is in " + where + ", which the message does not name: " + message;
    }
    const auto park = commands::swapParkingFolder(pedal.root());
    if (fs::exists(park) && !has(message, park.string()))
        return "the message does not name " + park.string() + ": " + message;
    if (body == expected.beforeBody) {
        if (!has(message, "as they were") && !has(message, "as it was before"))
            return "the memory files are as they were, which the message does not say: " + message;
    } else if (body == expected.afterBody) {
        if (!has(message, "describes the change"))
            return "the memory files describe the change, which the message does not say: " + message;
    } else if (!has(message, "from the backup")) {
        return "the memory files are neither as they were nor as asked, which the message does not say: " + message;
    }
    return {};
}

std::vector<int> sample(int count, int most)
{
    std::vector<int> picked;
    if (count <= most) {
        for (int i = 1; i <= count; ++i)
            picked.push_back(i);
        return picked;
    }
    if (most == 1)
        return {1 + count / 2};
    for (int i = 0; i < most; ++i) {
        const int at = 1 + static_cast<int>(static_cast<long long>(i) * (count - 1) / (most - 1));
        if (picked.empty() || picked.back() != at)
            picked.push_back(at);
    }
    return picked;
}

struct RunResult {
    std::vector<Fault> faults;
    std::string message;
    std::string problem;
    Trace trace;
};

// Runs every fault set on a fresh card of its own, a few at a time.
std::vector<RunResult> runAll(const FaultScenario& scenario, const Expected& expected, const Trace& counts,
                              const std::vector<std::vector<Fault>>& runs, bool pair)
{
    std::vector<RunResult> results(runs.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (auto i = next++; i < runs.size(); i = next++) {
            PedalVolume pedal(scenario.volume, inMemory());
            scenario.layOut(pedal);
            auto& r = results[i];
            r.faults = runs[i];
            r.message = runChild(pedal, scenario.command, r.faults, counts, pair ? nullptr : &r.trace);
            r.problem = audit(pedal, expected, r.message, r.faults, scenario);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < parallelRuns; ++t)
        threads.emplace_back(worker);
    for (auto& t : threads)
        t.join();
    return results;
}

} // namespace

bool straceAvailable(std::string& skipReason)
{
    if (std::system("strace -V > /dev/null 2>&1") == 0)
        return true;
    skipReason = "strace is not available";
    return false;
}

std::string runCommand(const fs::path& root, const std::string& command)
{
    std::istringstream words(command);
    std::string name;
    words >> name;
    std::vector<std::int32_t> slots;
    for (std::int32_t slot = 0; words >> slot;)
        slots.push_back(slot);
    const auto computer = root.parent_path() / "computer";
    const rc0::WriteOptions write{computer / "backups", stamp, false};
    const auto trash = computer / "trash";
    return errorOf([&] {
        if (name == "push" || name == "push-junk") {
            commands::PushOptions o;
            o.force = true;
            o.trashRoot = trash;
            o.write = write;
            commands::push(root, computer / "picked" / (name == "push" ? "take.wav" : "._take.wav"), slots.at(0), o);
        } else if (name == "clear" || name == "clear-delete") {
            commands::clear(root, slots, {false, trash, name == "clear", write});
        } else if (name == "swap") {
            commands::swap(root, slots.at(0), slots.at(1), write);
        } else if (name == "pull") {
            commands::pull(root, slots, {computer / "pulled", false, false});
        } else if (name == "trim") {
            commands::trim(root, slots.at(0), 0, 22050, {trash, write});
        } else if (name == "trim-chosen") {
            // As the window asks it: the section was chosen in the file the preview opened.
            commands::trim(root, slots.at(0), 0, 22050, {trash, write, chosenFile.frames, chosenFile.identity});
        } else if (name == "downmix") {
            commands::downmix(root, slots.at(0), {trash, wav::Placement::OutputAOnly, write});
        } else if (name == "normalize") {
            commands::NormalizeOptions o;
            o.trashRoot = trash;
            o.targetLufs = -14.0;
            o.write = write;
            commands::normalize(root, slots.at(0), o);
        } else if (name == "rename") {
            commands::rename(root, slots.at(0), "Renamed", write);
        } else if (name == "tempo") {
            commands::setTempo(root, slots.at(0), 1000, write);
        } else {
            throw Error("unknown command " + name);
        }
    });
}

void expectTruthfulUnderFaults(const FaultScenario& scenario)
{
    Expected expected;
    {
        PedalVolume pedal(scenario.volume, inMemory());
        scenario.layOut(pedal);
        expected.before = stateOf(pedal);
        expected.beforeBody = *currentBody(pedal);
        for (const auto& [path, bytes] : expected.before)
            if (path.compare(0, 12, "ROLAND/WAVE/") == 0 && bytes != "/")
                expected.audio[path] = bytes;
        ASSERT_EQ(okMessage, runCommand(pedal.root(), scenario.command)) << scenario.command;
        expected.after = stateOf(pedal);
        expected.afterBody = *currentBody(pedal);
    }

    Trace counts;
    {
        PedalVolume pedal(scenario.volume, inMemory());
        scenario.layOut(pedal);
        ASSERT_EQ(okMessage, runChild(pedal, scenario.command, {}, counts, &counts)) << scenario.command;
        ASSERT_EQ("", treeDiff(expected.after, stateOf(pedal))) << scenario.command;
    }

    std::vector<std::vector<Fault>> singles;
    for (const auto& [call, reach] : counts.reach) {
        if (std::find(faultCalls.begin(), faultCalls.end(), call) == faultCalls.end())
            continue;
        for (const auto kind : {Reach::Focused, Reach::Other}) {
            std::vector<int> at;
            for (std::size_t i = 0; i < reach.size(); ++i)
                if (reach[i] == kind)
                    at.push_back(static_cast<int>(i) + 1);
            const auto most = kind == Reach::Focused ? mostFocusedRunsPerCall : mostOtherRunsPerCall;
            for (int i : sample(static_cast<int>(at.size()), most))
                singles.push_back({{call, at[static_cast<std::size_t>(i - 1)]}});
        }
    }
    ASSERT_FALSE(singles.empty()) << scenario.command;
    const auto singleResults = runAll(scenario, expected, counts, singles, false);

    // Pairs: a second fault among the calls that follow a first fault the command undid.
    std::vector<const RunResult*> undone;
    for (const auto& r : singleResults)
        if (r.problem.empty() && has(r.message, "nothing was changed") && r.trace.injected)
            undone.push_back(&r);
    std::vector<std::vector<Fault>> pairs;
    const int perFirst =
        undone.empty() ? 0 : std::max(1, scenario.pairBudget / static_cast<int>(undone.size()));
    for (const auto* first : undone) {
        std::vector<Fault> after;
        for (const auto& [call, reach] : first->trace.reach) {
            if (std::find(faultCalls.begin(), faultCalls.end(), call) == faultCalls.end())
                continue;
            const auto done = first->trace.upToFault.count(call) ? first->trace.upToFault.at(call) : 0;
            for (int at = done + 1; at <= static_cast<int>(reach.size()); ++at)
                if (reach[static_cast<std::size_t>(at - 1)] != Reach::NotAFile)
                    after.push_back({call, at});
        }
        for (int i : sample(static_cast<int>(after.size()), perFirst))
            pairs.push_back({first->faults.front(), after[static_cast<std::size_t>(i - 1)]});
    }
    const auto pairResults = runAll(scenario, expected, counts, pairs, true);

    std::size_t failures = 0;
    for (const auto* results : {&singleResults, &pairResults})
        for (const auto& r : *results)
            if (!r.problem.empty() && ++failures <= 12)
                ADD_FAILURE() << scenario.command << ", " << describe(r.faults) << " (" << r.trace.injectedCall
                              << "): " << r.problem;
    EXPECT_EQ(0u, failures) << scenario.command << ": " << singleResults.size() << " single and "
                            << pairResults.size() << " paired faults";
}

// Run by expectTruthfulUnderFaults, in a child process under strace: one command on the volume
// it names.
TEST(CommandChild, RunsOne)
{
    const char* root = std::getenv("RIFFVAULT_CHILD_ROOT");
    const char* command = std::getenv("RIFFVAULT_CHILD_COMMAND");
    if (root == nullptr || command == nullptr)
        GTEST_SKIP() << "only run as the child of the fault-injection tests";
    std::fflush(stdout);
    if (std::string(command).rfind("trim-chosen ", 0) == 0) {
        const int slot = std::atoi(command + 12);
        const auto file = volume::slotAudioDir(root, slot) / (volume::slotFolderName(slot) + ".WAV");
        chosenFile.frames = volume::readHeldWavHeader(file).frames;
        volume::FileIdentity identity;
        std::error_code ec;
        if (volume::identityOf(file, identity, ec))
            chosenFile.identity = identity;
    }
    ::access(beginMarker, F_OK);
    const auto message = runCommand(root, command);
    ::access(endMarker, F_OK);
    std::printf("%s%s\n", messageLead, message.c_str());
}

} // namespace riffvault::testing
