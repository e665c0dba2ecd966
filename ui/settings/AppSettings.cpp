#include "ui/settings/AppSettings.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace riffvault
{

namespace
{
    constexpr const char* folderName = "Quillmoor/Riffvault";

    // The framework's XML reader recurses once per nested element, and its property set looks
    // each key up among all the others, so a damaged file with deep nesting or a great many
    // entries would crash or hang every start. The program writes a handful of elements.
    bool xmlIsSafeToParse (const juce::String& text, int mostElements)
    {
        int elements = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p == '<' && ++elements > mostElements)
                return false;
        return true;
    }

    bool settingsFileIsSafeToParse (const juce::File& file)
    {
        struct stat info {};
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || S_ISDIR (info.st_mode))
            return true; // nothing there for the framework to read
        // A pipe or a device would have the reader wait, or read, without end.
        if (! S_ISREG (info.st_mode) || info.st_size > (1 << 20))
            return false;
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return true; // unreadable: the framework finds nothing in it either
        // The framework tries its binary forms first; this store writes XML only.
        const auto* data = static_cast<const char*> (bytes.getData());
        if (bytes.getSize() >= 4 && (std::memcmp (data, "PROP", 4) == 0 || std::memcmp (data, "CROP", 4) == 0))
            return false;
        // Decoded as the framework decodes it, byte-order marks included.
        const auto text = juce::String::createStringFromData (data, (int) bytes.getSize());
        // A document type can name other files, pipes or devices among them, that the reader then
        // opens and reads to their end. The program never writes one.
        if (text.containsIgnoreCase ("<!DOCTYPE"))
            return false;
        return xmlIsSafeToParse (text, 4096);
    }

    using Chars = juce::String::CharPointerType;

    void skipSign (Chars& p)
    {
        if (*p == '-' || *p == '+')
            ++p;
    }

    int skipDigits (Chars& p)
    {
        int digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            ++digits;
        return digits;
    }

    // Decimal text as the framework writes numbers: a sign, digits with an optional fraction and
    // an optional exponent. Not "inf", "nan", hex or trailing words.
    std::optional<double> decimalValue (const juce::String& text)
    {
        auto p = text.getCharPointer();
        skipSign (p);
        int digits = skipDigits (p);
        if (*p == '.')
            digits += skipDigits (++p);
        if (digits == 0)
            return std::nullopt;
        if (*p == 'e' || *p == 'E')
        {
            skipSign (++p);
            if (skipDigits (p) == 0)
                return std::nullopt;
        }
        if (! p.isEmpty())
            return std::nullopt;
        const double value = text.getDoubleValue();
        return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
    }

    // An optional sign and at most 18 digits: always within 64 bits.
    std::optional<juce::int64> integerValue (const juce::String& text)
    {
        auto p = text.getCharPointer();
        skipSign (p);
        const int digits = skipDigits (p);
        if (digits == 0 || digits > 18 || ! p.isEmpty())
            return std::nullopt;
        return text.getLargeIntValue();
    }

    juce::String storedText (juce::PropertiesFile* file, const char* name)
    {
        return file != nullptr ? file->getValue (name).trim() : juce::String();
    }

    bool isChannelMask (const juce::String& text)
    {
        return text.length() <= 1024 && text.containsOnly ("01");
    }

    // The device manager's own attributes, checked as every stored number is.
    bool isSaneDeviceSetup (const juce::XmlElement& xml)
    {
        if (! xml.hasTagName ("DEVICESETUP"))
            return false;
        if (xml.hasAttribute ("audioDeviceRate"))
        {
            const auto rate = decimalValue (xml.getStringAttribute ("audioDeviceRate").trim());
            if (! rate || *rate <= 0.0 || *rate > 10000000.0)
                return false;
        }
        if (xml.hasAttribute ("audioDeviceBufferSize"))
        {
            const auto size = integerValue (xml.getStringAttribute ("audioDeviceBufferSize").trim());
            if (! size || *size < 1 || *size > (1 << 20))
                return false;
        }
        for (auto* mask : { "audioDeviceInChans", "audioDeviceOutChans" })
            if (xml.hasAttribute (mask) && ! isChannelMask (xml.getStringAttribute (mask)))
                return false;
        return true;
    }
} // namespace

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
    // Checked once, before the framework first reads the file.
    if (! fileRefused)
        fileRefused = ! settingsFileIsSafeToParse (getStorageParameters().getDefaultFile());
    if (*fileRefused)
        return nullptr;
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
    const auto value = decimalValue (storedText (file, key.name));
    return value && *value >= key.lowest && *value <= key.highest ? *value : key.fallback;
}

std::optional<juce::int64> readSetting (juce::PropertiesFile* file, settingKeys::Count key)
{
    const auto value = integerValue (storedText (file, key.name));
    if (value && *value >= key.lowest && *value <= key.highest)
        return value;
    return std::nullopt;
}

bool readSetting (juce::PropertiesFile* file, settingKeys::Bool key)
{
    const auto value = integerValue (storedText (file, key.name));
    return value ? *value != 0 : key.fallback;
}

std::unique_ptr<juce::XmlElement> readSetting (juce::PropertiesFile* file, settingKeys::DeviceState key)
{
    const auto text = storedText (file, key.name);
    if (text.isEmpty() || text.length() > 65536 || ! xmlIsSafeToParse (text, 256))
        return nullptr;
    auto xml = juce::parseXML (text);
    if (xml == nullptr || ! isSaneDeviceSetup (*xml))
        return nullptr;
    return xml;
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
