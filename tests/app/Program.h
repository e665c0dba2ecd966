#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace riffvault::testing {

// A process a test starts and watches from outside: its pid is known, its standard output and
// error go to files read once it has ended, and it is killed if still running when the test ends.
class Program {
public:
    // Changes to the test's own environment: a value sets the variable, none removes it.
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

    Program(const std::vector<std::string>& argv, const Environment& environment = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();
    // The exit code (128 + the signal for a killed process); none while it still runs after ms.
    std::optional<int> waitForExit(int ms);
    std::string standardOutput() const;
    std::string standardError() const;
    // Asks it to end, and kills it when it has not within a few seconds.
    void terminate();

private:
    std::string folder;
    pid_t pid_ = -1;
    std::optional<int> exitCode;
};

// Whether the test may give a child a mount namespace and another user (it runs as root).
bool canUseNamespaces();

// The argument list that runs argv with a private, empty /var/tmp, as a process of its own:
// nothing another copy of the program does in the machine's /var/tmp reaches it. The shell
// command prepare runs first, as root, with the new /var/tmp in place.
std::vector<std::string> inPrivateVarTmp(std::vector<std::string> argv, const std::string& prepare = "true");
// The argument list that runs argv inside the mount namespace of a running process.
std::vector<std::string> inMountsOf(pid_t pid, std::vector<std::string> argv);
// The argument list that runs argv as another user and group, with no supplementary groups.
std::vector<std::string> asUser(uid_t uid, gid_t gid, std::vector<std::string> argv);

} // namespace riffvault::testing
