/*
 * Decides whether a path is the very root of its drive by comparing resolved path text, and words
 * a failed step from its error code and the system's message.
 */
#include "link/platform/VolumePlatform.h"

namespace riffvault::app {
namespace {

// True when the two paths name the same folder, ignoring trailing separators.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    auto trimmed = [](const std::filesystem::path& p) {
        auto text = p.lexically_normal().string();
        // The root itself keeps its separator: "/" is one character long and "E:\" has a colon
        // before it, while "/media/card/" becomes "/media/card".
        while (text.size() > 1 && (text.back() == '/' || text.back() == '\\') && text[text.size() - 2] != ':')
            text.pop_back();
        return text;
    };
    return trimmed(a) == trimmed(b);
}

} // namespace

std::string driveRootedAt(VolumePlatform& platform, const std::filesystem::path& root)
{
    const auto drive = platform.driveOf(root);
    if (drive.empty())
        return {};
    std::error_code ec;
    // Links and dot segments are resolved first, so a link leading to the drive's root matches
    // too; a path that cannot be resolved yields empty.
    const auto canonical = std::filesystem::weakly_canonical(root, ec);
    return !ec && sameFolder(canonical, drive) ? drive : std::string();
}

std::string stepFailureText(const std::string& step, int code, const std::string& systemText)
{
    // As unsigned, a negative code prints as a large positive number: with a 32-bit int, -1 gives
    // 4294967295.
    auto text = step + " failed (error " + std::to_string(static_cast<unsigned>(code)) + ")";
    auto message = systemText;
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == '.' || message.back() == ' '))
        message.pop_back();
    if (!message.empty())
        text += ": " + message;
    return text;
}

} // namespace riffvault::app
