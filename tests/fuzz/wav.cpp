// Any byte string through the WAV parser and everything that trusts its verdict.
#include "pedal/Error.h"
#include "pedal/Loudness.h"
#include "pedal/Wav.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace riffvault;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkImage(std::string_view image, bool measure)
{
    wav::WavInfo info;
    try {
        info = wav::parseWavHeader(image);
    } catch (const Error&) {
        return;
    }
    // Whatever the header claims, the samples it accepted lie inside the image.
    const std::int64_t at = wav::findDataChunk(image);
    require(at >= 20 && at + info.dataBytes <= static_cast<std::int64_t>(image.size()));
    require(info.blockAlign > 0 && info.frames * info.blockAlign <= info.dataBytes);

    try {
        wav::checkPedalFormat(info);
    } catch (const Error&) {
    }
    if (info.frames > 0) {
        try {
            const std::vector<char> out = wav::writeWavImage(image, 0, info.frames);
            const std::string_view canonical(out.data(), out.size());
            const wav::WavInfo again = wav::parseWavHeader(canonical);
            require(again.formatTag == info.formatTag && again.channels == info.channels
                    && again.sampleRate == info.sampleRate && again.frames == info.frames);
            require(std::memcmp(out.data() + wav::findDataChunk(canonical), image.data() + at,
                                static_cast<std::size_t>(info.frames * info.blockAlign))
                    == 0);
        } catch (const Error&) {
        }
    }
    try {
        const std::vector<char> folded = wav::foldToMono(image, wav::Placement::OutputAOnly);
        require(wav::parseWavHeader(std::string_view(folded.data(), folded.size())).frames == info.frames);
    } catch (const Error&) {
    }
    if (!measure)
        return;
    try {
        // A meter is sized for four hours of audio: measuring every input would starve the parser paths.
        const wav::LoudnessReading reading = wav::measureLoudness(image, {});
        // The true-peak path reads infinities, NaNs and values below 1e-30 as zero; past those,
        // no interpolation may report less than the samples themselves.
        const auto peak = static_cast<double>(reading.samplePeak);
        if (std::isfinite(peak) && peak >= 1e-30)
            require(reading.truePeakDb >= 20.0 * std::log10(peak));
    } catch (const Error&) {
    }
}

std::string u32le(std::size_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Random bytes rarely spell a valid header; wrapping them in one reaches the sample paths too.
std::string wrapped(std::string_view bytes)
{
    const bool pedalFormat = (bytes[0] & 2) != 0;
    std::string fmt(bytes.substr(1, 16));
    fmt.resize(16, '\0');
    if (pedalFormat)
        fmt = std::string("\x03\x00\x02\x00\x44\xac\x00\x00\x20\x62\x05\x00\x08\x00\x20\x00", 16);
    const std::string_view samples = bytes.size() > 17 ? bytes.substr(17) : std::string_view();
    std::string image = "RIFF" + u32le(4 + 24 + 8 + samples.size()) + "WAVE";
    image += "fmt " + u32le(16) + fmt + "data" + u32le(samples.size());
    image += samples;
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1) != 0)
        checkImage(wrapped(bytes), (data[0] & 12) == 12);
    checkImage(bytes, size > 0 && (data[0] & 12) == 12);

    // Pulled names never carry a path separator, a control code or a character Windows refuses.
    const std::string name = wav::pulledFileName(bytes.substr(0, 64), 1 + static_cast<int>(size % 99));
    for (const char c : name)
        require(static_cast<unsigned char>(c) >= 32 && c != 127 && std::strchr("\\/:*?\"<>|", c) == nullptr);
    return 0;
}
