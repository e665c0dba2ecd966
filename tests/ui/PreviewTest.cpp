// The preview of a slot on a card that stops answering: the window never waits for the card.
#include "pedal/FileIO.h"
#include "pedal/Volume.h"
#include "pedal/Wav.h"
#include "tests/support/LoopCard.h"
#include "tests/support/MessageThreadPulse.h"
#include "tests/support/OpenFiles.h"
#include "tests/support/PipeWatchdog.h"
#include "tests/support/PulledAudioDevice.h"
#include "tests/support/ReadThrottle.h"
#include "tests/ui/Harness.h"
#include "tests/ui/LinuxCard.h"
#include "ui/MainComponentText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <future>
#include <thread>
#include <optional>
#include <vector>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;
using ui::MainComponent;

// Every byte of the file read once, so that the page cache holds it.
bool cached(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> block(1 << 16);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return true;
}

// The file's pages from the offset on dropped from the page cache: their next read goes to the device.
bool evicted(const fs::path& file, off_t from)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool dropped = ::posix_fadvise(fd, from, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

// Opening one chosen file waits until released, as on a card that has stopped answering; any
// other file opens as it would. Shared with the loader threads, which may outlive the test's window.
struct HeldOpening {
    std::mutex mutex;
    std::condition_variable changed;
    juce::File held;
    bool released = false;
    int waiting = 0;

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool someoneWaits()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return waiting > 0;
    }
    static std::function<AudioEngine::Opened(const juce::File&)> opener(std::shared_ptr<HeldOpening> gate)
    {
        return [gate](const juce::File& file) {
            if (file == gate->held) {
                std::unique_lock<std::mutex> lock(gate->mutex);
                ++gate->waiting;
                gate->changed.wait(lock, [&] { return gate->released; });
                --gate->waiting;
            }
            return AudioEngine::open(file);
        };
    }
};

fs::path slotFile(const testing::PedalRig& rig, int slot)
{
    return rig.volume.slotDir(slot) / (juce::String(slot).paddedLeft('0', 3) + "_1.WAV").toStdString();
}

