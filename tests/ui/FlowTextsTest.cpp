// What the window says about loudness, batches and confirmations, and what its slot menus offer.
#include "ui/FlowPrompts.h"
#include "ui/LoudnessTexts.h"
#include "ui/MainComponentText.h"
#include "ui/SlotMenus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace riffvault::ui {
namespace {

// juce::String's constructor from const char* expects plain ASCII, so literals with UTF-8 escapes
// have to come through here.
juce::String u(const char* text)
{
    return juce::String::fromUTF8(text);
}

// An empty lufs means that no loudness could be measured. A non-zero impossible count marks the
// audio as damaged, whatever the other two values say.
wav::LoudnessReading reading(std::optional<double> lufs, double truePeak, std::uint64_t impossible = 0)
{
    wav::LoudnessReading r;
    r.integratedLufs = lufs;
    r.truePeakDb = truePeak;
    r.impossibleSamples = impossible;
    return r;
}

TEST(LoudnessVerdict, TextsAndFlagsAgainstTheTarget)
{
    // Minus infinity is the peak of pure silence in decibels.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        wav::LoudnessReading reading;
        double target;
        const char* cell;
        const char* readout;
        const char* tooltip;
        bool attention;
        bool damaged;
    };
    // The possible boost is the distance from the peak to a ceiling of -1 dBTP. In the first three
    // rows 3.2 dB are missing: a peak of -6.0 leaves 5.0 dB, enough; -2.0 leaves only 1.0; -0.5 is
    // already over, so nothing can be done and attention is off. Above the target the peak plays
    // no part, since the level goes down. -18.1 counts as being at -18. Damage goes before the
    // loudness, so the last row shows no number.
    const Case cases[] = {
        { reading(-21.24, -6.0), -18, "-21.2", "-21.2 LUFS \xc2\xb7 3.2 dB below target -18",
          "Peak -6.0 dBTP \xc2\xb7 target -18 LUFS.", true, false },
        { reading(-21.24, -2.0), -18, "-21.2",
          "-21.2 LUFS \xc2\xb7 3.2 dB below target -18 \xc2\xb7 only +1.0 dB possible",
          "Peak -2.0 dBTP \xc2\xb7 target -18 LUFS. Only +1.0 dB fits without clipping.", true, false },
        { reading(-21.24, -0.5), -18, "-21.2",
          "-21.2 LUFS \xc2\xb7 3.2 dB below target -18 \xc2\xb7 peak-limited, nothing to gain",
          "Peak -0.5 dBTP \xc2\xb7 target -18 LUFS. Cannot be raised without clipping.", false, false },
        { reading(-18.1, -6.0), -18, "-18.1", "-18.1 LUFS \xc2\xb7 at target -18",
          "Peak -6.0 dBTP \xc2\xb7 target -18 LUFS.", false, false },
        { reading(-14.0, -1.5), -18, "-14.0", "-14.0 LUFS \xc2\xb7 4.0 dB above target -18",
          "Peak -1.5 dBTP \xc2\xb7 target -18 LUFS.", true, false },
        { reading(-20.0, -6.0), -16.5, "-20.0", "-20.0 LUFS \xc2\xb7 3.5 dB below target -16.5",
          "Peak -6.0 dBTP \xc2\xb7 target -16.5 LUFS.", true, false },
        // No finite peak: the whole boost is the gain.
        { reading(-30.0, -inf), -18, "-30.0", "-30.0 LUFS \xc2\xb7 12.0 dB below target -18",
          "Peak -inf dBTP \xc2\xb7 target -18 LUFS.", true, false },
        { reading(std::nullopt, -inf), -18, "n/a", "silent or too short to measure",
          "Nothing to measure: silence, or under 400 ms of audio.", false, false },
        { reading(-20.0, -3.0, 12), -18, "damaged", "damaged audio",
          "This file contains bytes that are not sound. Re-push the loop from its original; Normalize will not "
          "touch it.",
          true, true },
    };
    for (const auto& c : cases) {
        const auto v = loudnessVerdictText(c.reading, c.target);
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(u(c.cell), v.cellText);
        EXPECT_EQ(u(c.readout), v.readoutText);
        EXPECT_EQ(u(c.tooltip), v.tooltip);
        EXPECT_EQ(c.attention, v.attention);
        EXPECT_EQ(c.damaged, v.damaged);
    }
}

