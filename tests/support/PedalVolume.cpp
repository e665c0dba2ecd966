/*
 * Builds a throwaway pedal volume on disk for tests and gives access to its files. The constructor
 * makes a unique base folder, lays out the data, audio and computer folders in it, then writes up
 * to two memory files and the requested WAVs; the destructor removes the whole base folder. Both
 * memory files get the same slot contents and differ only in the generation in their trailer. The
 * text is built in memory by memoryText, which patches slot blocks through applySlot and leaves
 * the ending to withTrailer.
 */
#include "tests/support/PedalVolume.h"

#include "pedal/FileIO.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace riffvault::testing {

namespace {

fs::path makeUniqueFolder(const fs::path& parent)
{
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string;
    // afterwards it holds the real folder name.
    auto pattern = ((parent.empty() ? fs::temp_directory_path() : parent) / "riffvault-pedal-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    return pattern;
}

std::string applySlot(std::string text, const PedalVolume::Slot& slot)
{
    // Works on a copy of the slot's block and puts it back at the end, so the other slots' text is
    // left to replaceMemBlock alone.
    auto block = rc0::memBlock(text, slot.slot);
    if (!slot.name.empty())
        block = rc0::replaceNameBlock(block, slot.name);
    for (const auto& [tag, value] : slot.tags)
        block = rc0::setTagValue(block, tag, value);
    return rc0::replaceMemBlock(text, slot.slot, block);
}

} // namespace

PedalVolume::PedalVolume() : PedalVolume(Options{}) {}

PedalVolume::PedalVolume(const Options& options) : PedalVolume(options, {}) {}

// base_ is declared first in the class and so is initialised first; root_ and computer_ are
// derived from it.
PedalVolume::PedalVolume(const Options& options, const fs::path& parent)
    : base_(makeUniqueFolder(parent)), root_(base_ / "volume"), computer_(base_ / "computer")
{
    fs::create_directories(volume::dataDir(root_));
    fs::create_directories(computer_);
    for (int slot = 1; slot <= 99; ++slot)
        fs::create_directories(volume::slotAudioDir(root_, slot));
    if (options.generation1)
        writeMemory(1, memoryText(options.slots, options.generation1));
    if (options.generation2)
        writeMemory(2, memoryText(options.slots, options.generation2));
    // WAV files and tags are independent: giving a WAV does not set the tags that describe it, so
    // a test passes both.
    for (const auto& slot : options.slots) {
        if (!slot.wav)
            continue;
        const auto name = slot.wavName.empty() ? volume::slotFolderName(slot.slot) + ".WAV" : slot.wavName;
        volume::writeWholeFile(slotDir(slot.slot) / name, *slot.wav);
    }
}

PedalVolume::~PedalVolume()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(base_, ec);
}

fs::path PedalVolume::memoryFile(int fileNo) const
{
    return volume::memoryFilePath(root_, fileNo);
}

fs::path PedalVolume::slotDir(int slot) const
{
    return volume::slotAudioDir(root_, slot);
}

std::string PedalVolume::readMemory(int fileNo) const
{
    return volume::readWholeFile(memoryFile(fileNo));
}

void PedalVolume::writeMemory(int fileNo, std::string_view bytes) const
{
    volume::writeWholeFile(memoryFile(fileNo), bytes);
}

std::optional<std::uint32_t> PedalVolume::generation(int fileNo) const
{
    std::error_code ec;
    if (!fs::is_regular_file(memoryFile(fileNo), ec))
        return std::nullopt;
    // A file that exists but cannot be read counts as having no generation, the same as an absent
    // one.
    try {
        return rc0::hasRecognizedTrailer(readMemory(fileNo));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

rc0::WriteOptions PedalVolume::writeOptions(const std::string& stamp) const
{
    return {backups(), stamp, false};
}

std::string PedalVolume::memoryText(const std::vector<Slot>& slots, std::optional<std::uint32_t> generation)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<database name=\"RC-5\" revision=\"0\">\n";
    // Ids count from zero while slots count from one: slot 1 gets id 0 and slot 99 gets id 98.
    for (int slot = 1; slot <= 99; ++slot)
        text += "<mem id=\"" + std::to_string(slot - 1) + "\">" + rc0::freshSlotBlock(slot) + "</mem>\n";
    text += "</database>";
    // Slots are applied in list order, so a second entry for the same slot works on the result of
    // the first.
    for (const auto& slot : slots)
        text = applySlot(std::move(text), slot);
    return withTrailer(text, generation);
}

std::string PedalVolume::withTrailer(std::string_view text, std::optional<std::uint32_t> generation)
{
    constexpr std::string_view closer = "</database>";
    // Cuts right after the first closing tag, so any trailer the text already had is dropped
    // before the new one is added.
    std::string result(text.substr(0, text.find(closer) + closer.size()));
    if (generation) {
        result.push_back('\n');
        // Lowest byte first: generation 300 (0x12C) becomes 2C 01 00 00.
        for (int i = 0; i < 4; ++i)
            result.push_back(static_cast<char>((*generation >> (8 * i)) & 0xFFu));
    }
    return result;
}

} // namespace riffvault::testing
