#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// A settings file in a folder of its own, read back from disk by the checks.
struct SettingsOnDisk
{
    SettingsOnDisk()
    {
        folder.createDirectory();
        file = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("test.settings"), options());
    }
    ~SettingsOnDisk()
    {
        file.reset();
        folder.deleteRecursively();
    }
    static juce::PropertiesFile::Options options()
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        o.millisecondsBeforeSaving = -1;
        return o;
    }
    // What a fresh reader of the file would see.
    juce::String onDisk (const juce::String& key) const
    {
        juce::PropertiesFile reader (folder.getChildFile ("test.settings"), options());
        return reader.containsKey (key) ? reader.getValue (key) : juce::String ("<absent>");
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("appkit-settings-" + juce::Uuid().toString());
    std::unique_ptr<juce::PropertiesFile> file;
};