// While a slot's file takes its time to open, the window is the user's: it answers, says that it
// loads, previews another slot, drops the late result, and goes without waiting for the opening.
TEST(Preview, AFileThatTakesForeverToOpenNeverHoldsTheWindow)
{
    testing::PedalRig rig;
    auto c = std::make_unique<MainComponent>(rig.volume.root().string(), rig.seams());
    auto& player = c->playerPane();
    auto gate = std::make_shared<HeldOpening>();
    gate->held = juce::File(slotFile(rig, 1).string());
    player.opener = HeldOpening::opener(gate);
    std::optional<testing::OnScreen> screen(std::in_place, *c);
    ASSERT_TRUE(pumpUntil([&] { return c->stateName() == "connected" && !c->currentSnapshot().slots.empty(); }));
    std::vector<int> measured;
    const auto measure = player.onMeasured;
    player.onMeasured = [&](int slot, const wav::LoudnessReading& reading) {
        measured.push_back(slot);
        measure(slot, reading);
    };

    {
        testing::MessageThreadPulse pulse(1000, [gate] { gate->release(); });
        screen->click(c->slots().list(), testing::cellCentre(c->slots(), 1));
        pumpUntil([&] { return gate->someoneWaits(); }, 1000);
        pumpFor(300);
        EXPECT_FALSE(pulse.stalled()) << "the message thread waited for the file";
    }
    EXPECT_TRUE(gate->someoneWaits());
    EXPECT_EQ(1, c->selectedSlotNumber());
    EXPECT_EQ(juce::String("01  Intro"), player.title);
    EXPECT_TRUE(player.isLoading());
    EXPECT_EQ(juce::String::fromUTF8("Loading\xe2\x80\xa6"), player.waveformText());
    EXPECT_EQ(nullptr, c->audioEngine().readerSource);
    EXPECT_FALSE(player.playButton.isEnabled());
    EXPECT_FALSE(player.normalizeButton.isVisible());

    // Another slot plays meanwhile; the first one's opening, once it returns, changes nothing.
    screen->click(c->slots().list(), testing::cellCentre(c->slots(), 3));
    ASSERT_TRUE(testing::previewOpened(*c));
    ASSERT_NE(nullptr, c->audioEngine().readerSource);
    EXPECT_EQ(88200, c->audioEngine().lengthInSamples);
    const auto* shown = c->audioEngine().readerSource.get();
    gate->release();
    ASSERT_TRUE(pumpUntil([&] { return !gate->someoneWaits() && measured == std::vector<int> { 3 }; }));
    pumpFor(200);
    EXPECT_EQ(3, player.slot);
    EXPECT_EQ(shown, c->audioEngine().readerSource.get());
    EXPECT_TRUE(player.filePath.endsWith("003_1.WAV")) << player.filePath;
    EXPECT_EQ(std::vector<int> { 3 }, measured);

    // Asked to play while it opens, the slot plays once it is open.
    c->slots().onPlay(1);
    EXPECT_TRUE(player.isLoading());
    ASSERT_TRUE(testing::previewOpened(*c));
    EXPECT_EQ(44100, c->audioEngine().lengthInSamples);
    EXPECT_TRUE(c->audioEngine().transport.isPlaying());
    c->audioEngine().stop();

    // The window goes while an opening still waits.
    auto next = std::make_shared<HeldOpening>();
    next->held = gate->held;
    player.opener = HeldOpening::opener(next);
    c->previewSlot(3, false);
    screen->click(c->slots().list(), testing::cellCentre(c->slots(), 1));
    ASSERT_TRUE(pumpUntil([&] { return next->someoneWaits(); }));
    screen.reset();
    const auto before = std::chrono::steady_clock::now();
    c.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << "the window waited for the opening";
    next->release();
    EXPECT_TRUE(pumpUntil([&] { return !next->someoneWaits(); }));
    pumpFor(100); // its result finds no window, and is dropped
}

// The scan found a plain file; a pipe or a link took its place before the click. The opener looks
// at the entry again, off the message thread, and opens neither; a file removed meanwhile is said
// to be gone.
TEST(Preview, AnEntryReplacedSinceTheScanIsLookedAtAgainAndNeverOpened)
{
    enum class Now { aPipe, aLink, nothing };
    for (const auto now : { Now::aPipe, Now::aLink, Now::nothing }) {
        const bool link = now == Now::aLink;
        SCOPED_TRACE(int(now));
        testing::PedalRig rig;
        MainComponent c(rig.volume.root().string(), rig.seams());
        testing::OnScreen screen(c);
        ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected" && !c.currentSnapshot().slots.empty(); }));
        const auto entry = slotFile(rig, 1);
        const auto outside = rig.volume.computer() / "elsewhere.wav";
        volume::writeWholeFile(outside, testing::toneWav(1.0));
        fs::remove(entry);
        if (link)
            fs::create_symlink(outside, entry);
        if (now == Now::aPipe) {
            ASSERT_EQ(0, ::mkfifo(entry.c_str(), 0600));
        }

        std::optional<testing::PipeWatchdog> watchdog;
        if (now == Now::aPipe)
            watchdog.emplace(entry, 5000);
        screen.click(c.slots().list(), testing::cellCentre(c.slots(), 1));
        ASSERT_TRUE(testing::previewOpened(c, 10000));
        EXPECT_FALSE(watchdog && watchdog->stop()) << "the pipe was opened";
        EXPECT_EQ(std::vector<std::string> {}, testing::openFilesUnder(rig.volume.computer()));
        EXPECT_EQ(nullptr, c.audioEngine().readerSource);
        EXPECT_EQ(juce::String("01  Intro"), c.playerPane().title);
        EXPECT_EQ("Nothing to preview" + ui::text::dash
                      + (now == Now::nothing ? "001_1.WAV is no longer on the card"
                                             : "001_1.WAV is not a plain audio file on the card"),
                  c.playerPane().errorText);
    }
}

