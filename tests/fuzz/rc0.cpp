// Feeds arbitrary bytes to the memory text readers and editors: each must either succeed or throw
// Error, and the edits must keep the bytes they do not mean to change.
#include "pedal/Error.h"
#include "pedal/MemoryPair.h"
#include "pedal/Rc0.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace riffvault;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename F>
void tolerateError(F&& f)
{
    try {
        f();
    } catch (const Error&) {
    }
}

void exerciseBlock(std::string_view block)
{
    tolerateError([&] { rc0::decodeNameCodes(block); });
    tolerateError([&] { check(rc0::decodeNameCodes(rc0::replaceNameBlock(block, "Fuzz")) == "Fuzz        "); });
    for (const bool on : {true, false})
        tolerateError([&] { rc0::setPlayCountIn(block, on); });
    tolerateError([&] {
        const auto edited = rc0::setTagValue(block, "WavLen", -12345);
        check(rc0::requireSingleTag(edited, "WavLen").value == -12345);
    });
    // A value too long for its range throws, as the readers do.
    tolerateError([&] {
        for (const auto& tag : rc0::findTagSpans(block, "Tempo"))
            check(tag.span.begin < tag.span.end && tag.span.end <= block.size());
    });
}

// A whole valid memory text, so that spliced inputs reach the checks past the root element.
const std::string& validText()
{
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\"?>\n<database name=\"RC-5\">\n";
        for (int slot = 1; slot <= 99; ++slot)
            t += "<mem id=\"" + std::to_string(slot - 1) + "\">" + rc0::freshSlotBlock(slot) + "</mem>\n";
        t += "</database>" + std::string("\n\x38\0\0\0", 5);
        rc0::validateMemoryText(t);
        return t;
    }();
    return text;
}

void exerciseText(std::string_view text, int picked, bool everySlot)
{
    tolerateError([&] { rc0::validateMemoryText(text); });
    tolerateError([&] {
        const auto split = rc0::splitTrailer(text);
        check(split.body + split.trailer == text);
        if (const auto generation = rc0::hasRecognizedTrailer(text)) {
            const auto rewritten = rc0::withGeneration(text, *generation + 1);
            check(rewritten.size() == text.size());
            check(rc0::hasRecognizedTrailer(rewritten) == *generation + 1);
        }
    });
    tolerateError([&] {
        if (everySlot)
            rc0::readSlotSummaries(text);
        else
            check(rc0::readSlotSummary(text, picked).slot == picked);
    });

    for (const int slot : {picked, 1, 99}) {
        tolerateError([&] {
            const auto block = rc0::memBlock(text, slot);
            check(rc0::replaceMemBlock(text, slot, block) == text);
            exerciseBlock(block);
        });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int picked = size > 0 ? data[0] % 101 : 0;
    exerciseText(text, picked, true);
    exerciseBlock(text);

    // The input replacing a stretch of a valid text, at a place and length its first bytes choose.
    if (size >= 3) {
        const auto& valid = validText();
        const auto at = (static_cast<std::size_t>(data[1]) << 8 | data[2]) * valid.size() / 65536;
        const auto cut = std::min<std::size_t>(valid.size() - at, data[0]);
        exerciseText(valid.substr(0, at) + std::string(text.substr(3)) + valid.substr(at + cut), picked, false);
    }
    return 0;
}
