#pragma once

#include "tests/support/PedalVolume.h"

#include <filesystem>
#include <string>
#include <vector>

namespace riffvault::testing {

// A small ext4 image loop-mounted at a unique mount point: a real card that one test alone owns,
// removed again on destruction. Needs root and loop devices: test ready() and GTEST_SKIP with
// whyNot() otherwise.
class LoopCard {
public:
    explicit LoopCard(const std::string& stem = "riffvault-loop");
    ~LoopCard();
    LoopCard(const LoopCard&) = delete;
    LoopCard& operator=(const LoopCard&) = delete;

    bool ready() const { return whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }

    const std::filesystem::path& base() const { return base_; } // holds the image and the mount point
    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    const std::filesystem::path& image() const { return image_; }

    bool mount();
    // Unmounts; a card still held after a second is let go lazily rather than waited for.
    void unmount();
    bool mounted() const { return !device().empty(); }
    // The block device mounted at the mount point (/dev/loopN); empty when nothing is.
    std::string device() const;

    // The pedal's folders as a generated pedal holds them, then a remount, so that nothing of
    // them is left in the page cache and every read reaches the device.
    void putPedalLayout(const std::vector<PedalVolume::Slot>& slots = {});

    // Runs a shell command quietly; true when it exited 0.
    static bool run(const std::string& command);

private:
    std::filesystem::path base_;
    std::filesystem::path mountPoint_;
    std::filesystem::path image_;
    std::string whyNot_;
};

} // namespace riffvault::testing
