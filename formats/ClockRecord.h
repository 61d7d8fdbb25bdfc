// A sensor's clock as the session and run manifests record it: the mapping from the sensor's own time stamps to
// the session's clock, and how the frames' arrivals lay around it. Plain data; the fit that makes it lives in
// session/ClockFit.h.
//
// In a manifest ("clock"; null when no frame arrived):
//
//   {"offsetMs": -6998.25, "driftPpm": 301.2, "firstStampMs": 7000, "lastStampMs": 67033,
//    "arrivals": 5400, "residualMs": {"p50": 1.25, "p99": 6.5, "max": 412.0},
//    "lateOutliers": 12, "lateOutlierMs": 20, "rejected": 0, "restarts": 0}
//
// A frame with time stamp t (the sensor's milliseconds) was taken at host_ms = offsetMs + (1 + driftPpm / 1e6) * t
// on the session's clock. The residuals are each arrival's lateness against the mapping as it stood when the frame
// arrived. Portable; any thread.
#pragma once

#include <cstdint>

struct ClockMapping {
    bool valid = false;
    double offsetMs = 0.0;
    double driftPpm = 0.0;
    // The stamps the fit has seen since it last started.
    std::int64_t firstStampMs = 0;
    std::int64_t lastStampMs = 0;
};

struct ArrivalStatistics {
    std::uint64_t arrivals = 0;
    // Lateness against the mapping, in milliseconds: median, 99th percentile, largest.
    double residualP50Ms = 0.0;
    double residualP99Ms = 0.0;
    double residualMaxMs = 0.0;
    // Arrivals later than lateOutlierMs.
    std::uint64_t lateOutliers = 0;
    double lateOutlierMs = 0.0;
    // Stamps that no mapping could explain, left out; and the times the sensor's clock started again.
    std::uint64_t rejected = 0;
    std::uint64_t restarts = 0;
};
