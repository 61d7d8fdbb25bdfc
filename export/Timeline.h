// The timeline of a stream's recorded frames: the rate they came at, and the frames the program never got (gaps in
// the sensor's frame numbers), so that a file with one sample per time step (a video, a C3D or TRC file, a BVH
// motion) keeps true time by filling each gap.
//
// Portable and stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace exporting {

// What a frame says of its time: the sensor's frame number and time stamp, where the run gives them.
struct FrameTime {
    std::optional<std::uint32_t> frameNumber;
    std::optional<std::int64_t> timeStampMs;
};

struct Timeline {
    // Frames a second: from the time stamps, a whole number when it lies within 1 % of one; `nominalRate` when
    // the time stamps cannot say.
    double rate = 0;
    bool rateMeasured = false;
    // missingBefore[i]: steps the program never got between frame i - 1 and frame i (0 for the first).
    std::vector<std::uint32_t> missingBefore;
    // Steps in all: the frames plus the missing ones.
    std::uint64_t steps = 0;
    std::uint64_t missing = 0;
    // Frame numbers that jump too far (or run backwards) to be filled.
    std::vector<std::string> warnings;
};

// A gap longer than this many seconds is not filled: frame numbers that jump so far belong to a restarted sensor
// or a damaged record, not to frames that were missed.
constexpr double kLongestFilledGapSeconds = 10.0;

Timeline MakeTimeline(const std::vector<FrameTime>& frames, double nominalRate);

}  // namespace exporting
