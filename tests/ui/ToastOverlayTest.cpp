/*
 * Checks two views that lie over a window: a toast that hides itself after a while and an overlay
 * that blocks the window during a batch. Timing is tested partly by calling timerCallback directly
 * and partly by letting the message loop run. Window gives both a known fill and a button
 * underneath, so a test can ask which component a click would reach. Painted results are compared
 * by pixel colour, with the button hidden so that it does not count as ink.
 */
#include "ui/BatchOverlay.h"
#include "ui/Toast.h"
#include "ui/MainComponentText.h"

#include "appkit/Text.h"

#include "tests/support/MessageLoop.h"
#include "tests/ui/Views.h"

#include <gtest/gtest.h>

using riffvault::ui::BatchOverlay;
using riffvault::ui::Toast;
using riffvault::testing::pumpFor;

namespace {

const juce::Colour windowFill{0xff121218};

// A window-sized parent with a filled background and a button underneath the view under test.
struct Window : juce::Component {
    juce::TextButton below{"below"};
    Window()
    {
        setSize(920, 680);
        setVisible(true);
        // The button covers the whole window, so getComponentAt returns it wherever nothing above
        // takes the click.
        addAndMakeVisible(below);
        below.setBounds(getLocalBounds());
    }
    void paint(juce::Graphics& g) override { g.fillAll(windowFill); }
};

} // namespace

// An empty text goes through the same cycle of showing and hiding as any other; it just paints
// nothing, as a later test shows.
TEST(Toast, ShowsForItsTimeAndThenHides)
{
    for (const juce::String& text : {juce::String("Pushed loop.wav to slot 3"), juce::String()}) {
        Toast toast;
        EXPECT_FALSE(toast.isVisible());
        toast.show(text);
        EXPECT_TRUE(toast.isVisible());
        EXPECT_EQ(toast.text, text);
        EXPECT_TRUE(toast.isTimerRunning());
        EXPECT_EQ(toast.getTimerInterval(), 3500);
        toast.timerCallback();
        EXPECT_FALSE(toast.isVisible());
        EXPECT_FALSE(toast.isTimerRunning());
    }
}

TEST(Toast, ALaterToastReplacesTheFirstAndGetsItsFullTime)
{
    Toast toast;
    toast.show("first");
    // The second toast starts at about 1000 ms and should end at 4500. After 3000 ms more the
    // first one's end at 3500 has passed, so a timer that was not restarted would have hidden the
    // toast by then.
    pumpFor(1000);
    toast.show("second");
    EXPECT_EQ(toast.text, "second");
    pumpFor(3000); // past the first toast's end
    EXPECT_TRUE(toast.isVisible());
    // An upper limit for slow machines; the loop ends as soon as the toast is gone.
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    while (toast.isVisible() && juce::Time::getMillisecondCounter() < deadline)
        pumpFor(20);
    EXPECT_FALSE(toast.isVisible());
}

TEST(Toast, LetsClicksReachWhatLiesBelow)
{
    Window window;
    Toast toast;
    window.addChildComponent(toast);
    toast.setBounds(window.getWidth() / 2 - 280, window.getHeight() - 232, 560, 34);
    toast.show("notice");
    // The point lies inside the toast, which covers y from 448 to 482 here, yet the button below
    // is found.
    EXPECT_EQ(window.getComponentAt(juce::Point<int>(460, window.getHeight() - 215)), &window.below);
}

