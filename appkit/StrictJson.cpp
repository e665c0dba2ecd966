/*
 * Checks bytes for strict UTF-8 and text for strict JSON, each in one forward pass that builds no
 * values. The JSON scanner holds a position and a stack of open brackets: its outer loop expects a
 * value, its inner loop deals with what may follow one, and the helpers move the position past
 * what they accept. The first failure ends the check, so no helper restores the position. Bytes
 * from 0x80 up pass unexamined inside JSON strings; their encoding is the business of
 * isStrictUtf8.
 */
#include "appkit/StrictJson.h"

#include <string>

namespace kettleworks::appkit
{

namespace
{
// The well-formed sequences by their lead byte, with the range allowed for the byte after it:
// narrower than 80..BF where that rules out overlong forms (E0, F0), surrogates (ED) and code
// points above U+10FFFF (F4). C0, C1 and F5..FF never lead a sequence.
struct Lead
{
    unsigned char first, last;
    size_t continuations;
    unsigned char low, high;
};
constexpr Lead leads[] = {
    { 0xc2, 0xdf, 1, 0x80, 0xbf }, { 0xe0, 0xe0, 2, 0xa0, 0xbf }, { 0xe1, 0xec, 2, 0x80, 0xbf },
    { 0xed, 0xed, 2, 0x80, 0x9f }, { 0xee, 0xef, 2, 0x80, 0xbf }, { 0xf0, 0xf0, 3, 0x90, 0xbf },
    { 0xf1, 0xf3, 3, 0x80, 0xbf }, { 0xf4, 0xf4, 3, 0x80, 0x8f },
};
} // namespace

bool isStrictUtf8 (std::string_view bytes)
{
    // Where char is signed, 0xC3 would read as -61 and pass for ASCII without the cast.
    const auto byteAt = [&] (size_t i) { return static_cast<unsigned char> (bytes[i]); };
    for (size_t i = 0; i < bytes.size();)
    {
        if (byteAt (i) < 0x80)
        {
            ++i;
            continue;
        }
        const Lead* lead = nullptr;
        for (const auto& l : leads)
            if (byteAt (i) >= l.first && byteAt (i) <= l.last)
                lead = &l;
        // Has to come before the reads below. i is less than the size, so the subtraction cannot
        // wrap: E2 82 alone leaves 1 byte where 2 are needed and is refused.
        if (lead == nullptr || bytes.size() - i - 1 < lead->continuations)
            return false;
        if (byteAt (i + 1) < lead->low || byteAt (i + 1) > lead->high)
            return false;
        // Only the byte after the lead has a narrowed range; the later ones take the full 80..BF.
        // For the two-byte C3 A9 this loop does not run.
        for (size_t k = 2; k <= lead->continuations; ++k)
            if (byteAt (i + k) < 0x80 || byteAt (i + k) > 0xbf)
                return false;
        i += lead->continuations + 1;
    }
    return true;
}

namespace
{
// Walks the grammar with an explicit stack of open containers instead of recursion.
class StrictScanner
{
public:
    StrictScanner (std::string_view textToScan, int depthLimit) : text (textToScan), maxDepth (depthLimit) {}

    // For [1,{"a":2}] the bracket is pushed and 1 scanned; the comma leads back to the outer loop,
    // where the brace is pushed and key takes the name and colon. After 2 the inner loop pops both
    // containers and finds the end.
    bool run()
    {
        for (;;)
        {
            // A value is expected here.
            skipBlanks();
            if (atEnd())
                return false;
            const auto c = text[pos];
            if (c == '{' || c == '[')
            {
                // Tested before the push: a maxDepth of 1 admits [] but not [[]], and 0 admits
                // scalars only.
                if (static_cast<int> (open.size()) >= maxDepth)
                    return false;
                open.push_back (c);
                ++pos;
                skipBlanks();
                // An empty container is a finished value and goes on to the loop below. A closer
                // is looked for only here and after a value, so [1,] fails.
                if (! atEnd() && text[pos] == closerOf (c))
                {
                    open.pop_back();
                    ++pos;
                }
                else
                {
                    if (c == '{' && ! key())
                        return false;
                    continue;
                }
            }
            else if (! scalar())
                return false;

            // After a value: close what ends here, then a comma leads to the next value.
            for (;;)
            {
                skipBlanks();
                // The outermost value is complete, so only blanks may have followed it; "1 2" is
                // refused.
                if (open.empty())
                    return atEnd();
                if (atEnd())
                    return false;
                if (text[pos] == closerOf (open.back()))
                {
                    open.pop_back();
                    ++pos;
                    continue;
                }
                if (text[pos] != ',')
                    return false;
                ++pos;
                // Inside an object the next name and colon are taken here, so the outer loop again
                // starts at a value.
                if (open.back() == '{' && ! key())
                    return false;
                break;
            }
        }
    }

private:
    static char closerOf (char opener) { return opener == '{' ? '}' : ']'; }
    bool atEnd() const { return pos >= text.size(); }
    bool at (char c) const { return ! atEnd() && text[pos] == c; }
    bool digitAt() const { return ! atEnd() && text[pos] >= '0' && text[pos] <= '9'; }

