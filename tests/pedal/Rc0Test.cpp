/*
 * Checks the functions that read and edit a memory file as plain text, on small strings and on
 * complete memory texts built by PedalVolume. An edit works on the text itself: a slot's block is
 * located and cut out, single tags or the name inside it are changed, the block is put back, and
 * the generation bytes behind the closing root tag are rewritten. The tests compare exact bytes
 * and exact error texts, so a reworded message or a changed line break in the tested code fails
 * here. They share nothing but a constant body, so they can run in any order.
 */
#include "pedal/Rc0.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"

#include <gtest/gtest.h>

namespace riffvault::rc0 {

namespace {

using testing::errorOf;
using testing::PedalVolume;

// Ends exactly at the closing root tag, so whatever a test appends is the whole trailer.
const std::string closedBody = "<database name=\"RC-5\"></database>";

// Takes ints so that values such as 0xFE can be listed without a narrowing error, and appends them
// one at a time so that zero bytes, where a C string would end, stay in the text.
std::string withBytes(std::string text, std::initializer_list<int> bytes)
{
    for (const int b : bytes)
        text.push_back(static_cast<char>(b));
    return text;
}

} // namespace

TEST(Rc0, SplitsAtTheFirstClosingRootTagAndReadsTheGeneration)
{
    // The trailer is a line feed and then the generation in four bytes, lowest first: 38 00 00 00
    // is 0x38, which is 56.
    const auto text = withBytes(closedBody, {0x0A, 0x38, 0x00, 0x00, 0x00});
    const auto split = splitTrailer(text);
    EXPECT_EQ(closedBody, split.body);
    EXPECT_EQ(5u, split.trailer.size());
    // Despite its name this returns the generation itself, or nullopt when the trailer has another
    // form; it is not a yes-or-no flag.
    EXPECT_EQ(56u, hasRecognizedTrailer(text));
    // The generation is an unsigned 32-bit number: FE FF FF FF must come back as 4294967294, not
    // as -2.
    EXPECT_EQ(0xFFFFFFFEu, hasRecognizedTrailer(withBytes(closedBody, {0x0A, 0xFE, 0xFF, 0xFF, 0xFF})));

    // The split is at the first closing tag, not the last, so here the second closer becomes an
    // 11-byte trailer.
    const std::string twice = closedBody + "</database>";
    EXPECT_EQ(closedBody, splitTrailer(twice).body);
    EXPECT_EQ("</database>", splitTrailer(twice).trailer);
    EXPECT_EQ("</database>", splitTrailer("</database>").body); // the shortest text that splits

    struct Case {
        std::string text;
        const char* why;
    };
    // A trailer must be exactly five bytes long and begin with a line feed. The first row has six
    // bytes and the fourth has four, while the third has the right length and fails on its first
    // byte alone.
    const Case unrecognised[] = {
        {text + "\n", "extra line feed"},
        {closedBody, "no trailer"},
        {withBytes(closedBody, {0x0D, 1, 2, 3, 4}), "not a line feed"},
        {withBytes(closedBody, {0x0A, 1, 2, 3}), "too short"},
        {twice, "second closer"},
    };
    for (const auto& c : unrecognised) {
        // The two functions report the same defect differently: the reader returns nullopt and
        // lets the caller go on, the writer throws, so a text with an unknown ending is not
        // rewritten.
        EXPECT_EQ(std::nullopt, hasRecognizedTrailer(c.text)) << c.why;
        EXPECT_EQ("unrecognized trailer after </database>; refusing to rewrite it",
                  errorOf([&] { withGeneration(c.text, 1); }))
            << c.why;
    }
    // A cut-off tag, an opening tag in place of the closing one, an empty text and a misspelled
    // closer all fail alike. Without a closer there is no point at which body and trailer could be
    // divided.
    for (const std::string broken : {"</database", "<database>", "", "<database></databas>"})
        EXPECT_EQ("not an RC0 memory file: missing </database>", errorOf([&] { splitTrailer(broken); }))
            << broken;
}

TEST(Rc0, NewGenerationChangesOnlyTheLastFourBytes)
{
    const auto text = withBytes(closedBody, {0x0A, 0x38, 0x00, 0x00, 0x00});
    const auto rewritten = withGeneration(text, 0x01020304u);
    // The number goes out lowest byte first, so 0x01020304 becomes 04 03 02 01. Four different
    // bytes are used because a swapped order would not show with a value such as 0.
    EXPECT_EQ(withBytes(closedBody, {0x0A, 0x04, 0x03, 0x02, 0x01}), rewritten);
    EXPECT_EQ(0x01020304u, hasRecognizedTrailer(rewritten));
}

TEST(Rc0, CountsOnlyWellFormedIntegerTags)
{
    struct Case {
        std::string block;
        std::vector<std::int64_t> values;
    };
    // Malformed tags are skipped without an error: spaces, a lone minus sign, a stray letter or an
    // inexact closing tag give no match. <TempoX> must not match as a prefix of the name, and a
    // failed match at one opener must not swallow the next, so <Tempo><Tempo>3</Tempo> still
    // yields 3. The last two rows are the ends of the 64-bit range.
    const Case cases[] = {
        {"<Tempo>1200</Tempo>", {1200}},
        {"<Tempo>-5</Tempo>", {-5}},
        {"<Tempo> 1200</Tempo>", {}},
        {"<Tempo></Tempo>", {}},
        {"<Tempo>-</Tempo>", {}},
        {"<Tempo>12a0</Tempo>", {}},
        {"<Tempo>12</Tempo >", {}},
        {"<Tempo>12</Temp>", {}},
        {"<Tempo>12", {}},
        {"<TempoX>1</TempoX><Tempo>7</Tempo>x<Tempo>8</Tempo>", {7, 8}},
        {"<Tempo><Tempo>3</Tempo>", {3}},
        {"<Tempo>-9223372036854775808</Tempo>", {INT64_MIN}},
        {"<Tempo>9223372036854775807</Tempo>", {INT64_MAX}},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> values;
        for (const auto& found : findTagSpans(c.block, "Tempo"))
            values.push_back(found.value);
        EXPECT_EQ(c.values, values) << c.block;
    }

    // The span is half-open and covers the tags as well as the digits. Here it runs from 2 to 21:
    // 7 characters of opener, 4 digits and 8 of closer, with two characters left over on either
    // side.
    const std::string block = "ab<Tempo>1200</Tempo>cd";
    const auto only = requireSingleTag(block, "Tempo");
    EXPECT_EQ(2u, only.span.begin);
    EXPECT_EQ(block.size() - 2, only.span.end);

    // A well-formed number that does not fit in 64 bits throws instead of being skipped like a
    // malformed one; skipping it would make the tag look absent. Both values lie beyond the limits
    // accepted above, the second by exactly one.
    EXPECT_EQ("<Tempo> value out of range: 99999999999999999999",
              errorOf([] { findTagSpans("<Tempo>99999999999999999999</Tempo>", "Tempo"); }));
    EXPECT_EQ("<Tempo> value out of range: -9223372036854775809",
              errorOf([] { findTagSpans("<Tempo>-9223372036854775809</Tempo>", "Tempo"); }));
}

TEST(Rc0, SetsATagOnlyWhenItOccursExactlyOnce)
{
    const auto fresh = freshSlotBlock(1);
    // Six digits replace the single 0, so the block grows by five characters; writing 0 again must
    // bring back the fresh block byte for byte, line breaks and tabs included.
    const auto withLength = setTagValue(fresh, "WavLen", 123456);
    const auto zeroed = setTagValue(withLength, "WavLen", 0);
    EXPECT_EQ(fresh, zeroed);
    EXPECT_EQ(fresh.size() + 5, withLength.size());
    EXPECT_NE(std::string::npos, withLength.find("\t<WavLen>123456</WavLen>\n"));
    EXPECT_NE(std::string::npos, setTagValue(fresh, "Tempo", -40).find("<Tempo>-40</Tempo>"));

    // A fresh block holds two <Level> tags, so this name alone cannot say which one is meant.
    // Reading and writing both refuse it instead of taking the first.
    EXPECT_EQ("<Level> occurs 2 times, expected exactly 1", errorOf([&] { requireSingleTag(fresh, "Level"); }));
    EXPECT_EQ("<Level> occurs 2 times, expected exactly 1", errorOf([&] { setTagValue(fresh, "Level", 1); }));
    EXPECT_EQ("<Bogus> occurs 0 times, expected exactly 1", errorOf([&] { setTagValue(fresh, "Bogus", 1); }));
}

TEST(Rc0, LocatesAndReplacesSlotBlocks)
{
    const auto text = PedalVolume::memoryText({}, 56);
    // Slot numbers start at 1 and the ids in the text at 0, so slot 10 has id 9 and slot 11 has id
    // 10. Slots 2 and 11 also show that id 1 is not taken for the start of id 10.
    for (const int slot : {1, 2, 10, 11, 99}) {
        const auto block = memBlock(text, slot);
        EXPECT_EQ(freshSlotBlock(slot), block) << slot;
        // The span holds what lies between the tags: the opener ends where it begins and </mem>
        // starts where it ends. A replacement block must therefore not bring its own <mem> tags.
        const auto span = locateMemBlock(text, slot);
        const auto opener = "<mem id=\"" + std::to_string(slot - 1) + "\">";
        EXPECT_EQ(opener, text.substr(span.begin - opener.size(), opener.size())) << slot;
        EXPECT_EQ("</mem>", text.substr(span.end, 6)) << slot;
    }

    const auto replaced = replaceMemBlock(text, 2, "\nX\n");
    EXPECT_EQ("\nX\n", memBlock(replaced, 2));
    // The replacement is three bytes long, so the text shrinks by the old block less three. Slot
    // 3's offset moves with it, which is why the neighbours are compared by looking them up again.
    EXPECT_EQ(text.size() - freshSlotBlock(2).size() + 3, replaced.size());
    EXPECT_EQ(text.substr(0, locateMemBlock(text, 2).begin), replaced.substr(0, locateMemBlock(text, 2).begin));
    EXPECT_EQ(memBlock(text, 3), memBlock(replaced, 3));
    EXPECT_EQ(memBlock(text, 1), memBlock(replaced, 1));

    std::string noOpener = text;
    // Slot 42 has id 41. Its opener, 13 characters long, is spoiled while the slot number stays
    // valid, so the search fails and not the range check.
    noOpener.replace(noOpener.find("<mem id=\"41\">"), 13, "<mem id=\"x\">");
    // Id 4 belongs to slot 5; its block runs into the closing root tag without a </mem>.
    std::string unterminated = "<mem id=\"4\">\n<NAME></NAME>\n</database>";
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] { locateMemBlock(text, 100); }, "slot out of range 1..99: 100"},
        {[&] { memBlock(text, 0); }, "slot out of range 1..99: 0"},
        {[&] { replaceMemBlock(text, 100, ""); }, "slot out of range 1..99: 100"},
        {[&] { memBlock(noOpener, 42); }, "missing <mem id=\"41\">"},
        {[&] { memBlock(unterminated, 5); }, "unterminated <mem id=\"4\">"},
        {[&] { freshSlotBlock(100); }, "slot out of range 1..99: 100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf(c.call));
}

