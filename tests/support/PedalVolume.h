#pragma once

#include "pedal/MemoryPair.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace riffvault::testing {

// A pedal volume laid out in a fresh, unique temporary folder, removed again on destruction.
//
//   <tmp>/volume/ROLAND/DATA/MEMORY1.RC0, MEMORY2.RC0   every slot from the fresh template,
//                                                        with the chosen slots' names and tags
//   <tmp>/volume/ROLAND/WAVE/001_1 .. 099_1              one folder per slot, WAVs where given
//   <tmp>/computer/                                      stands for the application data folder
//
// Typical use:
//   PedalVolume pedal({{{3, "Intro", {{"WavStat", 1}, {"WavLen", 44100}}, wavBytes}}});
//   commands::something(pedal.root(), 3, ..., pedal.writeOptions());
class PedalVolume {
public:
    struct Slot {
        Slot() = default;
        Slot(int slotNumber, std::string slotName = {},
             std::vector<std::pair<std::string, std::int64_t>> slotTags = {},
             std::optional<std::string> wavBytes = std::nullopt, std::string wavFileName = {})
            : slot(slotNumber), name(std::move(slotName)), tags(std::move(slotTags)), wav(std::move(wavBytes)),
              wavName(std::move(wavFileName))
        {
        }

        int slot = 1;
        std::string name;                                       // empty: the default "MemoryNN"
        std::vector<std::pair<std::string, std::int64_t>> tags; // set in the slot's block, in order
        std::optional<std::string> wav;                         // the slot's WAV file bytes; none: no file
        std::string wavName;                                    // empty: "NNN_1.WAV"
    };

    struct Options {
        std::vector<Slot> slots;
        // Write generation in each file's trailer; none leaves that file out.
        std::optional<std::uint32_t> generation1 = 56;
        std::optional<std::uint32_t> generation2 = 57;
    };

    PedalVolume();
    explicit PedalVolume(const Options& options);
    // The same in a folder made under parent instead of the system's temporary folder.
    PedalVolume(const Options& options, const std::filesystem::path& parent);
    ~PedalVolume();
    PedalVolume(const PedalVolume&) = delete;
    PedalVolume& operator=(const PedalVolume&) = delete;

    const std::filesystem::path& root() const { return root_; }         // the volume root
    const std::filesystem::path& computer() const { return computer_; } // outside the volume
    std::filesystem::path backups() const { return computer_ / "backups"; }
    std::filesystem::path trash() const { return computer_ / "trash"; }

    std::filesystem::path memoryFile(int fileNo) const;
    std::filesystem::path slotDir(int slot) const;
    std::string readMemory(int fileNo) const;
    void writeMemory(int fileNo, std::string_view bytes) const;
    // The write generation of MEMORYn, or none when absent or unrecognised.
    std::optional<std::uint32_t> generation(int fileNo) const;

    // Backups into backups(), with the given job stamp.
    rc0::WriteOptions writeOptions(const std::string& stamp = "2026-01-02T03-04-05") const;

    // A whole memory file text: the fresh template for every slot, the given slots applied,
    // then "</database>", a line feed and the generation (little-endian) when one is given.
    static std::string memoryText(const std::vector<Slot>& slots, std::optional<std::uint32_t> generation);
    // The memory text with a different trailer: no trailer at all when generation is none.
    static std::string withTrailer(std::string_view text, std::optional<std::uint32_t> generation);

private:
    std::filesystem::path base_;
    std::filesystem::path root_;
    std::filesystem::path computer_;
};

} // namespace riffvault::testing
