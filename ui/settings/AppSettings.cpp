#include "ui/settings/AppSettings.h"

#include <cstdlib>

namespace riffvault
{

namespace
{
    constexpr const char* folderName = "Quillmoor/Riffvault";
}

AppSettings::AppSettings()
{
    setStorageParameters (storageOptions());
}

juce::PropertiesFile::Options AppSettings::storageOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Riffvault";
    o.filenameSuffix = ".settings";
   #if JUCE_LINUX || JUCE_BSD
    // The framework would put the folder straight under the home folder; an absolute folder
    // name takes it to the user's application data instead.
    o.folderName = userApplicationDataFolder().getChildFile (folderName).getFullPathName();
   #else
    o.folderName = folderName;
   #endif
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    o.millisecondsBeforeSaving = 3000;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File AppSettings::userApplicationDataFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework reads only user-dirs.dirs; the environment is where XDG_CONFIG_HOME is set.
    // A relative value is to be ignored.
    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"))
    {
        const auto path = juce::String (juce::CharPointer_UTF8 (xdg));
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }
   #endif
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::PropertiesFile* AppSettings::getUserSettings()
{
    auto* file = ApplicationProperties::getUserSettings();
    if (file != nullptr)
        file->setFallbackPropertySet (nullptr);
    return file;
}

juce::String readSetting (juce::PropertiesFile* file, settingKeys::Text key)
{
    return file != nullptr ? file->getValue (key.name) : juce::String();
}

double readSetting (juce::PropertiesFile* file, settingKeys::Number key)
{
    return file != nullptr ? file->getDoubleValue (key.name, key.fallback) : key.fallback;
}

bool readSetting (juce::PropertiesFile* file, settingKeys::Bool key)
{
    return file != nullptr ? file->getBoolValue (key.name, key.fallback) : key.fallback;
}

void writeSetting (juce::PropertiesFile* file, const char* key, const juce::var& value, Save when)
{
    if (file == nullptr)
        return;
    file->setValue (key, value);
    if (when == Save::now)
        file->saveIfNeeded();
}

} // namespace riffvault
