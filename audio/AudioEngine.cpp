#include "audio/AudioEngine.h"

#include "audio/GuardedReader.h"
#include "audio/Import.h"
#include "audio/SourceReader.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace riffvault {

namespace {
constexpr int readAheadFrames = 65536;
constexpr juce::int64 endlessLength = 0x1fffffffffffffffLL;
} // namespace

SectionLoopSource::SectionLoopSource(juce::AudioFormatReaderSource* wrapped)
    : source(wrapped)
{
}

SectionLoopSource::~SectionLoopSource() = default;

void SectionLoopSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    source->prepareToPlay(samplesPerBlockExpected, sampleRate);
}

void SectionLoopSource::releaseResources() { source->releaseResources(); }

void SectionLoopSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    const juce::int64 s = sectionStart.load();
    const juce::int64 e = sectionEnd.load();
    if (s >= e) {
        source->getNextAudioBlock(info);
        return;
    }
    juce::int64 pos = position.load();
    int done = 0;
    while (done < info.numSamples) {
        // Before the section the file plays through to its start once; from there it wraps.
        const juce::int64 g = pos < s ? pos : s + (pos - s) % (e - s);
        if (source->getNextReadPosition() != g)
            source->setNextReadPosition(g);
        const juce::int64 piece = std::min<juce::int64>(g < s ? s - g : e - g, info.numSamples - done);
        source->getNextAudioBlock(juce::AudioSourceChannelInfo(info.buffer, info.startSample + done, int(piece)));
        pos += piece;
        done += int(piece);
    }
    position.store(pos);
}

void SectionLoopSource::setNextReadPosition(juce::int64 newPosition)
{
    position.store(newPosition);
    if (!hasSection())
        source->setNextReadPosition(newPosition);
}

juce::int64 SectionLoopSource::getNextReadPosition() const
{
    return hasSection() ? position.load() : source->getNextReadPosition();
}

juce::int64 SectionLoopSource::getTotalLength() const
{
    return hasSection() ? endlessLength : source->getTotalLength();
}

bool SectionLoopSource::isLooping() const { return hasSection() || source->isLooping(); }

void SectionLoopSource::setSection(juce::int64 start, juce::int64 end)
{
    // The engine changes the bounds only while no read-ahead buffer reads from this source;
    // the atomics serve the position queries of the message thread.
    sectionEnd.store(end);
    sectionStart.store(start);
}

AudioEngine::AudioEngine()
{
    formatManager.registerBasicFormats();
    readAheadThread.startThread();
    player.setSource(&transport);
}

AudioEngine::~AudioEngine()
{
    deviceManager.removeAudioCallback(this);
    player.setSource(nullptr);
    transport.setSource(nullptr);
    sectionSource.reset();
    readerSource.reset();
    readAheadThread.stopThread(2000);
}

void AudioEngine::audioDeviceIOCallbackWithContext(const float* const* inputChannelData, int numInputChannels,
                                                   float* const* outputChannelData, int numOutputChannels,
                                                   int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    player.audioDeviceIOCallbackWithContext(inputChannelData, numInputChannels, outputChannelData,
                                            numOutputChannels, numSamples, context);
}

void AudioEngine::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    player.audioDeviceAboutToStart(device);
    deviceRunning = true;
}

void AudioEngine::audioDeviceStopped()
{
    deviceRunning = false;
    player.audioDeviceStopped();
}

AudioEngine::Opened AudioEngine::open(const juce::File& file)
{
    Opened result;
    const auto cannotRead = "cannot read " + file.getFullPathName();
    // A crafted file must not end the process: whatever a reader throws is a file that cannot be read.
    try {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // A FIFO or a link on the card is refused before anything could block on it, and the length
        // is what the file holds, not what its header claims.
        auto opened = audio::openAudioFile(formats, file, audio::Links::refuse, true);
        if (opened.refusal.isEmpty() && opened.health != nullptr && !opened.health->ok())
            opened.refusal = opened.health->problem();
        // A file gone since the slot was listed, or one the system will not open, is said to be so.
        if (opened.refusal.isEmpty() && opened.openError != 0)
            opened.refusal = opened.openError == ENOENT || opened.openError == ENOTDIR
                                 ? juce::String("it is not there")
                                 : juce::String(std::strerror(opened.openError));
        if (opened.refusal.isNotEmpty()) {
            result.error = cannotRead + juce::String::fromUTF8(" \xe2\x80\x94 ") + opened.refusal;
            return result;
        }
        auto& reader = opened.reader;
        // A file without frames cannot be previewed: looping it would divide by its length. A damaged
        // rate would make every device callback resample millions of frames under the transport's lock.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->sampleRate <= 0
            || reader->sampleRate > audio::highestSourceRate) {
            result.error = cannotRead;
            return result;
        }
        result.reader = std::move(reader);
        result.identity = opened.identity;
    } catch (...) {
        result.reader.reset();
        result.error = cannotRead;
    }
    return result;
}

