#pragma once

#include "link/platform/LinuxVolumePlatform.h"
#include "tests/support/LoopCard.h"
#include "tests/ui/Harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace riffvault::testing {

// The window on a real card: an ext4 image loop-mounted, marked as a removable drive, with the
// pedal's folders; the pedal's MIDI port is scripted. A fixture lays out other slots by
// overriding layout().
class LinuxCard : public ::testing::Test {
protected:
    std::unique_ptr<LoopCard> card;
    std::shared_ptr<app::VolumePlatform> platform;
    midi::FakeMidiPorts ports;

    virtual std::vector<PedalVolume::Slot> layout() const
    {
        return { { 1, "Intro", { { "WavStat", 1 }, { "WavLen", 44100 } }, toneWav(1.0) } };
    }

    void SetUp() override
    {
        card = std::make_unique<LoopCard>();
        if (!card->ready())
            GTEST_SKIP() << card->whyNot();
        ::setenv("XDG_CONFIG_HOME", (card->base() / "config").c_str(), 1);
        card->putPedalLayout(layout());
        app::LinuxVolumeOptions options;
        options.removableMounts = { card->mountPoint().string() };
        options.pollInterval = std::chrono::milliseconds(50);
        platform = app::makeLinuxVolumePlatform(options);
        ports.devices.add({ "RC-5", "usb-rc5" });
    }
    void TearDown() override { card.reset(); }

    ui::MainComponent::Seams seams(const ManualClock* clock = nullptr)
    {
        return { &ports, platform, clock != nullptr ? clock->reader() : nullptr };
    }
    int leaveMessagesSent() const
    {
        return static_cast<int>(std::count_if(ports.sent.begin(), ports.sent.end(), [](const auto& s) {
            return s.bytes.size() > 12 && s.bytes[12] == 0x00;
        }));
    }
};

} // namespace riffvault::testing
