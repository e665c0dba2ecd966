#include "audio/Import.h"

#include "audio/Mp3AudioFormat.h"
#include "audio/SourceReader.h"
#include "pedal/Error.h"
#include "pedal/Loudness.h"
#include "pedal/Wav.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace riffvault::audio {

namespace {

constexpr double pedalRate = 44100.0;
constexpr int blockFrames = 32768;
constexpr std::uint64_t pedalFrameBytes = 8;

// Between the file and the resampler: counts the impossible values in the file's own samples, as
// the preview's read pass counts them, and hands a NaN or an infinity on as silence. Interpolated,
// one turns its neighbours into NaN, and in the resampler's filter the rest of the file.
class ScrubbedSource final : public juce::AudioSource {
public:
    ScrubbedSource(juce::AudioSource& in, std::uint64_t& count) : input(in), impossibleSamples(count) {}

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override
    {
        input.prepareToPlay(samplesPerBlockExpected, sampleRate);
    }
    void releaseResources() override { input.releaseResources(); }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        input.getNextAudioBlock(info);
        // A mono sample goes to both sides of the pedal, and counts for both.
        const std::uint64_t weight = info.buffer->getNumChannels() == 1 ? 2 : 1;
        for (int c = 0; c < info.buffer->getNumChannels(); ++c) {
            float* samples = info.buffer->getWritePointer(c, info.startSample);
            for (int i = 0; i < info.numSamples; ++i)
                if (wav::isImpossibleSample(samples[i])) {
                    impossibleSamples += weight;
                    if (!std::isfinite(samples[i]))
                        samples[i] = 0.0f;
                }
        }
    }

private:
    juce::AudioSource& input;
    std::uint64_t& impossibleSamples;
};

// The reader's audio at 44,100 Hz, block by block, as both passes of a conversion see it.
class ResampledPass {
public:
    explicit ResampledPass(juce::AudioFormatReader& reader)
        : source(reader),
          readerSource(&reader, false),
          scrubbed(readerSource, impossibleSamples),
          resampler(&scrubbed, false, int(reader.numChannels)),
          buffer(int(reader.numChannels), blockFrames),
          total(resampledLength(reader)),
          // Interpolating even at a ratio of 1 mixes each sample with a zero share of the next,
          // which turns a neighbour of a NaN or an infinity into NaN too.
          direct(reader.sampleRate == pedalRate)
    {
        if (!direct) {
            resampler.setResamplingRatio(reader.sampleRate / pedalRate);
            resampler.prepareToPlay(blockFrames, pedalRate);
        }
    }

    // The next block, at most blockFrames long; 0 at the end.
    int next()
    {
        const int n = int(std::min<juce::int64>(total - done, blockFrames));
        if (n <= 0)
            return 0;
        if (direct) {
            // The samples as they are, damage included, counted as the read pass counts them.
            source.read(&buffer, 0, n, done, true, true);
            for (int i = 0; i < n; ++i)
                impossibleSamples += std::uint64_t(wav::isImpossibleSample(left()[i])) + std::uint64_t(wav::isImpossibleSample(right()[i]));
        } else {
            resampler.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, n));
        }
        done += n;
        return n;
    }

    const float* left() const { return buffer.getReadPointer(0); }
    // A mono file goes to both sides of the pedal alike.
    const float* right() const { return buffer.getReadPointer(buffer.getNumChannels() > 1 ? 1 : 0); }
    float* channel(int c) { return buffer.getWritePointer(c); }
    int channels() const { return buffer.getNumChannels(); }
    juce::int64 totalFrames() const { return total; }
    // The impossible sample values of the file read so far, counted at its own rate.
    std::uint64_t impossibleCount() const { return impossibleSamples; }

private:
    juce::AudioFormatReader& source;
    juce::AudioFormatReaderSource readerSource;
    std::uint64_t impossibleSamples = 0;
    ScrubbedSource scrubbed;
    juce::ResamplingAudioSource resampler;
    juce::AudioBuffer<float> buffer;
    juce::int64 total;
    bool direct;
    juce::int64 done = 0;
};

// A file's bytes for the header parser, read where it asks, so that the audio is never loaded.
class FileBytes final : public wav::ByteSource {
public:
    explicit FileBytes(juce::InputStream& stream) : in(stream), total(stream.getTotalLength()) {}
    std::int64_t size() const override { return total; }
    void read(std::int64_t offset, char* into, std::size_t count) override
    {
        if (!in.setPosition(offset) || in.read(into, int(count)) != int(count))
            throw Error("cannot read the file");
    }

private:
    juce::InputStream& in;
    std::int64_t total;
};

juce::String describeDuration(juce::int64 frames)
{
    const auto minutes = juce::int64(double(frames) / pedalRate) / 60;
    return juce::String(minutes / 60) + " h " + juce::String(minutes % 60) + " min";
}

