#pragma once

#include "pedal/FileIO.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

// Opens audio files for the preview, its read pass and the import without trusting the lengths a
// header claims, and without ever blocking on something that is not a file. Any thread may call
// these; each call uses only what it opens.
namespace riffvault::audio {

enum class Links {
    follow, // a file the user picked on the computer may be reached through a link
    refuse, // on the card a link is not a file: it could lead anywhere
};

// A stream over a regular file, or null. Anything else is never opened, and the open never
// blocks (a FIFO or a device would hold open() until someone writes to it); the type is checked
// again on the opened descriptor, so the path cannot be swapped between the check and the reads.
// When the path names something other than a regular file, refusal says so in plain words; for a
// missing or unreadable file it stays empty, and openError (when given) holds the system's error.
std::unique_ptr<juce::InputStream> openRegularFile(const juce::File& file, Links links, juce::String& refusal,
                                                   int* openError = nullptr);

// Whether every read of an opened file got the bytes it asked for. The framework's readers hand
// out silence where a read failed, so whoever needs the audio itself asks here once it is read.
// Any thread may ask.
class ReadHealth {
public:
    // Keeps the first failure: an error number, or shortened for a file that lost bytes meanwhile.
    void failed(int error);
    bool ok() const { return failure.load() == 0; }
    // Why a read failed, in plain words; empty while none has.
    juce::String problem() const;

    static constexpr int shortened = -1;

private:
    std::atomic<int> failure { 0 };
};

struct OpenedAudio {
    std::unique_ptr<juce::AudioFormatReader> reader; // null when no format reads the file
    juce::String refusal;                            // why the file was not opened at all, if so
    int openError = 0; // the system's error when the file could not be opened (missing, no permission)
    juce::int64 claimedFrames = 0; // the header's length when it claims more than the file holds
    std::shared_ptr<const ReadHealth> health;        // the reads of the file last opened, the reader's if any
    volume::FileIdentity identity;                   // of the file opened, taken from its descriptor
};

// A reader by the first format that claims the file's extension and opens it, as the format
// manager picks one, with a length the file's bytes really hold: WAV and AIFF sizes that run past
// the end of the file (a cut file, or one streamed to a pipe with placeholder sizes) are read as
// the bytes present. With countFrames the length of a FLAC or Ogg Vorbis file is counted by
// decoding the whole file once at opening, instead of being taken from its stream info or from
// the position its last page claims.
OpenedAudio openAudioFile(juce::AudioFormatManager& formats, const juce::File& file, Links links,
                          bool countFrames);

} // namespace riffvault::audio
