/*
 * Pins down when two pedal snapshots count as the same and how a slot's record is built from its
 * directory listing. Equality decides whether the worker delivers a new snapshot, so a field left
 * out of it would leave the window stale. The equality tests start from one base value and change
 * one thing at a time. The record tests lay out real files on a temporary pedal volume, list them,
 * and hand the listing to makeSlotRecord together with the slot's memory entry.
 */
#include "link/PedalSnapshot.h"
#include "pedal/FileIO.h"
#include "pedal/Volume.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace riffvault {
namespace {

SlotRecord record(int slot, const std::string& name)
{
    SlotRecord r;
    r.slot = slot;
    r.name = name;
    return r;
}

TEST(PedalSnapshot, Equality)
{
    PedalSnapshot base;
    base.root = "/media/RC-5";
    base.state = LifecycleState::Connected;
    // Free space is compared in whole steps of 100 MB: 250,000,000 and 299,999,999 both fall in
    // step 2, while 300,000,000 begins step 3. Small shifts on the disk therefore do not count as
    // a change.
    base.freeBytes = 250'000'000;
    base.slots = {record(1, "Intro"), record(2, "Verse")};
    base.findings = {{1, "slot 5 (\"Verse\") is configured with audio but its folder is empty"}};

    struct Case {
        const char* name;
        std::function<void(PedalSnapshot&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"unchanged", [](PedalSnapshot&) {}, true},
        {"free space within the same 100 MB", [](PedalSnapshot& s) { s.freeBytes = 299'999'999; }, true},
        {"free space into the next 100 MB", [](PedalSnapshot& s) { s.freeBytes = 300'000'000; }, false},
        {"root", [](PedalSnapshot& s) { s.root += "/"; }, false},
        {"error", [](PedalSnapshot& s) { s.error = "cannot read x"; }, false},
        {"state", [](PedalSnapshot& s) { s.state = LifecycleState::Ghost; }, false},
        {"slots in another order", [](PedalSnapshot& s) { std::swap(s.slots[0], s.slots[1]); }, false},
        {"one slot fewer", [](PedalSnapshot& s) { s.slots.pop_back(); }, false},
        {"a finding's text", [](PedalSnapshot& s) { s.findings[0].text += "!"; }, false},
        {"a finding's severity", [](PedalSnapshot& s) { s.findings[0].severity = 2; }, false},
        {"one finding more", [](PedalSnapshot& s) { s.findings.push_back({0, "x"}); }, false},
    };
    for (const auto& c : cases) {
        auto other = base;
        c.change(other);
        EXPECT_EQ(base == other, c.equal) << c.name;
        EXPECT_EQ(base != other, !c.equal) << c.name;
    }
    EXPECT_EQ(PedalSnapshot{}, PedalSnapshot{});
}

TEST(SlotRecord, EveryFieldCounts)
{
    // Each change moves one field away from the base record, so a comparison that skips that field
    // fails here. A field added to SlotRecord needs a line of its own, since nothing in this test
    // notices a missing one. The name differs by a trailing blank alone, which has to count too.
    const std::function<void(SlotRecord&)> changes[] = {
        [](SlotRecord& r) { r.slot = 2; },         [](SlotRecord& r) { r.name = "Intro "; },
        [](SlotRecord& r) { r.hasAudio = true; },  [](SlotRecord& r) { r.wavLen = 1; },
        [](SlotRecord& r) { r.oneShot = true; },   [](SlotRecord& r) { r.playCountIn = true; },
        [](SlotRecord& r) { r.rhythmPatternSet = true; }, [](SlotRecord& r) { r.tempo = 1200; },
        [](SlotRecord& r) { r.measLen = 4; },      [](SlotRecord& r) { r.recTmp = 1200; },
        [](SlotRecord& r) { r.files = "A.wav"; },  [](SlotRecord& r) { r.wavePath = "/x/A.wav"; },
    };
    const auto base = record(1, "Intro");
    for (const auto& change : changes) {
        auto other = base;
        change(other);
        EXPECT_NE(base, other);
    }
}

TEST(SlotRecord, FilesAndWavePathFromTheListing)
{
    testing::PedalVolume pedal;
    rc0::SlotSummary summary;
    summary.slot = 7;
    // b.wav is written first to show that the order comes from the names and not from creation: A
    // (0x41) sorts before b (0x62).
    volume::writeWholeFile(pedal.slotDir(7) / "b.wav", testing::toneWav(0.5));
    volume::writeWholeFile(pedal.slotDir(7) / "A.wav", testing::toneWav(1.0));
    const auto r = makeSlotRecord(pedal.root(), summary, volume::listSlotAudio(pedal.root(), 7));
    EXPECT_EQ(r.files, "A.wav, b.wav");
    EXPECT_EQ(r.wavePath, (pedal.slotDir(7) / "A.wav").string());
    // Both files are still on disk, yet the record stays empty, because the names come from the
    // listing passed in.
    const auto empty = makeSlotRecord(pedal.root(), summary, {});
    EXPECT_EQ(empty.files, "");
    EXPECT_EQ(empty.wavePath, "");
}

// The preview opens wavePath: it is the regular file the slot's entry describes (its length in
// frames), never a link, a pipe (opening one would hang the window) or a folder.
TEST(SlotRecord, WavePathIsTheRegularFileTheEntryDescribes)
{
    const auto second = testing::toneWav(1.0);    // 44,100 frames
    const auto half = testing::toneWav(0.5, 220); // 22,050 frames
    // w2.wav was indexed; ext.wav, first by name, was copied in beside it.
    const auto twoTakes = [&](const std::filesystem::path& dir, const std::filesystem::path&) {
        volume::writeWholeFile(dir / "w2.wav", half);
        volume::writeWholeFile(dir / "ext.wav", second);
    };
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& dir, const std::filesystem::path& outside)> lay;
        std::optional<std::int64_t> entryLength; // none: the entry says no audio
        const char* chosen;                      // "" for none
    };
    // A regular WAV file whose length fits the entry wins; failing that, the first regular file in
    // byte order does. With ext.wav at 44,100 frames and w2.wav at 22,050, an entry of 22050 picks
    // w2.wav, while 999 falls back to ext.wav.
    const Case cases[] = {
        {"a file copied in beside the indexed one",
         twoTakes,
         22050, "w2.wav"},
        {"the entry describes the first in byte order",
         twoTakes,
         44100, "ext.wav"},
        {"no entry length to go by",
         twoTakes,
         std::nullopt, "ext.wav"},
        {"a length that no file has",
         twoTakes,
         999, "ext.wav"},
        {"beside a file that is no WAV",
         [&](const auto& dir, const auto&) {
             volume::writeWholeFile(dir / "a.wav", "not audio");
             volume::writeWholeFile(dir / "b.wav", half);
         },
         22050, "b.wav"},
        {"beside a link to a file outside",
         [&](const auto& dir, const auto& outside) {
             // The link sorts first and its target has the very length the entry gives, so
             // following it would choose it on both counts. b.wav must win although its length
             // does not fit.
             std::filesystem::create_symlink(outside, dir / "A.wav");
             volume::writeWholeFile(dir / "b.wav", half);
         },
         44100, "b.wav"},
        {"beside a pipe",
         [&](const auto& dir, const auto&) {
             // The pipe's name sorts ahead of a.wav. A failed ASSERT leaves just this lambda, and
             // the case still goes on to its check.
             ASSERT_EQ(0, ::mkfifo((dir / "0pipe.wav").c_str(), 0600));
             volume::writeWholeFile(dir / "a.wav", half);
         },
         22050, "a.wav"},
        {"beside a folder",
         [&](const auto& dir, const auto&) {
             std::filesystem::create_directory(dir / "0ld");
             volume::writeWholeFile(dir / "take.wav", half);
         },
         22050, "take.wav"},
        {"only a link", [&](const auto& dir, const auto& outside) { std::filesystem::create_symlink(outside, dir / "a.wav"); },
         44100, ""},
        {"only a pipe", [&](const auto& dir, const auto&) { ASSERT_EQ(0, ::mkfifo((dir / "a.wav").c_str(), 0600)); },
         44100, ""},
        {"the slot folder a link to a folder outside",
         [&](const auto& dir, const auto& outside) {
             // remove takes a directory only when it is empty, so this relies on the slot folder
             // of a new volume holding nothing. The link then leads to the folder with
             // outside.wav, whose 44,100 frames fit the entry.
             std::filesystem::remove(dir);
             std::filesystem::create_directory_symlink(outside.parent_path(), dir);
         },
         44100, ""},
    };
    for (const auto& c : cases) {
        testing::PedalVolume pedal;
        const auto outside = pedal.computer() / "outside.wav";
        volume::writeWholeFile(outside, second);
        c.lay(pedal.slotDir(7), outside);
        rc0::SlotSummary summary;
        summary.slot = 7;
        summary.hasAudio = c.entryLength.has_value();
        summary.wavLen = c.entryLength.value_or(0);
        const auto r = makeSlotRecord(pedal.root(), summary, volume::listSlotAudio(pedal.root(), 7));
        // Joining an empty name would give the folder with a trailing slash, so a case without a
        // choice is compared with an empty string.
        EXPECT_EQ(std::string(c.chosen).empty() ? std::string() : (pedal.slotDir(7) / c.chosen).string(), r.wavePath)
            << c.what;
    }
}

} // namespace
} // namespace riffvault
