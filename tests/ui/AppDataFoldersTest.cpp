// The application data folder's entries, the job stamp, the music folder and the operations log.
#include "ui/AppDataFolders.h"
#include "ui/OperationsLog.h"

#include <gtest/gtest.h>

#include <regex>

namespace riffvault::ui {
namespace {

// createTempFile only picks an unused name, so the constructor has to make the directory itself.
// The destructor removes it with its contents, also when an ASSERT leaves the test early.
struct TempFolder {
    juce::File dir = juce::File::createTempFile("flows");
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};

TEST(JobStamp, LocalTimeToTheSecondInTheBackupsFolder)
{
    const AppDataFolders folders { juce::File("/data/Riffvault") };
    // The 900 ms must be cut off, not rounded: the stamp ends in 07, not 08. Adding 90 ms later
    // gives 7.990 s, which is still the same second.
    const juce::Time when(2026, 2, 1, 9, 5, 7, 900, true); // month is zero-based: 1 March
    const auto options = jobStampFor(folders, when);
    EXPECT_EQ("2026-03-01T09-05-07", options.timestamp);
    EXPECT_EQ(std::filesystem::path("/data/Riffvault/backups"), options.backupRoot);
    EXPECT_FALSE(options.skipBackup);
    // Two jobs queued within one second share the stamp.
    EXPECT_EQ(options.timestamp, jobStampFor(folders, when + juce::RelativeTime::milliseconds(90)).timestamp);
    EXPECT_EQ(juce::String("/data/Riffvault/trash"), folders.trash().getFullPathName());
    EXPECT_EQ(juce::String("/data/Riffvault/import-tmp"), folders.importTmp().getFullPathName());
}

TEST(MusicFolder, XdgAnswerThenMusicThenHome)
{
    TempFolder home;
    const auto music = home.dir.getChildFile("Music");
    const auto songs = home.dir.getChildFile("Songs");
    songs.createDirectory();
    struct Case {
        juce::String environment;
        juce::String userDirs;
        bool makeMusic;
        juce::File expected;
    };
    // Songs exists throughout and Missing never does, so the third row's well-formed entry is
    // passed over and Music is taken. In the user-dirs text, $HOME stands for the folder given as
    // the third argument, not for the real home.
    const Case cases[] = {
        { songs.getFullPathName(), {}, true, songs },
        { {}, "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Songs\"\n", true, songs },
        { {}, "XDG_MUSIC_DIR=\"$HOME/Missing\"\n", true, music },
        { {}, {}, true, music },
        { {}, {}, false, home.dir },
    };
    for (const auto& c : cases) {
        // The rows share one home folder, so Music is put into the wanted state before each call
        // instead of relying on what the previous row left.
        if (c.makeMusic)
            music.createDirectory();
        else
            music.deleteRecursively();
        EXPECT_EQ(c.expected, musicFolderFrom(c.environment, c.userDirs, home.dir)) << c.userDirs;
    }
}

TEST(OperationsLog, AppendsStampedLinesInUtf8)
{
    TempFolder folder;
    const auto text = juce::String::fromUTF8("normalize slot 4: +3.2 dB (-21.2 \xe2\x86\x92 -18.0 LUFS)");
    ops::appendOperationLog(folder.dir, "first");
    ops::appendOperationLog(folder.dir, text);
    juce::MemoryBlock bytes;
    // The file is read as raw bytes so that a carriage return would still be there to find.
    folder.dir.getChildFile("operations.log").loadFileAsData(bytes);
    const auto raw = bytes.toString().toStdString();
    EXPECT_EQ(std::string::npos, raw.find('\r'));
    // The time is the real clock's, so only its shape can be checked. regex_match has to cover the
    // whole file: exactly two lines, in call order, each closed by a newline.
    EXPECT_TRUE(std::regex_match(raw, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  first\n"
                                                 "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  normalize slot 4: "
                                                 "\\+3\\.2 dB \\(-21\\.2 \xe2\x86\x92 -18\\.0 LUFS\\)\n")))
        << raw;
}

TEST(OperationsLog, ALogThatCannotBeOpenedLosesTheLineQuietly)
{
    TempFolder folder;
    const auto missing = folder.dir.getChildFile("not-yet");
    ops::appendOperationLog(missing, "lost");
    EXPECT_FALSE(missing.exists()); // the folder is not created
    // A directory under the log's own name makes opening fail even though the parent folder
    // exists.
    folder.dir.getChildFile("operations.log").createDirectory();
    ops::appendOperationLog(folder.dir, "lost too");
    EXPECT_TRUE(folder.dir.getChildFile("operations.log").isDirectory());
}

} // namespace
} // namespace riffvault::ui
