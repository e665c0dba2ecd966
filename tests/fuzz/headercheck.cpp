// The health scan decides from the chunk headers and the file size alone whether the pedal can
// index a file; that verdict must be the WAV parser's verdict on the whole file, for any bytes.
#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/HealthScan.h"
#include "pedal/Wav.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const std::filesystem::path& scratchFile()
{
    static const auto path = std::filesystem::temp_directory_path()
                             / ("riffvault-fuzz-header-" + std::to_string(::getpid()) + ".wav");
    return path;
}

// Half of the inputs get a RIFF/WAVE header in front, so the run spends its time in the chunk walk.
std::string imageOf(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size == 0 || (data[0] & 1) == 0)
        return bytes;
    std::string image = "RIFF    WAVE" + bytes.substr(1);
    const auto riffSize = static_cast<std::uint32_t>(image.size() - 8);
    for (int i = 0; i < 4; ++i)
        image[4 + static_cast<std::size_t>(i)] = static_cast<char>((riffSize >> (8 * i)) & 0xFF);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace riffvault;
    const auto bytes = imageOf(data, size);
    bool whole = false;
    try {
        whole = wav::describeFormat(wav::parseWavHeader(bytes)) == "float32";
    } catch (const Error&) {
    }
    volume::writeWholeFile(scratchFile(), bytes);
    const bool fromHeader = commands::isIndexableAudio(scratchFile());
    std::error_code ec;
    std::filesystem::remove(scratchFile(), ec); // libFuzzer ends without running exit handlers
    if (fromHeader != whole) {
        std::fprintf(stderr, "header check and whole-file parse disagree (whole: %d)\n", whole ? 1 : 0);
        std::abort();
    }
    return 0;
}
