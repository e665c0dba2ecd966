#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace riffvault::ui {

// Covers the window while a batch runs: dims and blocks it, and shows the batch's title, the running
// file's progress, the count of finished jobs and a Cancel button. The owner changes the button and
// stops the timer directly when the batch is cancelled or ends. Message thread only; the running job
// writes `progress` from the worker thread.
class BatchOverlay : public juce::Component, public juce::Timer {
public:
    BatchOverlay();

    std::function<void()> onCancel;
    int total = 0;
    double overallProgress = 0.0;
    double fileProgress = 0.0;
    std::shared_ptr<std::atomic<int>> progress; // thousandths of the running job
    juce::Label titleLabel;
    juce::Label batchLabel;
    juce::Label fileCaption;
    juce::ProgressBar overallBar{overallProgress};
    juce::ProgressBar fileBar{fileProgress};
    juce::TextButton cancelButton{"Cancel"};

    void show(const juce::String& title, int batchTotal, std::shared_ptr<std::atomic<int>> batchProgress);
    // The total stays the one given to show, even after a cancel shortened the batch.
    void setProgress(int finished);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    static constexpr int cardHeight = 196;
    static constexpr int maxCardWidth = 420;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BatchOverlay)
};

} // namespace riffvault::ui
