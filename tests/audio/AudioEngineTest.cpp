#include "audio/AudioEngine.h"
#include "tests/audio/Media.h"

#include <gtest/gtest.h>

#include <thread>

using namespace riffvault;
using namespace riffvault::testing;

namespace {

constexpr double rate = 44100.0;

// The frame a sample of the ramp came from, or -1 for silence.
juce::int64 frameOf(float left) { return left == 0.0f ? -1 : juce::int64(left) - 1; }

TEST(SectionLoopSource, playsIntoTheSectionOnceThenWrapsSampleBySample)
{
    TempFolder dir;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto ramp = writeRamp(dir.file("ramp.wav"), 44100, rate);

    struct Case {
        juce::int64 start, end, from;
        int block;
    };
    const Case cases[] = {
        { 10000, 10100, 9000, 333 },  // before the section: through to its start, then wrap
        { 10000, 10100, 10050, 64 },  // inside: wraps at the end
        { 10000, 10100, 50000, 1000 }, // an unwrapped position far past it
        { 0, 44100, 43000, 4096 },    // the whole file as a section
        { 5, 6, 0, 7 },               // one frame long
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " from " << c.from);
        juce::AudioFormatReaderSource reader(formats.createReaderFor(ramp), true);
        SectionLoopSource loop(&reader);
        loop.setSection(c.start, c.end);
        loop.prepareToPlay(c.block, rate);
        loop.setNextReadPosition(c.from);
        EXPECT_TRUE(loop.isLooping());
        EXPECT_EQ(loop.getTotalLength(), 0x1fffffffffffffffLL);

        juce::AudioBuffer<float> buffer(2, c.block + 10);
        juce::int64 p = c.from;
        for (int b = 0; b < 20; ++b) {
            buffer.clear();
            loop.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 10, c.block));
            ASSERT_EQ(buffer.getSample(0, 9), 0.0f); // nothing before the caller's start
            for (int i = 0; i < c.block; ++i, ++p) {
                const juce::int64 expected = p < c.start ? p : c.start + (p - c.start) % (c.end - c.start);
                ASSERT_EQ(frameOf(buffer.getSample(0, 10 + i)), expected) << "output frame " << p;
                ASSERT_EQ(buffer.getSample(1, 10 + i), -buffer.getSample(0, 10 + i));
            }
        }
        EXPECT_EQ(loop.getNextReadPosition(), p);
    }
}

TEST(SectionLoopSource, withoutASectionPassesThrough)
{
    TempFolder dir;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioFormatReaderSource reader(formats.createReaderFor(writeRamp(dir.file("ramp.wav"), 1000, rate)), true);
    SectionLoopSource loop(&reader);
    for (auto [start, end] : { std::pair<juce::int64, juce::int64>{ 0, 0 }, { 300, 300 }, { 400, 200 } }) {
        loop.setSection(start, end);
        EXPECT_FALSE(loop.isLooping());
        EXPECT_EQ(loop.getTotalLength(), 1000);
        loop.setNextReadPosition(990);
        EXPECT_EQ(reader.getNextReadPosition(), 990);
        juce::AudioBuffer<float> buffer(2, 20);
        loop.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
        EXPECT_EQ(frameOf(buffer.getSample(0, 0)), 990);
        EXPECT_EQ(frameOf(buffer.getSample(0, 9)), 999);
        EXPECT_EQ(frameOf(buffer.getSample(0, 10)), -1); // past the end, not looping
        EXPECT_EQ(loop.getNextReadPosition(), 1010);
    }
}

// The engine's transport driven without an audio device: blocks are pulled as the device
// callback would, a little slower than real time apart, so the read-ahead keeps up.
class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ramp = writeRamp(dir.file("ramp.wav"), juce::int64(10 * rate), rate);
        engine.transport.prepareToPlay(blockSize, rate);
    }
    void TearDown() override { engine.transport.releaseResources(); }

    juce::String load() { return engine.load(ramp); }

    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

    // Frames of the ramp that the next `frames` output samples came from.
    std::vector<juce::int64> pull(int frames)
    {
        std::vector<juce::int64> out;
        juce::AudioBuffer<float> buffer(2, blockSize);
        while (int(out.size()) < frames) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            engine.transport.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
            for (int i = 0; i < blockSize; ++i)
                out.push_back(frameOf(buffer.getSample(0, i)));
        }
        out.resize(size_t(frames));
        return out;
    }

    static juce::int64 at(double seconds) { return std::llrint(seconds * rate); }

    // Plays from `from` (seconds) and checks the next `seconds` of output sample by sample: the
    // file up to the section's end, then the section over and over.
    void expectPlaysInto(double from, double sectionStart, double sectionEnd, double seconds)
    {
        engine.play();
        settle();
        const auto frames = pull(int(seconds * rate));
        juce::int64 expected = at(from);
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(frames[i], expected) << "output frame " << i;
            expected = expected + 1 == at(sectionEnd) ? at(sectionStart) : expected + 1;
        }
    }

    static constexpr int blockSize = 256;
    TempFolder dir;
    juce::File ramp;
    AudioEngine engine;
};

