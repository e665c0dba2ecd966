/*
 * Plays the part of an audio driver without hardware. start announces the device to the callback
 * and launches a thread that keeps requesting output blocks; stop ends that thread and then tells
 * the callback. The atomic running flag links the two sides, and the block counter lets a test
 * watch progress from outside.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace riffvault::testing {

// A sound card where the machine has none: once started, a thread of its own asks the callback for
// a block of stereo output about every 5 ms, as an audio driver's thread does, until stopped.
class PulledAudioDevice final : public juce::AudioIODevice {
public:
    PulledAudioDevice() : juce::AudioIODevice("Pulled", "Test") {}
    // A std::thread still joinable when destroyed ends the program, so the thread is joined here
    // first.
    ~PulledAudioDevice() override { stop(); }

    void start(juce::AudioIODeviceCallback* callbackIn) override
    {
        // Ends an earlier run first, since assigning to a thread that is still joinable would end
        // the program.
        stop();
        callback = callbackIn;
        callback->audioDeviceAboutToStart(this);
        // Set before the thread starts; otherwise its loop could find false and finish at once.
        running = true;
        thread = std::thread([this] {
            juce::AudioBuffer<float> buffer(2, blockSize);
            const juce::AudioIODeviceCallbackContext context;
            while (running) {
                buffer.clear();
                callback->audioDeviceIOCallbackWithContext(nullptr, 0, buffer.getArrayOfWritePointers(), 2, blockSize,
                                                           context);
                ++blocks;
                // 256 frames at 44,100 Hz last about 5.8 ms, so the pause is a little shorter than
                // the block it follows.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void stop() override
    {
        // The exchange lets one caller through per run, so a repeated stop, such as close followed
        // by destruction, neither joins nor notifies twice.
        if (!running.exchange(false))
            return;
        // Waits for a callback in progress, so audioDeviceStopped comes after the last block. It
        // must not be called from the pulling thread, which cannot join itself.
        thread.join();
        callback->audioDeviceStopped();
    }
    // Blocks handed out so far: it stops growing while the callback does not return.
    int blocksPulled() const { return blocks; }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override { stop(); }
    bool isOpen() override { return true; }
    bool isPlaying() override { return running; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 32; }
    // A bit mask: 3 is binary 11, channels 0 and 1.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 0; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    static constexpr int blockSize = 256;

private:
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

} // namespace riffvault::testing
