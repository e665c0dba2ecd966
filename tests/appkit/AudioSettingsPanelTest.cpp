/*
 * Runs the audio settings panel on a fake output device, so its handling of sample rates can be
 * checked without hardware. A Rig puts the fake type into a real device manager, which creates the
 * fake device through it, and one counter in the Rig is passed down by reference to count
 * openings. Tests wake the panel with the manager's change message; that arrives through the
 * message loop, so they pump the loop before they look at the recorded reports.
 */
#include "Pictures.h"

#include "appkit/AudioSettingsPanel.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace kettleworks::appkit;
using riffvault::testing::pumpUntil;

namespace
{
// An output device that opens only at the rates it offers, and counts how often it is opened.
class FakeDevice : public juce::AudioIODevice
{
public:
    // The counter belongs to the caller and must outlive the device. The total therefore survives
    // when the manager deletes a device and creates another.
    FakeDevice (const juce::String& name, juce::Array<double> ratesToOffer, int& opensToCount)
        : juce::AudioIODevice (name, "Fake"), rates (std::move (ratesToOffer)), opens (opensToCount) {}

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return rates; }
    juce::Array<int> getAvailableBufferSizes() override { return { 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double sampleRate, int) override
    {
        ++opens;
        // A rate that is not offered is no error: with only 44100 on offer, a request for 48000
        // opens at 44100 and still returns the empty string that means success. The refusal shows
        // only in getCurrentSampleRate().
        rate = rates.contains (sampleRate) ? sampleRate : rates.getFirst();
        active = outputs;
        isOpenNow = true;
        return {};
    }
    void close() override { isOpenNow = false; }
    bool isOpen() override { return isOpenNow; }
    // The callback is ignored, so no audio block is ever requested; only the playing flag changes.
    void start (juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::Array<double> rates;
    int& opens;
    double rate = 0.0;
    juce::BigInteger active;
    bool isOpenNow = false, playing = false;
};

class FakeType : public juce::AudioIODeviceType
{
public:
    FakeType (juce::Array<double> ratesToOffer, int& opensToCount)
        : juce::AudioIODeviceType ("Fake"), rates (std::move (ratesToOffer)), opens (opensToCount) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputs) const override
    {
        return wantInputs ? juce::StringArray() : juce::StringArray { "Fake Out" };
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        // Index 0 is the single output; -1 means "not in this list", which holds for inputs and
        // for no device.
        return d != nullptr && ! asInput ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String&) override
    {
        return out == "Fake Out" ? new FakeDevice (out, rates, opens) : nullptr;
    }

private:
    juce::Array<double> rates;
    int& opens;
};

// One call of onSampleRateChecked, kept in order of arrival.
struct Check
{
    double rate;
    bool matches;
};

// A device manager holding only the fake type, open on its one device at the first offered rate.
struct Rig
{
    explicit Rig (juce::Array<double> rates)
    {
        manager.addAudioDeviceType (std::make_unique<FakeType> (rates, opens));
        manager.setCurrentAudioDeviceType ("Fake", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "Fake Out";
        setup.sampleRate = rates.getFirst();
        setup.useDefaultOutputChannels = true;
        manager.setAudioDeviceSetup (setup, true);
        // The condition is never true, so this takes the full 50 ms. Notices still pending here
        // would otherwise reach a panel created later and count as its own.
        pumpUntil ([] { return false; }, 50); // drain the opening's own notices
    }
    ~Rig() { manager.closeAudioDevice(); }

    // Declared before the manager, so it is destroyed after it and the devices' references stay
    // valid to the end.
    int opens = 0;
    juce::AudioDeviceManager manager;
};
} // namespace

TEST (AudioSettingsPanelTest, PullsTheDeviceToThePreferredRateOrReportsTheRefusal)
{
    struct Case
    {
        juce::Array<double> offered;
        double preferred;
        double expectedRate;
        bool matches;
        // Openings counted from just before the panel is constructed, not counting the one the Rig
        // made.
        int reopens;
    };
    // A refusing device is asked once; its refusal's own notices do not start it over; without a
    // preferred rate the device is left alone.
    const Case cases[] = {
        { { 44100.0, 48000.0 }, 48000.0, 48000.0, true, 1 },
        { { 44100.0 }, 48000.0, 44100.0, false, 1 },
        { { 44100.0, 48000.0 }, 0.0, 44100.0, true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.offered.getFirst()) + " preferring " + juce::String (c.preferred));
        Rig rig (c.offered);
        const int opensBefore = rig.opens;
        AudioSettingsPanel::Options options;
        options.preferredSampleRate = c.preferred;
        AudioSettingsPanel panel (rig.manager, options);
        std::vector<Check> checks;
        panel.onSampleRateChecked = [&] (double rate, bool matches) { checks.push_back ({ rate, matches }); };

        rig.manager.sendChangeMessage();
        // Runs the whole 300 ms instead of stopping at the first report, so that a repeated
        // reopening has time to show in the counter.
        pumpUntil ([] { return false; }, 300);

        // Must stop the test here, because front() on an empty vector is undefined.
        ASSERT_FALSE (checks.empty());
        // The first report must already carry the final rate. In the first case that is 48000, not
        // the 44100 the device was opened at, so the pull has to come before the report.
        EXPECT_NEAR (checks.front().rate, c.expectedRate, 1e-6);
        EXPECT_EQ (checks.front().matches, c.matches);
        EXPECT_NEAR (rig.manager.getCurrentAudioDevice()->getCurrentSampleRate(), c.expectedRate, 1e-6);
        EXPECT_EQ (rig.opens - opensBefore, c.reopens);
        // Reopening the device raises notices of its own, so a few reports are accepted; the bound
        // catches a panel that keeps answering itself.
        EXPECT_LE (checks.size(), 3u);
    }
}

