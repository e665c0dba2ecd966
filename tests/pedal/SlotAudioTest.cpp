// A slot folder may hold a file copied in beside the one the pedal indexed: the commands that
// act on "the slot's audio" act on the file its memory entry describes, not on the first name.
#include "pedal/FileIO.h"
#include "pedal/Normalize.h"
#include "pedal/Pull.h"
#include "pedal/SlotAudio.h"
#include "pedal/TrimDownmix.h"
#include "tests/pedal/CommandTree.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/SameBytes.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <functional>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(SlotAudio, CommandsActOnTheFileTheEntryDescribes)
{
    // w2.wav is what the pedal indexed (22,050 frames); ext.wav, first by name, was copied in.
    const auto indexed = pedalWav(stereo(sine(440, 0.05, 22050), sine(220, 0.05, 22050)));
    const auto copiedIn = toneWav(1.0, 330.0, 0.3);
    struct Case {
        const char* command;
        std::function<void(const PedalVolume&)> run;
        std::function<bool(const PedalVolume&)> actedOnIndexed;
    };
    const auto changed = [indexed](const PedalVolume& p) { return volume::readWholeFile(p.slotDir(5) / "w2.wav") != indexed; };
    const Case cases[] = {
        {"trim", [](const PedalVolume& p) { commands::trim(p.root(), 5, 0, 11025, {p.trash(), p.writeOptions()}); },
         changed},
        {"downmix",
         [](const PedalVolume& p) {
             commands::downmix(p.root(), 5, {p.trash(), wav::Placement::OutputAOnly, p.writeOptions()});
         },
         changed},
        {"normalize",
         [](const PedalVolume& p) { commands::normalize(p.root(), 5, normalizeTo(p, -14.0)); },
         changed},
        {"pull", [](const PedalVolume& p) { commands::pull(p.root(), {5}, {p.computer() / "pulled", false, false}); },
         [indexed](const PedalVolume& p) { return volume::readWholeFile(p.computer() / "pulled" / "w2.wav") == indexed; }},
    };
    for (const auto& c : cases) {
        PedalVolume pedal(volumeWith({slotWith(5, "Verse", {{"WavStat", 1}, {"WavLen", 22050}, {"Tempo", 1200}}, indexed,
                                               "w2.wav")}));
        volume::writeWholeFile(pedal.slotDir(5) / "ext.wav", copiedIn);
        EXPECT_EQ("w2.wav", volume::slotAudioFile(pedal.root(), 5)) << c.command;
        EXPECT_EQ("(no error)", errorOf([&] { c.run(pedal); })) << c.command;
        EXPECT_TRUE(c.actedOnIndexed(pedal)) << c.command;
        EXPECT_TRUE(sameBytes(copiedIn, volume::readWholeFile(pedal.slotDir(5) / "ext.wav"))) << c.command;
    }
}

} // namespace
} // namespace riffvault
