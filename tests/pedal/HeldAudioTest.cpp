#include "pedal/HeldAudio.h"

#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/Wav.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The frames read from an image as a command reads it (whole, in memory) and as the health scan
// reads it (its headers, a page at a time from the file); -1 when refused.
struct Reading {
    std::int64_t inMemory = -1;
    std::int64_t fromHeaders = -1;
};

// The commands and the health scan read the same audio in a file cut short, or followed by stray
// bytes, as the preview does; the file's own bytes come back whole for the trash; every other
// file is refused by both, as the parser refuses it.
TEST(HeldAudio, TheCommandsAndTheScanReadTheSameAudioAndTheFileComesBackWhole)
{
    const auto floatFmt = chunk("fmt ", fmtBody(3, 2, 44100, 32));
    const auto samples = std::string(8000, '\1'); // 1,000 frames
    const auto data = chunk("data", samples);
    const auto whole = riff(floatFmt + data);
    const auto at = [&](std::size_t cutAt) { return whole.substr(0, cutAt); };
    const std::size_t audioAt = 12 + floatFmt.size() + 8;
    // Chunk headers straddling the 4 KiB pages the scan reads by, before a data chunk that is cut.
    std::string pagesOfChunks;
    for (int i = 0; i < 700; ++i)
        pagesOfChunks += chunk("odd ", "abc");
    const auto afterPages = riff(floatFmt + pagesOfChunks + data);
    struct Case {
        const char* what;
        std::string bytes;
        std::int64_t frames; // -1: refused
    } cases[] = {
        {"whole", whole, 1000},
        {"cut in a frame", at(audioAt + 400 * 8 + 5), 400},
        {"cut at a frame", at(audioAt + 400 * 8), 400},
        {"cut right after the data chunk's header", at(audioAt), 0},
        {"cut inside the data chunk's header", at(audioAt - 3), -1},
        {"cut between fmt and data", at(audioAt - 8), -1},
        {"cut inside the fmt chunk", at(30), -1},
        {"a chunk after the audio cut short", riff(floatFmt + data + chunk("LIST", std::string(100, 'x'))).substr(0, whole.size() + 30), 1000},
        {"an odd chunk after the audio without its pad byte", riff(floatFmt + data + chunk("LIST", "abc", -1, false)), 1000},
        {"stray bytes after a whole file", whole + std::string(8, '\xff') + "tail", 1000},
        {"stray bytes too short for a chunk", whole + "abc", 1000},
        {"an odd data chunk cut short", riff(floatFmt + chunk("data", samples + "x")).substr(0, audioAt + 8001), 1000},
        {"data of size 0, then audio", riff(floatFmt + chunk("data", "", 0) + samples), 0},
        {"pages of chunks, then data cut short", afterPages.substr(0, afterPages.size() - 801), 899},
        {"a chunk before the data cut short", riff(floatFmt + chunk("LIST", std::string(100, 'x')) + data).substr(0, audioAt + 50), -1},
        {"RF64", "RF64" + at(audioAt + 800).substr(4), -1},
        {"not a WAV", std::string(100, 'x'), -1},
    };
    PedalVolume pedal;
    const auto file = pedal.computer() / "take.wav";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reading read;
        auto image = c.bytes;
        wav::HeldSizes sizes;
        try {
            read.inMemory = wav::parseWavHeader(wav::heldAudio(image, sizes)).frames;
        } catch (const Error&) {
        }
        wav::putBackSizes(image, sizes);
        EXPECT_TRUE(image == c.bytes);
        volume::writeWholeFile(file, c.bytes);
        try {
            read.fromHeaders = volume::readHeldWavHeader(file).frames;
        } catch (const Error&) {
        }
        EXPECT_EQ(c.frames, read.inMemory);
        EXPECT_EQ(c.frames, read.fromHeaders);
        fs::remove(file);
    }
}

} // namespace
} // namespace riffvault
