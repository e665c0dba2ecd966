/*
 * A reader wrapped around a stalled file must return false and silence instead of blocking its
 * caller, recover once the file answers, and be destroyable while a read is stuck. HeldReader
 * plays the file: its reads wait on a Gate shared with the test, which decides when the file
 * answers. Reads run on a thread other than the test's, so the Gate is locked and jointly owned.
 */
#include "audio/GuardedReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace riffvault;

namespace {

// A mono file whose frame n holds n + 1, and whose reads can be held as a card that stops answering
// holds them.
class HeldReader final : public juce::AudioFormatReader {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool held = false;
        std::atomic<int> reads { 0 };
        void hold() { const std::lock_guard<std::mutex> g(mutex); held = true; }
        void release()
        {
            { const std::lock_guard<std::mutex> g(mutex); held = false; }
            // Notified after the inner scope has unlocked, so a woken read can take the mutex at
            // once.
            opened.notify_all();
        }
    };

    explicit HeldReader(std::shared_ptr<Gate> g) : juce::AudioFormatReader(nullptr, "Held"), gate(std::move(g))
    {
        sampleRate = 44100;
        bitsPerSample = 32;
        lengthInSamples = 1 << 20;
        numChannels = 1;
    }
    bool readSamples(int* const* dest, int, int offset, juce::int64 start, int n) override
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait(lock, [this] { return !gate->held; });
        // Counted only after the wait, so a read still held at the gate does not show in the
        // count.
        ++gate->reads;
        // Frame 1000 reads as 1001. No frame yields 0, so a 0 in the output can only be silence.
        for (int i = 0; i < n; ++i)
            dest[0][offset + i] = int(start + i + 1);
        return true;
    }

private:
    std::shared_ptr<Gate> gate;
};

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(GuardedReader, aReadTheFileHoldsGivesSilenceInTimeAndTheFileIsReadAgainOnceItAnswers)
{
    auto gate = std::make_shared<HeldReader::Gate>();
    audio::GuardedReader reader(std::make_unique<HeldReader>(gate), 100);
    EXPECT_EQ(1 << 20, reader.lengthInSamples);
    int samples[64];
    int* dest[] = { samples };

    ASSERT_TRUE(reader.readSamples(dest, 1, 0, 1000, 64));
    EXPECT_EQ(1001, samples[0]);
    EXPECT_EQ(1064, samples[63]);

    gate->hold();
    auto t = Clock::now();
    EXPECT_FALSE(reader.readSamples(dest, 1, 0, 2000, 64));
    EXPECT_LT(msSince(t), 2000) << "the caller waited for the file";
    EXPECT_EQ(0, samples[0]);
    EXPECT_EQ(0, samples[63]);
    // While that read is still held, the next is not even asked: it is silence at once.
    t = Clock::now();
    // The failed read above left zeros behind; filling with 7 proves that this call writes the
    // silence itself.
    std::fill(std::begin(samples), std::end(samples), 7);
    EXPECT_FALSE(reader.readSamples(dest, 1, 0, 3000, 64));
    EXPECT_LT(msSince(t), 50);
    EXPECT_EQ(0, samples[10]);
    EXPECT_EQ(1, gate->reads.load());

    gate->release();
    bool answered = false;
    // Sleeps for about a second in total at most, so a reader that never recovers fails the
    // assertion below instead of hanging.
    for (int i = 0; i < 100 && !answered; ++i) {
        answered = reader.readSamples(dest, 1, 0, 4000, 64);
        if (!answered) // the held read has not come back yet
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(4001, samples[0]);
}

TEST(GuardedReader, goingAwayNeverWaitsForAReadTheFileHolds)
{
    auto gate = std::make_shared<HeldReader::Gate>();
    auto reader = std::make_unique<audio::GuardedReader>(std::make_unique<HeldReader>(gate), 50);
    gate->hold();
    int samples[16];
    int* dest[] = { samples };
    EXPECT_FALSE(reader->readSamples(dest, 1, 0, 0, 16));
    // Started after the failed read, so only the destruction is timed.
    const auto t = Clock::now();
    reader.reset();
    EXPECT_LT(msSince(t), 50) << "the reader waited for its file's thread";
    // The file's thread finishes its read once the file answers, and ends.
    gate->release();
    // HeldReader owns the other reference to the gate, so a count of 1 means it has been
    // destroyed.
    for (int i = 0; i < 100 && gate.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(1, gate.use_count()) << "the file's thread never ended";
}

} // namespace
