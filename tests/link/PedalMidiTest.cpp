/*
 * Checks the MIDI message for the pedal at three levels: the exact bytes of a frame, the choice of
 * an output port, and a whole send. Most sends go through a fake port list that records them, so
 * no hardware is needed; the last test uses the machine's own MIDI system and runs where there is
 * no sequencer. Errors come back in two ways: the frame builder throws, while the send returns a
 * text that is empty on success.
 */
#include "link/PedalMidi.h"
#include "pedal/Error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace riffvault {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PedalMidi, FramesByteForByte)
{
    // The byte before F7 is a checksum that brings the sum of the bytes after 12 to a multiple of
    // 128. In hex: 7F+70+00+00+01 = F0, its low seven bits are 70, and 80-70 = 10.
    EXPECT_EQ(app::buildSysexFrame({0x01}),
              (Bytes{0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x76, 0x12, 0x7F, 0x70, 0x00, 0x00, 0x01, 0x10, 0xF7}));
    EXPECT_EQ(app::buildSysexFrame({0x00}),
              (Bytes{0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x76, 0x12, 0x7F, 0x70, 0x00, 0x00, 0x00, 0x11, 0xF7}));
    // Checksum over a longer body: 7F+70+00+00+7F+7F = 0x26D; -0x6D & 7F = 0x13.
    EXPECT_EQ(app::buildSysexFrame({0x7F, 0x7F})[14], 0x13);
}

TEST(PedalMidi, FrameBuilderGuardsItsInput)
{
    struct Case {
        Bytes data;
        std::string error;
    };
    // Body bytes must stay below 128, because MIDI keeps the high bit for status bytes. The error
    // names the offending value in decimal, even when a good byte comes before it.
    for (const auto& c : {Case{{}, "sysex frame with an empty payload"},
                          Case{{0x80}, "sysex body byte out of 7-bit range: 128"},
                          Case{{0x01, 0xFF}, "sysex body byte out of 7-bit range: 255"}}) {
        try {
            app::buildSysexFrame(c.data);
            ADD_FAILURE() << c.error;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

juce::MidiDeviceInfo port(const char* name) { return {name, juce::String(name) + "-id"}; }

TEST(PedalMidi, ChoosesThePedalsPort)
{
    struct Case {
        std::vector<const char*> names;
        const char* chosen; // nullptr: none
    };
    // The match is case-sensitive and needs the hyphen, may sit inside a longer name, and goes to
    // the first fitting port in list order.
    const Case cases[] = {
        {{}, nullptr},
        {{"Midi Through Port-0", "BOSS RC-5 MIDI 1", "RC-5 second"}, "BOSS RC-5 MIDI 1"},
        {{"boss rc-5", "RC5"}, nullptr},
        {{"USB Keys", "RC-5"}, "RC-5"},
    };
    for (const auto& c : cases) {
        midi::FakeMidiPorts ports;
        for (auto* name : c.names)
            ports.devices.add(port(name));
        const auto found = midi::findRc5Output(ports);
        EXPECT_EQ(found.has_value(), c.chosen != nullptr);
        if (found && c.chosen) {
            EXPECT_EQ(found->name, juce::String(c.chosen));
        }
    }
}

TEST(PedalMidi, SendsTheFrameToThePedalOnly)
{
    midi::FakeMidiPorts ports;
    ports.devices.add(port("Synth"));
    ports.devices.add(port("RC-5 A"));
    ports.devices.add(port("RC-5 B"));
    EXPECT_EQ(app::sendPedalSysex(true, ports), juce::String());
    EXPECT_EQ(app::sendPedalSysex(false, ports), juce::String());
    ASSERT_EQ(ports.sent.size(), 2u);
    EXPECT_EQ(ports.sent[0].name, "RC-5 A");
    EXPECT_EQ(ports.sent[0].bytes, app::buildSysexFrame({0x01}));
    EXPECT_EQ(ports.sent[1].bytes, app::buildSysexFrame({0x00}));
}

TEST(PedalMidi, ReportsMissingAndUnopenablePorts)
{
    midi::FakeMidiPorts ports;
    ports.devices.add(port("Synth"));
    EXPECT_EQ(app::sendPedalSysex(true, ports), "no RC-5 MIDI device on the bus");
    ports.devices.add(port("RC-5"));
    // The fake refuses by identifier, which port() builds as the name plus -id, whereas the error
    // text shows the name.
    ports.unopenable.add("RC-5-id");
    EXPECT_EQ(app::sendPedalSysex(true, ports), "cannot open MIDI device RC-5");
    EXPECT_TRUE(ports.sent.empty());
}

TEST(PedalMidi, RealBusWithoutMidiSaysSoQuietly)
{
    if (access("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "this machine has a MIDI sequencer";
    char path[] = "/tmp/riffvault-stderr-XXXXXX";
    const int capture = mkstemp(path);
    ASSERT_GE(capture, 0);
    // Text already buffered has to leave before the switch, or it would be counted as output of
    // the call.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture, STDERR_FILENO);
    const auto result = app::sendPedalSysex(true);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    const auto written = lseek(capture, 0, SEEK_END);
    close(capture);
    unlink(path);
    EXPECT_EQ(result, "no RC-5 MIDI device on the bus");
    EXPECT_EQ(written, 0) << "something was printed on standard error";
}

} // namespace
} // namespace riffvault
