#pragma once

#include "pedal/MemoryPair.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

namespace riffvault {
class AppSettings;
}

namespace riffvault::ui {

// The application's own folder on the computer (the settings file's folder) and what the jobs
// keep in it. Names only: whoever writes into an entry creates it.
struct AppDataFolders {
    juce::File root;

    juce::File backups() const { return root.getChildFile("backups"); }
    juce::File trash() const { return root.getChildFile("trash"); }
    juce::File importTmp() const { return root.getChildFile("import-tmp"); }
    juce::File operationsLog() const { return root.getChildFile("operations.log"); }

    // The store's per-user settings file's folder; the store opens its file when it has not yet.
    static AppDataFolders of(AppSettings& settings);
};

std::filesystem::path toPath(const juce::File& file);

// A job's stamp: local time, seconds resolution, no zone, safe in a folder name.
std::string jobTimestamp(juce::Time when);

// The backup and stamp record every memory-rewriting job takes when it is queued.
rc0::WriteOptions jobStampFor(const AppDataFolders& folders, juce::Time when);

// The first folder of the push and pull choosers. From the XDG user-dirs answer: the
// XDG_MUSIC_DIR environment value, else its line in user-dirs.dirs ("$HOME/..." expanded),
// else ~/Music when it exists, else the home folder.
juce::File userMusicFolder();
juce::File musicFolderFrom(const juce::String& environmentValue, const juce::String& userDirsText,
                           const juce::File& home);

} // namespace riffvault::ui