    void skipBlanks()
    {
        while (! atEnd() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    // A member's name and its colon.
    bool key()
    {
        skipBlanks();
        if (! at ('"') || ! string())
            return false;
        skipBlanks();
        if (! at (':'))
            return false;
        ++pos;
        return true;
    }

    bool scalar()
    {
        // The caller has made sure a character is left. One that starts no other scalar goes to
        // number, which refuses it if it is no digit or minus sign.
        switch (text[pos])
        {
            case '"': return string();
            case 't': return word ("true");
            case 'f': return word ("false");
            case 'n': return word ("null");
            default: return number();
        }
    }

    bool word (std::string_view expected)
    {
        // substr stops at the end of the text, so a cut-off "tru" compares unequal. What follows
        // the word is left to run: in "truex" it finds the x and refuses.
        if (text.substr (pos, expected.size()) != expected)
            return false;
        pos += expected.size();
        return true;
    }

    bool string()
    {
        ++pos; // the opening quote
        while (! atEnd())
        {
            // Unsigned, so that bytes of multi-byte characters are not taken for control
            // characters below.
            const auto c = static_cast<unsigned char> (text[pos++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (atEnd())
                return false;
            const auto escaped = text[pos++];
            if (std::string_view ("\"\\/bfnrt").find (escaped) != std::string_view::npos)
                continue;
            // Four characters must remain, because the loop below reads them without testing for
            // the end.
            if (escaped != 'u' || text.size() - pos < 4)
                return false;
            unsigned value = 0;
            for (int k = 0; k < 4; ++k)
            {
                const auto h = text[pos++];
                const auto digit = (h >= '0' && h <= '9')   ? h - '0'
                                 : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                 : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                          : -1;
                if (digit < 0)
                    return false;
                value = value * 16 + static_cast<unsigned> (digit);
            }
            // A surrogate pair is refused at its first half, even where both halves together would
            // name a valid character.
            if (value == 0 || (value >= 0xd800 && value <= 0xdfff))
                return false;
        }
        return false;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, with an integer part of at most 18
    // digits and an exponent of at most 4: the framework's parser accumulates both in fixed-width
    // integers that longer ones overflow.
    bool number()
    {
        if (at ('-'))
            ++pos;
        const auto digits = [this] {
            const auto start = pos;
            while (digitAt())
                ++pos;
            return pos - start;
        };
        // A leading zero stands alone: in "01" the scan stops before the 1, which run then
        // refuses.
        if (at ('0'))
            ++pos;
        else if (const auto n = digits(); n == 0 || n > 18)
            return false;
        if (at ('.'))
        {
            ++pos;
            if (digits() == 0)
                return false;
        }
        if (at ('e') || at ('E'))
        {
            ++pos;
            if (at ('+') || at ('-'))
                ++pos;
            // Digits are counted, not the value: 1e9999 passes, 1e00001 does not. The fraction
            // above has no upper limit.
            if (const auto n = digits(); n == 0 || n > 4)
                return false;
        }
        return true;
    }

    std::string_view text;
    int maxDepth;
    size_t pos = 0;
    // One opening bracket per open container, innermost last; its length is the current depth.
    std::string open;
};
} // namespace

bool isStrictJson (std::string_view text, int maxDepth)
{
    return StrictScanner (text, maxDepth).run();
}

} // namespace kettleworks::appkit