juce::String AudioEngine::install(Opened opened)
{
    unload();
    if (opened.reader == nullptr)
        return opened.error.isNotEmpty() ? opened.error : juce::String("cannot read");
    auto& reader = opened.reader;
    fileSampleRate = reader->sampleRate;
    lengthInSamples = reader->lengthInSamples;
    fileIdentity = opened.identity;
    // The read-ahead reads under locks the audio callback and this thread wait for: its reads of
    // the card are waited for only so long.
    readerSource = std::make_unique<juce::AudioFormatReaderSource>(
        new audio::GuardedReader(std::move(reader), audio::GuardedReader::defaultWaitMs), true);
    readerSource->setLooping(looping);
    sectionSource = std::make_unique<SectionLoopSource>(readerSource.get());
    transport.setSource(sectionSource.get(), readAheadFrames, &readAheadThread, fileSampleRate);
    transport.setPosition(0);
    return {};
}

void AudioEngine::unload()
{
    stop();
    transport.setSource(nullptr);
    sectionSource.reset();
    readerSource.reset();
}

void AudioEngine::play()
{
    if (readerSource == nullptr)
        return;
    if (lengthSeconds() - positionSeconds() < 0.01)
        transport.setPosition(0);
    transport.start();
}

void AudioEngine::stop()
{
    if (!transport.isPlaying())
        return;
    if (deviceRunning || sectionSource == nullptr) {
        transport.stop();
        return;
    }
    // Selecting the source again stops the transport at once; it also rewinds, so the position
    // is put back.
    const double at = transport.getCurrentPosition();
    transport.setSource(sectionSource.get(), readAheadFrames, &readAheadThread, fileSampleRate);
    transport.setPosition(at);
}

double AudioEngine::positionSeconds() const
{
    const double p = transport.getCurrentPosition();
    if (sectionSource == nullptr || !sectionSource->hasSection() || fileSampleRate <= 0)
        return p;
    juce::int64 d = std::llrint(p * fileSampleRate);
    const juce::int64 s = std::llrint(fileSampleRate * sectionStartSec);
    const juce::int64 e = std::llrint(fileSampleRate * sectionEndSec);
    if (d >= s && e > s)
        d = s + (d - s) % (e - s);
    return double(d) / fileSampleRate;
}

void AudioEngine::setSection(double startSec, double endSec)
{
    if (sectionSource == nullptr)
        return;
    const double cur = positionSeconds();
    // The section never runs past the file: past its end there is nothing to loop.
    startSec = juce::jlimit(0.0, lengthSeconds(), startSec);
    endSec = juce::jlimit(0.0, lengthSeconds(), endSec);
    juce::int64 start = std::llrint(startSec * fileSampleRate);
    juce::int64 end = std::min(std::llrint(endSec * fileSampleRate), lengthInSamples);
    if (start >= end) {
        clearSection();
        return;
    }
    sectionStartSec = startSec;
    sectionEndSec = endSec;
    replaceSection(start, end, (startSec <= cur && cur < endSec) ? cur : startSec);
}

void AudioEngine::clearSection()
{
    if (sectionSource == nullptr || !sectionSource->hasSection())
        return;
    replaceSection(0, 0, positionSeconds());
}

void AudioEngine::replaceSection(juce::int64 start, juce::int64 end, double resumeAtSec)
{
    const bool wasPlaying = transport.isPlaying();
    // Dropping the transport's source deletes its read-ahead buffer, and waits for a read in
    // progress on the read-ahead thread; nothing touches the section source until it is back.
    transport.setSource(nullptr);
    sectionSource->position.store(readerSource->getNextReadPosition());
    sectionSource->setSection(start, end);
    transport.setSource(sectionSource.get(), readAheadFrames, &readAheadThread, fileSampleRate);
    transport.setPosition(resumeAtSec);
    if (wasPlaying)
        transport.start();
}

} // namespace riffvault