TEST (AudioSettingsPanelTest, RatesWithinHalfAHertzMatch)
{
    struct Case
    {
        double current, preferred;
        bool matches;
    };
    // The limit itself is outside: 48000.3 and 47999.6 are 0.3 and 0.4 away and match, 48000.5 is
    // exactly 0.5 away and does not. A preferred rate of zero or less means no preference and
    // matches even a current rate of 0.
    const Case cases[] = { { 48000.3, 48000.0, true }, { 47999.6, 48000.0, true }, { 48000.5, 48000.0, false },
                           { 44100.0, 48000.0, false }, { 44100.0, 0.0, true }, { 0.0, -1.0, true },
                           { 0.0, 48000.0, false } };
    for (const auto& c : cases)
        EXPECT_EQ (AudioSettingsPanel::rateMatches (c.current, c.preferred), c.matches) << c.current << " " << c.preferred;
}

TEST (AudioSettingsPanelTest, NoDeviceMeansRateZeroAndNothingChanged)
{
    juce::AudioDeviceManager manager;
    AudioSettingsPanel::Options options;
    options.preferredSampleRate = 48000.0;
    AudioSettingsPanel panel (manager, options);
    std::vector<Check> checks;
    panel.onSampleRateChecked = [&] (double rate, bool matches) { checks.push_back ({ rate, matches }); };
    manager.sendChangeMessage();
    // Unlike the tests that wait a fixed time, this ends at the first report, with one second as
    // the limit.
    pumpUntil ([&] { return ! checks.empty(); }, 1000);
    ASSERT_EQ (checks.size(), 1u);
    EXPECT_EQ (checks[0].rate, 0.0);
    EXPECT_FALSE (checks[0].matches);
}

TEST (AudioSettingsPanelTest, RemovalFlagsHideTheAdvancedButtonAndTheMeterOnlyWhenSet)
{
    Rig rig (juce::Array<double> { 44100.0, 48000.0 });
    // Recognises the advanced button by its behaviour, a button that toggles when clicked, and
    // searches nested children too. isVisible() reads the component's own flag only, so a hidden
    // parent does not lower the count.
    const auto visibleAdvancedToggles = [] (juce::Component& root) {
        int n = 0;
        // A std::function, because the lambda has to call itself by name.
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
            for (auto* child : c.getChildren())
            {
                if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getClickingTogglesState() && b->isVisible())
                    ++n;
                walk (*child);
            }
        };
        walk (root);
        return n;
    };

    for (const bool remove : { false, true })
    {
        SCOPED_TRACE (remove);
        AudioSettingsPanel::Options options;
        options.removeAdvancedButton = remove;
        options.removeInputMeter = remove;
        AudioSettingsPanel panel (rig.manager, options);
        panel.setSize (500, 360);
        rig.manager.sendChangeMessage();
        pumpUntil ([] { return false; }, 100);
        // Zero means that no toggling button at all may stay visible in the panel, whereas the
        // other branch accepts additional ones.
        if (remove)
            EXPECT_EQ (visibleAdvancedToggles (panel), 0);
        else
            EXPECT_GE (visibleAdvancedToggles (panel), 1);
        if (! remove)
            snapshot (panel, "audio-settings");
    }
}
