// The slot commands on a card laid out in a temporary folder: the health scan the pedal worker runs
// with every snapshot (about every 1.5 s) over 99 slots of 30-second loops, the idle worker's
// rescans of a card whose memory files carry 200 MB of junk or whose slot folder holds thousands of
// files, and push, trim and normalize of a 60-second loop. Prints figures; never fails on speed.
#include "link/PedalWorker.h"
#include "pedal/ClearSwap.h"
#include "pedal/FileIO.h"
#include "pedal/HealthScan.h"
#include "pedal/MemoryPair.h"
#include "pedal/Normalize.h"
#include "pedal/Push.h"
#include "pedal/Rc0.h"
#include "pedal/SlotAudio.h"
#include "pedal/TrimDownmix.h"
#include "pedal/Volume.h"
#include "tests/support/BytesRead.h"
#include "tests/support/TestWav.h"
#include "tests/support/TmpfsFolder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace riffvault;

namespace {

constexpr int rate = 44100;

// A stereo float loop in the pedal's canonical layout: a quiet 220 Hz tone (about -30 LUFS).
std::string pedalLoop(double seconds) { return testing::toneWav(seconds, 220.0, 0.03); }

struct Card {
    fs::path base, root, trash, backups;

    explicit Card(bool configured)
    {
        auto pattern = (fs::temp_directory_path() / "riffvault-bench-XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        root = base / "volume";
        trash = base / "trash";
        backups = base / "backups";
        fs::create_directories(volume::dataDir(root));
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<database name=\"RC-5\" revision=\"0\">\n";
        for (int slot = 1; slot <= 99; ++slot) {
            auto block = rc0::freshSlotBlock(slot);
            if (configured)
                block = rc0::setTagValue(block, "WavStat", 1);
            text += "<mem id=\"" + std::to_string(slot - 1) + "\">" + block + "</mem>\n";
            fs::create_directories(volume::slotAudioDir(root, slot));
        }
        text += "</database>";
        text += std::string("\n\x38\0\0\0", 5);
        rc0::writeMemoryPair(root, text, {{}, {}, true});
    }
    ~Card() { fs::remove_all(base); }
    rc0::WriteOptions write(int n) const { return {backups, "stamp-" + std::to_string(n), false}; }
};

// Slots configured with audio are only listed; audio the pedal has not indexed has its header read.
void healthScan99Slots(benchmark::State& state)
{
    const bool configured = state.range(0) == 1;
    const Card card(configured);
    const auto loop = pedalLoop(30.0);
    for (int slot = 1; slot <= 99; ++slot)
        volume::writeWholeFile(volume::slotAudioDir(card.root, slot) / (volume::slotFolderName(slot) + ".WAV"), loop);
    const auto before = testing::bytesReadSoFar();
    std::size_t findings = 0;
    for (auto _ : state)
        findings = commands::scanVolume(card.root).size();
    state.counters["bytesReadPerScan"] =
        benchmark::Counter(static_cast<double>(testing::bytesReadSoFar() - before) / static_cast<double>(state.iterations()));
    state.counters["findings"] = static_cast<double>(findings);
    state.SetLabel(configured ? "configured slots" : "slots not indexed yet");
}
BENCHMARK(healthScan99Slots)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What the idle rescan spends on a card where another program filled slot 1's folder with small
// WAV files (the argument: how many): the health scan and the snapshot's choice of the slot's file.
void rescanCrowdedFolder(benchmark::State& state)
{
    const Card card(true);
    const auto dir = volume::slotAudioDir(card.root, 1);
    const auto small = testing::toneWav(0.01);
    for (std::int64_t i = 0; i < state.range(0); ++i)
        std::ofstream(dir / ("f" + std::to_string(i) + ".wav"), std::ios::binary) << small;
    const auto memory = rc0::scanMemory(card.root);
    const auto before = testing::bytesReadSoFar();
    for (auto _ : state) {
        benchmark::DoNotOptimize(commands::scanVolume(card.root, memory));
        benchmark::DoNotOptimize(volume::slotAudioFile(dir, volume::listSlotAudio(card.root, 1), 441));
    }
    state.counters["bytesReadPerScan"] =
        benchmark::Counter(static_cast<double>(testing::bytesReadSoFar() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(rescanCrowdedFolder)->Arg(5000)->Arg(100000)->Unit(benchmark::kMillisecond);

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The pedal worker left idle with the window open, on a card that does not change: both memory
// files hold 200 MB of junk before their closing tag (in a size-limited folder). Its rescans
// (every 1.5 s) are timed over 9 s, after the first one has read the card. The argument is the
// files' time in hours from now: written long ago (-1), or stamped ahead of this clock (5) as a
// card written in another time zone may be.
void idleWorker200MBMemory(benchmark::State& state)
{
    auto pattern = (fs::temp_directory_path() / "riffvault-bench-XXXXXX").string();
    const fs::path base = ::mkdtemp(pattern.data());
    {
        const testing::TmpfsFolder folder(base, 600u * 1024 * 1024);
        if (!folder.mounted()) {
            state.SkipWithError("mounting a tmpfs needs root");
            for (auto _ : state) {
            }
        } else {
            const auto root = base / "volume";
            fs::create_directories(volume::dataDir(root));
            std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<database name=\"RC-5\" revision=\"0\">\n";
            for (int slot = 1; slot <= 99; ++slot) {
                text += "<mem id=\"" + std::to_string(slot - 1) + "\">" + rc0::freshSlotBlock(slot) + "</mem>\n";
                fs::create_directories(volume::slotAudioDir(root, slot));
            }
            text += "<junk>" + std::string(200'000'000, 'x') + "</junk>\n</database>";
            for (int n = 1; n <= 2; ++n) {
                const auto file = volume::memoryFilePath(root, n);
                volume::writeWholeFile(file, rc0::withGeneration(text + std::string("\n\0\0\0\0", 5), 55 + n));
                fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(state.range(0)));
            }
            text = {};
            for (auto _ : state) {
                PedalWorker worker(root.string(), {});
                worker.startThread();
                std::this_thread::sleep_for(std::chrono::seconds(6));
                const auto cpu = processCpuSeconds();
                const auto read = testing::bytesReadSoFar();
                const auto start = std::chrono::steady_clock::now();
                std::this_thread::sleep_for(std::chrono::seconds(9));
                const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                state.SetIterationTime(wall);
                state.counters["coreShare"] = (processCpuSeconds() - cpu) / wall;
                state.counters["bytesReadPerSecond"] =
                    static_cast<double>(testing::bytesReadSoFar() - read) / wall;
            }
        }
    }
    fs::remove_all(base);
}
BENCHMARK(idleWorker200MBMemory)->Arg(-1)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void push60s(benchmark::State& state)
{
    const Card card(false);
    const auto source = card.base / "loop.wav";
    volume::writeWholeFile(source, pedalLoop(60.0));
    int n = 0;
    for (auto _ : state) {
        commands::PushOptions options;
        options.force = true;
        options.trashRoot = card.trash;
        options.write = card.write(++n);
        commands::push(card.root, source, 5, options);
        state.PauseTiming();
        fs::remove_all(card.trash);
        state.ResumeTiming();
    }
}
BENCHMARK(push60s)->Unit(benchmark::kMillisecond);

// Each run starts from the original loop in slot 5 and an empty trash.
template <typename Command>
void rewriteSlot5(benchmark::State& state, Command command)
{
    const Card card(true);
    const auto loop = pedalLoop(60.0);
    const auto file = volume::slotAudioDir(card.root, 5) / "005_1.WAV";
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(card.trash);
        volume::writeWholeFile(file, loop);
        state.ResumeTiming();
        command(card, ++n);
    }
}

void trim60s(benchmark::State& state)
{
    rewriteSlot5(state, [](const Card& card, int n) {
        commands::trim(card.root, 5, 0, 59 * rate, {card.trash, card.write(n)});
    });
}
BENCHMARK(trim60s)->Unit(benchmark::kMillisecond);

void normalize60s(benchmark::State& state)
{
    rewriteSlot5(state, [](const Card& card, int n) {
        commands::NormalizeOptions options;
        options.trashRoot = card.trash;
        options.targetLufs = -18.0;
        options.write = card.write(n);
        benchmark::DoNotOptimize(commands::normalize(card.root, 5, options));
    });
}
BENCHMARK(normalize60s)->Unit(benchmark::kMillisecond);

// The memory a normalize of a 10-minute take holds at its peak, whole (0) or cut short by a pulled
// card (1), which is read as the audio it holds: in copies of the file, over what the program held
// before. Run in a child, whose peak is its own.
void normalizeLongTakePeakMemory(benchmark::State& state)
{
    const Card card(true);
    const auto file = volume::slotAudioDir(card.root, 5) / "005_1.WAV";
    std::size_t fileBytes = 0;
    {
        auto loop = pedalLoop(600.0);
        if (state.range(0) == 1)
            loop.resize(loop.size() - 1000);
        fileBytes = loop.size();
        volume::writeWholeFile(file, loop);
    }
    const auto residentKb = [] {
        std::ifstream statm("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
    };
    for (auto _ : state) {
        const double before = residentKb();
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                commands::NormalizeOptions options;
                options.trashRoot = card.trash;
                options.targetLufs = -18.0;
                options.write = card.write(1);
                commands::normalize(card.root, 5, options);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the normalize failed");
        state.counters["peakInCopiesOfTheFile"] =
            (static_cast<double>(usage.ru_maxrss) - before) * 1024.0 / static_cast<double>(fileBytes);
    }
}
BENCHMARK(normalizeLongTakePeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