// The section marked in the preview is what the trim cuts, counted in the file's own frames,
// whatever length the slot's memory entry records, at whatever rate the file is, and in the audio
// a file cut short or followed by stray bytes really holds; a file that
// another program replaced after the section was marked is left as it is, also when it is just as
// long, and whether it was written over or moved into place.
TEST(Preview, TrimCutsTheSectionThatWasMarked)
{
    enum class Replaced { no, byALongerFile, inPlaceByOneAsLong, byOneAsLongMovedOver };
    enum class Damage { none, cutShortInAFrame, strayBytesAfterTheAudio };
    struct Case {
        const char* name;
        int rate;
        std::int64_t entryFrames; // the length the memory entry records
        Damage damage;
    };
    const Case cases[] = {
        { "an entry as long as its file", 44100, 110250, Damage::none },
        { "an entry longer than its file", 44100, 176400, Damage::none },
        { "an entry shorter than its file", 44100, 44100, Damage::none },
        { "a file at 48 kHz", 48000, 110250, Damage::none },
        { "a file cut short, its header claiming 2.5 s", 44100, 110250, Damage::cutShortInAFrame },
        { "a file with stray bytes after its audio", 44100, 110250, Damage::strayBytesAfterTheAudio },
    };
    for (const auto replaced : { Replaced::no, Replaced::byALongerFile, Replaced::inPlaceByOneAsLong,
                                 Replaced::byOneAsLongMovedOver }) {
        for (const auto& test : cases) {
            SCOPED_TRACE(juce::String(test.name) + ", replaced " + juce::String(int(replaced)));
            // 2.5 s of noise, so that every frame is told apart from its neighbours.
            const auto frames = std::size_t(2.5 * test.rate);
            const auto whole = testing::pedalWav(
                testing::stereo(testing::noise(0.5, frames, 1), testing::noise(0.5, frames, 2)), test.rate);
            auto take = whole;
            if (test.damage == Damage::cutShortInAFrame) // 2.1 s and three bytes
                take.resize(std::size_t(wav::findDataChunk(whole)) + std::size_t(2.1 * test.rate) * 8 + 3);
            if (test.damage == Damage::strayBytesAfterTheAudio)
                take += std::string(1000, 'x');
            testing::PedalRig rig({ { 1, "Intro", { { "WavStat", 1 }, { "WavLen", test.entryFrames } }, take } });
            MainComponent c(rig.volume.root().string(), rig.seams());
            std::vector<ui::Confirmation> asked;
            c.flowPrompts().confirm = [&](const ui::Confirmation& q, std::function<void(int)> answer) {
                asked.push_back(q);
                answer(1);
            };
            ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected" && !c.currentSnapshot().slots.empty(); }));
            c.previewSlot(1, false);
            ASSERT_TRUE(testing::previewOpened(c));
            auto& player = c.playerPane();
            player.setSection(0.5, 2.0); // 1.5 s: one bar at 160 BPM
            ASSERT_TRUE(player.trimButton.isEnabled());
            const auto other = replaced == Replaced::byALongerFile
                                   ? testing::toneWav(3.0)
                                   : testing::pedalWav(testing::stereo(testing::noise(0.5, frames, 3),
                                                                       testing::noise(0.5, frames, 4)),
                                                       test.rate);
            if (replaced == Replaced::byALongerFile || replaced == Replaced::inPlaceByOneAsLong)
                volume::writeWholeFile(slotFile(rig, 1), other);
            if (replaced == Replaced::byOneAsLongMovedOver) {
                const auto moved = rig.volume.slotDir(1) / "x.tmp";
                volume::writeWholeFile(moved, other);
                fs::rename(moved, slotFile(rig, 1));
            }

            player.trimButton.triggerClick();
            ASSERT_TRUE(pumpUntil([&] { return c.lastToastText().isNotEmpty() || c.jobErrorText().isNotEmpty(); }, 10000));
            ASSERT_EQ(1u, asked.size());
            EXPECT_TRUE(asked[0].message.startsWith("The loop becomes the selected 1.5 s.")) << asked[0].message;
            const auto after = volume::readWholeFile(slotFile(rig, 1));
            if (replaced != Replaced::no) {
                EXPECT_EQ("Trim slot 1: slot 1's file changed after the section was chosen" + ui::text::dash
                              + "nothing was trimmed; choose the section again",
                          c.jobErrorText());
                EXPECT_TRUE(other == after) << "the other program's file was changed";
                continue;
            }
            EXPECT_TRUE(c.lastToastText().startsWith("Trim slot 1" + ui::text::dash + "done")) << c.jobErrorText();
            const auto before = testing::samplesOf(whole);
            const auto start = std::size_t(0.5 * test.rate), end = std::size_t(2.0 * test.rate);
            EXPECT_EQ(std::vector<float>(before.begin() + std::ptrdiff_t(2 * start), before.begin() + std::ptrdiff_t(2 * end)),
                      testing::samplesOf(after));
        }
    }
}