TEST(Toast, DrawsABoxWithTheTextAndEndsLongTextInAnEllipsis)
{
    const juce::Colour box{0xff242430};
    struct Case {
        juce::String name, text;
    };
    const std::vector<Case> cases{
        {"toast-short", juce::String::fromUTF8("Slot 3 renamed \xe2\x80\x94 disconnect to hear it")},
        {"toast-long", juce::String::repeatedString("a long outcome text ", 12)},
    };
    for (const auto& c : cases) {
        Window window;
        window.below.setVisible(false);
        Toast toast;
        window.addChildComponent(toast);
        toast.setBounds(180, 448, 560, 34);
        toast.show(c.text);
        // Cut to the toast's bounds, so the positions below count from its own corner.
        const auto image = picture(window, c.name).getClippedImage(toast.getBounds());

        EXPECT_TRUE(near(image.getPixelAt(5, 17), box, 4));
        const auto outline = image.getPixelAt(280, 0);
        EXPECT_TRUE(near(outline, box.interpolatedWith(juce::Colour(0xff9778ff), 0.5f), 16)) << outline.toString();
        // The text has a margin of 14 pixels at each side, 532 of the 560 in width. The two strips
        // checked next lie inside those margins and must stay free even for the text of 240
        // characters.
        EXPECT_TRUE(near(inkColour(image, {14, 2, 532, 30}, box), juce::Colour(0xffe6e6ee), 8));
        EXPECT_EQ(inkPixels(image, {2, 10, 11, 14}, box), 0);
        EXPECT_EQ(inkPixels(image, {547, 10, 11, 14}, box), 0); // the text stays inside its margins
    }

    Window window;
    window.below.setVisible(false);
    Toast toast;
    window.addChildComponent(toast);
    toast.setBounds(180, 448, 560, 34);
    toast.show({});
    const auto image = picture(window, "toast-empty");
    // With a tolerance of 0, even a faint box around an empty text would be found.
    EXPECT_EQ(inkPixels(image, image.getBounds(), windowFill, 0), 0);
}

// A text that one line would cut short gets a second line, laid out to its end; one that fits
// keeps the one-line box.
TEST(Toast, ATextOneLineWouldCutShortTakesTwoLines)
{
    const juce::Colour box{0xff242430};
    struct Case {
        juce::String name, text;
        int height;
    };
    const std::vector<Case> cases{
        {"toast-one-line", juce::String::fromUTF8("Rename slot 3 \xe2\x80\x94 done"), Toast::oneLineHeight},
        {"toast-two-lines", riffvault::ui::text::settingsMovedNotice("Properties"), Toast::twoLineHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.height, Toast::heightFor(c.text, 560));
        Window window;
        window.below.setVisible(false);
        Toast toast;
        window.addChildComponent(toast);
        toast.setBounds(180, 448, 560, c.height);
        toast.show(c.text);
        const auto image = picture(window, c.name).getClippedImage(toast.getBounds());
        EXPECT_GT(inkPixels(image, {14, 2, 532, c.height - 4}, box), 0);
        if (c.height == Toast::twoLineHeight) {
            EXPECT_GT(inkPixels(image, {14, 4, 532, 18}, box), 0); // the first line
            EXPECT_GT(inkPixels(image, {14, 30, 532, 18}, box), 0); // and the second
        }

        // The layout the box draws holds every character: nothing gave way to an ellipsis.
        juce::GlyphArrangement glyphs;
        // Repeats the layout with the same margins and a smallest scale of 1.0, which forbids
        // squeezing. Text that does not fit is then cut with an ellipsis, and the comparison below
        // fails.
        glyphs.addFittedText(kettleworks::appkit::fontOf({}, 13.0f), c.text, 14, 0, 532, static_cast<float>(c.height),
                             juce::Justification::centred, c.height == Toast::twoLineHeight ? 2 : 1, 1.0f);
        juce::String laidOut;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            laidOut << juce::String::charToString(glyphs.getGlyph(i).getCharacter());
        // Spaces are left out of the comparison because a line break may swallow one.
        EXPECT_EQ(c.text.removeCharacters(" "), laidOut.removeCharacters(" "));
    }
}

