/*
 * Draws a card over the dimmed window and drives two progress bars while a batch runs. Each bar
 * holds a reference to one of the two progress doubles, so writing the double is enough to move
 * it: setProgress derives one from the count of finished jobs, and the timer copies the worker's
 * shared atomic into the other. paint and resized each compute the card's position, so a change to
 * its geometry must be made in both.
 */
#include "ui/BatchOverlay.h"

#include "appkit/Text.h"

#include <algorithm>

namespace riffvault::ui {

namespace {

void styleLabel(juce::Label& label, float height, juce::Colour colour)
{
    label.setFont(kettleworks::appkit::fontOf({}, height));
    label.setColour(juce::Label::textColourId, colour);
}

} // namespace

BatchOverlay::BatchOverlay()
{
    const juce::Colour text{0xffd8d8d8};
    const juce::Colour secondary{0xff8a8a92};
    styleLabel(titleLabel, 15.0f, text);
    titleLabel.setJustificationType(juce::Justification::centred);
    styleLabel(batchLabel, 11.0f, secondary);
    styleLabel(fileCaption, 11.0f, secondary);
    fileCaption.setText("CURRENT FILE", juce::dontSendNotification);

    cancelButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff2a2a34u));
    cancelButton.setColour(juce::TextButton::textColourOffId, text);
    cancelButton.onClick = [this] {
        // Looked up at click time, so the owner can set onCancel after construction or leave it
        // empty.
        if (onCancel)
            onCancel();
    };

    setInterceptsMouseClicks(true, true);
    // A click on the dimmed window leaves the keyboard focus where it was: it must not land on Cancel,
    // where Space or Return would end the batch.
    setMouseClickGrabsKeyboardFocus(false);
    cancelButton.setMouseClickGrabsKeyboardFocus(false);
    for (juce::Component* child : std::initializer_list<juce::Component*>{
             &titleLabel, &batchLabel, &fileCaption, &overallBar, &fileBar, &cancelButton})
        addAndMakeVisible(child);
}

void BatchOverlay::show(const juce::String& title, int batchTotal, std::shared_ptr<std::atomic<int>> batchProgress)
{
    titleLabel.setText(title, juce::dontSendNotification);
    total = batchTotal;
    progress = std::move(batchProgress);
    overallProgress = 0.0;
    fileProgress = 0.0;
    // The owner may have changed and disabled the button during the last batch, so both are put
    // back here.
    if (cancelButton.getButtonText() != "Cancel")
        cancelButton.setButtonText("Cancel");
    cancelButton.setEnabled(true);
    // Must come after total is set, since it divides by it and prints it.
    setProgress(0);
    setVisible(true);
    // False brings the overlay to the front without giving it keyboard focus.
    toFront(false);
    startTimer(33);
}

void BatchOverlay::setProgress(int finished)
{
    // Guards against dividing by zero for an empty batch; 3 of 12 gives 0.25.
    overallProgress = total > 0 ? static_cast<double>(finished) / static_cast<double>(total) : 0.0;
    batchLabel.setText("BATCH " + juce::String(finished) + " / " + juce::String(total), juce::dontSendNotification);
}

void BatchOverlay::timerCallback()
{
    // The floating-point divisor keeps the fraction: 250 thousandths become 0.25.
    if (progress)
        fileProgress = progress->load() / 1000.0;
}

void BatchOverlay::paint(juce::Graphics& g)
{
    const int w = std::min(getWidth() - 40, maxCardWidth);
    const int x = (getWidth() - w) / 2;
    const int y = (getHeight() - cardHeight) / 2;
    g.fillAll(juce::Colour(0xb2000000u));
    g.setColour(juce::Colour(0xf01a1a22u));
    g.fillRoundedRectangle(juce::Rectangle<int>(x, y, w, cardHeight).toFloat(), 10.0f);
    g.setColour(juce::Colour(0xff2a2a34u));
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp.
    g.drawRoundedRectangle(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f,
                           static_cast<float>(std::max(w - 1, 0)), static_cast<float>(cardHeight - 1), 10.0f, 1.0f);
}

void BatchOverlay::resized()
{
    const int W = getWidth();
    const int left = (W - std::min(W - 40, maxCardWidth)) / 2 + 20;
    const int top = (getHeight() - cardHeight) / 2;
    // The card's width less 20 pixels of padding on each side, never below zero. A 300-pixel
    // window has a 260-pixel card and 220 inside; a 600-pixel one has the full 420 and 380 inside.
    const int inner = W <= 80 ? 0 : (W - 40 < maxCardWidth ? W - 80 : maxCardWidth - 40);
    titleLabel.setBounds(left, top + 14, inner, 24);
    fileCaption.setBounds(left, top + 48, inner, 16);
    fileBar.setBounds(left, top + 64, inner, 18);
    batchLabel.setBounds(left, top + 92, inner, 16);
    overallBar.setBounds(left, top + 108, inner, 18);
    cancelButton.setBounds(left + (inner - 160) / 2, top + 140, 160, 26);
}

} // namespace riffvault::ui
