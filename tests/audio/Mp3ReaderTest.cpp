/*
 * Checks the readers made by Mp3AudioFormat against ffmpeg's decode of the same files. The fixture
 * makes a tone with sox, encodes it with ffmpeg into a temp folder and opens the result through
 * the format under test. Sample comparisons cover only the part two decodes share, so the tests
 * check lengths separately. The cases go from intact files to damaged headers, random seeks, reads
 * past the end and input that is not MP3.
 */
#include "audio/Mp3AudioFormat.h"
#include "tests/audio/Media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace riffvault;
using namespace riffvault::testing;

namespace {

class Mp3ReaderTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so the tests can take both tools
    // for granted.
    void SetUp() override
    {
        if (!haveTool("ffmpeg") || !haveTool("sox"))
            GTEST_SKIP() << "ffmpeg and sox make the MP3 files";
    }

    // Source audio of an exact frame count, encoded by ffmpeg's LAME with the given options.
    juce::File encode(const juce::String& name, int rate, int channels, juce::int64 frames,
                      const std::string& options)
    {
        // The WAV is named after the MP3, so several encodes in one test do not overwrite each
        // other's source.
        const auto wav = dir.file(name + ".src.wav");
        const auto mp3 = dir.file(name);
        // The "s" after the count makes sox take it as samples rather than seconds, which gives
        // the exact length. The two sines go to one channel each, so swapped channels would show
        // up in a comparison. A failed command is reported here, but the path is returned all the
        // same, and callers have to check that the file opens.
        EXPECT_TRUE(run("sox -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n -b 16 "
                        + quoted(wav) + " synth " + std::to_string(frames) + "s sine 440 sine 660 gain -6"));
        EXPECT_TRUE(run("ffmpeg -v error -y -i " + quoted(wav) + " -c:a libmp3lame " + options + " " + quoted(mp3)));
        return mp3;
    }

    std::unique_ptr<juce::AudioFormatReader> open(const juce::File& f)
    {
        // With true as its second argument createReaderFor owns the stream even when it makes no
        // reader, hence the release().
        return std::unique_ptr<juce::AudioFormatReader>(format.createReaderFor(f.createInputStream().release(), true));
    }

    // Looks only at the samples both vectors have and gives 0 when either is empty. A caller has
    // to compare lengths, or check for emptiness, before a small result means anything.
    static float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
    {
        float worst = 0.0f;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            worst = std::max(worst, std::abs(a[i] - b[i]));
        return worst;
    }

    TempFolder dir;
    Mp3AudioFormat format;
};

TEST_F(Mp3ReaderTest, decodesLikeFfmpegGaplessAtEveryRate)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::string options;
        bool tagged; // LAME's Info tag present: the length is the source's own
    };
    const Case cases[] = {
        { "cbr48.mp3", 48000, 2, "-b:a 192k", true },
        { "vbr48.mp3", 48000, 2, "-q:a 2", true },
        { "cbr44.mp3", 44100, 2, "-b:a 128k", true },
        { "vbr44mono.mp3", 44100, 1, "-q:a 5", true },
        { "cbr22.mp3", 22050, 2, "-b:a 32k", true },
        { "vbr22mono.mp3", 22050, 1, "-q:a 7", true },
        { "id3.mp3", 44100, 2, "-b:a 128k -id3v2_version 3 -write_id3v1 1 -metadata title=Riff -metadata artist=Someone", true },
        { "noinfo.mp3", 44100, 2, "-b:a 128k -write_xing 0", false },
        { "noinfo22.mp3", 22050, 1, "-b:a 48k -write_xing 0", false },
    };
    // Not a multiple of the 1152 samples in an MP3 frame (86 frames make 99072, leaving 931), so
    // the exact length comes out only if the encoder's padding is trimmed.
    const juce::int64 frames = 100003;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mp3 = encode(c.name, c.rate, c.channels, frames, c.options);
        auto reader = open(mp3);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, c.rate);
        EXPECT_EQ(int(reader->numChannels), c.channels);
        EXPECT_TRUE(reader->usesFloatingPointData);
        EXPECT_EQ(reader->bitsPerSample, 32u);
        // Without the tag nothing in the file tells the encoder's delay and padding, so those
        // lengths are held only against ffmpeg's below.
        if (c.tagged) {
            EXPECT_EQ(reader->lengthInSamples, frames);
        }

        const auto reference = ffmpegDecode(mp3, c.channels);
        // An empty reference would let maxDifference pass with 0.
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(reader->lengthInSamples, juce::int64(reference.size()) / c.channels);
        const auto ours = readAll(*reader);
        // A tolerance rather than equality, since two decoders round differently.
        EXPECT_LT(maxDifference(ours, reference), 2e-4f);
    }
}

