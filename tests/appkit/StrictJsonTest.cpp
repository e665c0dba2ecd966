/*
 * Checks two text validators against tables of accepted and refused inputs: isStrictUtf8 for byte
 * sequences, and isStrictJson for grammar and nesting depth. The JSON tables run twice over
 * different ground, once with a generous depth limit so that grammar decides, and once with a
 * limit of 3 so that depth decides. No state is shared between the cases, so rows can be added in
 * any order.
 */
#include "appkit/StrictJson.h"

#include <gtest/gtest.h>

#include <string>

using namespace kettleworks::appkit;

namespace
{
// Builds balanced text: nestedArrays (3) is "[[[]]]". The count is cast to an unsigned size, so it
// must not be negative.
std::string nestedArrays (int levels)
{
    return std::string (static_cast<size_t> (levels), '[') + std::string (static_cast<size_t> (levels), ']');
}
} // namespace

TEST (StrictUtf8, RefusesOverlongSurrogateOutOfRangeAndTruncatedSequences)
{
    struct Case
    {
        std::string bytes;
        bool valid;
    };
    // Valid rows sit on both edges of an encoded length or of the surrogate gap, and the refused
    // rows step just past them. Text holding a NUL needs its length given, since a plain literal
    // would end at the NUL: "a\0b" without the 3 would test just "a".
    const Case cases[] = {
        { "", true },
        { "plain ascii", true },
        { std::string ("a\0b", 3), true },
        { "\xc2\x80", true },         // U+0080, the first two-byte character
        { "\xdf\xbf", true },         // U+07FF
        { "\xe0\xa0\x80", true },     // U+0800
        { "\xed\x9f\xbf", true },     // U+D7FF, just below the surrogates
        { "\xee\x80\x80", true },     // U+E000, just above them
        { "\xef\xbf\xbf", true },     // U+FFFF
        { "\xf0\x90\x80\x80", true }, // U+10000
        { "\xf4\x8f\xbf\xbf", true }, // U+10FFFF, the last character
        { "\xc0\xb0", false },        // overlong "0"
        { "\xc1\xbf", false },
        { "\xe0\x80\xb0", false },
        { "\xe0\x9f\xbf", false },
        { "\xf0\x80\x80\xb0", false },
        { "\xf0\x8f\xbf\xbf", false },
        { "\xed\xa0\x80", false },     // U+D800
        { "\xed\xbf\xbf", false },     // U+DFFF
        { "\xf4\x90\x80\x80", false }, // U+110000
        { "\xf5\x80\x80\x80", false },
        { "\xf8\x88\x80\x80\x80", false },
        { "\xfe", false },
        { "\xff", false },
        { "\x80", false }, // a continuation byte with nothing before it
        { "a\xbf", false },
        { "a\xc3", false }, // cut at the end of the text
        { "\xe2\x82", false },
        { "\xf0\x9d\x84", false },
        { "\xe2\x82(", false }, // cut before another character
        { "\xc3\xc3\xa9", false },
    };
    for (const auto& c : cases)
    {
        std::string shown;
        // The bytes are read as unsigned char because a signed char would make 0xc0 negative,
        // which is below 0x80, and the raw invalid byte would go into the message.
        for (const unsigned char b : c.bytes)
            shown += b < 0x80 ? std::string (1, static_cast<char> (b)) : "\\x" + std::to_string (b);
        EXPECT_EQ (isStrictUtf8 (c.bytes), c.valid) << shown;
    }
}