// "28.3 s" under a minute, "4:05" or "1:02:09" above.
juce::String describeSeconds(double seconds)
{
    if (seconds < 59.95)
        return juce::String(seconds, 1) + " s";
    const auto whole = juce::int64(seconds);
    const auto clock = juce::String((whole / 60) % 60).paddedLeft('0', whole >= 3600 ? 2 : 1) + ":"
                       + juce::String(whole % 60).paddedLeft('0', 2);
    return whole >= 3600 ? juce::String(whole / 3600) + ":" + clock : clock;
}

} // namespace

juce::int64 resampledLength(const juce::AudioFormatReader& reader)
{
    return std::llrint(double(reader.lengthInSamples) * pedalRate / reader.sampleRate);
}

std::uint64_t readResampled(juce::AudioFormatReader& reader, wav::LoudnessMeter& meter)
{
    ResampledPass pass(reader);
    std::vector<float> stereo(size_t(blockFrames) * 2);
    while (const int n = pass.next())
        feedMeter(meter, pass.left(), pass.right(), n, stereo);
    return pass.impossibleCount();
}

void feedMeter(wav::LoudnessMeter& meter, const float* left, const float* right, int n, std::vector<float>& scratch)
{
    for (int i = 0; i < n; ++i) {
        scratch[size_t(i) * 2] = left[i];
        scratch[size_t(i) * 2 + 1] = right[i];
    }
    meter.feed(scratch.data(), std::uint64_t(n));
}

juce::String shortfallNote(const ImportResult::Shortfall& shortfall)
{
    const auto held = describeSeconds(shortfall.heldSeconds), claimed = describeSeconds(shortfall.claimedSeconds);
    const auto converted = juce::String::fromUTF8(" \xe2\x80\x94 only the audio present was converted");
    if (held != claimed)
        return "the file holds " + held + " of audio where its header claims " + claimed + converted;
    // "6.0 s where its header claims 6.0 s" would read as no shortfall at all.
    const double missing = shortfall.claimedSeconds - shortfall.heldSeconds;
    const auto less = missing < 0.1 ? juce::String(std::max(1, juce::roundToInt(missing * 1000.0))) + " ms"
                                    : juce::String(missing, 1) + " s";
    return "the file holds " + less + " less audio than its header claims" + converted;
}

namespace {

// Why the file cannot be opened at all, in plain words; empty when it can, or when it is refused for
// what it is (a folder, a pipe), which the opening below says.
juce::String whyUnopened(const juce::File& source)
{
    juce::String refusal;
    int error = 0;
    if (openRegularFile(source, Links::follow, refusal, &error) != nullptr || error == 0 || refusal.isNotEmpty())
        return {};
    if (error == ENOENT || error == ENOTDIR)
        return source.getFileName() + " is not there";
    return source.getFileName() + juce::String::fromUTF8(" cannot be opened \xe2\x80\x94 ") + juce::String(std::strerror(error));
}

} // namespace

bool isPedalWav(const juce::File& file)
{
    juce::String refusal;
    const auto stream = openRegularFile(file, Links::follow, refusal);
    if (stream == nullptr)
        return false;
    // Buffered: a file packed with tiny chunks still costs few reads.
    juce::BufferedInputStream buffered(*stream, 4096);
    FileBytes bytes(buffered);
    try {
        wav::checkPedalFormat(wav::parseWavHeader(bytes));
        return true;
    } catch (const Error&) {
        return false;
    }
}

