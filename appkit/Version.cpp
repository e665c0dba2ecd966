/*
 * Reads version tags into three numbers and compares them; both public functions go through
 * parseTag and so agree on what a tag is.
 */
#include "appkit/Version.h"

#include <array>
#include <cstdint>

namespace kettleworks::appkit
{
namespace
{
using Triple = std::array<std::uint32_t, 3>;

bool parseTag (std::string_view text, Triple& out)
{
    if (! text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix (1);

    std::size_t pos = 0;
    for (int group = 0; group < 3; ++group)
    {
        if (group > 0)
        {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }

        std::uint32_t value = 0;
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        {
            // Six digits keep a group at 999999 or below, far from overflowing 32 bits; a seventh
            // fails the whole tag.
            if (++digits > 6)
                return false;
            value = value * 10 + static_cast<std::uint32_t> (text[pos] - '0');
            ++pos;
        }
        if (digits == 0)
            return false;
        out[static_cast<std::size_t> (group)] = value;
    }
    // Leftover text fails, so "1.2.3-4" is no tag.
    return pos == text.size();
}
} // namespace

bool isVersionTag (std::string_view text)
{
    Triple ignored {};
    return parseTag (text, ignored);
}

bool isNewerVersion (std::string_view current, std::string_view candidate)
{
    Triple next {};
    if (! parseTag (candidate, next) || next == Triple { 0, 0, 0 })
        return false;

    Triple now {};
    if (! parseTag (current, now))
        return true;

    // Arrays compare from the left and by number, so 1.10.0 is newer than 1.9.9.
    return next > now;
}

} // namespace kettleworks::appkit
