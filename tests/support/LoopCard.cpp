/*
 * Makes an ext4 image in a folder of its own under the temp directory and loop-mounts it with
 * shell commands. When that is not possible, the constructor leaves the reason in whyNot_. Whether
 * the card is mounted is read from the kernel's mount table at each query, so no flag can go
 * stale.
 */
#include "tests/support/LoopCard.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace riffvault::testing {
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The source of the top mount at a mount point, read from the kernel's table.
std::string sourceMountedAt(const fs::path& mountPoint)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line, source;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point, field;
        fields >> id >> parent >> numbers >> root >> point;
        if (point != mountPoint.string()) // the test's own paths hold no blanks to escape
            continue;
        // Options and a varying number of optional fields come before the lone "-"; the type and
        // the source follow it.
        while (fields >> field && field != "-") {}
        std::string type;
        fields >> type >> field;
        // A later line overrides an earlier one, which leaves the top of stacked mounts.
        source = field;
    }
    return source;
}

} // namespace

bool LoopCard::run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

LoopCard::LoopCard(const std::string& stem)
{
    if (::geteuid() != 0) {
        whyNot_ = "loop mounts need root";
        return;
    }
    std::random_device random;
    base_ = fs::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    mountPoint_ = base_ / "RC-5";
    image_ = base_ / "card.img";
    fs::create_directories(mountPoint_);
    if (!run("truncate -s 8M " + quoted(image_) + " && mkfs.ext4 -q -F " + quoted(image_)))
        whyNot_ = "cannot make a file system image";
    else if (!mount())
        whyNot_ = "loop devices are not available";
}

LoopCard::~LoopCard()
{
    // Without root nothing was created, so there is nothing to undo.
    if (base_.empty())
        return;
    // Has to come first: remove_all would otherwise descend into the mounted card.
    unmount();
    std::error_code ec;
    fs::remove_all(base_, ec);
}

bool LoopCard::mount() { return run("mount -o loop " + quoted(image_) + " " + quoted(mountPoint_)); }

void LoopCard::unmount()
{
    // mount -o loop detaches the device with the unmount.
    for (int tries = 0; mounted() && tries < 10; ++tries)
        if (!run("umount " + quoted(mountPoint_)))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (mounted() && run("umount -l " + quoted(mountPoint_))) {}
}

std::string LoopCard::device() const { return sourceMountedAt(mountPoint_); }

void LoopCard::putPedalLayout(const std::vector<PedalVolume::Slot>& slots)
{
    const PedalVolume layout(PedalVolume::Options{slots});
    // fs::copy reports an error for a file that already exists, so the old tree goes first.
    fs::remove_all(mountPoint_ / "ROLAND");
    fs::copy(layout.root() / "ROLAND", mountPoint_ / "ROLAND", fs::copy_options::recursive);
    unmount();
    mount();
}

} // namespace riffvault::testing
