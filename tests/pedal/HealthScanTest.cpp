/*
 * Builds small card volumes, plants one condition on each and compares the scan's findings,
 * severity and wording included, with an exact list. Most tests go through the same path: memory
 * text and slot folders are written, the scan runs over the root, and the whole vector is
 * compared, so an extra finding fails as surely as a lacking one. Others watch the cost and side
 * effects of scanning by counting the bytes read and the files opened. The last tests call the
 * check for indexable audio directly and hold it against the full WAV parser.
 */
#include "pedal/HealthScan.h"

#include "pedal/ClearSwap.h"
#include "pedal/Error.h"
#include "pedal/FileIO.h"
#include "pedal/SlotAudio.h"
#include "pedal/Volume.h"
#include "pedal/Wav.h"
#include "tests/pedal/CommandTree.h"
#include "tests/support/BytesRead.h"
#include "tests/support/OpenWatch.h"
#include "tests/support/PedalVolume.h"
#include "tests/support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

namespace riffvault {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Scans by root alone, so the memory files are read afresh on each call and a test can rewrite
// them between two scans.
std::vector<HealthFinding> scan(const PedalVolume& pedal) { return commands::scanVolume(pedal.root()); }

std::string floatTake() { return testing::toneWav(0.1); }

// A well-formed WAV in a format the pedal can't index. Its 400 data bytes are 100 frames of two
// 16-bit samples.
std::string pcm16Take() { return riff(chunk("fmt ", fmtBody(1, 2, 44100, 16)) + chunk("data", std::string(400, '\1'))); }

TEST(HealthScan, AHealthyVolumeHasNoFindings)
{
    // Slot 2 holds 16-bit audio and still gives no finding, because its entry says it has audio.
    // The same take in a slot without such an entry is reported in AudioThePedalHasNotIndexed.
    PedalVolume pedal(volumeWith({slotWith(1, "Intro", {{"WavStat", 1}}, floatTake()),
                                  slotWith(2, "", {{"WavStat", 1}}, pcm16Take())}));
    EXPECT_EQ(std::vector<HealthFinding>{}, scan(pedal));
}

TEST(HealthScan, EveryJunkFileIsAProblemWithOneText)
{
    PedalVolume pedal;
    const auto appleDouble = pedal.slotDir(1) / "._001_1.WAV";
    const auto thumbs = pedal.root() / "ROLAND" / "Thumbs.db";
    volume::writeWholeFile(appleDouble, "x");
    volume::writeWholeFile(thumbs, "x");
    // Lies beside the ROLAND folder, not in it, and must stay out of the findings.
    volume::writeWholeFile(pedal.root() / "Thumbs.db", "outside ROLAND");
    auto findings = scan(pedal);
    // Folders are listed in no fixed order, so the findings are sorted before the comparison. Both
    // texts share their beginning, which leaves the path to decide, and min and max below give the
    // same order.
    std::sort(findings.begin(), findings.end(), [](auto& a, auto& b) { return a.text < b.text; });
    const std::vector<HealthFinding> expected{
        {2, "AppleDouble junk (pedal may refuse to boot): " + std::min(appleDouble.string(), thumbs.string())},
        {2, "AppleDouble junk (pedal may refuse to boot): " + std::max(appleDouble.string(), thumbs.string())}};
    EXPECT_EQ(expected, findings);
}

TEST(HealthScan, MemoryFileFindings)
{
    // Makes a memory file with write generation g. The flag changes only the name in slot 4, so
    // two files can differ in their bodies, their generations or both, independently.
    const auto withBody = [](std::uint32_t g, bool other) {
        return PedalVolume::memoryText({slotWith(4, other ? "Other" : "")}, g);
    };
    // Shared ending of the two "differ" texts. The generations are named before it only when both
    // trailers can be read.
    const std::string diverge =
        " — normal right after a save on the pedal; a reboot reconciles the pair";
    struct Case {
        const char* what;
        std::optional<std::string> memory1, memory2;
        // Two steps apart, 0x37 and 0x39, is a finding, while one step or none is not. The count
        // wraps at 32 bits, so 0xFFFFFFFF followed by 0 is one step. Differing bodies are only a
        // note of severity 0, and a malformed trailer adds its own finding in front of that note.
        std::vector<HealthFinding> expected;
    } cases[] = {
        {"generations apart", withBody(0x37, false), withBody(0x39, false),
         {{1, "MEMORY write generations 0x37 / 0x39 are more than one step apart — unexpected state, consider a Backup before writing"}}},
        {"one step across the wrap", withBody(0xFFFFFFFFu, false), withBody(0, false), {}},
        {"equal generations", withBody(9, false), withBody(9, false), {}},
        {"bodies differ", withBody(0x38, true), withBody(0x37, false),
         {{0, "MEMORY1 and MEMORY2 differ (write generations 0x38 / 0x37)" + diverge}}},
        {"bodies differ, one trailer malformed", PedalVolume::withTrailer(withBody(1, true), std::nullopt),
         withBody(0x37, false),
         {{2, "MEMORY1.RC0 trailer is malformed — causes LOOPER DATA READ ERR"},
          {0, "MEMORY1 and MEMORY2 differ" + diverge}}},
        {"MEMORY2 not an RC0 file", withBody(0x38, false), std::string("<database name=\"RC-5\">"),
         {{2, "MEMORY2.RC0: not an RC0 memory file: missing </database>"}}},
    };
    for (const auto& c : cases) {
        // A new volume for each case, with both memory files replaced, so nothing but the pair
        // under test can cause a finding.
        PedalVolume pedal;
        pedal.writeMemory(1, *c.memory1);
        pedal.writeMemory(2, *c.memory2);
        EXPECT_EQ(c.expected, scan(pedal)) << c.what;
    }
}

TEST(HealthScan, SlotsAreCheckedAgainstMemory1Only)
{
    // The entry claims audio but no file is written, which gives one finding that depends on the
    // slot entries being read.
    PedalVolume pedal(volumeWith({slotWith(5, "Verse", {{"WavStat", 1}})}));
    const std::vector<HealthFinding> verse{{1, "slot 5 (\"Verse\") is configured with audio but its folder is empty"}};
    EXPECT_EQ(verse, scan(pedal));

    pedal.writeMemory(2, "broken");
    auto expected = verse;
    // The memory finding goes first, since the scan reports the memory files before the slots.
    expected.insert(expected.begin(), {2, "MEMORY2.RC0: not an RC0 memory file: missing </database>"});
    EXPECT_EQ(expected, scan(pedal));

    pedal.writeMemory(1, "broken");
    // MEMORY2 is valid again and holds the same slot 5 entry, yet no slot finding is expected:
    // with MEMORY1 unreadable, the scan doesn't fall back on the other copy.
    pedal.writeMemory(2, PedalVolume::memoryText({slotWith(5, "Verse", {{"WavStat", 1}})}, 57));
    EXPECT_EQ((std::vector<HealthFinding>{{2, "MEMORY1.RC0: not an RC0 memory file: missing </database>"}}),
              scan(pedal));
}

TEST(HealthScan, AudioThePedalHasNotIndexed)
{
    // Used when at least one file has the wrong format or can't be read as a WAV. One such file
    // decides the text for the whole slot, and it wins over the cut-short text when both apply.
    const std::string cannot = ", which the pedal cannot index: it plays 32-bit float only. Re-push it through "
                               "Riffvault to convert it — a reboot would discard it, not index it";
    // Used when the format is right but a chunk runs past the end of the file, and no file in the
    // slot calls for the text above.
    const std::string cutText = ", which the pedal cannot index: its audio ends before its header says (the file was "
                                "cut short). Re-push it through Riffvault to convert it — a reboot would discard it, "
                                "not index it";
    // Takes 101 bytes off the end and leaves the header alone, so the header promises more audio
    // than there is.
    const auto cutShort = [](const std::string& take) { return take.substr(0, take.size() - 101); };
    // The second finding of a slot with two files. It stops before the folder's path, which
    // differs from volume to volume and is added in the loop below.
    const auto two = [](const char* names) {
        return HealthFinding{1, "slot 12 holds 2 files: " + std::string(names)
                                    + " — the pedal plays one; keep the one it should play and move the others out of "};
    };
    struct Case {
        const char* what;
        // Names and contents in the order they are written. Some cases write b.wav before a.wav or
        // mix formats, while the expected texts name the files sorted.
        std::vector<std::pair<std::string, std::string>> files;
        // Cutting at 30 bytes leaves 12 bytes of RIFF header, 8 of chunk header and 10 of the
        // format itself, so the format is unknown and the general text applies. In the case with a
        // LIST chunk the audio is complete and only the chunk behind it is cut, yet the take still
        // counts as cut short.
        std::vector<HealthFinding> expected; // a text ending in "out of " goes on with the slot folder
    } cases[] = {
        {"float take", {{"012_1.WAV", floatTake()}},
         {{0, "slot 12 has 012_1.WAV not indexed yet — reboot the pedal to index it"}}},
        {"two float takes", {{"b.wav", floatTake()}, {"a.wav", floatTake()}},
         {{0, "slot 12 has a.wav, b.wav not indexed yet — reboot the pedal to index it"}, two("a.wav, b.wav")}},
        {"pcm16 take", {{"012_1.WAV", pcm16Take()}}, {{1, "slot 12 has 012_1.WAV" + cannot}}},
        {"not a WAV", {{"a.wav", floatTake()}, {"notes.txt", "hello"}},
         {{1, "slot 12 has a.wav, notes.txt" + cannot}, two("a.wav, notes.txt")}},
        // A pulled card cuts a take short: its format is the pedal's, its audio ends too soon.
        {"float take cut short", {{"012_1.WAV", cutShort(floatTake())}}, {{1, "slot 12 has 012_1.WAV" + cutText}}},
        {"float take whose chunk after the audio is cut short",
         {{"012_1.WAV", (floatTake() + chunk("LIST", std::string(40, 'x'))).substr(0, floatTake().size() + 20)}},
         {{1, "slot 12 has 012_1.WAV" + cutText}}},
        {"float take cut short beside a float take", {{"a.wav", cutShort(floatTake())}, {"b.wav", floatTake()}},
         {{1, "slot 12 has a.wav, b.wav" + cutText}, two("a.wav, b.wav")}},
        {"pcm16 take cut short", {{"012_1.WAV", cutShort(pcm16Take())}}, {{1, "slot 12 has 012_1.WAV" + cannot}}},
        {"float take cut short beside a pcm16 take", {{"a.wav", cutShort(floatTake())}, {"b.wav", pcm16Take()}},
         {{1, "slot 12 has a.wav, b.wav" + cannot}, two("a.wav, b.wav")}},
        {"float take cut in its fmt chunk", {{"012_1.WAV", floatTake().substr(0, 30)}},
         {{1, "slot 12 has 012_1.WAV" + cannot}}},
    };
    for (const auto& c : cases) {
        // The default volume is used, and slot 12 has no entry claiming audio, so its files count
        // as not indexed.
        PedalVolume pedal;
        for (const auto& [name, bytes] : c.files)
            volume::writeWholeFile(pedal.slotDir(12) / name, bytes);
        // A copy, because the case is const and the folder's path has to be added to some of its
        // texts. The ending looked for, "out of " with its space, is 7 characters long.
        auto expected = c.expected;
        for (auto& finding : expected)
            if (finding.text.size() > 7 && finding.text.compare(finding.text.size() - 7, 7, "out of ") == 0)
                finding.text += pedal.slotDir(12).string();
        EXPECT_EQ(expected, scan(pedal)) << c.what;
    }
}

// The pedal plays one file of a slot folder; a second one copied in beside it leaves it to chance
// which, so the scan names them and, when the entry's length tells, the one the entry describes.
TEST(HealthScan, ASlotFolderWithMoreThanOneAudioFile)
{
    // At 44100 frames a second, 0.1 seconds make 4410 frames and 0.2 make 8820, the lengths the
    // entries below refer to.
    const auto take = [](double seconds) { return testing::toneWav(seconds); };
    // Tags of a slot that has audio of the given length. The scan can single out a file only when
    // exactly one has this many frames: 4410 picks w2.wav, 999 matches nothing, and two takes of
    // 4410 frames leave it open.
    const auto entry = [](std::int64_t frames) {
        return std::vector<std::pair<std::string, std::int64_t>>{{"WavStat", 1}, {"WavLen", frames}};
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::int64_t>> tags;
        // A name ending in a slash stands for a folder, whose content string is ignored. Such a
        // folder doesn't count as a second file.
        std::vector<std::pair<std::string, std::string>> files;
        std::string expected; // empty: no finding; else goes on with the slot folder
    } cases[] = {
        {"the entry describes one", entry(4410), {{"w2.wav", take(0.1)}, {"ext.wav", take(0.2)}},
         "slot 1 (\"Lead\") holds 2 files: ext.wav, w2.wav — the pedal plays one, and its entry describes "
         "w2.wav; move the other out of "},
        {"three, the entry describes one", entry(8820),
         {{"w2.wav", take(0.1)}, {"ext.wav", take(0.2)}, {"notes.txt", "hello"}},
         "slot 1 (\"Lead\") holds 3 files: ext.wav, notes.txt, w2.wav — the pedal plays one, and its entry "
         "describes ext.wav; move the others out of "},
        {"the entry describes neither", entry(999), {{"w2.wav", take(0.1)}, {"ext.wav", take(0.2)}},
         "slot 1 (\"Lead\") holds 2 files: ext.wav, w2.wav — the pedal plays one; keep the one it should play "
         "and move the others out of "},
        {"the entry describes both", entry(4410), {{"w2.wav", take(0.1)}, {"ext.wav", take(0.1)}},
         "slot 1 (\"Lead\") holds 2 files: ext.wav, w2.wav — the pedal plays one; keep the one it should play "
         "and move the others out of "},
        {"one file beside a folder", entry(4410), {{"w2.wav", take(0.1)}, {"old/", ""}}, ""},
    };
    for (const auto& c : cases) {
        PedalVolume pedal(volumeWith({slotWith(1, "Lead", c.tags)}));
        for (const auto& [name, bytes] : c.files) {
            // back() needs a name that isn't empty, which holds for all the cases above.
            if (name.back() == '/')
                fs::create_directory(pedal.slotDir(1) / name);
            else
                volume::writeWholeFile(pedal.slotDir(1) / name, bytes);
        }
        const auto expected = c.expected.empty()
                                  ? std::vector<HealthFinding>{}
                                  : std::vector<HealthFinding>{{1, c.expected + pedal.slotDir(1).string()}};
        EXPECT_EQ(expected, scan(pedal)) << c.what;
    }
}

// A slot folder that another program filled with thousands of files is scanned at every rescan: the
// scan reads a few headers of it, not every file's, and names a few of the files and counts the rest.
TEST(HealthScan, ACrowdedSlotFolderCostsAFewHeadersPerScan)
{
    const std::size_t crowd = 2000;
    // About 441 frames of 8 bytes, some 3.5 KB. Reading all 4,001 files would therefore cost
    // around 14 MB, far above the limit checked below.
    const auto small = testing::toneWav(0.01); // under a page: a header read reads all of it
    PedalVolume pedal(volumeWith({slotWith(1, "Lead", {{"WavStat", 1}, {"WavLen", 4410}}, testing::toneWav(0.1))}));
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= crowd; ++i) {
        char name[16];
        // The zero padding makes the sorted order equal the counting order, so that names[0] to
        // names[9] are the ones the scan lists. A name such as f0001.wav takes 10 bytes with its
        // end mark and fits the buffer.
        std::snprintf(name, sizeof name, "f%04zu.wav", i);
        names.push_back(name);
        // The crowd goes into both slots: slot 1 has an entry and its own take besides, 2001 files
        // in all, and slot 2 has only the 2000.
        for (const int slot : {1, 2})
            std::ofstream(pedal.slotDir(slot) / name, std::ios::binary) << small;
    }
    const auto first = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += (text.empty() ? "" : ", ") + names[i];
        return text;
    };
    // Read before the count starts, so that the memory files don't add to the bytes charged to the
    // slot folders.
    const auto memory = rc0::scanMemory(pedal.root());
    const auto before = testing::bytesReadSoFar();
    const auto findings = commands::scanVolume(pedal.root(), memory);
    // Inside the measured stretch on purpose: picking the slot's file by its length of 4410 frames
    // must stay cheap in a crowded folder too.
    const auto chosen = volume::slotAudioFile(pedal.slotDir(1), volume::listSlotAudio(pedal.root(), 1), 4410);
    // Some dozens of the 4,001 headers: a few per folder and question.
    EXPECT_LT(testing::bytesReadSoFar() - before, 100 * small.size());
    EXPECT_EQ("001_1.WAV", chosen);
    const auto keepOne = " — the pedal plays one; keep the one it should play and move the others out of ";
    // Ten names are listed and the rest counted: 001_1.WAV and nine others leave 1991 of 2001, and
    // ten leave 1990 of 2000. Slot 1 gets the general advice, without naming the file its entry
    // describes, although the direct call above finds it.
    EXPECT_EQ((std::vector<HealthFinding>{
                  {1, "slot 1 (\"Lead\") holds 2001 files: 001_1.WAV, " + first(9) + " and 1991 more" + keepOne + pedal.slotDir(1).string()},
                  {0, "slot 2 has " + first(10) + " and 1990 more not indexed yet — reboot the pedal to index it"},
                  {1, "slot 2 holds 2000 files: " + first(10) + " and 1990 more" + keepOne + pedal.slotDir(2).string()},
              }),
              findings);
}

