/*
 * Passes each read to a detached thread through a single mutex-guarded request slot. readSamples
 * fills in the range, raises requested and signals asked; run reads into the shared channels,
 * raises served and signals answered; readSamples then copies the samples out. After a timeout
 * served stays behind requested, so later calls return silence without waiting for the read, and
 * the late answer's samples are dropped.
 */
#include "audio/GuardedReader.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace riffvault::audio {

// What the caller and the file's thread share; it lives as long as either needs it.
struct GuardedReader::Shared {
    std::mutex mutex;
    std::condition_variable asked;
    std::condition_variable answered;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::vector<std::vector<int>> channels; // the file's thread reads into these, never into the caller's
    juce::int64 start = 0;
    int frames = 0;
    bool ok = false;
    // Equal when idle; served trails by one during a read, because readSamples asks for nothing
    // new until they match.
    std::uint64_t requested = 0, served = 0;
    bool closing = false;

    bool reading() const { return served < requested; }

    void run()
    {
        juce::Thread::setCurrentThreadName("Riffvault audio card reads");
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            asked.wait(lock, [this] { return closing || reading(); });
            // Only closing gets here without a request, so a read already asked for is still made
            // before the thread ends.
            if (!reading())
                return;
            std::vector<int*> into;
            for (auto& c : channels)
                into.push_back(c.data());
            // Copied under the lock, which is then dropped so that readSamples and the destructor
            // can take it during a slow read. The channel buffers cannot move meanwhile: they are
            // resized only when no read is pending.
            const auto from = start;
            const int n = frames;
            lock.unlock();
            bool got = false;
            try {
                got = reader->readSamples(into.data(), int(into.size()), 0, from, n);
            } catch (...) {
                // An exception leaving this thread would end the process; as a failed read it
                // still raises served and wakes the caller.
                got = false;
            }
            lock.lock();
            ok = got;
            ++served;
            answered.notify_all();
        }
    }
};

GuardedReader::GuardedReader(std::unique_ptr<juce::AudioFormatReader> inner, int wait)
    : juce::AudioFormatReader(nullptr, inner->getFormatName()), shared(std::make_shared<Shared>()), waitMs(wait)
{
    sampleRate = inner->sampleRate;
    bitsPerSample = inner->bitsPerSample;
    lengthInSamples = inner->lengthInSamples;
    numChannels = inner->numChannels;
    usesFloatingPointData = inner->usesFloatingPointData;
    metadataValues = inner->metadataValues;
    shared->reader = std::move(inner);
    shared->channels.resize(numChannels);
    // The thread's own shared_ptr keeps the state and the inner reader alive if this object goes
    // during a read.
    std::thread([state = shared] { state->run(); }).detach();
}

GuardedReader::~GuardedReader()
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->closing = true;
    shared->asked.notify_all();
}

bool GuardedReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    const auto silence = [&] {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::memset(destChannels[c] + startOffsetInDestBuffer, 0, sizeof(int) * size_t(std::max(0, numSamples)));
        return false;
    };
    if (numSamples <= 0)
        return true;

    std::unique_lock<std::mutex> lock(shared->mutex);
    // A read the card has not answered yet keeps the buffers: nothing more is asked until it has.
    if (shared->reading())
        return silence();
    for (auto& c : shared->channels)
        if (int(c.size()) < numSamples)
            c.resize(size_t(numSamples));
    shared->start = startSampleInFile;
    shared->frames = numSamples;
    // With requested at 4 the ticket is 5, and the wait ends once served reaches 5.
    const auto ticket = ++shared->requested;
    shared->asked.notify_all();
    if (!shared->answered.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return shared->served >= ticket; }))
        return silence();

    for (int c = 0; c < numDestChannels; ++c) {
        if (destChannels[c] == nullptr)
            continue;
        // Channels the file lacks are zeroed: a mono file asked for two fills only the first.
        if (c < int(shared->channels.size()))
            std::memcpy(destChannels[c] + startOffsetInDestBuffer, shared->channels[size_t(c)].data(),
                        sizeof(int) * size_t(numSamples));
        else
            std::memset(destChannels[c] + startOffsetInDestBuffer, 0, sizeof(int) * size_t(numSamples));
    }
    return shared->ok;
}

} // namespace riffvault::audio
