/*
 * Turns mount table text into entries in the order of its lines, which callers rely on to find the
 * top of stacked mounts. Each line is first cut at blanks and its fields are unescaped only
 * afterwards, so an escaped blank inside a path cannot split a field. The cut fields are views
 * into the caller's text; the finished entries own their strings.
 */
#include "link/platform/MountTable.h"

#include <charconv>

namespace riffvault::app::mounts {
namespace {

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto end = line.find(' ', pos);
        const auto stop = end == std::string_view::npos ? line.size() : end;
        if (stop > pos)
            fields.push_back(line.substr(pos, stop - pos));
        pos = stop + 1;
    }
    return fields;
}

template <typename T>
bool parseNumber(std::string_view text, T& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: 8x stops at the x and fails, as do an empty field and a
    // value too large for T.
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace

std::string unescapeMountField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto a = field[i + 1], b = field[i + 2], c = field[i + 3];
            // A first digit above 3 would not fit a byte. \040 gives 0 * 64 + 4 * 8 + 0 = 32, a
            // blank; anything that does not match is kept as it stands.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find('\n', pos);
        const auto line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;

        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        const auto fields = splitFields(line);
        // Fields 0 to 5 are fixed and the optional ones vary in number, so the dash is searched
        // from 6 on. With none optional it sits at 6, and the line needs at least nine fields.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        if (fields.size() < 6 || separator + 2 >= fields.size())
            continue;
        MountEntry entry;
        const auto colon = fields[2].find(':');
        if (!parseNumber(fields[0], entry.id) || !parseNumber(fields[1], entry.parent) || colon == std::string_view::npos
            || !parseNumber(fields[2].substr(0, colon), entry.major) || !parseNumber(fields[2].substr(colon + 1), entry.minor))
            continue;
        entry.root = unescapeMountField(fields[3]);
        entry.mountPoint = unescapeMountField(fields[4]);
        entry.fsType = unescapeMountField(fields[separator + 1]);
        entry.source = unescapeMountField(fields[separator + 2]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace riffvault::app::mounts