// A link where the card has a slot folder, a slot's file or a card folder leads off the card: the scan
// names it, with what to do, and never describes what lies behind it (nor calls a folder empty).
TEST(HealthScan, ALinkOnTheCardIsNamedNotDescribed)
{
    const std::string folderLink = " is a link, not a folder — move it off the card and put the folder itself there";
    const auto fileLink = [](int slot, const char* name) {
        return HealthFinding{1, "slot " + std::to_string(slot) + " holds " + name
                                    + ", which is a link, not a file — move it off the card and put the file itself there"};
    };
    struct Case {
        const char* what;
        // Puts the link on the card; outside is a folder off the card that holds a real take.
        std::function<void(const PedalVolume&, const fs::path& outside)> plant;
        // A function, not a value, because the text for the WAVE folder contains the path of a
        // volume that doesn't exist yet when the table is built.
        std::function<HealthFinding(const PedalVolume&)> expected;
    };
    const auto linkSlotFolder = [](int slot) {
        // Captures the slot by value, since this function outlives the call that makes it.
        return [slot](const PedalVolume& p, const fs::path& outside) {
            // The name has to be free before a link can take its place.
            fs::remove_all(p.slotDir(slot));
            fs::create_directory_symlink(outside, p.slotDir(slot));
        };
    };
    const Case cases[] = {
        {"a configured slot's folder", linkSlotFolder(4), [&](const PedalVolume&) { return HealthFinding{1, "slot 4" + folderLink}; }},
        {"an empty slot's folder", linkSlotFolder(7), [&](const PedalVolume&) { return HealthFinding{1, "slot 7" + folderLink}; }},
        {"a configured slot's file",
         [](const PedalVolume& p, const fs::path& outside) {
             fs::remove(p.slotDir(4) / "004_1.WAV");
             fs::create_symlink(outside / "take.wav", p.slotDir(4) / "004_1.WAV");
         },
         [&](const PedalVolume&) { return fileLink(4, "004_1.WAV"); }},
        {"a file in an empty slot",
         [](const PedalVolume& p, const fs::path& outside) { fs::create_symlink(outside / "take.wav", p.slotDir(12) / "x.wav"); },
         [&](const PedalVolume&) { return fileLink(12, "x.wav"); }},
        {"the folder of all slot folders",
         [](const PedalVolume& p, const fs::path& outside) {
             const auto wave = p.root() / "ROLAND" / "WAVE";
             // The real folder is moved, so every slot stays reachable through the link. Slot 4 is
             // configured, and still only the link is reported, with no word on any slot behind
             // it.
             fs::rename(wave, outside / "WAVE");
             fs::create_directory_symlink(outside / "WAVE", wave);
         },
         [&](const PedalVolume& p) { return HealthFinding{1, (p.root() / "ROLAND" / "WAVE").string() + folderLink}; }},
    };
    for (const auto& c : cases) {
        PedalVolume pedal(volumeWith({slotWith(4, "Four", {{"WavStat", 1}}, floatTake())}));
        const auto outside = pedal.computer() / "outside";
        fs::create_directories(outside);
        // A real float take behind the link makes following it visible: slot 7, for one, would
        // then be reported as having take.wav not indexed yet.
        volume::writeWholeFile(outside / "take.wav", floatTake());
        c.plant(pedal, outside);
        // Exactly one finding is allowed, so a slot named as a link must not also be called empty
        // or not indexed.
        EXPECT_EQ(std::vector<HealthFinding>{c.expected(pedal)}, scan(pedal)) << c.what;
    }
}

