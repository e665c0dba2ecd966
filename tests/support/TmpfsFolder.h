#pragma once

#include <cstddef>
#include <filesystem>

namespace riffvault::testing {

// A small tmpfs mounted over an existing folder, so that writes into it run out of space, or hit a
// read-only file system, for real (permission bits do not stop root). Mounting needs root: test
// mounted() and GTEST_SKIP when it is false. The mount is detached on destruction; declare it
// after the PedalVolume whose folder it covers so that it goes first.
class TmpfsFolder {
public:
    TmpfsFolder(const std::filesystem::path& dir, std::size_t bytes);
    ~TmpfsFolder();
    TmpfsFolder(const TmpfsFolder&) = delete;
    TmpfsFolder& operator=(const TmpfsFolder&) = delete;

    bool mounted() const { return mounted_; }
    std::size_t available() const;
    // Writes a filler file so that only about freeBytes stay available.
    void fillLeaving(std::size_t freeBytes) const;
    // Remounts read-only: every change below the folder fails from now on. False if refused.
    bool makeReadOnly() const;

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
};

} // namespace riffvault::testing