TEST_F(AudioEngineTest, worksWithNoAudioDevice)
{
    engine.deviceManager.initialiseWithDefaultDevices(0, 2);
    if (engine.deviceManager.getCurrentAudioDevice() != nullptr)
        GTEST_SKIP() << "this machine has an audio device";
    engine.deviceManager.addAudioCallback(&engine);
    ASSERT_EQ(load(), "");
    engine.setSection(2.0, 4.0);
    engine.transport.setPosition(3.0);
    engine.play();
    EXPECT_TRUE(engine.transport.isPlaying());

    // Nothing pulls audio here: the stop must not wait for a callback, and keeps the place
    // and the section it stopped in.
    engine.stop();
    EXPECT_FALSE(engine.transport.isPlaying());
    EXPECT_NEAR(engine.positionSeconds(), 3.0, 1e-3);
    expectPlaysInto(3.0, 2.0, 4.0, 1.5);
}

TEST_F(AudioEngineTest, refusesWhatItCannotPreviewAndUnloadsTheLastFile)
{
    ASSERT_EQ(load(), "");
    const auto unknown = dir.file("riff.xyz");
    unknown.replaceWithText("not audio");
    const auto empty = dir.file("empty.wav"); // a valid WAV with no frames
    writeRamp(empty, 0, rate);
    ASSERT_TRUE(empty.existsAsFile());
    const auto absurdRate = writeRamp(dir.file("absurd-rate.wav"), 44100, 50.0e6); // a damaged header
    const std::pair<juce::File, juce::String> cases[] = {
        { unknown, "" }, { empty, "" }, { absurdRate, "" },
        { dir.file("missing.wav"), juce::String::fromUTF8(" \xe2\x80\x94 it is not there") },
    };
    for (const auto& [f, why] : cases) {
        SCOPED_TRACE(f.getFileName());
        EXPECT_EQ(engine.load(f), "cannot read " + f.getFullPathName() + why);
        EXPECT_EQ(engine.readerSource, nullptr);
        engine.play();
        engine.setSection(1.0, 2.0);
        engine.clearSection();
        EXPECT_FALSE(engine.transport.isPlaying());
        EXPECT_EQ(engine.positionSeconds(), 0.0);
    }
}

TEST_F(AudioEngineTest, playRestartsOnlyAtTheVeryEnd)
{
    ASSERT_EQ(load(), "");
    EXPECT_EQ(engine.lengthInSamples, at(10.0));
    struct Case {
        double stoppedAt, resumesAt;
    };
    for (const auto& c : { Case { 9.995, 0.0 }, Case { 9.98, 9.98 } }) {
        engine.transport.setPosition(c.stoppedAt);
        engine.play();
        EXPECT_NEAR(engine.positionSeconds(), c.resumesAt, 1e-4);
        engine.transport.stop();
    }
}

TEST_F(AudioEngineTest, aSectionKeepsAPositionInsideItAndMovesOneOutside)
{
    ASSERT_EQ(load(), "");
    struct Case {
        double position, expected;
    };
    for (const auto& c : { Case { 5.0, 2.0 }, Case { 2.5, 2.5 }, Case { 1.0, 2.0 }, Case { 3.0, 2.0 } }) {
        engine.clearSection();
        engine.transport.setPosition(c.position);
        engine.setSection(2.0, 3.0);
        EXPECT_NEAR(engine.positionSeconds(), c.expected, 1e-4) << "set at " << c.position;
    }
}

TEST_F(AudioEngineTest, playsIntoTheSectionOnceThenRepeatsIt)
{
    ASSERT_EQ(load(), "");
    engine.setSection(2.0, 3.0);
    engine.transport.setPosition(0.5);
    expectPlaysInto(0.5, 2.0, 3.0, 4.0);
    // 1.5 s into the section after starting at its start reads as 2.5 s (the transport's
    // position runs a block and the resampler's look-ahead in front of what was heard).
    engine.transport.setPosition(2.0);
    settle();
    pull(int(1.5 * rate));
    EXPECT_NEAR(engine.positionSeconds(), 2.5, 0.01);
}

TEST_F(AudioEngineTest, aNewSectionTakesEffectAtOnceWhileTheWholeFileLoops)
{
    ASSERT_EQ(load(), "");
    ASSERT_TRUE(engine.looping);
    engine.transport.setPosition(2.5);
    engine.play();
    settle(); // the read-ahead now holds 1.5 s of the file past 2.5 s
    pull(blockSize * 4);

    engine.setSection(2.0, 2.6);
    settle();
    const auto frames = pull(int(2.0 * rate));
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_GE(frames[i], at(2.0)) << "output frame " << i;
        ASSERT_LT(frames[i], at(2.6)) << "output frame " << i << " plays past the section's end";
    }

    // Narrowing it again while it loops, then clearing it: each change is heard at once.
    engine.setSection(2.1, 2.2);
    settle();
    for (auto f : pull(int(rate)))
        ASSERT_TRUE(f >= at(2.1) && f < at(2.2)) << f;
    engine.clearSection();
    settle();
    const auto after = pull(int(0.5 * rate));
    for (size_t i = 1; i < after.size(); ++i)
        ASSERT_EQ(after[i], after[i - 1] + 1) << "output frame " << i << " is stale section audio";
}

TEST_F(AudioEngineTest, aSectionNeverRunsPastTheFile)
{
    ASSERT_EQ(load(), "");
    engine.transport.setPosition(9.5);
    engine.setSection(9.5, 12.0);
    EXPECT_EQ(engine.sectionSource->sectionEnd.load(), engine.lengthInSamples);
    EXPECT_LE(engine.sectionEndSec, 10.0);
    engine.play();
    settle();
    for (auto f : pull(int(1.5 * rate)))
        ASSERT_TRUE(f >= at(9.5) && f < at(10.0)) << f;
}

} // namespace
