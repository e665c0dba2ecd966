#pragma once

#include <string>

namespace riffvault::testing {

// Reads of one block device by this process stopped for real, as a card that no longer answers
// stops them: a block-I/O cgroup throttle of one byte a second on the device, with this process
// (every thread of it, and those started later) in the group. A read that reaches the device then
// waits in the kernel until the throttle is lifted. Needs root and the blkio hierarchy: test
// available() and GTEST_SKIP otherwise.
class ReadThrottle {
public:
    explicit ReadThrottle(const std::string& device);
    // Lifts the limit, moves the process back to its own group and removes the new one.
    ~ReadThrottle();
    ReadThrottle(const ReadThrottle&) = delete;
    ReadThrottle& operator=(const ReadThrottle&) = delete;

    bool available() const { return !group_.empty(); }
    bool stopReads();
    bool resumeReads();

private:
    bool limit(const std::string& bytesPerSecond);

    std::string numbers_; // major:minor of the device
    std::string group_;
    std::string home_; // the group the process came from
};

} // namespace riffvault::testing
