/*
 * Finds the pedal among the MIDI outputs and sends it the message that switches storage mode on or
 * off. The port is looked up afresh for each send, and a missing or unopenable device comes back
 * as text, while a malformed payload throws.
 */
#include "link/PedalMidi.h"

#include "pedal/Error.h"

namespace riffvault {
namespace midi {

std::optional<juce::MidiDeviceInfo> findRc5Output(MidiPorts& ports)
{
    for (const auto& device : ports.outputs())
        if (device.name.contains("RC-5"))
            return device;
    return std::nullopt;
}

} // namespace midi

namespace app {

std::vector<std::uint8_t> buildSysexFrame(const std::vector<std::uint8_t>& data)
{
    if (data.empty())
        throw Error("sysex frame with an empty payload");
    std::vector<std::uint8_t> body{0x7F, 0x70, 0x00, 0x00}; // storage-mode parameter address
    body.insert(body.end(), data.begin(), data.end());

    std::vector<std::uint8_t> frame{0xF0, 0x41, 0x10, 0x00, 0x00, 0x00, 0x76, 0x12};
    std::uint8_t sum = 0;
    for (auto byte : body) {
        // Inside a sysex message a byte with the top bit set would be read as a status byte.
        if (byte > 0x7F)
            throw Error("sysex body byte out of 7-bit range: " + std::to_string(byte));
        sum = static_cast<std::uint8_t>(sum + byte);
        frame.push_back(byte);
    }
    // Makes body and checksum add up to a multiple of 128. For payload 0x01 the body sums to 0xF0,
    // giving 0x10. The 8-bit wrap of the sum does no harm, since 256 is itself a multiple of 128.
    frame.push_back(static_cast<std::uint8_t>((0u - sum) & 0x7Fu));
    frame.push_back(0xF7);
    return frame;
}

juce::String sendPedalSysex(bool enterStorage, midi::MidiPorts& ports)
{
    const auto device = midi::findRc5Output(ports);
    if (!device)
        return "no RC-5 MIDI device on the bus";
    const auto frame = buildSysexFrame({static_cast<std::uint8_t>(enterStorage ? 0x01 : 0x00)});
    // JUCE adds the F0 and F7 around the body itself.
    const auto message = juce::MidiMessage::createSysExMessage(frame.data() + 1, static_cast<int>(frame.size()) - 2);
    if (!ports.sendNow(*device, message))
        return "cannot open MIDI device " + device->name;
    return {};
}

} // namespace app
} // namespace riffvault
