#include "ui/settings/AppSettings.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

using namespace riffvault;

namespace
{
// A home of its own for each test, with the environment pointed at it and restored afterwards.
class SettingsHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("settings-home");
        ASSERT_TRUE (home.createDirectory());
        remember ("HOME");
        remember ("XDG_CONFIG_HOME");
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    void TearDown() override
    {
        for (auto& [name, value] : saved)
            if (value)
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        home.deleteRecursively();
    }

    juce::File settingsFile() const
    {
        return home.getChildFile (".config/Quillmoor/Riffvault/Riffvault.settings");
    }

    // What the file on disk holds, key by key; empty when there is no file.
    std::map<juce::String, juce::String> onDisk() const
    {
        std::map<juce::String, juce::String> values;
        if (auto xml = juce::parseXML (settingsFile()))
        {
            EXPECT_EQ (xml->getTagName(), "PROPERTIES");
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                values[e->getStringAttribute ("name")] = e->getStringAttribute ("val");
        }
        return values;
    }

    void writeFile (const juce::String& text) const
    {
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (text));
    }

    juce::File home;

private:
    void remember (const std::string& name)
    {
        const char* v = std::getenv (name.c_str());
        saved[name] = v != nullptr ? std::optional<std::string> (v) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved;
};
} // namespace

