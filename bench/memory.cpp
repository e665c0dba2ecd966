// The memory database work the pedal worker repeats: the rescan reads and summarises the current
// file every 1500 ms, and every slot edit rewrites and verifies the pair.
#include "pedal/MemoryPair.h"
#include "pedal/Rc0.h"
#include "pedal/Volume.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace riffvault;

namespace {

// Builds a database for slots 1 to 99 whose ids count from zero: slot 1 goes out under id 0, slot
// 99 under id 98.
std::string memoryText()
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<database name=\"RC-5\" revision=\"0\">\n";
    for (int slot = 1; slot <= 99; ++slot)
        text += "<mem id=\"" + std::to_string(slot - 1) + "\">" + rc0::freshSlotBlock(slot) + "</mem>\n";
    // The explicit count of 5 keeps the three zero bytes at the end; without it the string would
    // stop before the first of them.
    return text + "</database>" + std::string("\n\x38\0\0\0", 5);
}

struct Card {
    fs::path root;
    Card()
    {
        // mkdtemp overwrites the X characters in place, so it needs a writable string.
        auto pattern = (fs::temp_directory_path() / "riffvault-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        fs::create_directories(volume::dataDir(root));
        fs::create_directories(root / "ROLAND" / "WAVE");
        rc0::writeMemoryPair(root, memoryText(), {{}, {}, true});
    }
    ~Card() { fs::remove_all(root); }
};

void summariseEverySlot(benchmark::State& state)
{
    const auto text = memoryText();
    for (auto _ : state)
        benchmark::DoNotOptimize(rc0::readSlotSummaries(text));
}
BENCHMARK(summariseEverySlot);

void rescanCurrentMemory(benchmark::State& state)
{
    // Built outside the timed loop, so creating and removing the folder tree is not measured.
    const Card card;
    for (auto _ : state)
        benchmark::DoNotOptimize(rc0::readSlotSummaries(rc0::readCurrentMemory(card.root)));
}
BENCHMARK(rescanCurrentMemory);

void renameAndRewritePair(benchmark::State& state)
{
    const Card card;
    int n = 0;
    for (auto _ : state) {
        const auto text = rc0::readCurrentMemory(card.root);
        // Names run from Take 0 to Take 99 and round again, so a pass never reuses the name of the
        // one before it.
        const auto block = rc0::replaceNameBlock(rc0::memBlock(text, 42), "Take " + std::to_string(n++ % 100));
        benchmark::DoNotOptimize(
            rc0::writeMemoryPair(card.root, rc0::replaceMemBlock(text, 42, block), {{}, {}, true}));
    }
}
BENCHMARK(renameAndRewritePair);

} // namespace

BENCHMARK_MAIN();
