/*
 * Makes, cuts, patches and decodes audio files for the tests through shell commands, ffmpeg and
 * JUCE streams. run() hands a command line to the shell, with paths wrapped by quoted(). Helpers
 * report failure as false, -1, an empty File or an empty vector, so the calling test decides what
 * to assert. readAll() and ffmpegDecode() return the same interleaved layout, so their results
 * compare index by index.
 */
#include "tests/audio/Media.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace riffvault::testing {

TempFolder::TempFolder()
{
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/riffvault-audio-XXXXXX";
    if (const char* made = ::mkdtemp(pattern))
        folder = juce::File(made);
}

TempFolder::~TempFolder() { folder.deleteRecursively(); }

bool haveTool(const char* name) { return run(std::string("command -v ") + name); }

bool run(const std::string& commandLine)
{
    // The braces put a whole pipeline under one redirection; a redirect inside it, such as
    // cutCopy's, still takes effect.
    return std::system(("{ " + commandLine + "\n} >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const juce::File& f) { return "'" + f.getFullPathName().toStdString() + "'"; }

juce::File cutCopy(const juce::File& source, const juce::File& dest, juce::int64 bytes)
{
    // A source shorter than bytes is copied whole and still counts as success.
    return run("head -c " + std::to_string(bytes) + " " + quoted(source) + " > " + quoted(dest)) ? dest : juce::File();
}

juce::int64 offsetOf(const juce::File& f, const std::string& id)
{
    juce::FileInputStream in(f);
    juce::MemoryBlock head;
    in.readIntoMemoryBlock(head, 65536);
    // The explicit size keeps zero bytes in the header from ending the text early.
    const auto at = std::string(static_cast<const char*>(head.getData()), head.getSize()).find(id);
    return at == std::string::npos ? -1 : juce::int64(at);
}

bool overwrite(const juce::File& f, juce::int64 offset, const std::string& bytes)
{
    juce::FileOutputStream out(f);
    // The stream opens an existing file at its end without truncating it, so the position is set
    // before writing.
    if (!out.openedOk() || !out.setPosition(offset))
        return false;
    out.write(bytes.data(), bytes.size());
    // Flushed first, so that an error in the buffered write shows in the status.
    out.flush();
    return !out.getStatus().failed();
}

std::vector<float> ffmpegDecode(const juce::File& f, int channels)
{
    std::vector<float> out;
    const std::string cmd = "ffmpeg -v fatal -i " + quoted(f) + " -ac " + std::to_string(channels)
                            + " -f f32le -c:a pcm_f32le -";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return out;
    float buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, sizeof(float), 4096, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    ::pclose(pipe);
    return out;
}

std::vector<float> readAll(juce::AudioFormatReader& reader)
{
    const int channels = int(reader.numChannels);
    std::vector<float> out(size_t(reader.lengthInSamples) * size_t(channels));
    juce::AudioBuffer<float> block(channels, 8192);
    for (juce::int64 p = 0; p < reader.lengthInSamples; p += 8192) {
        // The last block is short: 10000 frames are read as 8192 and 1808.
        const int n = int(std::min<juce::int64>(8192, reader.lengthInSamples - p));
        reader.read(&block, 0, n, p, true, true);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                out[size_t(p + i) * size_t(channels) + size_t(c)] = block.getSample(c, i);
    }
    return out;
}

juce::File writeRamp(const juce::File& f, juce::int64 frames, double rate)
{
    // FileOutputStream would append to a file left from before.
    f.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(f);
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return {};
    // A created writer owns the stream; when there is none, the unique_ptr still deletes it.
    stream.release();
    juce::AudioBuffer<float> block(2, 4096);
    for (juce::int64 p = 0; p < frames; p += 4096) {
        const int n = int(std::min<juce::int64>(4096, frames - p));
        for (int i = 0; i < n; ++i) {
            // Floats hold these whole numbers exactly up to 16777216.
            block.setSample(0, i, float(p + i + 1));
            block.setSample(1, i, -float(p + i + 1));
        }
        writer->writeFromAudioSampleBuffer(block, 0, n);
    }
    return f;
}

} // namespace riffvault::testing