TEST(LoudnessVerdict, NotesFollowTheReadout)
{
    // The note adds the peak to the readout, and for damaged audio the number of impossible
    // samples, which the readout leaves out.
    EXPECT_EQ(u("-21.2 LUFS \xc2\xb7 3.2 dB below target -18, peak -6.0 dBTP"),
              loudnessVerdictText(reading(-21.24, -6.0), -18).noteText);
    EXPECT_EQ(u("silent or too short to measure"), loudnessVerdictText(reading(std::nullopt, 0), -18).noteText);
    EXPECT_EQ(u("damaged audio: 12 impossible sample value(s)"),
              loudnessVerdictText(reading(-20.0, -3.0, 12), -18).noteText);
}

TEST(NormalizeOutcome, TextsOfRewrittenAndUntouchedLoops)
{
    struct Case {
        bool changed, capped;
        double measured, gain;
        const char* text;
    };
    // The level after the arrow is the measured one plus the gain: -21.2 + 3.2 reaches the target
    // of -18.0, but a capped -24.0 + 2.0 ends at -22.0, and the text must show that and not the
    // target. When nothing was changed, capped decides which of the two reasons is given.
    const Case cases[] = {
        { true, false, -21.2, 3.2, "+3.2 dB (-21.2 \xe2\x86\x92 -18.0 LUFS)" },
        { true, false, -15.5, -2.5, "-2.5 dB (-15.5 \xe2\x86\x92 -18.0 LUFS)" },
        { true, true, -24.0, 2.0, "+2.0 dB (-24.0 \xe2\x86\x92 -22.0 LUFS), boost capped at the -1 dBTP peak ceiling" },
        { false, true, -24.0, 0.0,
          "already peaking at the -1 dBTP ceiling (measured -24.0 LUFS), nothing to give it, file untouched" },
        { false, false, -18.1, 0.0, "already at -18.0 LUFS (measured -18.1), file untouched" },
    };
    for (const auto& c : cases) {
        commands::NormalizeResult r;
        r.changed = c.changed;
        r.capped = c.capped;
        r.measuredLufs = c.measured;
        r.gainDb = c.gain;
        EXPECT_EQ(u(c.text), normalizeOutcomeText(r, -18.0));
    }
}

