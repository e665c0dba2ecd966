#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small WAV byte images for tests, built in memory.
//
//   pedalWav(stereo(sine(440, 0.5, 44100), silence(44100)))   one second, left only
//   toneWav(2.0)                                               two seconds of 440 Hz at -6 dBFS
//   riff(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", std::string(400, '\0')))
//
// pedalWav writes the pedal's canonical layout (stereo 32-bit float, 44,100 Hz unless told
// otherwise, 56-byte header). riff/chunk/fmtBody compose anything else: other formats, extra or
// missing chunks, lying sizes, for the cases a parser must refuse.
namespace riffvault::testing {

// One channel of samples.
using Samples = std::vector<float>;
// Interleaved left, right frames.
using Frames = std::vector<float>;

Samples sine(double hz, double amplitude, std::size_t count, int sampleRate = 44100);
Samples silence(std::size_t count);
// Uniform white noise in [-amplitude, amplitude], the same for the same seed.
Samples noise(double amplitude, std::size_t count, std::uint32_t seed = 1);
// a then b.
Samples concat(const Samples& a, const Samples& b);
// Interleaves two channels of equal length.
Frames stereo(const Samples& left, const Samples& right);
// The same signal on both channels.
Frames both(const Samples& signal);

// Little-endian float bytes of the samples, as a data chunk holds them.
std::string floatBytes(const std::vector<float>& samples);

// A complete stereo float32 image in the pedal's canonical layout.
std::string pedalWav(const Frames& frames, int sampleRate = 44100);
// seconds of a sine on both channels.
std::string toneWav(double seconds, double hz = 440.0, double amplitude = 0.5, int sampleRate = 44100);

// Builders for every other layout.
std::string u16le(std::uint32_t v);
std::string u32le(std::uint32_t v);
// id (four bytes) + declared size + body + a pad byte for odd sizes. declaredSize < 0: body size.
std::string chunk(std::string_view id, std::string_view body, std::int64_t declaredSize = -1, bool pad = true);
// The 16-byte fmt body; blockAlign < 0: channels x bits / 8.
std::string fmtBody(int formatTag, int channels, int sampleRate, int bitsPerSample, int blockAlign = -1);
// "RIFF" + size of what follows + "WAVE" + chunks.
std::string riff(std::string_view chunks);

// The float samples of an image's data chunk (the image must parse as float32).
std::vector<float> samplesOf(std::string_view image);
std::string_view view(const std::vector<char>& bytes);

} // namespace riffvault::testing
