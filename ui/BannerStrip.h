#pragma once

#include "link/Lifecycle.h"
#include "pedal/HealthScan.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace riffvault::ui {

struct BannerLine {
    int severity = 0; // 0 notice, 1 warning, 2 problem
    std::string text;
    bool dismissable = false;
};

// The strip under the header listing what needs the user's attention: the last link and job
// errors, the ghost and ejected states, and the volume's health findings. Message thread only.
class BannerStrip : public juce::Component {
public:
    BannerStrip() = default;

    std::function<void()> onHeightChanged;
    LifecycleState state = LifecycleState::Disconnected;
    std::vector<HealthFinding> findings;
    std::optional<std::string> linkError; // connecting, ejecting and clean-up
    std::optional<std::string> jobError;  // the last failed job

    // Throws Error for a state outside the lifecycle's values.
    std::vector<BannerLine> bannerLines() const;
    int bannerHeight() const;

    // Throws Error for an empty text.
    void setBannerText(bool isJobError, const juce::String& text);
    // The caller handles the height change and the repaint.
    void clearJobError();
    void setPedalState(LifecycleState newState, std::vector<HealthFinding> newFindings);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;

    static constexpr int maxShownLines = 4;
    static constexpr int rowHeight = 19;

private:
    void heightMayHaveChanged(int before);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BannerStrip)
};

} // namespace riffvault::ui