TEST_F(Mp3ReaderTest, damagedFrameCountsGiveTheRealLength)
{
    // A constant bit rate matters here: LAME names its tag "Info" for such files and "Xing" for
    // variable ones, and the search below looks for "Info".
    const auto good = encode("good.mp3", 48000, 2, 200000, "-b:a 128k");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(good.loadFileAsData(bytes));

    // A download cut off at 60 %: the Info tag still claims every frame.
    const auto truncated = dir.file("truncated.mp3");
    truncated.replaceWithData(bytes.getData(), bytes.getSize() * 6 / 10);

    // The Info tag's frame count forged to claim hours of audio.
    auto* b = static_cast<unsigned char*>(bytes.getData());
    // Built with its size because MP3 data is full of zero bytes.
    const auto text = std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
    const auto at = text.find("Info");
    ASSERT_NE(at, std::string::npos);
    // Four bytes of flags follow the four of the id, high byte first, so at + 7 is the lowest one;
    // its bit 0 says that a frame count follows at at + 8.
    ASSERT_TRUE(b[at + 7] & 1); // the frame-count field is there
    // The count becomes 0x0fffffff, or 268435455 frames of 1152 samples: about 1789 hours at 48000
    // Hz.
    b[at + 8] = 0x0f; b[at + 9] = 0xff; b[at + 10] = 0xff; b[at + 11] = 0xff;
    const auto forged = dir.file("forged.mp3");
    forged.replaceWithData(bytes.getData(), bytes.getSize());

    for (const auto& f : { truncated, forged }) {
        SCOPED_TRACE(f.getFileName());
        auto reader = open(f);
        ASSERT_NE(reader, nullptr);
        const auto reference = ffmpegDecode(f, 2);
        // ffmpeg also decodes the cut-off last frame; the reader stops at the last whole one.
        const juce::int64 theirs = juce::int64(reference.size()) / 2;
        EXPECT_LE(reader->lengthInSamples, theirs);
        EXPECT_GE(reader->lengthInSamples, theirs - 1152);
        // Holds the forged file to the source's real length plus at most one MP3 frame, whatever
        // its tag claims.
        EXPECT_LE(reader->lengthInSamples, 200000 + 1152);
        EXPECT_LT(maxDifference(readAll(*reader), reference), 2e-4f);
    }
}

TEST_F(Mp3ReaderTest, seeksReproduceTheSequentialDecode)
{
    // At 24 kbit/s and 22050 Hz a frame of 576 samples takes about 78 bytes, so its data can begin
    // several frames back in the bit reservoir. That makes the low-rate file the harder one to
    // seek in.
    for (const auto& [name, rate, options] : { std::tuple<const char*, int, const char*>{ "low.mp3", 22050, "-b:a 24k" },
                                               { "vbr.mp3", 48000, "-q:a 0" } }) {
        SCOPED_TRACE(name);
        const auto mp3 = encode(name, rate, 2, 150000, options);
        auto reader = open(mp3);
        ASSERT_NE(reader, nullptr);
        const auto all = readAll(*reader);
        // A fixed seed, so a failing seek can be repeated.
        std::mt19937 random(7);
        juce::AudioBuffer<float> block(2, 3000);
        for (int k = 0; k < 40; ++k) {
            // The range ends 3000 frames before the end, so each block lies wholly inside the
            // file. One reader serves all the seeks, which therefore jump both forwards and
            // backwards.
            const juce::int64 start = std::uniform_int_distribution<juce::int64>(0, reader->lengthInSamples - 3000)(random);
            reader->read(&block, 0, 3000, start, true, true);
            // Too few frames decoded ahead of a seek leave the bit reservoir empty and the
            // first frames wrong by far more; what remains is rounding in the synthesis window.
            for (int i = 0; i < 3000; ++i)
                for (int c = 0; c < 2; ++c)
                    ASSERT_NEAR(block.getSample(c, i), all[size_t(start + i) * 2 + size_t(c)], 1e-6) << "seek to " << start;
        }
    }
}

