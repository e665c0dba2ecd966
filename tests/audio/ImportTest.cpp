#include "audio/Import.h"
#include "audio/Mp3AudioFormat.h"
#include "audio/PlayerPane.h"
#include "audio/SourceReader.h"
#include "tests/audio/Media.h"
#include "tests/support/BytesRead.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Strace.h"
#include "tests/support/TmpfsFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace riffvault;
using namespace riffvault::testing;

namespace {

juce::String utf8(const char* s) { return juce::String::fromUTF8(s); }

// A command line with {in} and {out} replaced by the quoted files.
std::string fill(std::string command, const juce::File& in, const juce::File& out)
{
    for (const auto& [key, file] : { std::pair { std::string("{in}"), in }, { std::string("{out}"), out } })
        for (auto at = command.find(key); at != std::string::npos; at = command.find(key))
            command.replace(at, key.size(), quoted(file));
    return command;
}

std::uint32_t bitsOf(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::string bytesOf(float v)
{
    std::string s(sizeof v, '\0');
    std::memcpy(s.data(), &v, sizeof v);
    return s;
}

// Ogg's page checksum: CRC-32 with the polynomial 0x04c11db7, unreflected, from 0.
std::uint32_t oggChecksum(const unsigned char* bytes, size_t n)
{
    std::uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= std::uint32_t(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Gives the last page of an Ogg file another granule position, with a checksum that matches.
bool forgeLastGranule(const juce::File& f, std::int64_t granule)
{
    juce::MemoryBlock block;
    if (!f.loadFileAsData(block))
        return false;
    auto* d = static_cast<unsigned char*>(block.getData());
    const std::string text(static_cast<const char*>(block.getData()), block.getSize());
    const auto page = text.rfind("OggS");
    if (page == std::string::npos || page + 27 > text.size())
        return false;
    size_t size = 27 + d[page + 26];
    for (int i = 0; i < d[page + 26]; ++i)
        size += d[page + 27 + size_t(i)];
    for (int i = 0; i < 8; ++i)
        d[page + 6 + size_t(i)] = std::uint8_t(std::uint64_t(granule) >> (8 * i));
    std::memset(d + page + 22, 0, 4);
    const auto crc = oggChecksum(d + page, std::min(size, text.size() - page));
    for (int i = 0; i < 4; ++i)
        d[page + 22 + size_t(i)] = std::uint8_t(crc >> (8 * i));
    return f.replaceWithData(block.getData(), block.getSize());
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("ffmpeg") || !haveTool("sox"))
            GTEST_SKIP() << "ffmpeg and sox make the source files";
        formats.registerFormat(new Mp3AudioFormat(), false);
        formats.registerBasicFormats();
    }

    // A tone made by sox at the given rate and channels, then encoded by ffmpeg when the
    // ffmpeg options are given.
    juce::File make(const juce::String& name, int rate, int channels, double seconds, const std::string& ffmpeg = {},
                    const std::string& soxOutput = {}, const std::string& effect = "sine 440 gain -20")
    {
        const auto out = dir.file(name);
        const auto sox = ffmpeg.empty() ? out : dir.file(name + ".src.wav");
        EXPECT_TRUE(run("sox -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n " + soxOutput + " "
                        + quoted(sox) + " synth " + juce::String(seconds, 3).toStdString() + " " + effect));
        if (!ffmpeg.empty()) {
            EXPECT_TRUE(run("ffmpeg -v error -y -i " + quoted(sox) + " " + ffmpeg + " " + quoted(out)));
        }
        return out;
    }

    std::unique_ptr<juce::AudioFormatReader> open(const juce::File& f)
    {
        return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(f));
    }

    // The integrated loudness and true peak of a converted file, by the program's own meter.
    static std::pair<std::optional<double>, double> measure(juce::AudioFormatReader& reader)
    {
        wav::LoudnessMeter meter(44100, 14400.0);
        audio::readResampled(reader, meter);
        return { meter.integrate(), 20.0 * std::log10(double(meter.truePeak())) };
    }

    static double rms(const std::vector<float>& v)
    {
        double sum = 0;
        for (float x : v)
            sum += double(x) * x;
        return std::sqrt(sum / double(std::max<size_t>(1, v.size())));
    }

    juce::String convert(const juce::File& source, audio::ImportResult& result, audio::ImportOptions options = {})
    {
        return audio::convertToPedalWav(source, dir.file("out"), options, result);
    }

    // Converts ("import") or previews ("preview") the file in a child process under strace, which
    // traces the one system call on that file and, when given, injects a fault into it. What came
    // of it, and how many of the calls the child made (counted only without a fault: a reader
    // asking again for ever would fill the log).
    std::pair<juce::String, int> inChild(const juce::File& file, const char* mode, const std::string& call,
                                         const std::string& fault = {})
    {
        const auto log = dir.file("strace.log"), out = dir.file("child.txt");
        const auto inject = fault.empty() ? std::string() : " -e inject=" + call + ":" + fault;
        const auto command = "RIFFVAULT_READ_CHILD_FILE=" + quoted(file) + " RIFFVAULT_READ_CHILD_MODE=" + mode + " "
                             + straceCommand + " -f -qq -e trace=" + call + inject + " -P " + quoted(file) + " -o "
                             + (fault.empty() ? quoted(log) : std::string("/dev/null")) + " timeout 120 '"
                             + juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString()
                             + "' --gtest_filter=ReadFaultChild.ConvertsOrPreviewsOneFile > " + quoted(out) + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const auto printed = out.loadFileAsString();
        const auto calls = juce::StringArray::fromLines(log.loadFileAsString()).size();
        return { printed.fromFirstOccurrenceOf("riffvault-outcome: ", false, false).upToFirstOccurrenceOf("\n", false, false),
                 calls };
    }

    TempFolder dir;
    juce::AudioFormatManager formats;
};

TEST_F(ImportTest, everyFormatBecomesThePedalsWav)
{
    struct Case {
        const char* name;
        int rate, channels;
        std::string ffmpeg, sox;
    };
    const Case cases[] = {
        { "cbr48.mp3", 48000, 2, "-c:a libmp3lame -b:a 192k", "" },
        { "vbr44.mp3", 44100, 2, "-c:a libmp3lame -q:a 2 -id3v2_version 3 -metadata title=Riff", "" },
        { "mono22.mp3", 22050, 1, "-c:a libmp3lame -b:a 64k", "" },
        { "mono48k.mp3", 48000, 1, "-c:a libmp3lame -b:a 96k", "" },
        { "take.flac", 44100, 2, "", "" },
        { "vorbis.ogg", 44100, 2, "", "" },
        { "mono.aiff", 44100, 1, "", "-b 16" },
        { "hires.wav", 96000, 2, "", "-b 24" },
        { "cd.wav", 44100, 2, "", "-b 16" },
        { "mono48.wav", 48000, 1, "", "-e floating-point -b 32" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = make(c.name, c.rate, c.channels, 3.0, c.ffmpeg, c.sox);
        // ffmpeg's own decode, at the file's rate, as left and right of the pedal
        const auto decoded = ffmpegDecode(source, c.channels);
        ASSERT_FALSE(decoded.empty());
        const juce::int64 sourceFrames = juce::int64(decoded.size()) / c.channels;
        std::vector<float> reference(size_t(sourceFrames) * 2);
        for (size_t i = 0; i < reference.size(); ++i)
            reference[i] = decoded[(i / 2) * size_t(c.channels) + (i % 2) % size_t(c.channels)];

        audio::ImportResult result;
        ASSERT_EQ(convert(source, result), "");
        EXPECT_TRUE(result.temporary);
        EXPECT_FALSE(result.loudness.has_value());
        EXPECT_EQ(result.file.getFileName(), source.getFileNameWithoutExtension() + "-pedal.wav");
        EXPECT_TRUE(audio::isPedalWav(result.file));

        auto out = open(result.file);
        ASSERT_NE(out, nullptr);
        const auto ours = readAll(*out);
        EXPECT_EQ(out->lengthInSamples, std::llrint(double(sourceFrames) * 44100.0 / c.rate));
        for (size_t i = 0; c.channels == 1 && i < ours.size(); i += 2)
            ASSERT_EQ(ours[i], ours[i + 1]) << "a mono file has identical sides";
        if (c.rate == 44100) {
            float worst = 0;
            for (size_t i = 0; i < std::min(ours.size(), reference.size()); ++i)
                worst = std::max(worst, std::abs(ours[i] - reference[i]));
            EXPECT_LT(worst, 2e-3f);
        } else {
            // Another resampler than ffmpeg's: the level is the same, sample values differ a little.
            EXPECT_NEAR(20 * std::log10(rms(ours) / rms(reference)), 0.0, 0.05);
        }
    }
}

TEST_F(ImportTest, refusesWhatThePedalCannotTakeWithItsOwnWords)
{
    const auto text = dir.file("notes.mp3");
    text.replaceWithText("Verse: E5 G5 A5\n");
    const auto flac = make("real.flac", 44100, 2, 1.0);
    const auto renamed = dir.file("renamed.wav");
    ASSERT_TRUE(flac.copyFileTo(renamed));
    const auto six = make("surround.wav", 48000, 6, 1.0, "", "-b 16");
    const auto missing = dir.file("gone.ogg");
    // A damaged header's rate: one block resampled from it would take hundreds of megabytes.
    const auto absurdRate = writeRamp(dir.file("absurd-rate.wav"), 44100, 50.0e6);
    // Opening a FIFO for reading waits for a writer: the worker would hang on it for good.
    const auto fifo = dir.file("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto folder = dir.file("folder.wav");
    ASSERT_TRUE(folder.createDirectory());
    // A copy that stopped right after the header: it claims a second and holds nothing.
    const auto headerOnly = cutCopy(make("second.wav", 44100, 2, 1.0, "", "-b 16"), dir.file("header-only.wav"), 44);

    struct Case {
        juce::File file;
        juce::String error;
    };
    const Case cases[] = {
        { text, "notes.mp3 is not an audio file Riffvault can read" },
        { renamed, "renamed.wav is not an audio file Riffvault can read" },
        // Gone, or never there: said so, whatever its name claims.
        { missing, "gone.ogg is not there" },
        { dir.file("gone.wav"), "gone.wav is not there" },
        { dir.file("gone.xyz"), "gone.xyz is not there" },
        { dir.file("no-folder").getChildFile("take.mp3"), "take.mp3 is not there" },
        { text.getChildFile("under-a-file.wav"), "under-a-file.wav is not there" },
        { absurdRate, "absurd-rate.wav is not an audio file Riffvault can read" },
        { six, utf8("surround.wav has 6 channels \xe2\x80\x94 only mono and stereo can go to the pedal") },
        { fifo, utf8("pipe.wav is not an audio file Riffvault can read \xe2\x80\x94 it is not a regular file") },
        { folder, utf8("folder.wav is not an audio file Riffvault can read \xe2\x80\x94 it is a folder, not a file") },
        { headerOnly, "header-only.wav holds no audio" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.getFileName());
        audio::ImportResult result;
        result.file = dir.file("untouched");
        // Should the FIFO be opened for reading, a writer comes by after a while and lets it go.
        Watchdog watchdog(5000, [&] { ::close(::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)); });
        EXPECT_EQ(convert(c.file, result, { -18.0, true }), c.error);
        EXPECT_FALSE(watchdog.fired()) << "the conversion waited on the file";
        EXPECT_EQ(result.file, dir.file("untouched"));
    }
    EXPECT_FALSE(dir.file("out").exists()); // nothing was written

    // A file the system will not open gives the system's reason. Root may open anything, so the
    // refusal is the system call's, made in a child under strace.
    // The preview of a slot's file says the same reason.
    if (haveTool("strace")) {
        EXPECT_EQ(inChild(flac, "import", "openat", "error=EACCES").first,
                  utf8("real.flac cannot be opened \xe2\x80\x94 Permission denied"));
        EXPECT_EQ(inChild(flac, "preview", "openat", "error=EACCES").first,
                  "cannot read " + flac.getFullPathName() + utf8(" \xe2\x80\x94 Permission denied"));
    }

    // A destination that cannot be made as a folder: its creation's own error, nothing written.
    audio::ImportResult result;
    const auto error = audio::convertToPedalWav(flac, text.getChildFile("out"), {}, result);
    EXPECT_EQ(error, "File exists");
    EXPECT_EQ(result.file, juce::File());
}

TEST_F(ImportTest, cutAndStreamedFilesConvertToTheAudioReallyThere)
{
    // Six seconds with another tone on each side, made into every kind of file the import reads.
    const auto tone = dir.file("tone.wav");
    ASSERT_TRUE(run("sox -r 44100 -c 2 -n -b 16 " + quoted(tone) + " synth 6 sine 220 sine 330 gain -12"));

    struct Case {
        const char* name;
        std::string command;   // makes the file from {in} into {out}
        double keep;           // the share of its bytes a cut leaves; 1 for a whole file
        bool lossy;            // compared by length and level, not sample by sample
        double claimedSeconds; // what the outcome says the header claimed; 0: nothing said
        bool toneIsReference;  // ffmpeg cannot read it back: the tone it holds is the reference
    };
    const Case cases[] = {
        { "cd.wav", "sox {in} {out}", 0.45, false, 6.0, false },
        { "deep.wav", "sox {in} -b 24 {out}", 0.45, false, 6.0, false },
        { "pedal.wav", "sox {in} -e floating-point -b 32 {out}", 0.45, false, 6.0, false }, // the pedal's own format
        { "extensible.wav", "ffmpeg -v error -i {in} -c:a pcm_s24le {out}", 0.45, false, 6.0, false },
        { "take.aiff", "sox {in} {out}", 0.45, false, 6.0, false },
        { "float.aif", "ffmpeg -v error -i {in} -f aiff -c:a pcm_f32be {out}", 0.45, false, 6.0, false },
        { "take.flac", "sox {in} {out}", 0.45, false, 6.0, false },
        { "take.ogg", "sox {in} {out}", 0.45, true, 0.0, false }, // no length in a header: its last page counts
        { "take.mp3", "ffmpeg -v error -i {in} -c:a libmp3lame -b:a 192k {out}", 0.45, true, 6.0, false },
        { "claims-256mb.wav", "sox {in} {out} trim 0 2 && printf '\\000\\000\\000\\020' | dd of={out} bs=1 seek=40 "
                              "conv=notrunc status=none", 1, false, 268435456.0 / 4 / 44100, false },
        { "ffmpeg-pipe.wav", "ffmpeg -v error -i {in} -f wav - | cat > {out}", 1, false, 0.0, false },
        { "sox-pipe.wav", "sox {in} -t wav - trim 0 5.5 | cat > {out}", 1, false, 0.0, false },
        { "ffmpeg-pipe-rf64.wav", "ffmpeg -v error -i {in} -rf64 always -f wav - | cat > {out}", 1, false, 0.0, true },
        { "ffmpeg-pipe.aiff", "ffmpeg -v error -i {in} -f aiff - | cat > {out}", 1, false, 0.0, true },
        { "sox-pipe.aiff", "sox {in} -t aiff - trim 0 5.5 | cat > {out}", 1, false, 0.0, false },
        { "ffmpeg-pipe.flac", "ffmpeg -v error -i {in} -f flac - | cat > {out}", 1, false, 0.0, false },
        { "cut-pipe.wav", "ffmpeg -v error -i {in} -f wav - | head -c 400000 > {out}", 1, false, 0.0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = dir.file(juce::String("made-") + c.name);
        ASSERT_TRUE(run(fill(c.command, tone, made)));
        const auto source = c.keep < 1 ? cutCopy(made, dir.file(c.name), juce::int64(double(made.getSize()) * c.keep))
                                       : made;
        const auto reference = ffmpegDecode(c.toneIsReference ? tone : source, 2);
        ASSERT_FALSE(reference.empty());
        const auto frames = juce::int64(reference.size() / 2);

        audio::ImportResult result;
        const auto error = convert(source, result);
        EXPECT_EQ(error, "");
        auto out = open(result.file);
        if (error.isNotEmpty() || out == nullptr)
            continue;
        if (c.lossy) {
            EXPECT_NEAR(double(out->lengthInSamples), double(frames), 1152.0);
            EXPECT_NEAR(20 * std::log10(rms(readAll(*out)) / rms(reference)), 0.0, 0.1);
        } else {
            // At 44,100 Hz the samples are the source's own: as ffmpeg decodes them, to the last bit.
            EXPECT_EQ(out->lengthInSamples, frames);
            const auto ours = readAll(*out);
            const auto differs = std::mismatch(ours.begin(), ours.end(), reference.begin(), reference.end());
            EXPECT_EQ(differs.first, ours.end()) << "first differing sample " << (differs.first - ours.begin());
        }
        EXPECT_EQ(result.shortfall.has_value(), c.claimedSeconds > 0);
        if (result.shortfall) {
            EXPECT_NEAR(result.shortfall->claimedSeconds, c.claimedSeconds, 0.05);
            EXPECT_NEAR(result.shortfall->heldSeconds, double(out->lengthInSamples) / 44100.0, 0.001);
        }
    }

    // The outcome's words for a cut file; a shortfall too small to show in the lengths is said
    // as what is missing.
    struct Note {
        double claimed, held;
        const char* text;
    };
    const Note notes[] = {
        { 60.0, 28.34, "the file holds 28.3 s of audio where its header claims 1:00" },
        { 3700.0, 3699.977, "the file holds 1:01:39 of audio where its header claims 1:01:40" },
        { 6.0, 5.99773, "the file holds 2 ms less audio than its header claims" },
        { 6.0, 5.99999, "the file holds 1 ms less audio than its header claims" },
        { 100.3, 100.1, "the file holds 0.2 s less audio than its header claims" },
    };
    for (const auto& n : notes)
        EXPECT_EQ(audio::shortfallNote({ n.claimed, n.held }),
                  utf8(n.text) + utf8(" \xe2\x80\x94 only the audio present was converted"));
}

TEST_F(ImportTest, damagedSamplesAreCountedAsThePreviewCountsThemAndNeverSpread)
{
    struct Case {
        const char* name;
        int rate, channels;
        bool pedal;
        std::uint64_t impossible;
    };
    const Case cases[] = {
        { "damaged-pedal.wav", 44100, 2, true, 4 },
        { "damaged-mono.wav", 44100, 1, false, 8 }, // each on both sides of the pedal
        { "damaged-22k.wav", 22050, 2, false, 4 },  // resampled up
        { "damaged-48k-mono.wav", 48000, 1, false, 8 },
        { "damaged-96k.wav", 96000, 2, false, 4 },  // resampled down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clean = make(juce::String("clean-") + c.name, c.rate, c.channels, 2.0, "", "-e floating-point -b 32");
        const auto file = dir.file(c.name);
        ASSERT_TRUE(clean.copyFileTo(file));
        const auto data = offsetOf(file, "data") + 8;
        // Three values that are no number at all and one far past full scale.
        const std::pair<juce::int64, float> damage[] = { { 1000, std::nanf("") },
                                                         { 2001, std::numeric_limits<float>::infinity() },
                                                         { 3000, -std::numeric_limits<float>::infinity() },
                                                         { 4001, 9.0f } };
        for (const auto& [sample, value] : damage)
            ASSERT_TRUE(overwrite(file, data + sample * 4, bytesOf(value)));
        ASSERT_EQ(audio::isPedalWav(file), c.pedal);

        audio::ImportResult result;
        ASSERT_EQ(convert(file, result, { -18.0, true }), "");
        ASSERT_TRUE(result.loudness.has_value());
        EXPECT_TRUE(result.loudness->damaged);
        EXPECT_FALSE(result.loudness->measured);
        EXPECT_EQ(result.loudness->gainDb, 0.0);
        EXPECT_EQ(result.loudness->impossibleSamples, c.impossible);

        AudioEngine engine;
        PlayerPane pane(engine);
        std::optional<wav::LoudnessReading> reading;
        pane.onMeasured = [&](int, const wav::LoudnessReading& r) { reading = r; };
        pane.showSlot(1, file, "01", false, 0);
        ASSERT_TRUE(pumpUntil([&] { return reading.has_value(); }, 10000));
        EXPECT_EQ(reading->impossibleSamples, c.impossible) << "the preview's read pass";
        if (c.pedal)
            continue;

        auto out = open(result.file);
        const auto converted = readAll(*out);
        if (c.rate == 44100) {
            // The samples themselves, the damaged ones included, each where it was.
            auto in = open(file);
            const auto source = readAll(*in);
            ASSERT_EQ(converted.size(), source.size() * 2);
            for (size_t i = 0; i < source.size(); ++i)
                for (size_t side = 0; side < 2; ++side)
                    ASSERT_EQ(bitsOf(converted[i * 2 + side]), bitsOf(source[i])) << "frame " << i;
            continue;
        }
        // Resampled, what is no number becomes silence: the file holds only numbers, and differs
        // from the undamaged file's conversion only close to where the damage was.
        audio::ImportResult cleanResult;
        ASSERT_EQ(convert(clean, cleanResult), "");
        auto cleanOut = open(cleanResult.file);
        const auto reference = readAll(*cleanOut);
        ASSERT_EQ(converted.size(), reference.size());
        size_t notNumbers = 0, differing = 0;
        float peak = 0;
        for (size_t i = 0; i < converted.size(); ++i) {
            notNumbers += std::isfinite(converted[i]) ? 0 : 1;
            differing += std::abs(converted[i] - reference[i]) <= 1e-3f ? 0 : 1;
            peak = std::max(peak, std::abs(converted[i]));
        }
        EXPECT_EQ(notNumbers, 0u);
        EXPECT_GT(peak, 2.0f) << "a value past full scale is still a number, resampled like the others";
        EXPECT_LT(differing, c.impossible * 16) << "a damaged sample spread over its neighbours";
    }
}

TEST_F(ImportTest, aPedalWavIsRecognisedFromItsHeaderAlone)
{
    const auto pedal = make("long-pedal.wav", 44100, 2, 30.0, "", "-e floating-point -b 32");
    ASSERT_GT(pedal.getSize(), 10'000'000);
    const auto before = bytesReadSoFar();
    EXPECT_TRUE(audio::isPedalWav(pedal));
    EXPECT_LT(bytesReadSoFar() - before, 65536u) << "the audio itself is not read";
}

TEST_F(ImportTest, aPedalWavIsKeptUnlessItNeedsGain)
{
    const auto pedal = make("pedal.wav", 44100, 2, 4.0, "", "-e floating-point -b 32");
    ASSERT_TRUE(audio::isPedalWav(pedal));
    audio::ImportResult result;
    ASSERT_EQ(convert(pedal, result), "");
    EXPECT_EQ(result.file, pedal);
    EXPECT_FALSE(result.temporary);
    EXPECT_FALSE(result.loudness.has_value());
    EXPECT_FALSE(dir.file("out").exists());

    auto reader = open(pedal);
    const auto [lufs, peak] = measure(*reader);
    ASSERT_TRUE(lufs.has_value());

    // Within 0.2 LU of the target: kept, with the measurement.
    ASSERT_EQ(convert(pedal, result, { *lufs + 0.1, true }), "");
    EXPECT_EQ(result.file, pedal);
    ASSERT_TRUE(result.loudness.has_value());
    EXPECT_TRUE(result.loudness->measured);
    EXPECT_TRUE(result.loudness->alreadyAtTarget);
    EXPECT_NEAR(result.loudness->measuredLufs, *lufs, 1e-9);

    // 0.3 LU below it: converted with the gain, and the result measures at the target.
    ASSERT_EQ(convert(pedal, result, { *lufs + 0.3, true }), "");
    EXPECT_TRUE(result.temporary);
    EXPECT_EQ(result.file.getFileName(), "pedal-pedal.wav");
    EXPECT_FALSE(result.loudness->alreadyAtTarget);
    EXPECT_FALSE(result.loudness->capped);
    EXPECT_NEAR(result.loudness->gainDb, 0.3, 1e-9);
    auto converted = open(result.file);
    EXPECT_NEAR(*measure(*converted).first, *lufs + 0.3, 0.01);

    // The same source again: a new name beside the first.
    ASSERT_EQ(convert(pedal, result, { *lufs + 0.3, true }), "");
    EXPECT_EQ(result.file.getFileName(), "pedal-pedal(2).wav");
}

TEST_F(ImportTest, aQuietTrackWithPeaksIsBoostedOnlyToTheCeiling)
{
    // Mostly quiet with loud clicks: the boost to the target would push the peaks past -1 dBTP.
    const auto spiky = dir.file("spiky.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(spiky), 48000.0, 2u, 32, {}, 0));
        juce::AudioBuffer<float> b(2, 48000 * 5);
        for (int i = 0; i < b.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample(c, i, (i % 24000 == 100 ? 0.7f : 0.0f) + 0.01f * std::sin(float(i) * 0.0576f));
        writer->writeFromAudioSampleBuffer(b, 0, b.getNumSamples());
    }
    auto reader = open(spiky);
    ASSERT_NE(reader, nullptr);
    const auto [lufs, peak] = measure(*reader);
    ASSERT_TRUE(lufs.has_value());
    audio::ImportResult result;
    ASSERT_EQ(convert(spiky, result, { -10.0, true }), "");
    ASSERT_TRUE(result.loudness.has_value());
    EXPECT_TRUE(result.loudness->measured);
    EXPECT_TRUE(result.loudness->capped);
    EXPECT_LT(result.loudness->gainDb, -10.0 - *lufs);
    auto out = open(result.file);
    EXPECT_NEAR(measure(*out).second, -1.0, 0.05); // the true peak lands on the ceiling
}

TEST_F(ImportTest, damagedSilentAndUnmeasurableAudioIsConvertedWithoutGain)
{
    // Impossible sample values, written straight by the framework's float writer.
    const auto writeWith = [&](const juce::String& name, int channels, double rate) {
        const auto f = dir.file(name);
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(f);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.release(), rate, unsigned(channels), 32, {}, 0));
        juce::AudioBuffer<float> b(channels, 44100);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 44100; ++i)
                b.setSample(c, i, 0.1f * std::sin(float(i) * 0.06f));
        b.setSample(0, 1000, 9.0f);
        writer->writeFromAudioSampleBuffer(b, 0, 44100);
        return f;
    };
    const auto damagedMono = writeWith("damaged-mono.wav", 1, 44100.0);
    const auto damagedPedal = writeWith("damaged-pedal.wav", 2, 44100.0);
    ASSERT_TRUE(audio::isPedalWav(damagedPedal));
    const auto silent = make("silent.ogg", 44100, 2, 3.0, "", "", "sine 440 gain -200");
    const auto shortTake = make("short.flac", 44100, 2, 0.3);

    struct Case {
        juce::File file;
        bool damaged, kept;
        std::uint64_t impossible;
    };
    const Case cases[] = {
        { damagedMono, true, false, 2 }, // one bad sample, on both sides of the pedal
        { damagedPedal, true, true, 1 },
        { silent, false, false, 0 },
        { shortTake, false, false, 0 },  // under one 400 ms block
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.getFileName());
        audio::ImportResult result;
        ASSERT_EQ(convert(c.file, result, { -18.0, true }), "");
        ASSERT_TRUE(result.loudness.has_value());
        EXPECT_FALSE(result.loudness->measured);
        EXPECT_EQ(result.loudness->damaged, c.damaged);
        EXPECT_EQ(result.loudness->impossibleSamples, c.impossible);
        EXPECT_EQ(result.loudness->gainDb, 0.0);
        EXPECT_EQ(result.file == c.file, c.kept);
        EXPECT_EQ(result.temporary, !c.kept);
        if (!c.kept) {
            auto in = open(c.file);
            auto out = open(result.file);
            juce::AudioBuffer<float> a(2, 2000), b(2, 2000);
            in->read(&a, 0, 2000, 0, true, true);
            out->read(&b, 0, 2000, 0, true, true);
            for (int i = 0; i < 2000; ++i)
                ASSERT_EQ(a.getSample(0, i), b.getSample(0, i)) << "no gain at frame " << i;
        }
    }
}

