/*
 * Checks the WAV code on images built in memory, with no file on disk. chunk() and riff() assemble
 * an image, often a deliberately odd one, which is then parsed, cut to a frame range or folded to
 * mono. Results are compared field by field, or byte for byte with the canonical image from
 * pedalWav(). Refusals are tables of an input and its exact message, read through errorOf(), so
 * rewording an Error breaks these tests.
 */
#include "pedal/Error.h"
#include "pedal/Wav.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cstring>

namespace riffvault::wav {
namespace {

using namespace riffvault::testing;

// Reads four bytes as a little-endian number, starting with the highest at offset + 3: hex 38 00
// 00 00 gives 56. The caller must keep offset + 4 within the image, since string_view indexing is
// unchecked.
std::uint32_t u32At(std::string_view image, std::size_t offset)
{
    std::uint32_t v = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bytes already read.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(image[offset + static_cast<std::size_t>(i)]);
    return v;
}

// Gives the bit pattern of a float, because == holds 0.0f and -0.0f equal while their bits are 0
// and 0x80000000. memcpy is a defined way to read them; a pointer cast would break the aliasing
// rules.
std::uint32_t bitsOf(float f)
{
    std::uint32_t b = 0;
    std::memcpy(&b, &f, 4);
    return b;
}

// An image and the exact message it is refused with.
struct Refusal {
    const char* what;
    std::string image;
    std::string message;
};

// Format tag 3 (float), 2 channels, 44100 Hz, 32 bits: a frame takes 2 x 4 = 8 bytes. The body is
// 16 bytes long, which the offsets expected below depend on.
const std::string kStereoFloatFmt = fmtBody(3, 2, 44100, 32);
// 20 floats make 10 stereo frames of 8 bytes, 80 bytes in all.
const std::string kTenFrames = floatBytes(Frames(20, 0.25f));

TEST(WavHeader, RefusesMalformedImagesNamingTheRule)
{
    const std::string fmt = chunk("fmt ", kStereoFloatFmt);
    // Offsets follow from a 12-byte RIFF header and 8 bytes ahead of each chunk body. After a
    // 16-byte fmt body the data chunk starts at 12 + 8 + 16 = 36. For the LIST chunk at 12, the
    // bytes left are 40 of its own, 24 of fmt and 88 of data, 152 together. In the last row
    // blockAlign 3 does equal 2 x 12 / 8, yet it is refused: the product alone is not enough when
    // a sample is no whole number of bytes.
    const Refusal cases[] = {
        {"43 bytes that begin RIFF", riff(fmt + chunk("data", "abc")).substr(0, 43), "not a RIFF/WAVE file"},
        {"not WAVE", "RIFF" + u32le(40) + "AVI " + fmt + chunk("data", kTenFrames), "not a RIFF/WAVE file"},
        {"empty", "", "not a RIFF/WAVE file"},
        {"data claims 1000, has 900", riff(fmt + chunk("data", std::string(900, '\0'), 1000)),
         "truncated file: chunk at offset 36 claims 1000 bytes, file has 900 left"},
        // A u32 size near 4 GiB must not wrap around to a small skip.
        {"chunk claims 4 GiB", riff(chunk("LIST", std::string(40, 'x'), 0xFFFFFFFF) + fmt + chunk("data", kTenFrames)),
         "truncated file: chunk at offset 12 claims 4294967295 bytes, file has 152 left"},
        {"two fmt chunks", riff(fmt + fmt + chunk("data", kTenFrames)), "malformed file: more than one fmt chunk"},
        {"fmt of 14 bytes", riff(chunk("fmt ", kStereoFloatFmt.substr(0, 14)) + chunk("data", kTenFrames)),
         "malformed fmt chunk"},
        {"two data chunks", riff(fmt + chunk("data", kTenFrames) + chunk("data", kTenFrames)),
         "malformed file: more than one data chunk"},
        {"no fmt", riff(chunk("LIST", std::string(20, 'x')) + chunk("data", kTenFrames)), "missing fmt chunk"},
        {"neither fmt nor data", riff(chunk("LIST", std::string(40, 'x'))), "missing fmt chunk"},
        {"no data", riff(fmt + chunk("LIST", std::string(40, 'x'))), "missing data chunk"},
        {"extensible tag", riff(chunk("fmt ", fmtBody(65534, 2, 44100, 32)) + chunk("data", kTenFrames)),
         "unsupported WAVE format tag 65534"},
        {"block align 0", riff(chunk("fmt ", fmtBody(3, 2, 44100, 32, 0)) + chunk("data", kTenFrames)),
         "malformed fmt chunk: blockAlign is 0"},
        {"block align 4 at 2 x 32 bits", riff(chunk("fmt ", fmtBody(3, 2, 44100, 32, 4)) + chunk("data", kTenFrames)),
         "malformed fmt chunk: blockAlign 4 does not match 2 channel(s) at 32 bits per sample"},
        {"no channels", riff(chunk("fmt ", fmtBody(1, 0, 44100, 16, 2)) + chunk("data", kTenFrames)),
         "malformed fmt chunk: blockAlign 2 does not match 0 channel(s) at 16 bits per sample"},
        {"12 bits per sample", riff(chunk("fmt ", fmtBody(1, 2, 44100, 12, 3)) + chunk("data", kTenFrames)),
         "malformed fmt chunk: blockAlign 3 does not match 2 channel(s) at 12 bits per sample"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf([&] { parseWavHeader(c.image); })) << c.what;
}

TEST(WavHeader, ReadsTheDeclaredFormatWhateverElseTheFileCarries)
{
    const std::string fmt = chunk("fmt ", kStereoFloatFmt);
    const std::string data = chunk("data", kTenFrames);
    struct Case {
        const char* what;
        std::string image;
        WavInfo expected;
    };
    // Tag, channels, rate, bits per sample, block align, frames and data bytes, in that order.
    const WavInfo tenFloatFrames{3, 2, 44100, 32, 8, 10, 80};
    // Frames count whole blocks while dataBytes keeps the declared length: 85 bytes give 85 / 8 =
    // 10 frames, and 45 bytes give 5. The 7-byte LIST body has an odd length, so the walk has to
    // step over a pad byte to reach fmt. With data before fmt, the frame count cannot be worked
    // out until both chunks are known.
    const Case cases[] = {
        {"canonical pedal file", pedalWav(Frames(20, 0.25f)), tenFloatFrames},
        {"LIST before fmt, fact after", riff(chunk("LIST", "INFOabc") + fmt + chunk("fact", u32le(10)) + data),
         tenFloatFrames},
        {"data before fmt", riff(data + fmt), tenFloatFrames},
        {"trailing bytes too short for a chunk", riff(fmt + data) + "xyz", tenFloatFrames},
        {"stereo 16-bit PCM", riff(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", std::string(40, '\0'))),
         {1, 2, 44100, 16, 4, 10, 40}},
        {"partial last frame ignored", riff(fmt + chunk("data", std::string(85, '\0'))), {3, 2, 44100, 32, 8, 10, 85}},
        {"odd last chunk without its pad byte", riff(fmt + chunk("data", std::string(45, '\0'), -1, false)),
         {3, 2, 44100, 32, 8, 5, 45}},
        {"mono float at 48 kHz", riff(chunk("fmt ", fmtBody(3, 1, 48000, 32)) + chunk("data", kTenFrames)),
         {3, 1, 48000, 32, 4, 20, 80}},
    };
    for (const auto& c : cases) {
        const WavInfo info = parseWavHeader(c.image);
        EXPECT_EQ(c.expected.formatTag, info.formatTag) << c.what;
        EXPECT_EQ(c.expected.channels, info.channels) << c.what;
        EXPECT_EQ(c.expected.sampleRate, info.sampleRate) << c.what;
        EXPECT_EQ(c.expected.bitsPerSample, info.bitsPerSample) << c.what;
        EXPECT_EQ(c.expected.blockAlign, info.blockAlign) << c.what;
        EXPECT_EQ(c.expected.frames, info.frames) << c.what;
        EXPECT_EQ(c.expected.dataBytes, info.dataBytes) << c.what;
        // The samples lie where the walk says, inside the image.
        const std::int64_t at = findDataChunk(c.image);
        // findDataChunk returns the offset of the first sample, so the chunk id lies 8 bytes
        // earlier, ahead of the 4-byte size.
        EXPECT_EQ("data", c.image.substr(static_cast<std::size_t>(at - 8), 4)) << c.what;
        EXPECT_LE(at + info.dataBytes, static_cast<std::int64_t>(c.image.size())) << c.what;
    }
}

TEST(WavHeader, DataWalkStopsInsideTheImage)
{
    // These 16 bytes end right after a chunk id with no size field behind it, so the walk must
    // stop before reading past the end.
    EXPECT_EQ("missing data chunk", errorOf([] { findDataChunk("RIFF1234WAVEfmt "); }));
    // A skip of 4 GiB ends the walk instead of wrapping onto a later chunk.
    const std::string image = riff(chunk("LIST", "abcd", 0xFFFFFFFF) + chunk("data", kTenFrames));
    EXPECT_EQ("missing data chunk", errorOf([&] { findDataChunk(image); }));
}

TEST(WavWriter, OneFrameOfAPedalFileIsA64ByteCanonicalImage)
{
    // Each frame has its own values, so a cut that starts at the wrong frame cannot pass.
    Frames frames;
    for (int i = 0; i < 10; ++i) {
        frames.push_back(0.1f * static_cast<float>(i));
        frames.push_back(-0.1f * static_cast<float>(i));
    }
    const std::string source = riff(chunk("LIST", "INFOx") + chunk("fmt ", kStereoFloatFmt) + chunk("data", floatBytes(frames)));
    // The end is exclusive: this is frame 3 alone, samples 6 and 7 of the interleaved list.
    const std::vector<char> out = writeWavImage(source, 3, 4);
    const std::string_view image = view(out);
    ASSERT_EQ(64u, image.size());
    // The RIFF size is the file less its first 8 bytes, 64 - 8 = 56. The fmt body is written with
    // 28 bytes although the source has 16, which puts the data size at 12 + 8 + 28 + 4 = 52.
    EXPECT_EQ(56u, u32At(image, 4));
    EXPECT_EQ(28u, u32At(image, 16));
    EXPECT_EQ(8u, u32At(image, 52));
    EXPECT_EQ(44100u * 8u, u32At(image, 28));
    EXPECT_EQ(pedalWav(Frames(frames.begin() + 6, frames.begin() + 8)), image);
}

TEST(WavWriter, WholeRangeOfAnyLayoutIsTheCanonicalImage)
{
    const Frames frames = stereo(sine(440, 0.5, 300), noise(0.3, 300));
    // The odd-length JUNK body, data ahead of fmt, an 18-byte fmt and the trailing fact chunk must
    // leave no trace in the output.
    const std::string messy = riff(chunk("JUNK", std::string(7, 'j')) + chunk("data", floatBytes(frames))
                                   + chunk("fmt ", kStereoFloatFmt + u16le(0)) + chunk("fact", u32le(300)));
    EXPECT_EQ(pedalWav(frames), view(writeWavImage(messy, 0, 300)));

    // PCM keeps its 44-byte header and its own fields.
    const std::string pcm = riff(chunk("fmt ", fmtBody(1, 2, 22050, 16)) + chunk("data", "0123456789abcdef"));
    // A frame is 4 bytes here, so frames 1 and 2 are bytes 4 to 11, "456789ab".
    EXPECT_EQ(riff(chunk("fmt ", fmtBody(1, 2, 22050, 16)) + chunk("data", "456789ab")), view(writeWavImage(pcm, 1, 3)));
}

TEST(WavWriter, RefusesRangesOutsideTheFileAndSizesARiffCannotHold)
{
    const std::string ten = pedalWav(Frames(20, 0.5f));
    struct Case {
        std::int64_t start, end;
        const char* message;
    };
    // An end of 10 is the highest valid one. An equal start and end is refused, so no file without
    // frames gets written.
    const Case cases[] = {
        {5, 5, "bad frame range [5, 5) of 10 frames"},
        {0, 11, "bad frame range [0, 11) of 10 frames"},
        {-1, 3, "bad frame range [-1, 3) of 10 frames"},
        {4, 2, "bad frame range [4, 2) of 10 frames"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf([&] { writeWavImage(ten, c.start, c.end); })) << c.start << ", " << c.end;

    // The 80 bytes of samples would fit easily. What overflows is the byte rate, 4294967295 x 8 =
    // 34359738360, which its 32-bit field cannot hold.
    const std::string fastest = riff(chunk("fmt ", fmtBody(3, 2, static_cast<int>(0xFFFFFFFFu), 32)) + chunk("data", kTenFrames));
    EXPECT_EQ("file too large for a RIFF header", errorOf([&] { writeWavImage(fastest, 0, 10); }));
}

TEST(WavPedalFormat, AcceptsOnlyStereoFloat32At44100)
{
    struct Case {
        const char* what;
        std::string fmt;
        std::string message;
    };
    // parseWavHeader accepts each of these formats, so a refusal comes from checkPedalFormat
    // alone. Only one message is given: for mono at 48 kHz it names the rate, not the channel
    // count. The rate 3000000000 turns negative as an int argument and has to be reported as
    // unsigned again.
    const Case cases[] = {
        {"pedal format", fmtBody(3, 2, 44100, 32), "(no error)"},
        {"stereo 16-bit PCM", fmtBody(1, 2, 44100, 16), "format must be 32-bit float, got pcm16"},
        {"stereo 32-bit PCM", fmtBody(1, 2, 44100, 32), "format must be 32-bit float, got pcm32"},
        {"stereo double", fmtBody(3, 2, 44100, 64), "format must be 32-bit float, got float64"},
        {"mono float at 48 kHz: rate first", fmtBody(3, 1, 48000, 32), "sample rate must be 44100 Hz, got 48000"},
        {"mono float", fmtBody(3, 1, 44100, 32), "file must be stereo, got 1 channel(s)"},
        {"rate above 2^31", fmtBody(3, 2, static_cast<int>(3000000000u), 32),
         "sample rate must be 44100 Hz, got 3000000000"},
    };
    for (const auto& c : cases) {
        // 64 bytes divide evenly by the block sizes in the table: 4, 8 and 16.
        const WavInfo info = parseWavHeader(riff(chunk("fmt ", c.fmt) + chunk("data", std::string(64, '\0'))));
        EXPECT_EQ(c.message, errorOf([&] { checkPedalFormat(info); })) << c.what;
    }
}

TEST(WavPulledFileName, CleansTheSlotNameIntoASafeFileName)
{
    struct Case {
        std::string name;
        int slot;
        const char* expected;
    };
    // Each forbidden character becomes one underscore, while a run of blanks shrinks to one space
    // and is trimmed at the ends. Tabs and line breaks count as blanks, so a name of nothing else
    // falls back to Memory and the slot number; an escape code becomes an underscore instead.
    // Bytes above 0x7F stay, which keeps UTF-8 intact. The slot is padded to two digits but never
    // cut, so 100 stays 100.
    const Case cases[] = {
        {"My: Loop    ", 7, "07 - My_ Loop.wav"},
        {"            ", 12, "12 - Memory12.wav"},
        {"", 5, "05 - Memory05.wav"},
        {"\t\n\v\f\r", 99, "99 - Memory99.wav"},
        {"a/b:c", 3, "03 - a_b_c.wav"},
        {"\\/:*?\"<>|", 10, "10 - _________.wav"},
        {"  two \t\r\n words ", 42, "42 - two words.wav"},
        // Control codes: a NUL would cut the path short and the pull would write another file.
        {std::string("ab\0cd", 5), 1, "01 - ab_cd.wav"},
        {"\x01x\x1f" "y\x7f", 2, "02 - _x_y_.wav"},
        {"\x1b", 8, "08 - _.wav"},
        {"caf\xc3\xa9", 4, "04 - caf\xc3\xa9.wav"},
        {"Riff", 100, "100 - Riff.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, pulledFileName(c.name, c.slot)) << c.slot;
}

TEST(WavFold, RefusesWhatItCannotFold)
{
    // Four bytes are half of an 8-byte frame, so they count as no frames, just like an empty data
    // chunk.
    const Refusal cases[] = {
        {"16-bit PCM", riff(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", std::string(40, '\0'))),
         "only the pedal's own 32-bit float format can be folded, got pcm16"},
        {"mono float", riff(chunk("fmt ", fmtBody(3, 1, 44100, 32)) + chunk("data", kTenFrames)),
         "only a stereo file can be folded to mono, got 1 channel(s)"},
        {"empty data", riff(chunk("fmt ", kStereoFloatFmt) + chunk("data", "") + chunk("LIST", std::string(20, 'x'))),
         "file has no frames to fold"},
        {"less than a frame", riff(chunk("fmt ", kStereoFloatFmt) + chunk("data", "1234") + chunk("LIST", std::string(16, 'x'))),
         "file has no frames to fold"},
        {"not a WAV", std::string(100, 'x'), "not a RIFF/WAVE file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, errorOf([&] { foldToMono(c.image, Placement::BothOutputs); })) << c.what;
    // The tone is a valid input, so only the placement value can be what is refused.
    EXPECT_EQ("internal: unknown placement",
              errorOf([] { foldToMono(toneWav(0.01), static_cast<Placement>(3)); }));
}

TEST(WavFold, PlacesOneSignalWithoutHalvingATakeFromOneSide)
{
    const Samples a = {0.5f, -0.25f, 1.0f, 0.75f};
    const Samples b = {0.25f, 0.25f, -1.0f, 0.125f};
    // The mean of a and b per frame: (0.5 + 0.25) / 2 = 0.375 and (0.75 + 0.125) / 2 = 0.4375.
    // These values are exact in binary, so comparing bits is fair.
    const Samples avg = {0.375f, 0.0f, 0.0f, 0.4375f};
    // -0.0f equals zero, so this side counts as silent although its bits are not all zero.
    const Samples zeros = {0.0f, -0.0f, 0.0f, -0.0f};
    struct Case {
        const char* what;
        Samples left, right;
        Placement placement;
        Samples expectLeft, expectRight;
    };
    const Samples z = silence(4);
    // With one side silent the other is taken at full level, where averaging would turn 0.5 into
    // 0.25. Two live sides are averaged, which leaves equal ones as they are. Silence comes out as
    // +0.0 even where -0.0 went in.
    const Case cases[] = {
        {"right silent: left copied to both", a, zeros, Placement::BothOutputs, a, a},
        {"left silent: right copied to both", zeros, b, Placement::BothOutputs, b, b},
        {"equal channels unchanged", a, a, Placement::BothOutputs, a, a},
        {"two signals averaged", a, b, Placement::BothOutputs, avg, avg},
        {"silence stays silence", zeros, z, Placement::BothOutputs, z, z},
        {"OUTPUT A only", a, b, Placement::OutputAOnly, avg, z},
        {"OUTPUT B only", a, zeros, Placement::OutputBOnly, z, a},
    };
    for (const auto& c : cases) {
        const std::string source = riff(chunk("LIST", "x") + chunk("fmt ", kStereoFloatFmt)
                                        + chunk("data", floatBytes(stereo(c.left, c.right))));
        const std::vector<char> out = foldToMono(source, c.placement);
        // ASSERT, since the loop below indexes the result by the expected frame count. The equal
        // size also shows that the LIST chunk was dropped.
        ASSERT_EQ(pedalWav(stereo(c.expectLeft, c.expectRight)).size(), out.size()) << c.what;
        const std::vector<float> got = samplesOf(view(out));
        for (std::size_t i = 0; i < c.left.size(); ++i) {
            // Bit patterns: a silent side is +0.0, not -0.0.
            EXPECT_EQ(bitsOf(c.expectLeft[i]), bitsOf(got[2 * i])) << c.what << " frame " << i;
            EXPECT_EQ(bitsOf(c.expectRight[i]), bitsOf(got[2 * i + 1])) << c.what << " frame " << i;
        }
    }
}

TEST(WavFold, PlacementNames)
{
    EXPECT_EQ("both outputs", placementName(Placement::BothOutputs));
    EXPECT_EQ("OUTPUT A only", placementName(Placement::OutputAOnly));
    EXPECT_EQ("OUTPUT B only", placementName(Placement::OutputBOnly));
    // A value outside the enum raises an Error instead of yielding some name.
    EXPECT_EQ("internal: unknown placement", errorOf([] { placementName(static_cast<Placement>(-1)); }));
}

} // namespace
} // namespace riffvault::wav
