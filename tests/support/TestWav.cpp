/*
 * Generates test signals and packs them into WAV images held in strings. Signals start as single
 * channels, are interleaved by stereo or both, turned into little-endian bytes by floatBytes and
 * wrapped by chunk and riff. pedalWav and toneWav run that whole path, while samplesOf goes the
 * other way through the pedal's own parser. The low-level builders write the sizes and fields they
 * are given, so a test can compose inconsistent images on purpose.
 */
#include "tests/support/TestWav.h"

#include "pedal/Wav.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace riffvault::testing {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

Samples sine(double hz, double amplitude, std::size_t count, int sampleRate)
{
    Samples out(count);
    // The phase is computed from the index rather than accumulated, so rounding errors do not
    // build up over long signals.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / sampleRate));
    return out;
}

Samples silence(std::size_t count) { return Samples(count, 0.0f); }

Samples noise(double amplitude, std::size_t count, std::uint32_t seed)
{
    Samples out(count);
    // Xorshift never leaves a zero state, so seed 0 is replaced by 1 and gives the same noise as
    // seed 1.
    std::uint32_t state = seed ? seed : 1;
    for (auto& s : out) {
        // xorshift32: deterministic across platforms and library versions.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the state onto -1 to 1 before scaling. Seed 1 first yields 270369, which becomes
        // about -0.99987 times the amplitude.
        s = static_cast<float>(amplitude * (static_cast<double>(state) / 2147483647.5 - 1.0));
    }
    return out;
}

Samples concat(const Samples& a, const Samples& b)
{
    Samples out(a);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Frames stereo(const Samples& left, const Samples& right)
{
    if (left.size() != right.size())
        throw std::invalid_argument("stereo: channels differ in length");
    Frames out(2 * left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return out;
}

Frames both(const Samples& signal) { return stereo(signal, signal); }

std::string u16le(std::uint32_t v)
{
    // The braces make a string of exactly two characters, so zero bytes are kept; bits above the
    // lowest 16 are dropped.
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// Low half first: 44100 (0xAC44) becomes 44 AC 00 00.
std::string u32le(std::uint32_t v) { return u16le(v & 0xFFFF) + u16le(v >> 16); }

std::string floatBytes(const std::vector<float>& samples)
{
    std::string out;
    out.reserve(4 * samples.size());
    for (const float s : samples) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &s, 4);
        out += u32le(bits);
    }
    return out;
}

std::string chunk(std::string_view id, std::string_view body, std::int64_t declaredSize, bool pad)
{
    if (id.size() != 4)
        throw std::invalid_argument("chunk ids have four bytes");
    std::string out(id);
    out += u32le(static_cast<std::uint32_t>(declaredSize < 0 ? static_cast<std::int64_t>(body.size()) : declaredSize));
    out += body;
    // The pad byte is not counted in the size field: a 5-byte body declares 5 but takes 14 bytes
    // in all, header and pad included.
    if (pad && body.size() % 2 == 1)
        out += '\0';
    return out;
}

std::string fmtBody(int formatTag, int channels, int sampleRate, int bitsPerSample, int blockAlign)
{
    // The alignment also feeds the byte rate: two channels of 32 bits give 8, and at 44,100 Hz
    // 352,800 bytes a second. An explicit blockAlign changes both fields.
    const int align = blockAlign < 0 ? channels * bitsPerSample / 8 : blockAlign;
    return u16le(static_cast<std::uint32_t>(formatTag)) + u16le(static_cast<std::uint32_t>(channels))
           + u32le(static_cast<std::uint32_t>(sampleRate))
           + u32le(static_cast<std::uint32_t>(sampleRate) * static_cast<std::uint32_t>(align))
           + u16le(static_cast<std::uint32_t>(align)) + u16le(static_cast<std::uint32_t>(bitsPerSample));
}

std::string riff(std::string_view chunks)
{
    // The size covers "WAVE" and the chunks, but not the eight bytes of "RIFF" and the size
    // itself.
    return "RIFF" + u32le(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + std::string(chunks);
}

std::string pedalWav(const Frames& frames, int sampleRate)
{
    // The canonical float layout: a 28-byte fmt chunk with a 10-byte zero extension.
    const std::string fmt = fmtBody(3, 2, sampleRate, 32) + u16le(10) + std::string(10, '\0');
    // The samples start at byte 56: 12 for the RIFF header, 8 + 28 for fmt and 8 for the data
    // header.
    return riff(chunk("fmt ", fmt) + chunk("data", floatBytes(frames)));
}

std::string toneWav(double seconds, double hz, double amplitude, int sampleRate)
{
    // Rounded, so a product that lands just below a whole number does not lose a frame.
    const auto count = static_cast<std::size_t>(std::llround(seconds * sampleRate));
    return pedalWav(both(sine(hz, amplitude, count, sampleRate)), sampleRate);
}

std::vector<float> samplesOf(std::string_view image)
{
    const wav::WavInfo info = wav::parseWavHeader(image);
    if (wav::describeFormat(info) != "float32")
        throw std::invalid_argument("samplesOf: not a float32 image");
    const char* data = image.data() + wav::findDataChunk(image);
    std::vector<float> out(static_cast<std::size_t>(info.frames * info.channels));
    // Copied instead of read through a float pointer, because the data in the image need not be
    // aligned for floats.
    std::memcpy(out.data(), data, 4 * out.size());
    return out;
}

// The view borrows the vector's memory and must not outlive it or a reallocation.
std::string_view view(const std::vector<char>& bytes) { return {bytes.data(), bytes.size()}; }

} // namespace riffvault::testing
