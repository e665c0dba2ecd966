/*
 * Turns the wording of a job label into flags by case-sensitive matching: the operation is read
 * from the prefix, the untouched outcome from a phrase anywhere in the text.
 */
#include "ui/JobLabel.h"

namespace riffvault::ui {

JobLabel JobLabel::read(const juce::String& label)
{
    JobLabel kind;
    auto startsWithAny = [&](std::initializer_list<const char*> words) {
        for (const auto* word : words)
            if (label.startsWith(word))
                return true;
        return false;
    };
    const bool normalize = label.startsWith("Normalize");
    kind.untouched = label.contains("file untouched");
    // "Normalize" counts as a change unless the label also says "file untouched", so such a label
    // leaves altersPedal and forgetsLoudness false.
    kind.altersPedal = startsWithAny({ "Rename", "Enable", "Disable", "Push", "Trim", "Downmix", "Normalize",
                                       "Set tempo", "Clear", "Swap" })
                       && !(normalize && kind.untouched);
    kind.trim = label.startsWith("Trim");
    kind.swap = label.startsWith("Swap");
    kind.forgetsLoudness = startsWithAny({ "Push", "Trim", "Downmix", "Clear" }) || (normalize && kind.altersPedal);
    kind.loudnessCheck = label.startsWith("Check slot");
    return kind;
}

} // namespace riffvault::ui