TEST_F(ImportTest, forgedLengthsAndFullDisksCannotFillTheDisk)
{
    const auto limited = dir.file("small");
    ASSERT_TRUE(limited.createDirectory());
    TmpfsFolder small(limited.getFullPathName().toStdString(), 4 * 1024 * 1024);
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a size-limited folder here";

    // An MP3 whose Info tag claims ten hours converts to the audio it really holds.
    const auto mp3 = make("forged.mp3", 48000, 2, 2.0, "-c:a libmp3lame -b:a 128k");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(mp3.loadFileAsData(bytes));
    const auto text = std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
    const auto at = text.find("Info");
    ASSERT_NE(at, std::string::npos);
    auto* b = static_cast<unsigned char*>(bytes.getData());
    const juce::uint32 frames = 10 * 3600 * 48000 / 1152;
    b[at + 8] = juce::uint8(frames >> 24); b[at + 9] = juce::uint8(frames >> 16);
    b[at + 10] = juce::uint8(frames >> 8); b[at + 11] = juce::uint8(frames);
    mp3.replaceWithData(bytes.getData(), bytes.getSize());

    audio::ImportResult result;
    ASSERT_EQ(audio::convertToPedalWav(mp3, limited, {}, result), "");
    auto out = open(result.file);
    ASSERT_NE(out, nullptr);
    EXPECT_NEAR(double(out->lengthInSamples), 2.0 * 44100, 1152.0);

    // So does an Ogg Vorbis file whose last page claims three hours: its length is what decodes.
    const auto ogg = make("forged.ogg", 44100, 2, 3.0, "", "");
    ASSERT_TRUE(forgeLastGranule(ogg, 3LL * 3600 * 44100));
    audio::ImportResult oggResult;
    ASSERT_EQ(audio::convertToPedalWav(ogg, limited, {}, oggResult), "");
    EXPECT_EQ(open(oggResult.file)->lengthInSamples, juce::int64(ffmpegDecode(ogg, 2).size() / 2));
    ASSERT_TRUE(oggResult.shortfall.has_value());
    EXPECT_NEAR(oggResult.shortfall->claimedSeconds, 3.0 * 3600, 0.001);
    oggResult.file.deleteFile();

    // Two seconds whose header claims 256 MB fit the room left as the two seconds they are.
    const auto claims = make("claims.wav", 44100, 2, 2.0, "", "-b 16");
    ASSERT_TRUE(overwrite(claims, offsetOf(claims, "data") + 4, std::string("\x00\x00\x00\x10", 4)));
    audio::ImportResult claimsResult;
    ASSERT_EQ(audio::convertToPedalWav(claims, limited, {}, claimsResult), "");
    EXPECT_EQ(open(claimsResult.file)->lengthInSamples, 2 * 44100);
    ASSERT_TRUE(claimsResult.shortfall.has_value());
    claimsResult.file.deleteFile();

    // A streamed WAV that really holds 3.4 hours (a sparse file: it takes no room) is too long.
    const auto hours = limited.getChildFile("hours.wav");
    ASSERT_TRUE(run("sox -r 44100 -c 2 -n -b 16 " + quoted(hours) + " synth 1 sine 440 && truncate -s 2200000000 "
                    + quoted(hours)));
    ASSERT_TRUE(overwrite(hours, offsetOf(hours, "data") + 4, std::string("\xff\xff\xff\xff", 4)));
    audio::ImportResult hoursResult;
    EXPECT_EQ(audio::convertToPedalWav(hours, limited, {}, hoursResult),
              utf8("hours.wav is too long for the pedal \xe2\x80\x94 a pedal WAV holds at most 3 h 22 min of audio"));
    hours.deleteFile();

    // A real file too big for the room left: refused before anything is written.
    const auto big = make("big.flac", 44100, 2, 20.0); // 7 MB as a pedal WAV
    audio::ImportResult bigResult;
    const auto error = audio::convertToPedalWav(big, limited, {}, bigResult);
    EXPECT_TRUE(error.startsWith("not enough free space in " + limited.getFullPathName() + " to convert big.flac"))
        << error;
    EXPECT_FALSE(limited.getChildFile("big-pedal.wav").exists());

    // A folder that cannot be written: the error names the output, and no empty file stays.
    ASSERT_TRUE(small.makeReadOnly());
    const auto blocked = audio::convertToPedalWav(make("b.flac", 44100, 2, 0.5), limited, {}, bigResult);
    EXPECT_EQ(blocked, "cannot write " + limited.getChildFile("b-pedal.wav").getFullPathName());
    EXPECT_FALSE(limited.getChildFile("b-pedal.wav").exists());
}

