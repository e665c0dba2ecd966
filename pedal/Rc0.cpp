/*
 * Reads and edits the text of a memory file as plain strings, without building an XML tree, so
 * bytes an edit does not touch stay exactly as they were. Lookups return offsets into the text
 * they were given, and edits return a new string, so a caller making several changes passes each
 * result on to the next call. Slots are numbered from 1 to 99 here, while the mem ids in the text
 * run from 0 to 98. Behind the closing database tag sits a binary trailer with the file's
 * generation, which is split off or rewritten separately.
 */
#include "pedal/Rc0.h"

#include "pedal/Error.h"

#include <cstdio>
#include <limits>

namespace riffvault::rc0 {

namespace {

constexpr std::string_view databaseCloser = "</database>";
constexpr std::string_view memCloser = "</mem>";

// Compares directly instead of calling std::isdigit, which is undefined for negative char values
// and may depend on the locale.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns 0 when from is at or past the end, so callers need no bounds check of their own.
std::size_t countDigits(std::string_view text, std::size_t from)
{
    std::size_t n = 0;
    while (from + n < text.size() && isDigit(text[from + n]))
        ++n;
    return n;
}

// Slot 1 is mem id 0 and slot 99 is mem id 98. The closing quote and bracket belong to the search
// text, so that id 1 does not match id 10.
std::string memOpener(int slot)
{
    return "<mem id=\"" + std::to_string(slot - 1) + "\">";
}

void requireSlot(int slot)
{
    if (slot < 1 || slot > 99)
        throw Error("slot out of range 1..99: " + std::to_string(slot));
}

std::string twoDigits(int n)
{
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02d", n);
    return digits;
}

std::string tagLine(std::string_view tag, std::int64_t value)
{
    std::string line = "\t<";
    line.append(tag).append(">").append(std::to_string(value)).append("</").append(tag).append(">\n");
    return line;
}

struct TemplateTag {
    const char* name;
    std::int64_t value;
};

std::string section(std::string_view name, std::initializer_list<TemplateTag> tags)
{
    std::string text = "<";
    text.append(name).append(">\n");
    for (const auto& tag : tags)
        text += tagLine(tag.name, tag.value);
    text.append("</").append(name).append(">\n");
    return text;
}

} // namespace

// Cuts right after the first closing database tag, which stays with the body. The search runs from
// the front because what follows is binary. The trailer may come back empty; judging it is left to
// hasRecognizedTrailer.
SplitText splitTrailer(std::string_view text)
{
    const auto at = text.size() < 11 ? std::string_view::npos : text.find(databaseCloser);
    if (at == std::string_view::npos)
        throw Error("not an RC0 memory file: missing </database>");
    const auto bodyEnd = at + databaseCloser.size();
    return {std::string(text.substr(0, bodyEnd)), std::string(text.substr(bodyEnd))};
}

// Accepts an optional minus and then digits only: an empty text, a lone minus, a plus sign or a
// space throws. The label serves only for the error messages.
std::int64_t parseIntField(std::string_view valueText, std::string_view label)
{
    const bool negative = !valueText.empty() && valueText[0] == '-';
    const auto digits = valueText.substr(negative ? 1 : 0);
    if (digits.empty() || countDigits(digits, 0) != digits.size())
        throw Error("internal: " + std::string(label) + " value is not a decimal integer: " +
                    std::string(valueText));
    // Accumulate the magnitude unsigned so that the most negative value still fits.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63
                                         : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the sum can never overflow. For a positive value,
        // 922337203685477580 followed by 8 is refused because (limit - 8) / 10 is
        // 922337203685477579; with a minus the limit is one higher and the same digits pass.
        if (magnitude > (limit - digit) / 10)
            throw Error(std::string(label) + " value out of range: " + std::string(valueText));
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<std::int64_t>(magnitude);
    // A magnitude of 2^63 has no positive int64 counterpart that could be negated, so the minimum
    // is returned directly.
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
}

// Finds the places where the tag encloses a whole integer and nothing else. An opener followed by
// text, a space or a different closer is passed over without an error, which lets section names
// and odd content stand in the block.
std::vector<TagValue> findTagSpans(std::string_view block, std::string_view tag)
{
    const std::string opener = "<" + std::string(tag) + ">";
    const std::string closer = "</" + std::string(tag) + ">";
    std::vector<TagValue> found;
    for (std::size_t at = block.find(opener); at != std::string_view::npos; at = block.find(opener, at + 1)) {
        const auto valueBegin = at + opener.size();
        auto digitsBegin = valueBegin;
        if (digitsBegin < block.size() && block[digitsBegin] == '-')
            ++digitsBegin;
        const auto digits = countDigits(block, digitsBegin);
        if (digits == 0)
            continue;
        const auto valueEnd = digitsBegin + digits;
        // valueEnd is at most the block's size, so compare cannot throw; a closer cut off by the
        // end just compares unequal.
        if (block.compare(valueEnd, closer.size(), closer) != 0)
            continue;
        const auto value = parseIntField(block.substr(valueBegin, valueEnd - valueBegin), opener);
        // The span covers both tags and the value, so a replacement has to write the tags again,
        // as setTagValue does.
        found.push_back({{at, valueEnd + closer.size()}, value});
    }
    return found;
}

// Guards reads and edits against hitting the wrong section. Level, for one, stands in both MASTER
// and RHYTHM of a fresh block, so asking for it over the whole block throws instead of picking
// one.
TagValue requireSingleTag(std::string_view block, std::string_view tag)
{
    const auto found = findTagSpans(block, tag);
    if (found.size() != 1)
        throw Error("<" + std::string(tag) + "> occurs " + std::to_string(found.size()) +
                    " times, expected exactly 1");
    return found.front();
}

// The span lies between the mem tags and leaves both out, so replacing it keeps the tags in place.
Span locateMemBlock(std::string_view text, int slot)
{
    requireSlot(slot);
    const auto opener = memOpener(slot);
    const auto at = text.find(opener);
    if (at == std::string_view::npos)
        throw Error("missing <mem id=\"" + std::to_string(slot - 1) + "\">");
    const auto close = text.find(memCloser, at);
    if (close == std::string_view::npos)
        throw Error("unterminated <mem id=\"" + std::to_string(slot - 1) + "\">");
    return {at + opener.size(), close};
}

std::string memBlock(std::string_view text, int slot)
{
    const auto span = locateMemBlock(text, slot);
    return std::string(text.substr(span.begin, span.end - span.begin));
}

// The new block is inserted unchecked and may be longer or shorter than the old one. Everything
// around it is copied byte for byte, the trailer included.
std::string replaceMemBlock(std::string_view text, int slot, std::string_view newBlock)
{
    const auto span = locateMemBlock(text, slot);
    std::string result(text.substr(0, span.begin));
    result.append(newBlock).append(text.substr(span.end));
    return result;
}

// Offsets found earlier in the old block no longer fit the result once the number of digits
// changes, for example from 0 to 1200.
std::string setTagValue(std::string_view block, std::string_view tag, std::int64_t value)
{
    const auto only = requireSingleTag(block, tag);
    std::string result(block.substr(0, only.span.begin));
    result.append("<").append(tag).append(">").append(std::to_string(value));
    result.append("</").append(tag).append(">").append(block.substr(only.span.end));
    return result;
}

// Returns the name filled up with spaces to the fixed length, so Loop gains eight of them. A
// caller that wants only the check can ignore the result, as push does.
std::string validateSlotName(std::string_view name)
{
    if (name.empty())
        throw Error("name must be a non-empty string");
    if (name.size() > slotNameLength)
        throw Error("name longer than 12 characters: \"" + std::string(name) + "\"");
    for (const char c : name) {
        // As an unsigned byte, the first byte of a UTF-8 accented letter reads as 195 or so and
        // fails the upper bound.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 126)
            throw Error("name must be printable ASCII (the pedal display cannot show anything else): \"" +
                        std::string(name) + "\"");
    }
    std::string padded(name);
    padded.resize(slotNameLength, ' ');
    return padded;
}

// Collects the characters in the order of their entries in the text; the two-digit numbers in the
// tags are not compared with that order or with each other. The padding spaces stay in the result,
// which always has the full length.
std::string decodeNameCodes(std::string_view block)
{
    std::string name;
    std::size_t entries = 0;
    for (std::size_t at = block.find("<C"); at != std::string_view::npos; at = block.find("<C", at + 1)) {
        // Entry opener: "<C" two digits ">".
        if (at + 5 > block.size() || !isDigit(block[at + 2]) || !isDigit(block[at + 3]) || block[at + 4] != '>')
            continue;
        const auto valueBegin = at + 5;
        const auto digits = countDigits(block, valueBegin);
        if (digits == 0)
            continue;
        const auto closer = valueBegin + digits;
        // The closer takes six characters: three for its start, two digits and the bracket. The
        // length is tested first, so the indexing after it stays inside the block.
        if (closer + 6 > block.size() || block.compare(closer, 3, "</C") != 0 || !isDigit(block[closer + 3]) ||
            !isDigit(block[closer + 4]) || block[closer + 5] != '>')
            continue;
        const auto code = parseIntField(block.substr(valueBegin, digits), "<Cxx>");
        // A larger code would lose its upper bits in the cast below, turning 321 into 65, the
        // letter A.
        if (code > 255)
            throw Error("name char code out of byte range: " + std::to_string(code));
        name.push_back(static_cast<char>(static_cast<unsigned char>(code)));
        ++entries;
    }
    if (entries != slotNameLength)
        throw Error("expected 12 <Cxx> name entries, found " + std::to_string(entries));
    return name;
}

// Ends without a line break, so that replaceNameBlock can put it exactly where the old block
// stood; freshSlotBlock adds its own.
std::string renderNameBlock(std::string_view name)
{
    const auto padded = validateSlotName(name);
    std::string text = "<NAME>\n";
    for (int i = 1; i <= static_cast<int>(slotNameLength); ++i) {
        const auto nn = twoDigits(i);
        text.append("\t<C").append(nn).append(">");
        // The cast makes to_string print the character's code, 65 for A.
        text.append(std::to_string(static_cast<unsigned char>(padded[static_cast<std::size_t>(i - 1)])));
        text.append("</C").append(nn).append(">\n");
    }
    text.append("</NAME>");
    return text;
}

std::string replaceNameBlock(std::string_view block, std::string_view name)
{
    const auto open = block.find("<NAME>");
    // A missing opener passes its npos on to close, so the one test below covers both tags.
    const auto close = open == std::string_view::npos ? open : block.find("</NAME>", open);
    if (close == std::string_view::npos)
        throw Error("missing <NAME> block");
    const auto rendered = renderNameBlock(name);
    std::string result(block.substr(0, open));
    result.append(rendered).append(block.substr(close + std::string_view("</NAME>").size()));
    return result;
}

// Slot 7 gives Memory07. With two digits for slots up to 99 the name has eight characters, within
// the limit validateSlotName sets.
std::string defaultSlotName(int slot)
{
    return "Memory" + twoDigits(slot);
}

// Builds what stands between the mem tags of a slot without audio: WavStat and WavLen are 0, so
// readSlotSummary reports it as empty. The tags that readSlotSummary and push look up must each
// occur once over all three sections, or requireSingleTag would refuse the block.
std::string freshSlotBlock(int slot)
{
    requireSlot(slot);
    std::string block = "\n" + renderNameBlock(defaultSlotName(slot)) + "\n";
    block += section("TRACK1", {{"Rev", 0}, {"PlyLvl", 100}, {"Pan", 50}, {"One", 0}, {"StrtMod", 0},
                                {"StpMod", 0}, {"Measure", 1}, {"MeasMod", 1}, {"MeasLen", 0},
                                {"MeasBtLp", 0}, {"RecTmp", 1200}, {"WavStat", 0}, {"WavLen", 0}});
    block += section("MASTER", {{"Tempo", 1200}, {"DubMode", 0}, {"RecAction", 1}, {"AutoRec", 0},
                                {"FadeTime", 5}, {"Level", 100}, {"LpMod", 0}, {"LpLen", 0}, {"TrkMod", 1},
                                {"Sync", 0}});
    block += section("RHYTHM", {{"Level", 100}, {"Reverb", 30}, {"Pattern", 0}, {"Variation", 0},
                                {"VariationChange", 0}, {"Kit", 0}, {"Beat", 2}, {"Fill", 1}, {"Part1", 1},
                                {"Part2", 1}, {"Part3", 1}, {"Part4", 0}, {"RecCount", 0}, {"PlayCount", 0},
                                {"Start", 0}, {"Stop", 1}, {"ToneLow", 10}, {"ToneHigh", 10}, {"State", 0}});
    return block;
}

// Returns the generation when the trailer is a line break and exactly four bytes, and nothing for
// other trailers. A text without the closing database tag throws instead, from splitTrailer.
std::optional<std::uint32_t> hasRecognizedTrailer(std::string_view text)
{
    const auto split = splitTrailer(text);
    const auto& trailer = split.trailer;
    if (trailer.size() != 5 || trailer[0] != '\n')
        return std::nullopt;
    std::uint32_t generation = 0;
    // The lowest byte comes first in the file, so the loop starts at the last one: bytes 44, 1, 0,
    // 0 give 300.
    for (int i = 4; i >= 1; --i)
        generation = (generation << 8) | static_cast<unsigned char>(trailer[static_cast<std::size_t>(i)]);
    return generation;
}

// The check also ensures that the last four bytes are the generation, so cutting them leaves the
// body and the line break untouched.
std::string withGeneration(std::string_view text, std::uint32_t generation)
{
    if (!hasRecognizedTrailer(text))
        throw Error("unrecognized trailer after </database>; refusing to rewrite it");
    std::string result(text.substr(0, text.size() - 4));
    // Writes the lowest byte first, the order hasRecognizedTrailer reads: 300 becomes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        result.push_back(static_cast<char>((generation >> (8 * i)) & 0xFFu));
    return result;
}

std::string setPlayCountIn(std::string_view block, bool on)
{
    const auto state = requireSingleTag(block, "State").value;
    if (on) {
        // Called for its check alone: Pattern must occur exactly once even when State is already 1
        // and it is not going to be written.
        requireSingleTag(block, "Pattern");
        auto result = setTagValue(block, "PlayCount", 1);
        // A rhythm that is already on keeps its pattern and only gains the count-in.
        if (state == 1)
            return result;
        result = setTagValue(result, "State", 1);
        return setTagValue(result, "Pattern", countInPattern);
    }
    const auto pattern = requireSingleTag(block, "Pattern").value;
    // Both values are taken from the original block, because the next step sets PlayCount to 0 and
    // the test below needs what it was.
    const auto playCount = requireSingleTag(block, "PlayCount").value;
    auto result = setTagValue(block, "PlayCount", 0);
    // Undo only what switching on creates; a pattern the user chose on the pedal stays.
    if (state == 1 && playCount == 1 && pattern == countInPattern) {
        result = setTagValue(result, "State", 0);
        result = setTagValue(result, "Pattern", 0);
    }
    return result;
}

// Each tag must occur exactly once, so a damaged block throws and no half-filled summary is
// returned.
SlotSummary readSlotSummary(std::string_view text, int slot)
{
    const auto block = memBlock(text, slot);
    SlotSummary summary;
    summary.slot = slot;
    summary.name = decodeNameCodes(block);
    summary.hasAudio = requireSingleTag(block, "WavStat").value == 1;
    summary.wavLen = requireSingleTag(block, "WavLen").value;
    summary.oneShot = requireSingleTag(block, "One").value == 1;
    const bool stateOn = requireSingleTag(block, "State").value == 1;
    // PlayCount alone is not enough: with State off, a leftover 1 does not count as a count-in.
    summary.playCountIn = stateOn && requireSingleTag(block, "PlayCount").value == 1;
    const auto pattern = requireSingleTag(block, "Pattern").value;
    // Marks a pattern that is chosen while State is off. Neither 0 nor the pattern setPlayCountIn
    // writes counts as such a choice.
    summary.rhythmPatternSet = requireSingleTag(block, "State").value != 1 && pattern != 0 &&
                               pattern != countInPattern;
    summary.tempo = requireSingleTag(block, "Tempo").value;
    summary.measLen = requireSingleTag(block, "MeasLen").value;
    summary.recTmp = requireSingleTag(block, "RecTmp").value;
    return summary;
}

// The entry at index i belongs to slot i + 1. One unreadable slot throws and fails the whole list.
std::vector<SlotSummary> readSlotSummaries(std::string_view text)
{
    std::vector<SlotSummary> summaries;
    summaries.reserve(99);
    for (int slot = 1; slot <= 99; ++slot)
        summaries.push_back(readSlotSummary(text, slot));
    return summaries;
}

} // namespace riffvault::rc0
