/*
 * Runs the settings store against real files in a throwaway home folder and checks what reaches
 * the disk, what is read back and what happens when the stored data is bad. A test typically puts
 * a file in place, opens an AppSettings, then reads and writes through readSetting and
 * writeSetting on the pointer from getUserSettings, which the last two tests expect to be null.
 * onDisk parses the file without going through the store, so it shows what has really been saved.
 * Closing a store writes pending changes, so several tests close it in an inner block before they
 * look at the file.
 */
#include "ui/settings/AppSettings.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PipeWatchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

using namespace riffvault;

namespace
{
// A home of its own for each test, with the environment pointed at it and restored afterwards.
class SettingsHome : public ::testing::Test
{
protected:
    // Both variables are remembered before either is changed, as TearDown can only put back what
    // was saved here. XDG_CONFIG_HOME is unset because a value from the developer's session would
    // send the store to a folder outside the temporary home.
    void SetUp() override
    {
        home = juce::File::createTempFile ("settings-home");
        ASSERT_TRUE (home.createDirectory());
        remember ("HOME");
        remember ("XDG_CONFIG_HOME");
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    // Runs after the test body, whose stores are closed by then, so a save made on closing still
    // lands in the temporary home before it is deleted. A variable that was unset is unset again
    // and not left as an empty string.
    void TearDown() override
    {
        for (auto& [name, value] : saved)
            if (value)
                setenv (name.c_str(), value->c_str(), 1);
            else
                unsetenv (name.c_str());
        home.deleteRecursively();
    }

    // The expected path while XDG_CONFIG_HOME is unset. It is spelled out here and not asked of
    // the store, so the tests notice if the store moves its file.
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

    // A failed ASSERT leaves only this helper, not the test that called it, so the test carries on
    // with whatever is on disk.
    void writeFile (const juce::String& text) const
    {
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (text));
    }