TEST_F(ImportTest, aWriteThatFailsHalfwayLeavesNoPartOfTheFile)
{
    const auto source = make("take.flac", 44100, 2, 5.0); // 1.7 MB as a pedal WAV
    const auto output = dir.file("out").getChildFile("take-pedal.wav");

    // The process may write no file past 512 kB: the conversion's writes fail halfway.
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 512 * 1024;
    const auto signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    audio::ImportResult result;
    const auto error = convert(source, result);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, signalBefore);

    EXPECT_EQ(error, "writing " + output.getFullPathName() + " failed");
    EXPECT_FALSE(output.exists());
    EXPECT_EQ(result.file, juce::File());
}

// Run by the test below, in a child process under strace: converts one file, or previews it,
// and prints what came of it.
TEST(ReadFaultChild, ConvertsOrPreviewsOneFile)
{
    const char* path = std::getenv("RIFFVAULT_READ_CHILD_FILE");
    const char* mode = std::getenv("RIFFVAULT_READ_CHILD_MODE");
    if (path == nullptr || mode == nullptr)
        GTEST_SKIP() << "only run as the child of the read fault test";
    const juce::File file(path);
    juce::String outcome;
    if (std::string(mode) == "import") {
        audio::ImportResult result;
        outcome = audio::convertToPedalWav(file, file.getSiblingFile("out"), {}, result);
        if (outcome.isEmpty())
            outcome = "converted";
    } else {
        AudioEngine engine;
        PlayerPane pane(engine);
        bool measured = false;
        pane.onMeasured = [&](int, const wav::LoudnessReading&) { measured = true; };
        pane.showSlot(1, file, "01", false, 0);
        pumpUntil([&] {
            return measured || pane.errorText.isNotEmpty() || pane.readout.getTooltip() == "Could not measure this file.";
        }, 60000);
        outcome = measured ? "measured" : pane.errorText.isNotEmpty() ? pane.errorText : pane.readout.getTooltip();
    }
    std::printf("riffvault-outcome: %s\n", outcome.toRawUTF8());
    std::fflush(stdout);
}