// The rules run in order: damaged, not measured, already at target, then normalized with or
// without the cap. The first row has a measured loudness and a gain as well, and still must report
// only the damage.
TEST(UploadNote, FirstRuleThatApplies)
{
    using L = ImportResult::Loudness;
    struct Case {
        L loudness;
        const char* text;
    };
    // Takes the values by position so that a row fits on one line; the two numbers in the middle
    // are the measured loudness and then the gain.
    auto make = [](bool measured, bool atTarget, bool capped, double lufs, double gain, bool damaged,
                   std::uint64_t impossible) {
        L l;
        l.measured = measured;
        l.alreadyAtTarget = atTarget;
        l.capped = capped;
        l.measuredLufs = lufs;
        l.gainDb = gain;
        l.damaged = damaged;
        l.impossibleSamples = impossible;
        return l;
    };
    const Case cases[] = {
        { make(true, false, false, -20, 2, true, 3),
          "not normalized: 3 impossible sample value(s), the audio looks damaged" },
        { make(false, false, false, 0, 0, false, 0), "not normalized: too short or too quiet to measure" },
        { make(true, true, false, -18.05, 0, false, 0), "already at -18.0 LUFS (measured -18.1), file untouched" },
        { make(true, false, false, -21.2, 3.2, false, 0), "normalized +3.2 dB (-21.2 \xe2\x86\x92 -18.0 LUFS)" },
        { make(true, false, true, -30.0, 4.0, false, 0),
          "normalized +4.0 dB (-30.0 \xe2\x86\x92 -26.0 LUFS), boost capped at the -1 dBTP peak ceiling" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(u(c.text), uploadLoudnessNote(c.loudness, -18.0));
}

TEST(BatchSummaries, CountOnlyWhatHappened)
{
    // The hint follows only when at least one slot was normalized; otherwise there is nothing new
    // to hear.
    const auto hint = u(" \xe2\x80\x94 Disconnect to hear it on the pedal.");
    // The arguments are the slots finished, those of them already at target, the failed and the
    // cancelled. Finished includes the ones at target but not the failed: 3, 1, 1 reads as 2
    // normalized, 1 at target and 1 failed. Zero counts are left out, except for the normalized
    // one.
    EXPECT_EQ("Batch done: 1 slot normalized, 2 cancelled before starting" + hint, normalizeBatchSummary(1, 0, 0, 2));
    EXPECT_EQ(juce::String("Batch done: 0 slots normalized, 3 already at target"), normalizeBatchSummary(3, 3, 0, 0));
    EXPECT_EQ("Batch done: 2 slots normalized, 1 already at target, 1 failed" + hint, normalizeBatchSummary(3, 1, 1, 0));
    // The failed slot is not among the 4 measured. Off target is the attention count less the
    // damaged ones, so 2 and 1 below read as 1 off target and 1 damaged.
    EXPECT_EQ(juce::String("Loudness check done: 4 measured, 1 failed"), loudnessBatchSummary(false, 4, 0, 0, 1));
    // A damaged verdict counts for attention too; it is reported once, as damaged.
    EXPECT_EQ(juce::String("Loudness check done: 3 measured, 1 off target, 1 damaged"), loudnessBatchSummary(false, 3, 2, 1, 0));
    EXPECT_EQ(juce::String("Loudness check stopped: 3 measured"), loudnessBatchSummary(true, 3, 0, 0, 0));
    EXPECT_EQ(u("Checking the loudness of 1 slot in the background \xe2\x80\x94 Esc stops it."), loudnessBatchStarted(1));
}

TEST(Confirmations, TitlesMessagesAndButtons)
{
    const auto clear = clearConfirmation(7, "Bass");
    EXPECT_EQ(juce::String("Clear slot 7 (Bass)?"), clear.title);
    // An empty name drops the brackets as well.
    EXPECT_EQ(juce::String("Clear slot 7?"), clearConfirmation(7, {}).title);
    EXPECT_TRUE(clear.message.startsWith("The slot returns to factory state.\n\n"));
    // The bullet comes directly after the end of a sentence and a single newline, so this also
    // pins where the list begins.
    EXPECT_TRUE(clear.message.contains(u(".\n\xe2\x80\xa2 Delete permanently")));
    // Return answers the first button and Escape the last: the act, then Cancel.
    ASSERT_EQ(3u, clear.buttons.size());
    EXPECT_EQ(juce::String("Move to trash"), clear.buttons[0].text);
    EXPECT_EQ(1, clear.buttons[0].result);
    EXPECT_EQ(juce::String("Delete permanently"), clear.buttons[1].text);
    EXPECT_EQ(2, clear.buttons[1].result);
    EXPECT_EQ(juce::String("Cancel"), clear.buttons[2].text);
    EXPECT_EQ(0, clear.buttons[2].result);

    // The range is given in samples: 89200 - 1000 = 88200, which is 2.0 s at 44100 per second.
    const auto trim = trimConfirmation(4, 1000, 89200);
    EXPECT_EQ(juce::String("Trim slot 4?"), trim.title);
    EXPECT_EQ(juce::MessageBoxIconType::QuestionIcon, trim.icon);
    EXPECT_TRUE(trim.message.startsWith("The loop becomes the selected 2.0 s. The original WAV"));

    const auto downmixB = downmixConfirmation(9, "Riff", wav::Placement::OutputBOnly);
    EXPECT_EQ(juce::String("Downmix slot 9 (Riff) to mono, OUTPUT B only?"), downmixB.title);
    EXPECT_TRUE(downmixB.message.startsWith("Left and right are averaged into one signal, which goes to OUTPUT B "
                                            "alone. OUTPUT A stays silent"));
    EXPECT_EQ(juce::String("Downmix"), downmixB.buttons[0].text);

    EXPECT_EQ(juce::String("Replace slot 3?"), replaceConfirmation(3).title);
    EXPECT_EQ(juce::String("Normalize slot 2 (Pad) to -16.5 LUFS?"), normalizeConfirmation(2, "Pad", -16.5).title);
    EXPECT_EQ(juce::String("Normalize 1 slots to -18 LUFS?"), normalizeBatchConfirmation(1, "-18 LUFS").title);
    EXPECT_EQ(u("Pull slot 12 to\xe2\x80\xa6"), pullChooser(12, {}).title);
    EXPECT_TRUE(pullChooser(12, {}).folders);
    EXPECT_EQ(juce::String("*.wav;*.mp3;*.aiff;*.aif;*.flac;*.ogg"), pushChooser(12, {}).patterns);
}

// The notice names the tab the shortcut shows and the shortcut as this platform writes it.
TEST(SettingsMovedNotice, NamesTheTabAndThePlatformsShortcut)
{
#if JUCE_MAC
    const auto shortcut = u("\xe2\x8c\x98I");
#else
    const juce::String shortcut = "Ctrl+I";
#endif
    // The key is passed in lower case and shown in upper case.
    EXPECT_EQ(shortcut, text::commandShortcut('i'));
    EXPECT_EQ("Name, tempo, One Shot and Play Count-In moved to the Properties tab (" + shortcut
                  + u(") \xe2\x80\x94 the One Shot and Play Count-In cells still switch them."),
              text::settingsMovedNotice("Properties"));
}

TEST(Confirmations, AlertWindowCarriesTheButtonsAndDrawsTheText)
{
    const auto window = makeAlertWindow(clearConfirmation(7, "Bass"));
    ASSERT_EQ(3, window->getNumButtons());
    window->setSize(520, 260);
    // Taking the snapshot runs the window's painting without putting it on the screen.
    const auto picture = window->createComponentSnapshot(window->getLocalBounds());
    // The picture is saved only when this variable names a folder, so an ordinary run writes
    // nothing.
    if (const auto out = juce::SystemStats::getEnvironmentVariable("RIFFVAULT_PICTURES", {}); out.isNotEmpty()) {
        juce::FileOutputStream stream(juce::File(out).getChildFile("clear-confirmation.png"));
        // A FileOutputStream opens an existing file at its end. Without going back to 0 and
        // truncating, a second run would append its PNG to the old one.
        stream.setPosition(0);
        stream.truncate();
        juce::PNGImageFormat().writeImageToStream(picture, stream);
    }
    EXPECT_EQ(520, picture.getWidth());
}

// An entry with id 0 and no children is a separator and is shown as "---"; one with children keeps
// its text whatever its id. Submenus are not descended into, so their items need a check of their
// own.
std::vector<std::pair<juce::String, bool>> flatten(const std::vector<MenuEntry>& menu)
{
    std::vector<std::pair<juce::String, bool>> items;
    for (const auto& e : menu)
        items.emplace_back(e.id == 0 && e.children.empty() ? juce::String("---") : e.text, e.enabled);
    return items;
}

TEST(SlotMenu, ItemsAndTheirStateByWhatTheSlotHolds)
{
    using Items = std::vector<std::pair<juce::String, bool>>;
    const auto e = u("\xe2\x80\xa6");
    struct Case {
        bool hasAudio, checking;
        double target;
        Items items;
    };
    // Without audio only pushing and clearing stay possible; clearing does not depend on audio.
    // While a check runs, its entry turns into the stop command and is enabled even for an empty
    // slot. The target is written without needless decimals: -18, but -14.5.
    const Case cases[] = {
        { false, false, -18,
          { { "Push audio here" + e, true }, { "Pull to folder" + e, false }, { "Downmix to mono", false },
            { "Normalize to -18 LUFS" + e, false }, { "Check loudness", false }, { "---", true },
            { "Clear slot" + e, true } } },
        { true, false, -14.5,
          { { "Replace audio" + e, true }, { "Pull to folder" + e, true }, { "Downmix to mono", true },
            { "Normalize to -14.5 LUFS" + e, true }, { "Check loudness", true }, { "---", true },
            { "Clear slot" + e, true } } },
        { false, true, -18,
          { { "Push audio here" + e, true }, { "Pull to folder" + e, false }, { "Downmix to mono", false },
            { "Normalize to -18 LUFS" + e, false }, { "Stop loudness check", true }, { "---", true },
            { "Clear slot" + e, true } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.items, flatten(slotMenuEntries(c.hasAudio, c.checking, c.target)));

    // Index 2 is the Downmix entry, as in the lists above. The children are copied out because the
    // menu itself is a temporary that ends with this statement; a reference would dangle.
    const auto downmix = slotMenuEntries(true, false, -18)[2].children;
    ASSERT_EQ(3u, downmix.size());
    EXPECT_EQ(slotMenuIds::downmixB, downmix[2].id);
    EXPECT_EQ("OUTPUT B only" + e, downmix[2].text);
}

TEST(SlotsMenu, CountsOnlySlotsWithAudio)
{
    using Items = std::vector<std::pair<juce::String, bool>>;
    const auto e = u("\xe2\x80\xa6");
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ((Items { { "Check loudness (1 slot)", true }, { "Normalize 1 slot to -18 LUFS" + e, true } }),
              flatten(slotsMenuEntries(1, false, -18)));
    EXPECT_EQ((Items { { "Check loudness (0 slots)", false }, { "Normalize 0 slots to -18 LUFS" + e, false } }),
              flatten(slotsMenuEntries(0, false, -18)));
    // Stopping has to work whatever the count is, so only the normalize entry is disabled at zero
    // slots.
    EXPECT_EQ((Items { { "Stop loudness check", true }, { "Normalize 0 slots to -18 LUFS" + e, false } }),
              flatten(slotsMenuEntries(0, true, -18)));
}

} // namespace
} // namespace riffvault::ui