// Nor is any of them opened (the kernel's open notices tell), the memory file a pipe included: the
// scan runs with every rescan, and opening a device node runs whatever driver it names.
TEST(HealthScan, AFolderAPipeOrADeviceNodeIsNotIndexableAndIsNeverOpened)
{
    PedalVolume pedal;
    fs::create_directory(pedal.slotDir(12) / "old");
    const auto pipe = pedal.slotDir(12) / "pipe.wav";
    const auto node = pedal.slotDir(12) / "null.wav";
    // Opening a pipe for reading waits until something opens it for writing, so a scan that tried
    // would hang here.
    ASSERT_EQ(0, std::system(("mkfifo '" + pipe.string() + "'").c_str()));
    ASSERT_EQ(0, std::system(("mknod '" + node.string() + "' c 1 3").c_str()));
    // mkfifo refuses a name that exists, so the regular file has to go first.
    fs::remove(pedal.memoryFile(2));
    ASSERT_EQ(0, std::system(("mkfifo '" + pedal.memoryFile(2).string() + "'").c_str()));
    // Has to be in place before the scan, or an early open would go unseen. The number given to
    // ready() matches the three paths.
    OpenWatch watch({pipe, node, pedal.memoryFile(2)});
    ASSERT_TRUE(watch.ready(3));
    const auto findings = scan(pedal);
    // Stops the test before the indexing below if the count is off. It also shows that the three
    // entries in slot 12 bring no finding about holding several files.
    ASSERT_EQ(2u, findings.size());
    EXPECT_EQ((HealthFinding{2, "MEMORY2.RC0: cannot read " + pedal.memoryFile(2).string()}), findings[0]);
    EXPECT_EQ(1, findings[1].severity);
    // Position 0 means that the text starts this way; what follows isn't checked here. The folder
    // "old" is named among the others, so a folder counts as something the pedal can't index.
    EXPECT_EQ(0u, findings[1].text.find("slot 12 has null.wav, old, pipe.wav, which the pedal cannot index"));
    EXPECT_EQ(std::set<std::string>{}, watch.opened());
}