TEST_F(ImportTest, aFileThatCannotBeReadToItsEndIsNeitherConvertedNorMeasured)
{
    if (!haveTool("strace"))
        GTEST_SKIP() << "strace fails the reads";
    const auto tone = dir.file("tone.wav");
    ASSERT_TRUE(run("sox -r 44100 -c 2 -n -b 16 " + quoted(tone) + " synth 30 sine 220 sine 330 gain -12"));

    // The child under strace: every read of the file from the given one on fails, or none.
    const auto child = [&](const juce::File& file, const char* mode, int failFrom) {
        return inChild(file, mode, "pread64", failFrom > 0 ? "error=EIO:when=" + std::to_string(failFrom) + "+" : "");
    };

    const auto unread = utf8(" could not be read to its end \xe2\x80\x94 Input/output error");
    struct Case {
        const char* name;
        std::string command; // makes the file from {in} into {out}
        const char* mode;
        double failFrom;            // the share of a whole pass's reads after which every read fails
        juce::String whole, failed; // what comes of it read whole, and with its reads failing
    };
    const Case cases[] = {
        { "take.wav", "sox {in} {out}", "import", 0.5, "converted", "take.wav" + unread },
        { "take.aiff", "sox {in} {out}", "import", 0.5, "converted", "take.aiff" + unread },
        { "take.flac", "sox {in} {out}", "import", 0.5, "converted", "take.flac" + unread },
        { "take.ogg", "sox {in} {out}", "import", 0.5, "converted", "take.ogg" + unread },
        { "take.mp3", "ffmpeg -v error -i {in} -c:a libmp3lame -b:a 192k {out}", "import", 0.5, "converted",
          "take.mp3" + unread },
        { "slot.wav", "sox {in} -e floating-point -b 32 {out}", "preview", 0.5, "measured", "Could not measure this file." },
        // Its header cannot be read: nothing loads, and the pane says why.
        { "header.wav", "sox {in} -e floating-point -b 32 {out}", "preview", 0.0, "measured",
          utf8("cannot read {path} \xe2\x80\x94 Input/output error") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.file(c.name);
        ASSERT_TRUE(run(fill(c.command, tone, file)));
        const auto [whole, reads] = child(file, c.mode, 0);
        EXPECT_EQ(whole, c.whole);
        ASSERT_GT(reads, 8);
        dir.file("out").deleteRecursively();
        EXPECT_EQ(child(file, c.mode, std::max(1, int(reads * c.failFrom))).first,
                  c.failed.replace("{path}", file.getFullPathName()));
        EXPECT_EQ(dir.file("out").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0) << "nothing is left";
    }
}

TEST_F(ImportTest, aFileThatLosesItsEndWhileItIsReadSaysSo)
{
    // Another program cuts the file short after it was opened: what is missing was not read.
    const auto file = make("take.wav", 44100, 2, 2.0, "", "-b 16");
    auto opened = audio::openAudioFile(formats, file, audio::Links::follow, true);
    ASSERT_NE(opened.reader, nullptr);
    ASSERT_EQ(::truncate(file.getFullPathName().toRawUTF8(), 100000), 0);
    juce::AudioBuffer<float> block(2, 88200);
    opened.reader->read(&block, 0, 88200, 0, true, true);
    EXPECT_FALSE(opened.health->ok());
    EXPECT_EQ(opened.health->problem(), "it became shorter while it was read");
}

} // namespace
