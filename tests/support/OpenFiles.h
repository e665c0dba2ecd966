#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace riffvault::testing {

// The files this process holds open, on any thread, that lie under a folder: what /proc/self/fd
// points at, so a test sees what a component really has open rather than what it says.
inline std::vector<std::string> openFilesUnder(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const auto prefix = fs::weakly_canonical(folder).string() + "/";
    std::vector<std::string> open;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        const auto target = fs::read_symlink(it->path(), linkError).string();
        if (!linkError && target.rfind(prefix, 0) == 0)
            open.push_back(target);
    }
    return open;
}

} // namespace riffvault::testing
