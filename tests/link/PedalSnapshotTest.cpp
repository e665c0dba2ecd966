#include "link/PedalSnapshot.h"

#include <gtest/gtest.h>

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
    rc0::SlotSummary summary;
    summary.slot = 7;
    const auto r = makeSlotRecord("/media/RC-5", summary, {"A.wav", "b.wav"});
    EXPECT_EQ(r.files, "A.wav, b.wav");
    EXPECT_EQ(r.wavePath, (std::filesystem::path("/media/RC-5") / "ROLAND" / "WAVE" / "007_1" / "A.wav").string());
    const auto empty = makeSlotRecord("/media/RC-5", summary, {});
    EXPECT_EQ(empty.files, "");
    EXPECT_EQ(empty.wavePath, "");
}

} // namespace
} // namespace riffvault