TEST(BatchOverlay, CountLineAndOverallBarFollowFinishedJobs)
{
    struct Case {
        int total, finished;
        const char* label;
        double overall;
    };
    // A total of zero or less gives an empty bar instead of a division: 1 of -2 would otherwise be
    // -0.5. The label still shows the numbers as they came.
    const std::vector<Case> cases{{10, 3, "BATCH 3 / 10", 0.3}, {0, 3, "BATCH 3 / 0", 0.0}, {4, 4, "BATCH 4 / 4", 1.0},
                                  {-2, 1, "BATCH 1 / -2", 0.0}};
    for (const auto& c : cases) {
        BatchOverlay overlay;
        overlay.show("Normalize", c.total, nullptr);
        EXPECT_EQ(overlay.batchLabel.getText(), "BATCH 0 / " + juce::String(c.total));
        overlay.setProgress(c.finished);
        EXPECT_EQ(overlay.batchLabel.getText(), c.label);
        EXPECT_DOUBLE_EQ(overlay.overallProgress, c.overall);
    }
}

TEST(BatchOverlay, FileBarFollowsTheSharedProgressOnEachTick)
{
    BatchOverlay overlay;
    auto progress = std::make_shared<std::atomic<int>>(0);
    overlay.show("Normalize 3 slots", 3, progress);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.getTimerInterval(), 33);
    EXPECT_EQ(overlay.titleLabel.getText(), "Normalize 3 slots");
    // The shared value counts thousandths, so 450 becomes 0.45. Storing it changes nothing yet;
    // the bar reads it on the next tick.
    progress->store(450);
    EXPECT_DOUBLE_EQ(overlay.fileProgress, 0.0);
    overlay.timerCallback();
    EXPECT_DOUBLE_EQ(overlay.fileProgress, 0.45);

    // Without a shared value a tick leaves the bar where it was, so it neither jumps back nor
    // takes the 900 stored afterwards.
    overlay.progress.reset();
    progress->store(900);
    overlay.timerCallback();
    EXPECT_DOUBLE_EQ(overlay.fileProgress, 0.45);

    // a new batch starts both bars from zero
    overlay.show("Normalize", 2, progress);
    EXPECT_DOUBLE_EQ(overlay.fileProgress, 0.0);
    EXPECT_DOUBLE_EQ(overlay.overallProgress, 0.0);
}

TEST(BatchOverlay, ShowingAgainAfterACancelRestoresTheButton)
{
    BatchOverlay overlay;
    int cancels = 0;
    overlay.onCancel = [&] { ++cancels; };
    overlay.show("Normalize", 5, nullptr);
    overlay.cancelButton.triggerClick();
    // triggerClick posts its click, so the loop has to run before it is counted.
    pumpFor(50);
    EXPECT_EQ(cancels, 1);

    // what the owner does on Cancel
    overlay.cancelButton.setButtonText(juce::String::fromUTF8("finishing this slot\xe2\x80\xa6"));
    overlay.cancelButton.setEnabled(false);
    overlay.stopTimer();
    overlay.setVisible(false);

    // Showing the overlay again has to undo both changes to the button; otherwise the next batch
    // could not be cancelled.
    overlay.show("Normalize", 2, nullptr);
    EXPECT_EQ(overlay.cancelButton.getButtonText(), "Cancel");
    EXPECT_TRUE(overlay.cancelButton.isEnabled());

    // With no handler a click does nothing, and the count stays at 1.
    overlay.onCancel = nullptr;
    overlay.cancelButton.triggerClick();
    pumpFor(50);
    EXPECT_EQ(cancels, 1);
}

