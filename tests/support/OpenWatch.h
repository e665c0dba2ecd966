#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace riffvault::testing {

// Which of some entries anyone opened while it watched: the kernel's own open notices (inotify),
// so a test sees whether a component opened a pipe or a device node at all, even when the open
// returned at once. A link is watched as itself.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<std::filesystem::path>& entries) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const auto& entry : entries) {
            const int wd = ::inotify_add_watch(fd_, entry.c_str(), IN_OPEN | IN_DONT_FOLLOW);
            if (wd >= 0)
                watched_[wd] = entry.string();
        }
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // Whether every entry is watched (each existed and inotify took it).
    bool ready(std::size_t count) const { return fd_ >= 0 && watched_.size() == count; }

    // The entries opened since the watch began (or since the last call).
    std::set<std::string> opened()
    {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const auto n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return names;
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_OPEN) != 0 && watched_.count(event->wd) != 0)
                    names.insert(watched_[event->wd]);
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

private:
    int fd_;
    std::map<int, std::string> watched_;
};

} // namespace riffvault::testing
