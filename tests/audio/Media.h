#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <string>
#include <vector>

// Real media made at test time by independent tools (ffmpeg, sox), in unique temp folders.
namespace riffvault::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }
    const juce::File& path() const { return folder; }

private:
    juce::File folder;
};

bool haveTool(const char* name);
// Runs a shell command line (pipes included) quietly; true when it exits with 0.
bool run(const std::string& commandLine);
std::string quoted(const juce::File& f);

// The first bytes of a file, as an interrupted copy leaves it.
juce::File cutCopy(const juce::File& source, const juce::File& dest, juce::int64 bytes);
// Offset of the first occurrence of a chunk id in a file's header, or -1.
juce::int64 offsetOf(const juce::File& f, const std::string& id);
// Overwrites bytes of a file in place.
bool overwrite(const juce::File& f, juce::int64 offset, const std::string& bytes);

// ffmpeg's own decode of a file: interleaved floats at the file's rate and channel count.
std::vector<float> ffmpegDecode(const juce::File& f, int channels);

// Every frame of a reader as interleaved floats.
std::vector<float> readAll(juce::AudioFormatReader& reader);

// A float WAV whose sample values encode their frame index: frame i holds i + 1 on the left
// and -(i + 1) on the right, so every sample traces back to its position and 0 means none.
juce::File writeRamp(const juce::File& f, juce::int64 frames, double rate);

} // namespace riffvault::testing