TEST (StrictJson, AcceptsTheGrammarAndNothingElse)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    // A bare value such as "text" counts as a whole document. The number rows fix the size limits:
    // 123456789012345678 with 18 digits passes and 1234567890123456789 with 19 is refused, even
    // with a fraction behind it. An exponent of four digits passes and one of five does not.
    const Case cases[] = {
        { "{}", true },
        { "[]", true },
        { " {\"a\" : [ 1 , -0.5e+10 , 2E-3, 0, -0, 123456789012345678, true , false , null , \"x\" ] } \r\n\t", true },
        { "\"text\"", true },
        { "{\"u\":\"\\u00e9\\u2713\\uFFFF\"}", true },
        { "{\"e\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}", true },
        { "{\"a\":{\"b\":[]},\"c\":[{}]}", true },
        // not JSON, though the framework's parser reads some of it
        { "", false },
        { "   ", false },
        { "{'a':1}", false },
        { "{\"a\":'b'}", false },
        { "['x']", false },
        { "{a:1}", false },
        { "{\"a\":1,}", false },
        { "[1,]", false },
        { "[,1]", false },
        { "{\"a\"}", false },
        { "{\"a\":}", false },
        { "{\"a\" 1}", false },
        { "[1 2]", false },
        { "[01]", false },
        { "[1.]", false },
        { "[.5]", false },
        { "[+1]", false },
        { "[- 1]", false },
        { "[-]", false },
        { "[1e]", false },
        { "[0x10]", false },
        { "[NaN]", false },
        { "[Infinity]", false },
        { "[tru]", false },
        { "[True]", false },
        { "[nul]", false },
        { "{\"a\":1}{}", false },
        { "{\"a\":1} x", false },
        { "[1]]", false },
        { "[[1]", false },
        { "{\"a\":[}]", false },
        { "[}", false },
        { "/* note */{}", false },
        { "\xef\xbb\xbf{}", false },
        { std::string ("{}\0", 3), false },
        // strings
        { "{\"a\":\"\x01\"}", false },
        { "{\"a\":\"tab\there\"}", false },
        { std::string ("{\"a\":\"\0\"}", 8), false },
        { "{\"a\":\"\\q\"}", false },
        { "{\"a\":\"\\x41\"}", false },
        { "{\"a\":\"\\u12\"}", false },
        { "{\"a\":\"\\u12G4\"}", false },
        { "{\"a\":\"unterminated}", false },
        { "{\"a\":\"ends in a backslash\\", false },
        // escapes the framework cannot turn into valid text
        { "{\"a\":\"\\u0000\"}", false },
        { "{\"a\":\"\\uD834\\uDD1E\"}", false },
        { "{\"a\":\"\\udfff\"}", false },
        // numbers that overflow the framework's fixed-width reading
        { "[1234567890123456789]", false },
        { "[1234567890123456789.5]", false },
        { "[1e1234]", true },
        { "[1e12345]", false },
    };
    // No row here nests anywhere near 32 levels, so a refusal comes from the grammar and not from
    // the depth limit.
    for (const auto& c : cases)
        EXPECT_EQ (isStrictJson (c.text, 32), c.valid) << c.text;
}

TEST (StrictJson, NestingIsLimitedWhateverTheStringsHold)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    // Arrays and objects count towards the same depth: {"a":[1,{"b":2}]} is three deep. Brackets
    // inside a string do not count, so the end of a string must be found exactly. In the row with
    // two backslashes the string is one escaped backslash and its quote closes it, so the arrays
    // after it count: 1 + 3 = 4, refused. Leading closing brackets must not earn credit for later
    // opening ones.
    const Case cases[] = {
        { nestedArrays (3), true },
        { nestedArrays (4), false },
        { "{\"a\":[1,{\"b\":2}]}", true },
        { "{\"a\":{\"b\":{\"c\":1}}}", true },
        { "{\"a\":{\"b\":{\"c\":{}}}}", false },
        { "[[[]],[[]],[[]]]", true }, // siblings do not add up
        { "[[],[[]],[[[]]]]", false },
        { "{\"s\":\"[[[[[[[[[[[\"}", true },
        { "{\"s\":\"\\\"[[[[[[[[[\"}", true },
        { "{\"s\":\"it's [[[[[[\"}", true },
        { "{\"s\":\"\\\\\",\"t\":" + nestedArrays (3) + "}", false },
        { "[\"'\"," + nestedArrays (2) + "]", true },
        { "[\"'\"," + nestedArrays (3) + "]", false },
        { "['\"'," + nestedArrays (3) + "]", false },
        { "]]]]]]]][[[", false },
        { "[\"'\"," + nestedArrays (50000) + "]", false },
    };
    // The message is cut to 80 characters because the deepest row is over 100,000 characters long.
    for (const auto& c : cases)
        EXPECT_EQ (isStrictJson (c.text, 3), c.valid) << c.text.substr (0, 80);
}