juce::String convertToPedalWav(const juce::File& source, const juce::File& destFolder, const ImportOptions& options,
                               ImportResult& result)
{
    const juce::String name = source.getFileName();
    // A file that is gone or that the system will not open is no question of its format.
    if (const auto unopened = whyUnopened(source); unopened.isNotEmpty())
        return unopened;
    const bool isPedal = isPedalWav(source);
    if (!options.enabled && isPedal) {
        result = { source, false, std::nullopt, std::nullopt };
        return {};
    }

    juce::AudioFormatManager formats;
    formats.registerFormat(new Mp3AudioFormat(), false);
    formats.registerBasicFormats();
    // The length is what the file's bytes hold, whatever its header claims: every check and the
    // conversion below see only audio that is really there.
    auto opened = openAudioFile(formats, source, Links::follow, true);
    const auto& reader = opened.reader;
    const juce::String unreadable = name + " is not an audio file Riffvault can read";
    if (opened.refusal.isNotEmpty())
        return unreadable + juce::String::fromUTF8(" \xe2\x80\x94 ") + opened.refusal;
    // Where a read fails the readers go on with silence: audio that was not read is never converted.
    const auto readFailed = [&] { return opened.health != nullptr && !opened.health->ok(); };
    const auto unreadToTheEnd = [&] {
        return name + juce::String::fromUTF8(" could not be read to its end \xe2\x80\x94 ") + opened.health->problem();
    };
    if (readFailed())
        return unreadToTheEnd();
    // Each block of 44,100 Hz output pulls rate / 44,100 times as many source frames into memory.
    if (reader == nullptr || reader->sampleRate <= 0 || reader->sampleRate > highestSourceRate)
        return unreadable;
    if (reader->numChannels != 1 && reader->numChannels != 2)
        return name + " has " + juce::String(reader->numChannels)
               + juce::String::fromUTF8(" channels \xe2\x80\x94 only mono and stereo can go to the pedal");
    if (reader->lengthInSamples <= 0)
        return name + " holds no audio";
    std::optional<ImportResult::Shortfall> shortfall;
    if (opened.claimedFrames > reader->lengthInSamples)
        shortfall = ImportResult::Shortfall { double(opened.claimedFrames) / reader->sampleRate,
                                              double(reader->lengthInSamples) / reader->sampleRate };

    const juce::int64 totalFrames = resampledLength(*reader);
    // Nothing may write past what a pedal WAV can hold, nor more than the destination has room for.
    if (totalFrames > maxPedalFrames)
        return name + juce::String::fromUTF8(" is too long for the pedal \xe2\x80\x94 a pedal WAV holds at most ")
               + describeDuration(maxPedalFrames) + " of audio";

    std::optional<ImportResult::Loudness> record;
    std::optional<double> gainDb;
    if (options.enabled) {
        wav::LoudnessMeter meter(int(pedalRate), meterCapacitySeconds);
        const auto impossibleSamples = readResampled(*reader, meter);
        if (readFailed())
            return unreadToTheEnd();
        const auto lufs = meter.integrate();
        ImportResult::Loudness r;
        if (impossibleSamples >= 1) {
            r.damaged = true;
            r.impossibleSamples = impossibleSamples;
        } else if (lufs.has_value()) {
            const double d = options.targetLufs - *lufs;
            r.measured = true;
            r.measuredLufs = *lufs;
            if (isPedal && std::abs(d) < 0.2) {
                r.alreadyAtTarget = true;
                result = { source, false, r, std::nullopt };
                return {};
            }
            const double truePeakDb = 20.0 * std::log10(double(meter.truePeak()));
            const double g = wav::normalizeGain(*lufs, options.targetLufs, truePeakDb, -1.0);
            r.capped = d > 0 && d > g + 1e-9;
            r.gainDb = g;
            gainDb = g;
        }
        record = r;
        // Damaged or unmeasurable audio already in the pedal's format is kept as it is.
        if (!gainDb.has_value() && isPedal) {
            result = { source, false, record, std::nullopt };
            return {};
        }
    }

    if (!destFolder.isDirectory()) {
        const auto created = destFolder.createDirectory();
        if (created.failed())
            return created.getErrorMessage();
    }
    const auto output = destFolder.getChildFile(source.getFileNameWithoutExtension() + "-pedal.wav")
                            .getNonexistentSibling(true);
    const juce::int64 expectedBytes = totalFrames * juce::int64(pedalFrameBytes);
    const juce::int64 freeBytes = destFolder.getBytesFreeOnVolume();
    if (freeBytes > 0 && expectedBytes + 65536 > freeBytes)
        return juce::String::fromUTF8("not enough free space in ") + destFolder.getFullPathName() + " to convert " + name
               + ": it needs " + juce::String(expectedBytes / (1024 * 1024) + 1) + " MB";

    auto stream = std::make_unique<juce::FileOutputStream>(output, 32768);
    if (!stream->openedOk()) {
        stream.reset();
        output.deleteFile();
        return "cannot write " + output.getFullPathName();
    }
    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatWriter> writer(wavFormat.createWriterFor(stream.get(), pedalRate, 2, 32, {}, 0));
    if (writer == nullptr) {
        stream.reset();
        output.deleteFile(); // no empty file is left behind
        return "cannot open a float32 writer for " + output.getFullPathName();
    }
    stream.release(); // the writer owns it now

    const juce::String writeFailed = "writing " + output.getFullPathName() + " failed";
    const auto discard = [&](const juce::String& why) {
        writer.reset();
        output.deleteFile();
        return why;
    };
    ResampledPass pass(*reader);
    const float g = gainDb.has_value() ? float(std::pow(10.0, *gainDb / 20.0)) : 1.0f;
    while (const int n = pass.next()) {
        if (gainDb.has_value())
            for (int c = 0; c < pass.channels(); ++c)
                juce::FloatVectorOperations::multiply(pass.channel(c), g, n);
        const float* sides[] = { pass.left(), pass.right() };
        if (!writer->writeFromFloatArrays(sides, 2, n))
            return discard(writeFailed);
    }
    if (readFailed())
        return discard(unreadToTheEnd());
    writer.reset();
    // The last buffered bytes go out when the writer closes, where a full disk is not
    // reported: a short file is a failed write, not a converted one.
    if (output.getSize() < expectedBytes + wav::kPcmHeaderBytes)
        return discard(writeFailed);
    result = { output, true, record, shortfall };
    return {};
}

} // namespace riffvault::audio