// A slot's file cut short (a card pulled while it was written): the preview plays and measures the
// audio it holds, and the loudness check and the pane's Normalize work on that same audio.
TEST(Preview, ACutSlotFileIsMeasuredAndNormalizedAsThePreviewShowsIt)
{
    const auto whole = testing::pedalWav(testing::both(testing::sine(997, 0.0316, 4 * 44100)));
    const auto held = std::size_t(2.5 * 44100);
    const auto cut = whole.substr(0, std::size_t(wav::findDataChunk(whole)) + held * 8 + 3);
    testing::PedalRig rig({ { 1, "Intro", { { "WavStat", 1 }, { "WavLen", 176400 } }, cut } });
    MainComponent c(rig.volume.root().string(), rig.seams());
    c.flowPrompts().confirm = [](const ui::Confirmation&, std::function<void(int)> answer) { answer(1); };
    ASSERT_TRUE(pumpUntil([&] { return c.stateName() == "connected" && !c.currentSnapshot().slots.empty(); }));
    c.previewSlot(1, false);
    ASSERT_TRUE(testing::previewOpened(c));
    auto& player = c.playerPane();
    EXPECT_EQ(std::int64_t(held), c.audioEngine().lengthInSamples);
    ASSERT_TRUE(pumpUntil([&] {
        const auto* entry = c.slots().loudnessEntry(1);
        return !player.readoutMeasuring && entry != nullptr && !entry->measuring;
    }));
    const auto previewed = c.slots().loudnessEntry(1)->cell;
    EXPECT_TRUE(previewed.contains("-30.0")) << previewed;

    c.slots().onCheckLoudness(1);
    ASSERT_TRUE(c.slots().loudnessEntry(1) != nullptr && c.slots().loudnessEntry(1)->measuring);
    ASSERT_TRUE(pumpUntil([&] {
        const auto* entry = c.slots().loudnessEntry(1);
        return c.jobErrorText().isNotEmpty() || entry == nullptr || !entry->measuring;
    }, 10000));
    EXPECT_EQ(juce::String(), c.jobErrorText());
    ASSERT_NE(nullptr, c.slots().loudnessEntry(1));
    EXPECT_EQ(previewed, c.slots().loudnessEntry(1)->cell);

    ASSERT_TRUE(player.normalizeButton.isVisible() && player.normalizeButton.isEnabled());
    player.normalizeButton.triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return c.lastToastText().startsWith("Normalize") || c.jobErrorText().isNotEmpty(); }, 10000));
    EXPECT_EQ(juce::String(), c.jobErrorText());
    EXPECT_TRUE(c.lastToastText().startsWith("Normalize slot 1" + ui::text::dash + "+12.0 dB")) << c.lastToastText();
    const auto now = volume::readWholeFile(slotFile(rig, 1));
    EXPECT_EQ(std::int64_t(held), wav::parseWavHeader(now).frames);
    // The slot's length in the table is the file's as it now is, not the one it claimed when cut.
    EXPECT_TRUE(pumpUntil([&] {
        const auto& slots = c.currentSnapshot().slots;
        return !slots.empty() && slots.front().wavLen == std::int64_t(held);
    }, 5000));
}

