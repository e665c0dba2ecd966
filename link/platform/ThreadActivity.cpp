#include "link/platform/ThreadActivity.h"

#include <fstream>
#include <sstream>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace riffvault::app {
namespace {

#if defined(__linux__)
std::optional<std::string> readText(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The kernel's count of the thread's time on a processor and of its turns there; where the
// scheduler keeps no such figures, its context switches, which a thread that never wakes keeps too.
std::optional<std::string> activityOf(long thread)
{
    const auto folder = "/proc/self/task/" + std::to_string(thread) + "/";
    if (auto figures = readText(folder + "schedstat"); figures && !figures->empty())
        return figures;
    const auto status = readText(folder + "status");
    if (!status)
        return std::nullopt;
    std::string switches;
    std::istringstream lines(*status);
    for (std::string line; std::getline(lines, line);)
        if (line.find("ctxt_switches") != std::string::npos)
            switches += line + "\n";
    return switches.empty() ? std::nullopt : std::optional<std::string>(switches);
}

long currentThread() { return static_cast<long>(::syscall(SYS_gettid)); }
#else
std::optional<std::string> activityOf(long) { return std::nullopt; }
long currentThread() { return 0; }
#endif

} // namespace

void ThreadActivity::markCurrentThread()
{
    thread = currentThread();
}

bool ThreadActivity::idleSinceLastLook()
{
    const long watched = thread;
    const auto now = watched != 0 ? activityOf(watched) : std::nullopt;
    if (!now)
        return true; // nothing to go by: the caller's other signs decide
    const bool first = !lastSeen;
    const bool idle = !first && *lastSeen == *now;
    lastSeen = now;
    return idle;
}

} // namespace riffvault::app
