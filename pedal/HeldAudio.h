#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace riffvault::wav {

class ByteSource;
struct WavInfo;

// A cut file's two size fields as the file has them, to put its own bytes back.
struct HeldSizes {
    bool changed = false;
    std::size_t dataSizeAt = 0;
    std::uint32_t riffSize = 0;
    std::uint32_t dataSize = 0;
};

// The WAV image as far as its audio goes. A file cut short (its data chunk, or a chunk after it,
// runs past the end) is read as the samples it holds, as the preview reads and shows it: its RIFF
// and data sizes are set in place to what it holds and the result ends with its data chunk, so a
// long take costs no second copy. was receives the fields as they were. Any other image, readable
// or not, is given back as it is.
std::string_view heldAudio(std::string& image, HeldSizes& was);

// The image's own bytes again, once what heldAudio gave is no longer read.
void putBackSizes(std::string& image, HeldSizes& was);

// The header of the audio a file holds, from its chunk headers and fmt fields only: for a file
// cut short, that of heldAudio's image; any other file is parsed (and refused) as parseWavHeader does.
WavInfo parseHeldHeader(ByteSource& source);

} // namespace riffvault::wav