// The window on a real card with two loops.
class HungCardPreview : public testing::LinuxCard {
protected:
    std::vector<testing::PedalVolume::Slot> layout() const override
    {
        return { { 1, "Intro", { { "WavStat", 1 }, { "WavLen", 88200 } }, testing::toneWav(2.0) },
                 { 2, "Verse", { { "WavStat", 1 }, { "WavLen", 44100 } }, testing::toneWav(1.0) } };
    }

    fs::path wav(int slot) const
    {
        return volume::slotAudioDir(card->mountPoint(), slot)
               / (juce::String(slot).paddedLeft('0', 3) + "_1.WAV").toStdString();
    }
};

// Reads of the card stop for real (a block-I/O throttle on its loop device) before the user clicks
// a slot whose file is not in memory, so that nothing of it can be read until the card answers
// again; or only the file's first page is in memory, so that it opens and its reading hangs; or
// the card stops the moment the file has opened, so that the waveform's reading hangs while it
// opens the file for itself. The window goes on answering meanwhile, previews another slot whose
// file the system still holds, and goes away without waiting for what hangs.
TEST_F(HungCardPreview, ASlotWhoseFileTheCardNoLongerGivesNeverHoldsTheWindow)
{
    struct Case {
        const char* name;
        off_t evictFrom; // the first byte that only the card can give
        bool opens;
        bool stopsOnceOpen; // the card stops after the preview has opened the file, not before the click
    };
    const Case cases[] = {
        { "nothing of the file in memory", 0, false, false },
        { "only its header in memory", 4096, true, false },
        { "the card stops once the file is open", 0, true, true },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        testing::ReadThrottle throttle(card->device());
        if (!throttle.available())
            GTEST_SKIP() << "no block-I/O cgroup throttle on this host";
        testing::ManualClock clock; // no verdict on the card comes while the test runs
        auto c = std::make_unique<MainComponent>(std::string(), seams(&clock));
        std::optional<testing::OnScreen> screen(std::in_place, *c);
        ASSERT_TRUE(pumpUntil([&] { return c->stateName() == "connected" && c->currentSnapshot().slots.size() >= 2; },
                              10000));
        ASSERT_TRUE(cached(wav(1)) && cached(wav(2)));
        if (test.stopsOnceOpen) {
            c->playerPane().opener = [&, first = juce::File(wav(1).string())](const juce::File& file) {
                auto opened = AudioEngine::open(file);
                if (file == first && evicted(wav(1), test.evictFrom))
                    throttle.stopReads();
                return opened;
            };
        } else {
            ASSERT_TRUE(evicted(wav(1), test.evictFrom));
            ASSERT_TRUE(throttle.stopReads());
        }
        const testing::OnExit resume([&] { throttle.resumeReads(); }); // before the card goes

        auto& player = c->playerPane();
        {
            testing::MessageThreadPulse pulse(1000, [&] { throttle.resumeReads(); });
            screen->click(c->slots().list(), testing::cellCentre(c->slots(), 1));
            pumpFor(1500);
            EXPECT_FALSE(pulse.stalled()) << "the message thread waited for the card";
            EXPECT_EQ(1, c->selectedSlotNumber());
            EXPECT_EQ(1, player.slot);
            EXPECT_EQ(!test.opens, player.isLoading());
            EXPECT_TRUE(player.isReading());
            EXPECT_EQ(test.opens, c->audioEngine().readerSource != nullptr);
            EXPECT_EQ(test.opens, player.playButton.isEnabled());

            screen->click(c->slots().list(), testing::cellCentre(c->slots(), 2));
            EXPECT_TRUE(pumpUntil([&] { return player.slot == 2 && c->audioEngine().readerSource != nullptr; }, 10000));
            EXPECT_FALSE(pulse.stalled()) << "the message thread waited for the card";
        }
        EXPECT_FALSE(player.isLoading());
        EXPECT_EQ(44100, c->audioEngine().lengthInSamples);
        EXPECT_TRUE(player.playButton.isEnabled());
        // Its read pass reads from memory too: the waveform and the loudness come.
        EXPECT_TRUE(pumpUntil([&] {
            return !player.isReading() && !player.readoutMeasuring && player.thumbnail.getTotalLength() > 0.9;
        }, 10000));

        screen.reset();
        std::promise<void> gone;
        std::thread watchdog([&, returned = gone.get_future()] {
            if (returned.wait_for(10s) != std::future_status::ready)
                throttle.resumeReads();
        });
        const auto before = std::chrono::steady_clock::now();
        c.reset();
        gone.set_value();
        watchdog.join();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "the window waited for the card to go";
    }
}