TEST(BatchOverlay, CardAndChildrenAreCentredWithinTheWidth)
{
    struct Case {
        int width, cardX, cardWidth, childX, childWidth;
    };
    // The card is 420 wide or the window less 40, whichever is smaller, and its children sit 20
    // further in: a width of 400 gives 360 and 320. At 60 the card is 20 wide and the children
    // would get -20, so they are held at 0.
    const std::vector<Case> cases{
        {400, 20, 360, 40, 320}, {1000, 290, 420, 310, 380}, {460, 20, 420, 40, 380}, {60, 20, 20, 40, 0}};
    for (const auto& c : cases) {
        BatchOverlay overlay;
        overlay.setBounds(0, 0, c.width, 400);
        const int top = (400 - 196) / 2;
        for (juce::Component* child : std::initializer_list<juce::Component*>{
                 &overlay.titleLabel, &overlay.fileCaption, &overlay.fileBar, &overlay.batchLabel, &overlay.overallBar}) {
            EXPECT_EQ(child->getX(), c.childX) << c.width;
            EXPECT_EQ(child->getWidth(), c.childWidth) << c.width;
        }
        EXPECT_EQ(overlay.titleLabel.getBounds(), juce::Rectangle<int>(c.childX, top + 14, c.childWidth, 24));
        EXPECT_EQ(overlay.overallBar.getBounds(), juce::Rectangle<int>(c.childX, top + 108, c.childWidth, 18));
        // The button keeps its 160 pixels and is centred on the children, even where they are
        // narrower than it is.
        EXPECT_EQ(overlay.cancelButton.getBounds(),
                  juce::Rectangle<int>(c.childX + (c.childWidth - 160) / 2, top + 140, 160, 26));
    }
}

TEST(BatchOverlay, DimsTheWindowBlocksItAndDrawsTheCard)
{
    Window window;
    BatchOverlay overlay;
    window.addChildComponent(overlay);
    overlay.setBounds(window.getLocalBounds());
    auto progress = std::make_shared<std::atomic<int>>(620);
    overlay.show("Normalize 12 slots to -18.0 LUFS", 12, progress);
    overlay.setProgress(5);
    overlay.timerCallback();
    // A click outside the card still ends at the overlay, so the button below cannot be reached,
    // while Cancel stays in reach on top.
    EXPECT_EQ(window.getComponentAt(juce::Point<int>(10, 10)), &overlay);
    EXPECT_EQ(window.getComponentAt(overlay.cancelButton.getBounds().getCentre()), &overlay.cancelButton);

    window.below.setVisible(false);
    pumpFor(200); // the bars take up their values on their own timer
    const auto image = picture(window, "batch-overlay");
    // Black at 178 of 255, about 70 percent, lies over the window. The card is drawn over that at
    // about 94 percent, so its expected colour is mixed from the dimmed one.
    const auto dimmed = windowFill.interpolatedWith(juce::Colours::black, 0xb2 / 255.0f);
    EXPECT_TRUE(near(image.getPixelAt(10, 10), dimmed, 3));
    const int cardX = (920 - 420) / 2, cardY = (680 - 196) / 2;
    const auto card = dimmed.interpolatedWith(juce::Colour(0xff1a1a22), 0xf0 / 255.0f);
    EXPECT_TRUE(near(image.getPixelAt(cardX + 8, cardY + 100), card, 3));
    EXPECT_TRUE(near(image.getPixelAt(cardX - 4, cardY + 100), dimmed, 3));
    EXPECT_TRUE(near(image.getPixelAt(cardX + 200, cardY), juce::Colour(0xff2a2a34), 10));

    // each bar is filled up to its own value: the file at 62 %, the batch at 5 of 12
    auto at = [&](juce::Component& bar, double fraction) {
        return image.getPixelAt(bar.getX() + juce::roundToInt(bar.getWidth() * fraction), bar.getBounds().getCentreY() - 5);
    };
    // Two points left of a bar's end match and a point right of it differs: 0.1 and 0.55 lie below
    // 0.62, and 0.7 above. The batch stands at 5 / 12, about 0.42, so 0.35 and 0.5 lie on either
    // side of it.
    EXPECT_TRUE(near(at(overlay.fileBar, 0.1), at(overlay.fileBar, 0.55), 2));
    EXPECT_FALSE(near(at(overlay.fileBar, 0.55), at(overlay.fileBar, 0.7), 2));
    EXPECT_TRUE(near(at(overlay.overallBar, 0.1), at(overlay.overallBar, 0.35), 2));
    EXPECT_FALSE(near(at(overlay.overallBar, 0.35), at(overlay.overallBar, 0.5), 2));
}
