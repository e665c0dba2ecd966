#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pedal's memory database text (MEMORY1.RC0 / MEMORY2.RC0). It is never parsed as XML and
// never rebuilt: elements are found by plain text search and edited by splicing, so every byte
// not meant to change, the binary trailer included, is kept. All functions are pure, leave their
// input alone and throw Error on a broken rule.
namespace riffvault::rc0 {

// Body: up to and including the first "</database>". Trailer: the rest.
struct SplitText {
    std::string body;
    std::string trailer;
};

// Byte positions in the searched text; end is one past the last byte.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// One "<Tag>value</Tag>" element: span covers it from "<" to the closer's ">".
struct TagValue {
    Span span;
    std::int64_t value = 0;
};

// What the slot table shows of one slot.
struct SlotSummary {
    int slot = 0;
    std::string name; // the 12 decoded bytes, padding kept
    bool hasAudio = false;
    std::int64_t wavLen = 0;
    bool oneShot = false;
    bool playCountIn = false;
    bool rhythmPatternSet = false; // a rhythm pattern chosen on the pedal, other than the count-in's
    std::int64_t tempo = 0;        // tenths of BPM
    std::int64_t measLen = 0;
    std::int64_t recTmp = 0;
};

// Longest slot name the pedal's display holds.
constexpr std::size_t slotNameLength = 12;
// The rhythm pattern that switching Play Count-In on selects.
constexpr std::int64_t countInPattern = 57;

SplitText splitTrailer(std::string_view text);

// An optional "-" and one or more digits; label names the field in the overflow message.
std::int64_t parseIntField(std::string_view valueText, std::string_view label);

// Every well-formed "<tag>[-]digits</tag>" in the block, in text order; others are not counted.
std::vector<TagValue> findTagSpans(std::string_view block, std::string_view tag);
// The only occurrence; any other count throws.
TagValue requireSingleTag(std::string_view block, std::string_view tag);

// The slot block: from just after <mem id="slot-1"> to the start of the next "</mem>".
Span locateMemBlock(std::string_view text, int slot);
std::string memBlock(std::string_view text, int slot);
std::string replaceMemBlock(std::string_view text, int slot, std::string_view newBlock);

std::string setTagValue(std::string_view block, std::string_view tag, std::int64_t value);

// Checks a name the user typed (non-empty, at most 12 bytes, printable ASCII) and pads it to 12.
std::string validateSlotName(std::string_view name);
// The 12 bytes the NAME section's <C01>..<C12> codes spell.
std::string decodeNameCodes(std::string_view block);
std::string renderNameBlock(std::string_view name);
std::string replaceNameBlock(std::string_view block, std::string_view name);
// "Memory01" .. "Memory99".
std::string defaultSlotName(int slot);
// The block of an empty slot, beginning and ending with a line feed.
std::string freshSlotBlock(int slot);

// The write generation of a 5-byte trailer (line feed, little-endian uint32); none for any other.
std::optional<std::uint32_t> hasRecognizedTrailer(std::string_view text);
// The text with a new generation; refuses an unrecognised trailer.
std::string withGeneration(std::string_view text, std::uint32_t generation);

std::string setPlayCountIn(std::string_view block, bool on);

SlotSummary readSlotSummary(std::string_view text, int slot);
// Slots 1 to 99 in order; the first error ends the call.
std::vector<SlotSummary> readSlotSummaries(std::string_view text);

} // namespace riffvault::rc0
