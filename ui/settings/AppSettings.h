#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <memory>
#include <optional>

namespace riffvault
{

// The application's settings store: one per-user properties file, "Riffvault.settings" in the
// folder Quillmoor/Riffvault of the user's application data. Its folder is also the application's
// data folder (backups, trash, import-tmp, operations.log). Message thread only.
class AppSettings : public juce::ApplicationProperties
{
public:
    AppSettings();

    // The per-user file, opened on first use. Null means no settings: readers take the defaults
    // of the key table and writers skip their write.
    //
    // Hides the base's call to cut the framework's all-users file loose: this store is the
    // per-user file alone, and on Linux the two would otherwise be the same file, so a removed
    // key would still read back from the stale copy.
    //
    // A file the framework's reader could not survive (nested too deep, too large, holding far
    // too many entries) counts as one that cannot be read.
    juce::PropertiesFile* getUserSettings();

    // The options the store opens its file with; the folder is resolved for the platform.
    static juce::PropertiesFile::Options storageOptions();

    // Where the per-user application data lives: on Linux $XDG_CONFIG_HOME when it holds an
    // absolute path, else the framework's answer (~/.config).
    static juce::File userApplicationDataFolder();

private:
    std::optional<bool> fileRefused;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppSettings)
};

// Every settings key of the program, with its default when absent and, for numbers, the range a
// stored value must lie in. There are no others.
namespace settingKeys
{
    struct Text { const char* name; };
    struct Number { const char* name; double fallback; double lowest; double highest; };
    struct Count { const char* name; juce::int64 lowest; juce::int64 highest; }; // no default
    struct Bool { const char* name; bool fallback; };
    struct DeviceState { const char* name; };

    inline constexpr DeviceState audioDeviceState { "audioDeviceState" };
    inline constexpr Number previewVolume { "previewVolume", 100.0, 0.0, 100.0 };
    inline constexpr Bool showEmptySlots { "showEmptySlots", true };
    inline constexpr Bool settingsMovedNotice { "settingsMovedNotice", false };
    inline constexpr Bool normalizeOnUpload { "normalizeOnUpload", false };
    // The targets the Settings dialog accepts, the only ones the program stores.
    inline constexpr Number normalizeTargetLufs { "normalizeTargetLufs", -18.0, -30.0, -8.0 };
    inline constexpr Bool columnOneShot { "columnOneShot", true };
    inline constexpr Bool columnPlayCountIn { "columnPlayCountIn", false };
    inline constexpr Bool columnLoudness { "columnLoudness", false };
    // Written and read by the update check through its configuration.
    inline constexpr Text updateLastSeenLatest { "updateLastSeenLatest" };
    // Milliseconds since 1970.
    inline constexpr Count updateLastCheckEpoch { "updateLastCheckEpoch", 0, 999999999999999999 };
    inline constexpr Bool updateAutoCheck { "updateAutoCheck", false };

    inline constexpr std::array<const char*, 12> all {
        audioDeviceState.name,    previewVolume.name,        showEmptySlots.name,    settingsMovedNotice.name,
        normalizeOnUpload.name,   normalizeTargetLufs.name,  columnOneShot.name,     columnPlayCountIn.name,
        columnLoudness.name,      updateLastSeenLatest.name, updateLastCheckEpoch.name, updateAutoCheck.name,
    };
} // namespace settingKeys

// Reads that give the key's default when there is no settings file, no stored value, or one the
// program would never have written: a number that is not plain decimal text, not finite or out of
// its range; a flag that is not an integer; a device state that is not a small, well-formed
// device set-up. A hand-edited or damaged file must not reach a slider or a device as NaN.
juce::String readSetting (juce::PropertiesFile* file, settingKeys::Text key);
double readSetting (juce::PropertiesFile* file, settingKeys::Number key);
std::optional<juce::int64> readSetting (juce::PropertiesFile* file, settingKeys::Count key);
bool readSetting (juce::PropertiesFile* file, settingKeys::Bool key);
std::unique_ptr<juce::XmlElement> readSetting (juce::PropertiesFile* file, settingKeys::DeviceState key);

// Writes skipped when there is no settings file. With saveNow the file is written at once,
// otherwise the framework writes it 3000 ms after the change.
enum class Save { later, now };
void writeSetting (juce::PropertiesFile* file, const char* key, const juce::var& value, Save when);

} // namespace riffvault
