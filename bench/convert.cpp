// Conversion of a 3-minute 48 kHz MP3, FLAC and Ogg Vorbis file into the pedal's WAV, beside
// ffmpeg doing the same conversion in the same run, and what opening a file at the length its
// bytes hold costs (a FLAC or Ogg Vorbis file is decoded once to count its frames). Prints figures; never fails on speed.
// Usage: bench_convert [runs]   (needs ffmpeg and sox on PATH to make the sources)
#include "audio/Import.h"
#include "audio/Mp3AudioFormat.h"
#include "audio/SourceReader.h"
#include "bench/BestOf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string quoted(const juce::File& f) { return "'" + f.getFullPathName().toStdString() + "'"; }

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char pattern[] = "/tmp/riffvault-bench-convert-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const juce::File dir(pattern);

    // Three minutes of a chord with some noise, so the encoders have something to work on.
    const auto source = dir.getChildFile("source.wav");
    const auto mp3 = dir.getChildFile("three-minutes.mp3");
    const auto flac = dir.getChildFile("three-minutes.flac");
    const auto ogg = dir.getChildFile("three-minutes.ogg");
    if (!run("sox -r 48000 -c 2 -n -b 16 " + quoted(source)
             + " synth 180 sine 110 sine 165 pinknoise gain -12")
        || !run("ffmpeg -v error -y -i " + quoted(source) + " -c:a libmp3lame -b:a 192k " + quoted(mp3))
        || !run("ffmpeg -v error -y -i " + quoted(source) + " -c:a flac " + quoted(flac))
        || !run("ffmpeg -v error -y -i " + quoted(source) + " -c:a libvorbis -q:a 5 " + quoted(ogg))) {
        std::printf("ERROR cannot make the sources (ffmpeg and sox are needed)\n");
        dir.deleteRecursively();
        return 1;
    }

    std::printf("%-28s %12s %12s %8s\n", "conversion (best of runs)", "Riffvault s", "ffmpeg s", "ratio");
    for (const auto& input : { mp3, flac, ogg }) {
        const auto out = dir.getChildFile("out");
        const double ours = bestSeconds(runs, [&] {
            riffvault::audio::ImportResult result;
            const auto error = riffvault::audio::convertToPedalWav(input, out, {}, result);
            if (error.isNotEmpty())
                std::printf("ERROR %s\n", error.toRawUTF8());
            result.file.deleteFile();
        });
        const auto theirOutput = dir.getChildFile("ffmpeg.wav");
        const double theirs = bestSeconds(runs, [&] {
            run("ffmpeg -v error -y -i " + quoted(input) + " -ar 44100 -ac 2 -c:a pcm_f32le " + quoted(theirOutput));
        });
        std::printf("%-28s %12.3f %12.3f %8.2f\n", input.getFileName().toRawUTF8(), ours, theirs, ours / theirs);
    }

    juce::AudioFormatManager formats;
    formats.registerFormat(new riffvault::Mp3AudioFormat(), false);
    formats.registerBasicFormats();
    std::printf("\n%-28s %12s %12s\n", "opening (best of runs)", "counted s", "header s");
    for (const auto& input : { source, mp3, flac, ogg }) {
        const auto open = [&](bool count) {
            return bestSeconds(runs, [&] {
                if (riffvault::audio::openAudioFile(formats, input, riffvault::audio::Links::follow, count).reader
                    == nullptr)
                    std::printf("ERROR cannot open %s\n", input.getFileName().toRawUTF8());
            });
        };
        std::printf("%-28s %12.3f %12.3f\n", input.getFileName().toRawUTF8(), open(true), open(false));
    }
    dir.deleteRecursively();
    return 0;
}
