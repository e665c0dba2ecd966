#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

namespace riffvault::midi {

// The system's MIDI outputs. Real: JUCE's MIDI output; tests inject a scripted list.
class MidiPorts {
public:
    virtual ~MidiPorts() = default;
    // In the order the system lists them.
    virtual juce::Array<juce::MidiDeviceInfo> outputs() = 0;
    // Opens the output, sends the message at once and closes it; false when it would not open.
    virtual bool sendNow(const juce::MidiDeviceInfo& device, const juce::MidiMessage& message) = 0;
};

// JUCE's MIDI output. Where the system has no MIDI at all it lists nothing and stays quiet.
MidiPorts& systemMidiPorts();

// A scripted port list that records what is sent.
class FakeMidiPorts final : public MidiPorts {
public:
    struct Sent {
        juce::String name;
        std::vector<juce::uint8> bytes;
    };

    juce::Array<juce::MidiDeviceInfo> devices;
    juce::StringArray unopenable; // identifiers whose opening fails
    std::vector<Sent> sent;

    juce::Array<juce::MidiDeviceInfo> outputs() override { return devices; }
    bool sendNow(const juce::MidiDeviceInfo& device, const juce::MidiMessage& message) override;
};

} // namespace riffvault::midi