TEST(Rc0, ValidatesSlotNames)
{
    struct Case {
        std::string name;
        std::string result; // padded name, or the error
    };
    const std::string ascii = "name must be printable ASCII (the pedal display cannot show anything else): \"";
    // Valid names are padded with spaces to 12 characters. Accepted characters run from space to
    // tilde, the two ends tried in the third row; 0x7F, control characters and the bytes of a
    // UTF-8 letter fall outside.
    const Case cases[] = {
        {"Loop", "Loop        "},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {" ~!", " ~!         "},
        {"", "name must be a non-empty string"},
        {"ABCDEFGHIJKLM", "name longer than 12 characters: \"ABCDEFGHIJKLM\""},
        {"tab\there", ascii + "tab\there\""},
        {"caf\xC3\xA9", ascii + "caf\xC3\xA9\""},
        {"del\x7F", ascii + "del\x7F\""},
        {"ctl\x01", ascii + "ctl\x01\""},
    };
    for (const auto& c : cases) {
        std::string got;
        // The result column holds either a name or an error text, so the exception is caught here
        // to make both comparable in one check.
        try {
            got = validateSlotName(c.name);
        } catch (const Error& e) {
            got = e.what();
        }
        EXPECT_EQ(c.result, got) << c.name;
    }
}

TEST(Rc0, RendersAndDecodesNameCodes)
{
    // The name is stored as twelve decimal character codes: L is 76, o is 111, and the padding up
    // to C12 is 32. The block ends at the closing tag without a line break.
    const auto rendered = renderNameBlock("Loop");
    EXPECT_EQ(0u, rendered.find("<NAME>\n\t<C01>76</C01>\n\t<C02>111</C02>\n"));
    EXPECT_NE(std::string::npos, rendered.find("\t<C12>32</C12>\n</NAME>"));
    EXPECT_EQ('>', rendered.back());
    EXPECT_EQ("Loop        ", decodeNameCodes(rendered));
    EXPECT_EQ(0u, freshSlotBlock(1).find("\n<NAME>\n\t<C01>77</C01>\n\t<C02>101</C02>\n"));
    EXPECT_EQ("Memory01    ", decodeNameCodes(freshSlotBlock(1)));
    // The default name has a two-digit slot number and no padding; the spaces appear once it is
    // rendered into a block, as in the check above.
    EXPECT_EQ("Memory99", defaultSlotName(99));
    EXPECT_EQ("Memory07", defaultSlotName(7));

    // Any byte decodes; only the write path restricts names.
    std::string codes;
    // Builds <C01>0</C99>, <C02>202</C99> and so on up to 212. The closing number differs on
    // purpose: the decoder wants two digits there but does not compare them with the opener's.
    for (int i = 1; i <= 12; ++i)
        codes += "<C" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ">" +
                 std::to_string(i == 1 ? 0 : 200 + i) + "</C99>";
    const auto decoded = decodeNameCodes(codes);
    ASSERT_EQ(12u, decoded.size());
    EXPECT_EQ('\0', decoded[0]);
    EXPECT_EQ(static_cast<char>(212), decoded[11]);

    std::string eleven = rendered;
    // Cuts the whole C05 entry, from its tab up to the tab of C06, which leaves eleven well-formed
    // entries.
    eleven.erase(eleven.find("\t<C05>"), eleven.find("\t<C06>") - eleven.find("\t<C05>"));
    std::string big = rendered;
    big.replace(big.find("<C03>111<"), 9, "<C03>256<");
    struct Case {
        std::string block;
        const char* message;
    };
    // Entries are counted before a name is returned, so both too few and too many fail. An entry
    // with a one-digit number or a non-numeric code is not counted at all, hence the zeros in the
    // last rows.
    const Case cases[] = {
        {eleven, "expected 12 <Cxx> name entries, found 11"},
        {rendered + rendered, "expected 12 <Cxx> name entries, found 24"},
        {big, "name char code out of byte range: 256"},
        {"<C1>65</C01>", "expected 12 <Cxx> name entries, found 0"},
        {"<C01>x</C01><C01>65</C1>", "expected 12 <Cxx> name entries, found 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf([&] { decodeNameCodes(c.block); }));
}

TEST(Rc0, ReplacesOnlyTheNameSection)
{
    const auto block = "head" + renderNameBlock("Old") + "tail";
    EXPECT_EQ("head" + renderNameBlock("New one") + "tail", replaceNameBlock(block, "New one"));
    EXPECT_EQ("missing <NAME> block", errorOf([] { replaceNameBlock("no name here", "x"); }));
    // Both tags are there but in the wrong order, which counts as no block.
    EXPECT_EQ("missing <NAME> block", errorOf([] { replaceNameBlock("</NAME><NAME>", "x"); }));
    EXPECT_EQ("name must be a non-empty string", errorOf([&] { replaceNameBlock(block, ""); }));
}

TEST(Rc0, FreshBlockHoldsTheEmptySlotTemplate)
{
    const auto block = freshSlotBlock(7);
    EXPECT_EQ('\n', block.front());
    EXPECT_EQ('\n', block.back());
    EXPECT_EQ(std::string::npos, block.find("\n\n"));
    // Each fragment reaches across a section border or holds a section's first or last tags, so
    // together they fix the order TRACK1, MASTER, RHYTHM as well as the values.
    for (const char* section : {"<TRACK1>\n\t<Rev>0</Rev>\n", "</TRACK1>\n<MASTER>\n\t<Tempo>1200</Tempo>\n",
                                "</MASTER>\n<RHYTHM>\n\t<Level>100</Level>\n",
                                "\t<ToneHigh>10</ToneHigh>\n\t<State>0</State>\n</RHYTHM>\n"})
        EXPECT_NE(std::string::npos, block.find(section)) << section;

    struct Tag {
        const char* name;
        std::int64_t value;
    };
    const Tag tags[] = {{"PlyLvl", 100}, {"Pan", 50},      {"Measure", 1},  {"MeasMod", 1},  {"FadeTime", 5},
                        {"RecAction", 1}, {"TrkMod", 1},   {"Reverb", 30},  {"Beat", 2},     {"Fill", 1},
                        {"Part3", 1},     {"Part4", 0},    {"Stop", 1},     {"ToneLow", 10}, {"LpLen", 0}};
    // Because requireSingleTag throws on a duplicate, this also shows that each listed name occurs
    // once in the block and can be set by name.
    for (const auto& tag : tags)
        EXPECT_EQ(tag.value, requireSingleTag(block, tag.name).value) << tag.name;

    const auto text = PedalVolume::memoryText({}, 56);
    const auto summary = readSlotSummary(text, 7);
    EXPECT_EQ(7, summary.slot);
    EXPECT_EQ("Memory07    ", summary.name);
    EXPECT_FALSE(summary.hasAudio);
    EXPECT_EQ(0, summary.wavLen);
    EXPECT_FALSE(summary.oneShot);
    EXPECT_FALSE(summary.playCountIn);
    EXPECT_FALSE(summary.rhythmPatternSet);
    EXPECT_EQ(1200, summary.tempo);
    EXPECT_EQ(0, summary.measLen);
    EXPECT_EQ(1200, summary.recTmp);
}

TEST(Rc0, SwitchesPlayCountIn)
{
    struct Case {
        std::int64_t state, playCount, pattern;
        bool on;
        std::int64_t wantState, wantPlayCount, wantPattern;
    };
    // Switching on with State 0 sets State to 1 and Pattern to 57, whatever pattern was there;
    // with State 1 the pattern is kept. Switching off resets State and Pattern too if PlayCount
    // was 1 and Pattern 57, otherwise it clears PlayCount alone. The last row shows that Pattern
    // 57 without PlayCount is left as it is.
    const Case cases[] = {
        {0, 0, 12, true, 1, 1, 57},
        {1, 1, 57, false, 0, 0, 0},
        {1, 1, 30, false, 1, 0, 30},
        {1, 0, 30, true, 1, 1, 30},
        {0, 0, 0, false, 0, 0, 0},
        {1, 0, 57, false, 1, 0, 57},
    };
    for (const auto& c : cases) {
        auto block = freshSlotBlock(3);
        block = setTagValue(block, "State", c.state);
        block = setTagValue(block, "PlayCount", c.playCount);
        block = setTagValue(block, "Pattern", c.pattern);
        const auto result = setPlayCountIn(block, c.on);
        // The stream operator returns a reference to the temporary message; auto makes a copy of
        // it, which outlives this line.
        const auto where = ::testing::Message() << c.state << c.playCount << c.pattern << c.on;
        EXPECT_EQ(c.wantState, requireSingleTag(result, "State").value) << where;
        EXPECT_EQ(c.wantPlayCount, requireSingleTag(result, "PlayCount").value) << where;
        EXPECT_EQ(c.wantPattern, requireSingleTag(result, "Pattern").value) << where;
    }
    // On and off again: the earlier pattern is not restored, the rest of the block is untouched.
    const auto block = setTagValue(freshSlotBlock(3), "Pattern", 12);
    // Pattern goes from 12 to 57 and then to 0, the value a fresh block has.
    EXPECT_EQ(freshSlotBlock(3), setPlayCountIn(setPlayCountIn(block, true), false));

    const auto twoStates = freshSlotBlock(3) + "<State>1</State>";
    EXPECT_EQ("<State> occurs 2 times, expected exactly 1", errorOf([&] { setPlayCountIn(twoStates, true); }));
    // State is 0 here, so switching on has to write Pattern and meets the second one.
    const auto noPattern = setTagValue(freshSlotBlock(3), "Pattern", 0) + "<Pattern>1</Pattern>";
    EXPECT_EQ("<Pattern> occurs 2 times, expected exactly 1", errorOf([&] { setPlayCountIn(noPattern, true); }));
}

TEST(Rc0, SummarisesEverySlot)
{
    // Slots 6 and 7 differ in State, which decides whether PlayCount matters. Slots 8 and 9 both
    // have Pattern 12, but it is reported as set only for slot 8, where State is 0; slot 7 shows
    // that Pattern 57 does not count as set either. An empty name stands for the default one.
    const auto text = PedalVolume::memoryText(
        {
            {5, "Intro", {{"WavStat", 1}, {"WavLen", 441000}, {"One", 1}, {"Tempo", 905}, {"MeasLen", 4}}},
            {6, "Count", {{"State", 1}, {"PlayCount", 1}, {"Pattern", 57}}},
            {7, "", {{"State", 0}, {"PlayCount", 1}, {"Pattern", 57}}},
            {8, "", {{"Pattern", 12}}},
            {9, "", {{"State", 1}, {"Pattern", 12}, {"RecTmp", 1400}}},
        },
        60);
    const auto all = readSlotSummaries(text);
    ASSERT_EQ(99u, all.size());
    for (int slot = 1; slot <= 99; ++slot)
        EXPECT_EQ(slot, all[static_cast<std::size_t>(slot - 1)].slot);

    struct Case {
        int slot;
        const char* name;
        bool hasAudio;
        std::int64_t wavLen;
        bool oneShot, playCountIn, rhythmPatternSet;
        std::int64_t tempo, measLen, recTmp;
    };
    const Case cases[] = {
        {5, "Intro       ", true, 441000, true, false, false, 905, 4, 1200},
        {6, "Count       ", false, 0, false, true, false, 1200, 0, 1200},
        {7, "Memory07    ", false, 0, false, false, false, 1200, 0, 1200},
        {8, "Memory08    ", false, 0, false, false, true, 1200, 0, 1200},
        {9, "Memory09    ", false, 0, false, false, false, 1200, 0, 1400},
        {99, "Memory99    ", false, 0, false, false, false, 1200, 0, 1200},
    };
    for (const auto& c : cases) {
        const auto& s = all[static_cast<std::size_t>(c.slot - 1)];
        EXPECT_EQ(c.name, s.name) << c.slot;
        EXPECT_EQ(c.hasAudio, s.hasAudio) << c.slot;
        EXPECT_EQ(c.wavLen, s.wavLen) << c.slot;
        EXPECT_EQ(c.oneShot, s.oneShot) << c.slot;
        EXPECT_EQ(c.playCountIn, s.playCountIn) << c.slot;
        EXPECT_EQ(c.rhythmPatternSet, s.rhythmPatternSet) << c.slot;
        EXPECT_EQ(c.tempo, s.tempo) << c.slot;
        EXPECT_EQ(c.measLen, s.measLen) << c.slot;
        EXPECT_EQ(c.recTmp, s.recTmp) << c.slot;
    }

    // PlayCount is asked only when State is 1: a block without it reads as no count-in.
    struct Missing {
        std::int64_t state;
        const char* result;
    };
    const Missing withoutPlayCount[] = {
        {0, "(no error)"},
        {1, "<PlayCount> occurs 0 times, expected exactly 1"},
    };
    for (const auto& m : withoutPlayCount) {
        auto block = setTagValue(memBlock(text, 10), "State", m.state);
        block.erase(block.find("\t<PlayCount>0</PlayCount>\n"), std::string_view("\t<PlayCount>0</PlayCount>\n").size());
        const auto edited = replaceMemBlock(text, 10, block);
        // The inner check runs only if the summary could be read; if reading throws, errorOf
        // returns the message, which is what the second row expects.
        EXPECT_EQ(m.result, errorOf([&] { EXPECT_FALSE(readSlotSummary(edited, 10).playCountIn); })) << m.state;
    }

    // One broken slot fails the whole list.
    const auto broken = replaceMemBlock(text, 50, setTagValue(memBlock(text, 50), "Tempo", 1) + "<Tempo>2</Tempo>");
    EXPECT_EQ("<Tempo> occurs 2 times, expected exactly 1", errorOf([&] { readSlotSummaries(broken); }));
}

} // namespace riffvault::rc0