// The card stops answering while a slot plays, on a machine with a sound card: the preview's
// read-ahead then waits on the card. Neither the sound card's thread nor the window waits with it:
// the output goes on (in silence), and choosing another slot plays that one.
TEST_F(HungCardPreview, ACardThatStopsWhileASlotPlaysHoldsNeitherTheSoundNorTheWindow)
{
    testing::ReadThrottle throttle(card->device());
    if (!throttle.available())
        GTEST_SKIP() << "no block-I/O cgroup throttle on this host";
    testing::ManualClock clock;
    auto c = std::make_unique<MainComponent>(std::string(), seams(&clock));
    std::optional<testing::OnScreen> screen(std::in_place, *c);
    ASSERT_TRUE(pumpUntil([&] { return c->stateName() == "connected" && c->currentSnapshot().slots.size() >= 2; },
                          10000));
    auto& engine = c->audioEngine();
    auto& player = c->playerPane();
    testing::PulledAudioDevice soundCard;
    soundCard.start(&engine);
    const testing::OnExit resume([&] { // before the card and the sound card go
        throttle.resumeReads();
        soundCard.stop();
    });

    screen->click(c->slots().list(), testing::cellCentre(c->slots(), 1));
    ASSERT_TRUE(pumpUntil([&] { return engine.readerSource != nullptr && !player.isReading(); }, 5000));
    ASSERT_TRUE(cached(wav(2)));
    // What the read-ahead has not yet buffered can only come from the card, which stops.
    ASSERT_TRUE(evicted(wav(1), 4096));
    ASSERT_TRUE(throttle.stopReads());
    {
        testing::MessageThreadPulse pulse(2000, [&] { throttle.resumeReads(); });
        player.playButton.triggerClick();
        pumpFor(800); // the read-ahead has met the part of the file it must ask the card for
        EXPECT_TRUE(engine.transport.isPlaying());
        const int pulled = soundCard.blocksPulled();
        pumpFor(500);
        EXPECT_GT(soundCard.blocksPulled(), pulled + 20) << "the sound card's thread waited for the card";

        screen->click(c->slots().list(), testing::cellCentre(c->slots(), 2));
        EXPECT_TRUE(pumpUntil([&] { return player.slot == 2 && engine.readerSource != nullptr; }, 10000));
        player.playButton.triggerClick();
        pumpFor(300);
        EXPECT_FALSE(pulse.stalled()) << "the message thread waited for the card";
    }
    EXPECT_EQ(44100, engine.lengthInSamples);
    EXPECT_TRUE(engine.transport.isPlaying());
    soundCard.stop();
    screen.reset();
    c.reset();
}

} // namespace
} // namespace riffvault
