/*
 * Lists MIDI outputs and sends single messages, through JUCE or into an in-memory record. The JUCE
 * sender opens the port anew for each message and lets it close on return, so no open port is
 * shared between calls.
 */
#include "link/platform/MidiPorts.h"

#if JUCE_LINUX
#include <alsa/asoundlib.h>
#endif

namespace riffvault::midi {
namespace {

#if JUCE_LINUX
// alsa-lib prints to standard error when the sequencer is missing; "no device" is our answer.
void quietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}
#endif

class JuceMidiPorts final : public MidiPorts {
public:
    JuceMidiPorts()
    {
#if JUCE_LINUX
        // alsa-lib holds this handler process-wide; setting it in the constructor puts it in place
        // before the first listing.
        snd_lib_error_set_handler(&quietAlsaErrors);
#endif
    }

    juce::Array<juce::MidiDeviceInfo> outputs() override { return juce::MidiOutput::getAvailableDevices(); }

    bool sendNow(const juce::MidiDeviceInfo& device, const juce::MidiMessage& message) override
    {
        auto output = juce::MidiOutput::openDevice(device.identifier);
        if (output == nullptr)
            return false;
        output->sendMessageNow(message);
        return true;
    }
};

} // namespace

MidiPorts& systemMidiPorts()
{
    static JuceMidiPorts ports;
    return ports;
}

bool FakeMidiPorts::sendNow(const juce::MidiDeviceInfo& device, const juce::MidiMessage& message)
{
    if (unopenable.contains(device.identifier))
        return false;
    const auto* raw = message.getRawData();
    // Copied, because the raw pointer is only good while the message lives.
    sent.push_back({device.name, std::vector<juce::uint8>(raw, raw + message.getRawDataSize())});
    return true;
}

} // namespace riffvault::midi
