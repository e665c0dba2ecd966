/*
 * Runs a child process for the tests and wraps commands in private mounts or another user's
 * identity. The constructor spawns the child with its output sent to files in a fresh temporary
 * folder. Waiting, terminating and destruction all go through running(), which reaps the child and
 * stores its exit code. The free functions only build argument lists, so their results can be
 * nested and then handed to Program.
 */
#include "tests/app/Program.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace riffvault::testing {
namespace {

std::string readFile(const std::string& path)
{
    return juce::File(path).loadFileAsString().toStdString();
}

} // namespace

Program::Program(const std::vector<std::string>& argv, const Environment& environment)
{
    char pattern[] = "/tmp/riffvault-program-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return;
    // Set only once the folder exists, so an empty name tells the destructor there is nothing to
    // remove.
    folder = pattern;

    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            variables[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Applied over the inherited variables: a value replaces, nullopt removes. { "XAUTHORITY",
    // nullopt } leaves the child without that variable.
    for (const auto& [name, value] : environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables)
        entries.push_back(name + "=" + value);
    // These hold pointers into entries and argCopy, so neither may grow or go away before the
    // spawn.
    std::vector<char*> envp, args;
    for (auto& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy(argv);
    for (auto& a : argCopy)
        args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (folder + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The signals that end a program start at their defaults, whatever the test runner ignores
    // (a shell's background job ignores SIGINT, nohup SIGHUP).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : { SIGHUP, SIGINT, SIGTERM })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the spawn ignores the signal set above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    // Searches PATH, so bare names such as "strace" work. On failure pid_ is left untouched.
    if (::posix_spawnp(&child, args[0], &actions, &attributes, args.data(), envp.data()) == 0)
        pid_ = child;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program()
{
    if (running()) {
        ::kill(pid_, SIGKILL);
        waitForExit(10000);
    }
    if (!folder.empty()) {
        ::unlink((folder + "/stdout").c_str());
        ::unlink((folder + "/stderr").c_str());
        ::rmdir(folder.c_str());
    }
}

void Program::terminate()
{
    if (!running())
        return;
    ::kill(pid_, SIGTERM);
    // A child that outlasts SIGTERM for five seconds is killed; the last wait then reaps it.
    if (!waitForExit(5000))
        ::kill(pid_, SIGKILL);
    waitForExit(10000);
}

// waitpid can collect a child only once, so the code is kept and later calls stop at the first
// check.
bool Program::running()
{
    if (pid_ <= 0 || exitCode)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    // Shell convention: death by SIGTERM (15) gives 143.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

// Looks before checking the deadline, so 0 ms is a single poll.
std::optional<int> Program::waitForExit(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (running()) {
        if (std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exitCode;
}

std::string Program::standardOutput() const
{
    return readFile(folder + "/stdout");
}

std::string Program::standardError() const
{
    return readFile(folder + "/stderr");
}

bool canUseNamespaces()
{
    // Being root is not enough where mounts are restricted, so unshare is tried out.
    return ::geteuid() == 0 && std::system("unshare -m true > /dev/null 2>&1") == 0;
}

std::vector<std::string> inPrivateVarTmp(std::vector<std::string> argv, const std::string& prepare)
{
    // prepare must be a non-empty command, as it stands between two &&. The "sh" after the script
    // becomes $0 and argv becomes "$@"; exec keeps the pid, so pid() is the program's own.
    const std::string script = "mount -t tmpfs tmpfs /var/tmp && " + prepare + " && exec \"$@\"";
    std::vector<std::string> command { "unshare", "-m", "sh", "-c", script, "sh" };
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::vector<std::string> inMountsOf(pid_t pid, std::vector<std::string> argv)
{
    // The process pid must still be alive and already in its private mounts.
    std::vector<std::string> command { "nsenter", "--mount=/proc/" + std::to_string(pid) + "/ns/mnt", "--" };
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::vector<std::string> asUser(uid_t uid, gid_t gid, std::vector<std::string> argv)
{
    // Without --clear-groups the command would keep the caller's supplementary groups.
    std::vector<std::string> command { "setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                       "--clear-groups", "--" };
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

} // namespace riffvault::testing