// The header-only check must reach the parser's verdict on the whole file, layout by layout.
TEST(IndexableAudio, AgreesWithParsingTheWholeFile)
{
    const auto floatFmt = chunk("fmt ", fmtBody(3, 2, 44100, 32));
    const auto data = chunk("data", std::string(800, '\0'));
    // 300 chunks of 10 bytes, 3000 in all, put many steps between fmt and data within one 4 KiB
    // stretch.
    std::string manyChunks;
    for (int i = 0; i < 300; ++i)
        manyChunks += chunk("junk", "ab");
    // Headers of 12-byte chunks straddle the 4 KiB boundaries the file is fetched by.
    std::string pagesOfChunks;
    // 1000 chunks of 12 bytes span almost three stretches of 4 KiB. After 36 bytes of RIFF header
    // and fmt chunk, the 339th starts at 36 + 338 * 12 = 4092, so its 8-byte header has 4 bytes on
    // each side of the 4096 boundary.
    for (int i = 0; i < 1000; ++i)
        pagesOfChunks += chunk("odd ", "abc");
    // The table gives no expected answer: the parser decides it for each layout, so a new case
    // needs only its bytes.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"pedal file", testing::toneWav(0.5)},
        {"pcm16", pcm16Take()},
        {"float at 48 kHz mono", riff(chunk("fmt ", fmtBody(3, 1, 48000, 32)) + data)},
        {"LIST before fmt, fact after", riff(chunk("LIST", "INFOabc") + floatFmt + chunk("fact", "1234") + data)},
        {"data before fmt", riff(data + floatFmt)},
        {"chunk after the data", riff(floatFmt + data + chunk("LIST", "abcdef"))},
        {"odd chunk with its pad", riff(chunk("odd ", "abc") + floatFmt + data)},
        {"odd chunk without a pad", riff(chunk("odd ", "abc", -1, false) + floatFmt + data)},
        {"data claims more than the file", riff(floatFmt + chunk("data", std::string(100, '\0'), 1000))},
        {"fmt of 14 bytes", riff(chunk("fmt ", fmtBody(3, 2, 44100, 32).substr(0, 14)) + data)},
        {"fmt of 18 bytes", riff(chunk("fmt ", fmtBody(3, 2, 44100, 32) + "\0\0") + data)},
        {"two fmt chunks", riff(floatFmt + floatFmt + data)},
        {"two data chunks", riff(floatFmt + data + data)},
        {"no data chunk", riff(floatFmt + chunk("LIST", std::string(40, 'x')))},
        {"no fmt chunk", riff(chunk("LIST", std::string(40, 'x')) + data)},
        {"extensible format tag", riff(chunk("fmt ", fmtBody(65534, 2, 44100, 32)) + data)},
        {"block align 0", riff(chunk("fmt ", fmtBody(3, 2, 44100, 32, 0)) + data)},
        {"block align mismatch", riff(chunk("fmt ", fmtBody(3, 2, 44100, 32, 4)) + data)},
        {"43 bytes", testing::toneWav(0.5).substr(0, 43)},
        {"trailing bytes too short for a chunk", riff(floatFmt + data) + "abc"},
        {"RIFX", "RIFX" + testing::toneWav(0.1).substr(4)},
        {"empty", ""},
        {"many chunks", riff(floatFmt + manyChunks + data)},
        {"many chunks, then a second fmt", riff(floatFmt + manyChunks + floatFmt + data)},
        {"chunks over several pages", riff(floatFmt + pagesOfChunks + data)},
        {"chunks over several pages, then a second fmt", riff(floatFmt + pagesOfChunks + floatFmt + data)},
        {"chunks over several pages, then data claims too much",
         riff(floatFmt + pagesOfChunks + chunk("data", std::string(100, '\0'), 1000))},
    };
    PedalVolume pedal;
    for (const auto& c : cases) {
        const auto file = pedal.computer() / "take.wav";
        volume::writeWholeFile(file, c.bytes);
        // Stays false when the parser throws, so a file it rejects must be refused by the header
        // check as well, without an exception getting out.
        bool whole = false;
        try {
            whole = wav::describeFormat(wav::parseWavHeader(c.bytes)) == "float32";
        } catch (const Error&) {
        }
        EXPECT_EQ(whole, commands::isIndexableAudio(file)) << c.what;
    }
    // A folder and a path with nothing there both give false instead of an error.
    EXPECT_FALSE(commands::isIndexableAudio(pedal.computer()));
    EXPECT_FALSE(commands::isIndexableAudio(pedal.computer() / "missing.wav"));
}

