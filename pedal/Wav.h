#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pedal's own audio file: RIFF/WAVE, IEEE float, 32 bits, stereo, 44,100 Hz.
// Files are whole byte images in memory, or a ByteSource where only the header is wanted; nothing
// here touches the file system. Pure functions: any thread may call them.
namespace riffvault::wav {

// What the header of a WAV image declares. Only images that pass parseWavHeader get one.
struct WavInfo {
    std::int32_t formatTag = 0;     // 1 integer PCM, 3 IEEE float
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;    // Hz (the header's u32, as stored)
    std::int32_t bitsPerSample = 0;
    std::int32_t blockAlign = 0;    // bytes per frame
    std::int64_t frames = 0;        // dataBytes / blockAlign, a partial last frame ignored
    std::int64_t dataBytes = 0;     // the data chunk's declared size
};

// Where a folded (mono) signal goes on the pedal's two outputs.
enum class Placement : int {
    BothOutputs = 0,
    OutputAOnly = 1, // left carries the signal, right is silent
    OutputBOnly = 2, // right carries the signal, left is silent
};

// Header offsets of the canonical float image that writeWavImage produces.
inline constexpr std::int64_t kFloatHeaderBytes = 56;
inline constexpr std::int64_t kPcmHeaderBytes = 44;

// The bytes of a WAV file read on demand, so its header can be parsed without loading the audio.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // The parser only asks for bytes inside size(); throws Error when they cannot be had.
    virtual void read(std::int64_t offset, char* into, std::size_t count) = 0;
};

// Strict parse of the chunk structure; throws Error naming exactly why an image is refused.
// Every chunk it accepts lies wholly inside the image, so dataBytes bytes follow findDataChunk.
WavInfo parseWavHeader(std::string_view image);

// The same parse and verdict, reading only the chunk headers and the fmt fields from the source.
WavInfo parseWavHeader(ByteSource& source);

// Offset of the first sample byte of an image that passed parseWavHeader.
std::int64_t findDataChunk(std::string_view image);

// "float32", "pcm16", ...: used in messages and in the pedal-format test.
std::string describeFormat(const WavInfo& info);

// The canonical image (header of fixed layout, no other chunks) of frames [startFrame, endFrame).
std::vector<char> writeWavImage(std::string_view source, std::int64_t startFrame, std::int64_t endFrame);

// Throws unless the file is stereo 32-bit float at 44,100 Hz.
void checkPedalFormat(const WavInfo& info);

// The name a pulled slot's audio is saved under: "07 - My Loop.wav".
std::string pulledFileName(std::string_view slotName, int slot);

// Downmix preconditions: a stereo float32 image with at least one frame.
WavInfo checkFoldable(std::string_view image);

std::string placementName(Placement placement);

// One signal from a stereo take, placed on both outputs or on one of them.
std::vector<char> foldToMono(std::string_view image, Placement placement);

} // namespace riffvault::wav