    juce::File home;

private:
    void remember (const std::string& name)
    {
        // getenv returns a pointer into the environment, which a later setenv may invalidate, so
        // the text is copied. A null pointer becomes nullopt, which keeps an unset variable apart
        // from an empty one.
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
        // The last case points into the path string held by elsewhere, so elsewhere has to outlive
        // the array.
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
    // The second round passes a null pointer: a reader without a settings file must get the same
    // defaults as one with an empty file. The cast gives both list entries the same type, which
    // the loop's initializer list needs.
    for (auto* f : { file, static_cast<juce::PropertiesFile*> (nullptr) })
    {
        EXPECT_EQ (readSetting (f, settingKeys::audioDeviceState), nullptr);
        EXPECT_EQ (readSetting (f, settingKeys::previewVolume), 100.0);
        EXPECT_TRUE (readSetting (f, settingKeys::showEmptySlots));
        EXPECT_FALSE (readSetting (f, settingKeys::settingsMovedNotice));
        EXPECT_FALSE (readSetting (f, settingKeys::normalizeOnUpload));
        EXPECT_EQ (readSetting (f, settingKeys::normalizeTargetLufs), -18.0);
        EXPECT_TRUE (readSetting (f, settingKeys::columnOneShot));
        EXPECT_FALSE (readSetting (f, settingKeys::columnPlayCountIn));
        EXPECT_FALSE (readSetting (f, settingKeys::columnLoudness));
        EXPECT_EQ (readSetting (f, settingKeys::updateLastSeenLatest), "");
        EXPECT_EQ (readSetting (f, settingKeys::updateLastCheckEpoch), std::nullopt);
        EXPECT_FALSE (readSetting (f, settingKeys::updateAutoCheck));
    }
    // Reading writes nothing.
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (SettingsHome, ImmediateSavesReachTheDiskAndDelayedOnesWaitThreeSeconds)
{
    // The toggle is written before the volume on purpose. A PropertiesFile is saved as a whole, so
    // a volume already pending would go to disk along with the toggle and the check that it is
    // absent would fail.
    AppSettings store;
    auto* file = store.getUserSettings();
    writeSetting (file, settingKeys::showEmptySlots.name, false, Save::now);
    writeSetting (file, settingKeys::previewVolume.name, 42, Save::later);

    // A crash now would keep the toggle and lose the volume.
    auto disk = onDisk();
    EXPECT_EQ (disk["showEmptySlots"], "0");
    EXPECT_EQ (disk.count ("previewVolume"), 0u);

    // The two waits bracket the three second delay: nothing at 2.5 s, saved by 3.5 s. Messages
    // have to be pumped because the delayed save is driven by a timer on the message thread.
    riffvault::testing::pumpFor (2500);
    EXPECT_EQ (onDisk().count ("previewVolume"), 0u);
    riffvault::testing::pumpFor (1000);
    disk = onDisk();
    EXPECT_EQ (disk["previewVolume"], "42");
    EXPECT_EQ (disk["showEmptySlots"], "0");

    // Opened while the first store is still alive, so the values it reads come from the delayed
    // save and not from one made on closing.
    AppSettings reopened;
    EXPECT_EQ (readSetting (reopened.getUserSettings(), settingKeys::previewVolume), 42.0);
    EXPECT_FALSE (readSetting (reopened.getUserSettings(), settingKeys::showEmptySlots));
}

TEST_F (SettingsHome, ClosingTheStoreWritesPendingChanges)
{
    {
        // No messages are pumped in this block, so the delay cannot run out and only closing the
        // store can have written the two values.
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
    // onDisk is also empty when the file is missing, so the absent key alone would prove little.
    // The surviving volume shows that the file was rewritten with its other key intact.
    EXPECT_EQ (disk["previewVolume"], "30");
}

namespace
{
// What a key reads as, as a number: flags 0 or 1, an absent count nullopt.
struct NumericKey
{
    const char* name;
    std::function<std::optional<double> (juce::PropertiesFile*)> read;
    // Texts refused for this key in particular, on top of those that the test refuses for every
    // key. For the flags these include words and fractions.
    std::vector<const char*> outOfRange;
    std::vector<std::pair<const char*, double>> accepted;
};

// Wraps readSetting for one kind of key so that keys of different types fit in one table. The key
// is captured by value because the returned function outlives the parameter. Count needs its own
// branch: its reading may be absent, and an optional cannot be cast to double.
template <typename Key>
std::function<std::optional<double> (juce::PropertiesFile*)> reader (Key key)
{
    return [key] (juce::PropertiesFile* f) -> std::optional<double> {
        if constexpr (std::is_same_v<Key, settingKeys::Count>)
        {
            const auto v = readSetting (f, key);
            return v ? std::optional<double> ((double) *v) : std::nullopt;
        }
        else
            return (double) readSetting (f, key);
    };
}

std::vector<NumericKey> numericKeys()
{
    const std::vector<const char*> notAFlag { "1.5", "true", "yes", "0.0" };
    // Any of these whole numbers other than 0 reads as true, so "2" gives 1, and spaces around the
    // digit are ignored. "0.0" is refused above although its value is zero.
    const std::vector<std::pair<const char*, double>> flags { { "0", 0 }, { "1", 1 }, { "2", 1 }, { " 1 ", 1 } };
    auto flag = [&] (settingKeys::Bool key) { return NumericKey { key.name, reader (key), notAFlag, flags }; };
    // The texts probe both sides of each limit, and the limits themselves are allowed. Volume runs
    // from 0 to 100, so "100" is kept and "100.01" refused; the loudness target runs from -30 to
    // -8, so "-8" is kept and "-7.9" refused. The epoch takes whole numbers from 0 up, so "-1" and
    // a fraction are refused.
    return {
        { "previewVolume", reader (settingKeys::previewVolume), { "-0.5", "100.01", "250", "-1e-3" },
          { { "0", 0 }, { "100", 100 }, { "42.5", 42.5 }, { "1e1", 10 }, { "0.0e0", 0 } } },
        { "normalizeTargetLufs", reader (settingKeys::normalizeTargetLufs), { "0", "-7.9", "-30.1", "-70", "-1" },
          { { "-30", -30 }, { "-8", -8 }, { "-23.46", -23.46 }, { "-14.5", -14.5 } } },
        { "updateLastCheckEpoch", reader (settingKeys::updateLastCheckEpoch), { "-1", "1700000000000.5" },
          { { "0", 0 }, { "1700000000000", 1700000000000.0 } } },
        flag (settingKeys::showEmptySlots),
        flag (settingKeys::settingsMovedNotice),
        flag (settingKeys::normalizeOnUpload),
        flag (settingKeys::columnOneShot),
        flag (settingKeys::columnPlayCountIn),
        flag (settingKeys::columnLoudness),
        flag (settingKeys::updateAutoCheck),
    };
}

// The settings file as the framework writes it, holding one value.
void storeOnDisk (const juce::File& file, const char* key, const juce::String& value)
{
    juce::XmlElement doc ("PROPERTIES");
    auto* e = doc.createNewChildElement ("VALUE");
    e->setAttribute ("name", key);
    e->setAttribute ("val", value);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (doc.writeTo (file));
}
} // namespace

TEST_F (SettingsHome, EveryStoredNumberIsCheckedAndABadOneReadsAsTheDefault)
{
    // Several of these start with a usable number, which catches a parser that stops at the first
    // odd character. "12abc" read that way would give a volume of 12, within range, where the
    // default of 100 is expected.
    const char* unreadable[] = { "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e308", "-1e308", "1e999",
                                 "abc", "", "   ", "12abc", "0x10", "1,5", "--1", "1e", "." };
    for (const auto& key : numericKeys())
    {
        SCOPED_TRACE (key.name);
        // Reading from a null file yields the default, so the defaults need not be repeated in the
        // table. For the epoch this is nullopt, which equals no number, so a bad text read as 0
        // would be noticed.
        const auto fallback = key.read (nullptr);
        std::vector<const char*> bad (std::begin (unreadable), std::end (unreadable));
        bad.insert (bad.end(), key.outOfRange.begin(), key.outOfRange.end());
        for (const auto* stored : bad)
        {
            storeOnDisk (settingsFile(), key.name, stored);
            AppSettings store;
            EXPECT_EQ (key.read (store.getUserSettings()), fallback) << '"' << stored << '"';
        }
        for (const auto& [stored, value] : key.accepted)
        {
            storeOnDisk (settingsFile(), key.name, stored);
            AppSettings store;
            EXPECT_EQ (key.read (store.getUserSettings()), value) << '"' << stored << '"';
        }
    }
}

TEST_F (SettingsHome, NumbersTheProgramWritesReadBackAsWritten)
{
    struct Case
    {
        settingKeys::Number key;
        double value;
    };
    // The values include range ends, which must not be refused when read back, and numbers that
    // are hard to print: 1e-6 may come out with an exponent, and a third of 100 loses precision if
    // too few digits are stored.
    const Case cases[] = {
        { settingKeys::previewVolume, 0.0 },  { settingKeys::previewVolume, 100.0 },
        { settingKeys::previewVolume, 1e-6 }, { settingKeys::previewVolume, 100.0 / 3.0 },
        { settingKeys::normalizeTargetLufs, -23.46 }, { settingKeys::normalizeTargetLufs, -30.0 },
    };
    for (const auto& c : cases)
    {
        {
            AppSettings store;
            writeSetting (store.getUserSettings(), c.key.name, c.value, Save::now);
        }
        AppSettings reopened;
        EXPECT_DOUBLE_EQ (readSetting (reopened.getUserSettings(), c.key), c.value)
            << c.key.name << " stored as " << onDisk()[c.key.name];
    }
}

TEST_F (SettingsHome, AStoredDeviceSetUpIsUsedOnlyWhenItIsASaneOne)
{
    // The cases below mostly change one attribute of this set-up at a time, so a refusal can be
    // put down to that attribute. Channels are a string of binary digits, which is why "12" is
    // refused. An element without attributes is accepted.
    const juce::String good = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Out\""
                              " audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"512\" audioDeviceOutChans=\"11\">"
                              "<MIDIINPUT name=\"m\"/></DEVICESETUP>";
    // Well-formed XML, refused for its depth alone: a parser that recurses once per level could
    // run out of stack on it.
    const auto deep = juce::String::repeatedString ("<a>", 100000) + juce::String::repeatedString ("</a>", 100000);
    struct Case
    {
        juce::String stored;
        bool used;
    };
    const Case cases[] = {
        { good, true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + good, true },
        { "<DEVICESETUP/>", true },
        { good.replace ("48000.0", "nan"), false },
        { good.replace ("48000.0", "inf"), false },
        { good.replace ("48000.0", "1e308"), false },
        { good.replace ("48000.0", "-48000"), false },
        { good.replace ("48000.0", "fast"), false },
        { good.replace ("\"512\"", "\"0\""), false },
        { good.replace ("\"512\"", "\"-512\""), false },
        { good.replace ("\"512\"", "\"1e308\""), false },
        { good.replace ("\"512\"", "\"512.5\""), false },
        { good.replace ("\"11\"", "\"12\""), false },
        { good.replace ("\"11\"", "\"" + juce::String::repeatedString ("1", 100000) + "\""), false },
        { "<OTHER/>", false },
        { "not xml", false },
        { "", false },
        { deep, false },
    };
    for (const auto& c : cases)
    {
        storeOnDisk (settingsFile(), "audioDeviceState", c.stored);
        AppSettings store;
        const auto xml = readSetting (store.getUserSettings(), settingKeys::audioDeviceState);
        // The message is cut to 120 characters because two of the cases hold a hundred thousand
        // characters or more.
        EXPECT_EQ (xml != nullptr, c.used) << c.stored.substring (0, 120);
    }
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
              // Here the application's own folder name is taken by a plain file, so the settings
              // file's folder cannot be created.
              ASSERT_TRUE (settingsFile().getParentDirectory().replaceWithText ("x"));
          } },
    };
    for (const auto& c : cases)
    {
        // Each case leaves something different at the same path, a file or a folder, so the tree
        // is cleared before the next is made.
        home.getChildFile (".config").deleteRecursively();
        c.make();
        AppSettings store;
        // Unlike the files in the two tests that follow, these still give a usable object, which
        // starts from the defaults and keeps changes in memory.
        auto* file = store.getUserSettings();
        ASSERT_NE (file, nullptr) << c.what;
        EXPECT_TRUE (readSetting (file, settingKeys::showEmptySlots)) << c.what;
        EXPECT_EQ (readSetting (file, settingKeys::normalizeTargetLufs), -18.0) << c.what;
        writeSetting (file, settingKeys::showEmptySlots.name, false, Save::now);
        // The change holds for this run even though it cannot be written.
        EXPECT_FALSE (readSetting (file, settingKeys::showEmptySlots)) << c.what;
    }
}

TEST_F (SettingsHome, AFileTheReaderCouldNotSurviveCountsAsNoSettingsAndIsLeftAlone)
{
    const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    juce::MemoryOutputStream manyKeys;
    manyKeys << head << "<PROPERTIES>";
    for (int i = 0; i < 60000; ++i)
        manyKeys << "<VALUE name=\"k" << i << "\" val=\"\"/>";
    manyKeys << "</PROPERTIES>";
    juce::MemoryOutputStream binary;
    // The leading count claims the largest int although only 400000 pairs follow, so a reader
    // cannot rely on it to learn how much there is.
    binary.writeInt (std::numeric_limits<int>::max());
    for (int i = 0; i < 400000; ++i)
    {
        binary.writeString ("k" + juce::String (i));
        binary.writeString ({});
    }
    juce::MemoryOutputStream binaryFile;
    binaryFile.write ("PROP", 4);
    binaryFile.write (binary.getData(), binary.getDataSize());
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    // Copies the bytes without a terminating zero, so the block equals what the file will hold and
    // can be compared with it later.
    auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };
    const Case cases[] = {
        { "elements nested a hundred thousand deep",
          text (head + "<PROPERTIES><VALUE name=\"previewVolume\">" + juce::String::repeatedString ("<a>", 100000)
                + juce::String::repeatedString ("</a>", 100000) + "</VALUE></PROPERTIES>") },
        { "sixty thousand keys", manyKeys.getMemoryBlock() },
        { "the framework's binary form with four hundred thousand keys", binaryFile.getMemoryBlock() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        {
            AppSettings store;
            auto* file = store.getUserSettings();
            EXPECT_EQ (file, nullptr);
            // Writing through the null pointer must do nothing. The file is compared after the
            // block ends, so a save made on closing the store would be caught too.
            writeSetting (file, settingKeys::showEmptySlots.name, false, Save::now);
        }
        juce::MemoryBlock after;
        ASSERT_TRUE (settingsFile().loadFileAsData (after));
        EXPECT_TRUE (after == c.bytes);
    }
}

TEST_F (SettingsHome, AFileThatWouldHaveTheReaderWaitOnAPipeCountsAsNoSettingsAndIsLeftAlone)
{
    const auto pipe = home.getChildFile ("pipe");
    // Nobody writes to this pipe, so a plain open for reading would block. It lies outside .config
    // and therefore survives the clearing between cases.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    struct Case
    {
        const char* what;
        std::function<void()> make;
        // The pipe that a careless reader would block on. For the link and the document type this
        // is the target, not the settings file.
        juce::File waitedOn;
    };
    const Case cases[] = {
        { "a pipe where the file belongs",
          [&] { ASSERT_EQ (::mkfifo (path (settingsFile()).c_str(), 0600), 0); }, settingsFile() },
        { "a link to a pipe", [&] { ASSERT_TRUE (pipe.createSymbolicLink (settingsFile(), true)); }, pipe },
        { "a document type that has the reader open a pipe for an entity",
          [&] {
              writeFile ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"" + pipe.getFullPathName()
                         + "\">\n<PROPERTIES>\n  <VALUE name=\"previewVolume\" val=\"&v;\"/>\n</PROPERTIES>\n");
          },
          pipe },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        home.getChildFile (".config").deleteRecursively();
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        c.make();
        // What the path holds, told apart without opening a pipe.
        const auto heldAt = [&] {
            // lstat describes the link itself where stat would follow it. The pipe and link checks
            // must come before loadFileAsString, which would open the pipe and hang the test.
            struct stat info {};
            if (::lstat (path (settingsFile()).c_str(), &info) != 0)
                return juce::String ("nothing");
            if (S_ISFIFO (info.st_mode))
                return juce::String ("a pipe");
            if (S_ISLNK (info.st_mode))
                return "a link to " + settingsFile().getLinkedTarget().getFullPathName();
            return "a file of " + settingsFile().loadFileAsString();
        };
        const auto before = heldAt();
        {
            // Started before the store is opened, since a blocked open would never return to this
            // thread. The inner block closes the store before stop() is called, so closing is
            // watched as well.
            riffvault::testing::PipeWatchdog watchdog (path (c.waitedOn), 2000);
            {
                AppSettings store;
                auto* file = store.getUserSettings();
                EXPECT_EQ (file, nullptr);
                writeSetting (file, settingKeys::showEmptySlots.name, false, Save::now);
            }
            EXPECT_FALSE (watchdog.stop()) << "the store waited for a writer of the pipe";
        }
        EXPECT_EQ (heldAt(), before);
    }
}