TEST_F(Mp3ReaderTest, fillsExtraChannelsAndTheTailWithSilence)
{
    const auto mp3 = encode("tail.mp3", 44100, 2, 50000, "-b:a 160k");
    auto reader = open(mp3);
    ASSERT_NE(reader, nullptr);
    const auto all = readAll(*reader);

    // Three destination channels over the last 1000 frames, asking for 4096.
    std::vector<float> channel[3];
    int* dest[3];
    for (int c = 0; c < 3; ++c) {
        // Filled with a value the tone cannot reach, so a frame the reader leaves unwritten fails
        // the checks below.
        channel[c].assign(4096, 9.0f);
        // readSamples takes int pointers even for a floating-point reader, which writes float bits
        // through them.
        dest[c] = reinterpret_cast<int*>(channel[c].data());
    }
    // The request runs 3096 frames past the end; it still has to succeed, with silence there.
    ASSERT_TRUE(reader->readSamples(dest, 3, 0, reader->lengthInSamples - 1000, 4096));
    for (int i = 0; i < 4096; ++i) {
        for (int c = 0; c < 2; ++c) {
            const float expected = i < 1000 ? all[size_t(reader->lengthInSamples - 1000 + i) * 2 + size_t(c)] : 0.0f;
            ASSERT_EQ(channel[c][size_t(i)], expected) << "channel " << c << " frame " << i;
        }
        ASSERT_EQ(channel[2][size_t(i)], 0.0f) << "frame " << i;
    }
}

TEST_F(Mp3ReaderTest, refusesWhatIsNotMp3AndLeavesTheStreamToTheCaller)
{
    const auto flac = dir.file("song.flac");
    ASSERT_TRUE(run("sox -n -r 44100 -c 2 " + quoted(flac) + " synth 1 sine 440"));
    const auto wav = dir.file("song.wav");
    ASSERT_TRUE(run("sox -n -r 44100 -c 2 " + quoted(wav) + " synth 1 sine 440"));
    const auto ogg = dir.file("song.ogg");
    ASSERT_TRUE(run("sox -n -r 44100 -c 2 " + quoted(ogg) + " synth 1 sine 440"));
    const auto mp2 = dir.file("song.mp2");
    // MP2 is the nearest miss: its frames start with the same sync pattern as MP3 and differ in
    // the layer bits.
    ASSERT_TRUE(run("ffmpeg -v error -i " + quoted(wav) + " -c:a mp2 " + quoted(mp2)));
    const auto text = dir.file("notes.txt");
    text.replaceWithText("These are the chords of the riff, not audio.\n");
    const auto empty = dir.file("empty.mp3");
    empty.create();
    const auto tagOnly = dir.file("tag.mp3");
    // A complete ID3v2.3 header that declares a tag of zero bytes, with no audio after it.
    const unsigned char id3[10] = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0 };
    tagOnly.replaceWithData(id3, sizeof(id3));

    for (const auto& f : { flac, wav, ogg, mp2, text, empty, tagOnly }) {
        SCOPED_TRACE(f.getFileName());
        auto stream = f.createInputStream();
        ASSERT_NE(stream, nullptr);
        // False leaves a refused stream with its owner, here the unique_ptr, which the next two
        // checks depend on.
        EXPECT_EQ(format.createReaderFor(stream.get(), false), nullptr);
        // The stream survives for the next format to try.
        EXPECT_TRUE(stream->setPosition(0));
        EXPECT_EQ(stream->getTotalLength(), f.getSize());
    }
    // The format only reads, so asking for a writer gives null.
    EXPECT_EQ(format.createWriterFor(nullptr, 44100.0, 2u, 16, {}, 0), nullptr);
}

} // namespace
