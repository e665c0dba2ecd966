#pragma once

#include "pedal/FileIO.h"
#include "pedal/Normalize.h"
#include "pedal/Rc0.h"
#include "tests/support/PedalVolume.h"

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace riffvault::testing {

// The job stamp the command tests pass; the trash and backup folders are named after it.
inline const std::string stamp = "2026-01-02T03-04-05";

// A normalize to the target with the fixture's trash and backups, as the window's job passes them.
inline commands::NormalizeOptions normalizeTo(const PedalVolume& pedal, double target,
                                              const std::string& jobStamp = stamp)
{
    commands::NormalizeOptions o;
    o.trashRoot = pedal.trash();
    o.targetLufs = target;
    o.write = pedal.writeOptions(jobStamp);
    return o;
}

// Every entry below a folder with its bytes (folders map to "/", links to "-> " and their target,
// anything else to "(special)"), to state that a command left a tree exactly as it was or changed
// exactly what it should.
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& top)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    std::error_code ec;
    if (!fs::exists(top, ec))
        return tree;
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto rel = it->path().lexically_relative(top).generic_string();
        const auto st = it->symlink_status();
        tree[rel] = fs::is_symlink(st)     ? "-> " + fs::read_symlink(it->path()).string()
                    : fs::is_directory(st) ? std::string("/")
                    : fs::is_regular_file(st) ? volume::readWholeFile(it->path())
                                              : std::string("(special)");
    }
    return tree;
}

// A slot of the fixture volume, optionally with a file (named NNN_1.WAV unless fileName is given).
inline PedalVolume::Slot slotWith(int slot, std::string name,
                                  std::vector<std::pair<std::string, std::int64_t>> tags = {},
                                  std::optional<std::string> wav = std::nullopt, std::string fileName = "")
{
    PedalVolume::Slot s;
    s.slot = slot;
    s.name = std::move(name);
    s.tags = std::move(tags);
    s.wav = std::move(wav);
    s.wavName = std::move(fileName);
    return s;
}

// A tag of the slot's entry in the current memory file.
inline std::int64_t tag(const PedalVolume& pedal, int slot, const char* name)
{
    return rc0::requireSingleTag(rc0::memBlock(rc0::readCurrentMemory(pedal.root()), slot), name).value;
}

inline PedalVolume::Options volumeWith(std::vector<PedalVolume::Slot> slots)
{
    PedalVolume::Options o;
    o.slots = std::move(slots);
    return o;
}

// The names that differ between two trees, for a readable failure.
inline std::string treeDiff(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
    std::string out;
    for (const auto& [k, v] : a)
        if (auto it = b.find(k); it == b.end())
            out += " -" + k;
        else if (it->second != v)
            out += " ~" + k;
    for (const auto& [k, v] : b)
        if (!a.count(k))
            out += " +" + k;
    return out;
}

} // namespace riffvault::testing
