/*
 * Places recorded frames on an even grid of steps and works out the grid's rate. The first loop
 * finds the missing steps from the frame numbers. The second needs those counts to know each
 * frame's step, so it must come after.
 */
#include "export/Timeline.h"

#include <cmath>

namespace exporting {

Timeline MakeTimeline(const std::vector<FrameTime>& frames, double nominalRate)
{
    Timeline timeline;
    timeline.rate = nominalRate;
    timeline.missingBefore.assign(frames.size(), 0);
    const auto longest = static_cast<std::uint64_t>(kLongestFilledGapSeconds * nominalRate);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const std::optional<std::uint32_t> before = frames[i - 1].frameNumber;
        const std::optional<std::uint32_t> now = frames[i].frameNumber;
        // Without both numbers a gap cannot be told, so none is assumed.
        if (!before || !now || *now == *before + 1) continue;
        // Testing the order first keeps the unsigned subtraction from wrapping. From 10 to 14, 3
        // steps are missing; a repeated or falling number gets the warning instead.
        if (*now > *before && *now - *before - 1 <= longest) {
            timeline.missingBefore[i] = *now - *before - 1;
            timeline.missing += timeline.missingBefore[i];
        } else {
            timeline.warnings.push_back("the frame numbers jump from " + std::to_string(*before) + " to " +
                                        std::to_string(*now) + " (frame " + std::to_string(i + 1) +
                                        "): the gap is not filled");
        }
    }
    timeline.steps = frames.size() + timeline.missing;

    // The time stamps give the rate over the whole stretch, which ms rounding of single intervals cannot spoil.
    std::optional<std::int64_t> first, last;
    std::uint64_t firstStep = 0, lastStep = 0, step = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        step += timeline.missingBefore[i];
        if (frames[i].timeStampMs) {
            if (!first) {
                first = frames[i].timeStampMs;
                firstStep = step;
            }
            last = frames[i].timeStampMs;
            lastStep = step;
        }
        ++step;
    }
    if (first && last && *last > *first && lastStep > firstStep) {
        const double measured = 1000.0 * static_cast<double>(lastStep - firstStep) / static_cast<double>(*last - *first);
        // Outside this range the nominal rate stays.
        if (measured >= 1.0 && measured <= 1000.0) {
            const double whole = std::round(measured);
            // 300 steps in 10,010 ms measure 29.97, within 1% of 30, so the rate becomes 30.
            timeline.rate = std::fabs(measured - whole) <= 0.01 * whole ? whole : measured;
            timeline.rateMeasured = true;
        }
    }
    return timeline;
}

}  // namespace exporting