TEST_F (SettingsHome, FileLivesInTheUsersApplicationData)
{
    const auto elsewhere = home.getChildFile ("xdg");
    struct Case
    {
        const char* xdg; // nullptr: unset
        juce::File expected;
    };
    const Case cases[] = {
        { nullptr, settingsFile() },
        { "", settingsFile() },
        { "relative/config", settingsFile() }, // only an absolute path counts
        { elsewhere.getFullPathName().toRawUTF8(), elsewhere.getChildFile ("Quillmoor/Riffvault/Riffvault.settings") },
    };
    for (const auto& c : cases)
    {
        if (c.xdg != nullptr)
            setenv ("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
        AppSettings store;
        auto* file = store.getUserSettings();
        ASSERT_NE (file, nullptr);
        EXPECT_EQ (file->getFile(), c.expected) << (c.xdg != nullptr ? c.xdg : "(unset)");
    }
}

TEST_F (SettingsHome, FreshProfileReadsEveryDefault)
{
    AppSettings store;
    auto* file = store.getUserSettings();
    ASSERT_NE (file, nullptr);
    for (auto* f : { file, static_cast<juce::PropertiesFile*> (nullptr) })
    {
        EXPECT_EQ (readSetting (f, settingKeys::audioDeviceState), "");
        EXPECT_EQ (readSetting (f, settingKeys::previewVolume), 100.0);
        EXPECT_TRUE (readSetting (f, settingKeys::showEmptySlots));
        EXPECT_FALSE (readSetting (f, settingKeys::settingsMovedNotice));
        EXPECT_FALSE (readSetting (f, settingKeys::normalizeOnUpload));
        EXPECT_EQ (readSetting (f, settingKeys::normalizeTargetLufs), -18.0);
        EXPECT_TRUE (readSetting (f, settingKeys::columnOneShot));
        EXPECT_FALSE (readSetting (f, settingKeys::columnPlayCountIn));
        EXPECT_FALSE (readSetting (f, settingKeys::columnLoudness));
        EXPECT_EQ (readSetting (f, settingKeys::updateLastSeenLatest), "");
        EXPECT_EQ (readSetting (f, settingKeys::updateLastCheckEpoch), "");
        EXPECT_FALSE (readSetting (f, settingKeys::updateAutoCheck));
    }
    // Reading writes nothing.
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (SettingsHome, ImmediateSavesReachTheDiskAndDelayedOnesWaitThreeSeconds)
{
    AppSettings store;
    auto* file = store.getUserSettings();
    writeSetting (file, settingKeys::showEmptySlots.name, false, Save::now);
    writeSetting (file, settingKeys::previewVolume.name, 42, Save::later);

    // A crash now would keep the toggle and lose the volume.
    auto disk = onDisk();
    EXPECT_EQ (disk["showEmptySlots"], "0");
    EXPECT_EQ (disk.count ("previewVolume"), 0u);

    riffvault::testing::pumpFor (2500);
    EXPECT_EQ (onDisk().count ("previewVolume"), 0u);
    riffvault::testing::pumpFor (1000);
    disk = onDisk();
    EXPECT_EQ (disk["previewVolume"], "42");
    EXPECT_EQ (disk["showEmptySlots"], "0");

    AppSettings reopened;
    EXPECT_EQ (readSetting (reopened.getUserSettings(), settingKeys::previewVolume), 42.0);
    EXPECT_FALSE (readSetting (reopened.getUserSettings(), settingKeys::showEmptySlots));
}

TEST_F (SettingsHome, ClosingTheStoreWritesPendingChanges)
{
    {
        AppSettings store;
        writeSetting (store.getUserSettings(), settingKeys::normalizeTargetLufs.name, -14.5, Save::later);
        writeSetting (store.getUserSettings(), settingKeys::columnLoudness.name, true, Save::later);
    }
    auto disk = onDisk();
    EXPECT_EQ (disk["normalizeTargetLufs"], "-14.5");
    EXPECT_EQ (disk["columnLoudness"], "1");
}

TEST_F (SettingsHome, RemovedKeyReadsAsAbsentAndStaysRemoved)
{
    writeFile ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
               "  <VALUE name=\"updateLastSeenLatest\" val=\"1.2.0\"/>\n"
               "  <VALUE name=\"previewVolume\" val=\"30\"/>\n</PROPERTIES>\n");
    {
        AppSettings store;
        auto* file = store.getUserSettings();
        EXPECT_EQ (readSetting (file, settingKeys::updateLastSeenLatest), "1.2.0");
        file->removeValue (settingKeys::updateLastSeenLatest.name);
        EXPECT_EQ (readSetting (file, settingKeys::updateLastSeenLatest), "");
        EXPECT_FALSE (file->containsKey (settingKeys::updateLastSeenLatest.name));
        file->saveIfNeeded();
    }
    auto disk = onDisk();
    EXPECT_EQ (disk.count ("updateLastSeenLatest"), 0u);
    EXPECT_EQ (disk["previewVolume"], "30");
}

TEST_F (SettingsHome, StoredValuesOfTheWrongFormReadAsTheFrameworkConvertsThem)
{
    writeFile ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
               "  <VALUE name=\"previewVolume\" val=\"loud\"/>\n"
               "  <VALUE name=\"showEmptySlots\" val=\"yes\"/>\n"
               "  <VALUE name=\"columnLoudness\" val=\"2\"/>\n"
               "  <VALUE name=\"normalizeTargetLufs\" val=\"-23.46\"/>\n</PROPERTIES>\n");
    AppSettings store;
    auto* file = store.getUserSettings();
    EXPECT_EQ (readSetting (file, settingKeys::previewVolume), 0.0);
    EXPECT_FALSE (readSetting (file, settingKeys::showEmptySlots));
    EXPECT_TRUE (readSetting (file, settingKeys::columnLoudness));
    EXPECT_EQ (readSetting (file, settingKeys::normalizeTargetLufs), -23.46);
}

TEST_F (SettingsHome, UnreadableSettingsGiveDefaultsAndNothingBreaks)
{
    struct Case
    {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        { "garbage in the file", [this] { writeFile ("not a properties file \x01\x02"); } },
        { "a folder where the file belongs", [this] { ASSERT_TRUE (settingsFile().createDirectory()); } },
        { "a file where the folder belongs",
          [this] {
              ASSERT_TRUE (settingsFile().getParentDirectory().getParentDirectory().createDirectory());
              ASSERT_TRUE (settingsFile().getParentDirectory().replaceWithText ("x"));
          } },
    };
    for (const auto& c : cases)
    {
        home.getChildFile (".config").deleteRecursively();
        c.make();
        AppSettings store;
        auto* file = store.getUserSettings();
        ASSERT_NE (file, nullptr) << c.what;
        EXPECT_TRUE (readSetting (file, settingKeys::showEmptySlots)) << c.what;
        EXPECT_EQ (readSetting (file, settingKeys::normalizeTargetLufs), -18.0) << c.what;
        writeSetting (file, settingKeys::showEmptySlots.name, false, Save::now);
        // The change holds for this run even though it cannot be written.
        EXPECT_FALSE (readSetting (file, settingKeys::showEmptySlots)) << c.what;
    }
}