TEST(IndexableAudio, ReadsTheHeaderNotTheAudio)
{
    if (!fs::exists("/proc/self/io"))
        GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    PedalVolume pedal;
    const auto take = testing::toneWav(30.0); // 10.5 MB
    volume::writeWholeFile(pedal.slotDir(12) / "012_1.WAV", take);
    // Taken after the take is written, so that only the scan is counted.
    const auto before = bytesReadSoFar();
    const auto findings = scan(pedal);
    // Computed at once, before the checks below can read anything themselves.
    const auto read = bytesReadSoFar() - before;
    ASSERT_EQ(1u, findings.size());
    EXPECT_EQ(0, findings[0].severity);
    // A twentieth of the take is about 529 KB, a loose limit because the scan also reads the
    // memory files. The tight limits for a single file follow below.
    EXPECT_LT(read, take.size() / 20) << read << " bytes read";

    // One file at a time: a take costs a few kilobytes however long its audio and wherever its
    // chunks lie, and a file packed with tiny chunks is read no more than once.
    const auto floatFmt = chunk("fmt ", fmtBody(3, 2, 44100, 32));
    const auto audio = chunk("data", std::string(take.size(), '\0'));
    std::string tinyChunks;
    // 20000 chunks of 10 bytes make 200 KB of headers to step through before the audio is reached.
    for (int i = 0; i < 20000; ++i)
        tinyChunks += chunk("junk", "ab");
    const std::string packed = riff(floatFmt + tinyChunks + chunk("data", std::string(800, '\0')));
    struct Case {
        const char* what;
        std::string bytes;
        // 16 KiB is room for four reads of 4 KiB, whatever the length of the audio. With the fmt
        // chunk behind 10.5 MB of audio, that can be met only by jumping over the data. The packed
        // file may be read whole, plus 4096 bytes, but not twice.
        std::uint64_t mostRead;
    } cases[] = {
        {"30-second take", take, 16 * 1024},
        {"LIST after the audio", riff(floatFmt + audio + chunk("LIST", "INFOabcd")), 16 * 1024},
        {"fmt after the audio", riff(audio + floatFmt), 16 * 1024},
        {"20000 tiny chunks", packed, packed.size() + 4096},
    };
    const auto file = pedal.computer() / "take.wav";
    for (const auto& c : cases) {
        volume::writeWholeFile(file, c.bytes);
        // Started after the file is written, so that nothing the writing reads is counted.
        const auto start = bytesReadSoFar();
        // The answer is checked along with the cost, since a check that gave up early would also
        // read little.
        EXPECT_TRUE(commands::isIndexableAudio(file)) << c.what;
        const auto used = bytesReadSoFar() - start;
        EXPECT_LE(used, c.mostRead) << c.what << ": " << used << " bytes read";
    }
}

} // namespace
} // namespace riffvault
