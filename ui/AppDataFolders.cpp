/*
 * Works out where the application keeps its files and where the file choosers start.
 * AppDataFolders::of takes the settings file's folder as root, and jobStampFor combines that root
 * with a time into a job's backup options. userMusicFolder gathers the environment values and the
 * user-dirs text, then leaves the choice to musicFolderFrom, which gets them as arguments.
 */
#include "ui/AppDataFolders.h"

#include "ui/settings/AppSettings.h"

#include <cstdlib>

namespace riffvault::ui {

AppDataFolders AppDataFolders::of(AppSettings& settings)
{
    if (auto* file = settings.getUserSettings())
        return { file->getFile().getParentDirectory() };
    // No file could be opened; the jobs still keep their backups and trash where it would be.
    return { AppSettings::storageOptions().getDefaultFile().getParentDirectory() };
}

std::filesystem::path toPath(const juce::File& file)
{
    // The string is UTF-8, and u8path reads it as such. A plain path constructor would use the
    // native narrow encoding on Windows and damage non-ASCII names.
    return std::filesystem::u8path(file.getFullPathName().toStdString());
}

std::string jobTimestamp(juce::Time when)
{
    // Hyphens separate the time fields because Windows file names cannot hold colons: 14:05:09
    // becomes 14-05-09.
    return when.formatted("%Y-%m-%dT%H-%M-%S").toStdString();
}

rc0::WriteOptions jobStampFor(const AppDataFolders& folders, juce::Time when)
{
    rc0::WriteOptions options;
    options.backupRoot = toPath(folders.backups());
    options.timestamp = jobTimestamp(when);
    options.skipBackup = false;
    return options;
}

namespace {

juce::String expandHome(juce::String value, const juce::File& home)
{
    value = value.trim().unquoted();
    // "$HOME" is five characters, so with home /home/me the value "$HOME/Music" becomes
    // /home/me/Music.
    if (value.startsWith("$HOME"))
        value = home.getFullPathName() + value.substring(5);
    return value;
}

} // namespace

juce::File musicFolderFrom(const juce::String& environmentValue, const juce::String& userDirsText,
                           const juce::File& home)
{
    juce::String configured = expandHome(environmentValue, home);
    if (configured.isEmpty()) {
        // There is no break after a match, so the last matching line wins, as when a shell reads
        // the file.
        for (auto line : juce::StringArray::fromLines(userDirsText)) {
            line = line.trim();
            if (line.startsWith("XDG_MUSIC_DIR="))
                configured = expandHome(line.fromFirstOccurrenceOf("=", false, false), home);
        }
    }
    // An empty or relative value fails the first test, so no File is built from it; JUCE expects
    // absolute paths there.
    if (juce::File::isAbsolutePath(configured) && juce::File(configured).isDirectory())
        return juce::File(configured);
    if (auto music = home.getChildFile("Music"); music.isDirectory())
        return music;
    return home;
}

juce::File userMusicFolder()
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    juce::String configHome = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    auto configDir = juce::File::isAbsolutePath(configHome) ? juce::File(configHome) : home.getChildFile(".config");
    auto dirs = configDir.getChildFile("user-dirs.dirs");
    return musicFolderFrom(juce::SystemStats::getEnvironmentVariable("XDG_MUSIC_DIR", {}),
                           dirs.existsAsFile() ? dirs.loadFileAsString() : juce::String(), home);
}

} // namespace riffvault::ui
