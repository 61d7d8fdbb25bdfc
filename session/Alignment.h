// Several sensors' frames lined up on the session's clock: at every tick of a common rate, each stream's frame
// nearest in time and how far from the tick it lies. This is the table that tells, for one moment, which frame of
// each sensor shows it ("aligned.csv").
//
//   host_time_ms,front:skeleton,front:skeleton_distance_ms,side:skeleton,side:skeleton_distance_ms
//   1000.000,31,-4.210,29,12.003
//
// The ticks run at the given interval from the latest of the streams' first frames to the earliest of their last
// frames, so that every stream has frames around every tick. A distance is the frame's time less the tick's, in
// milliseconds with three decimals. CR LF line ends, as the other tables.
//
// Portable and stateless; any thread.
#pragma once

#include "session/SessionClock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace session {

struct StreamFrame {
    std::uint32_t frameNumber = 0;
    Microseconds hostUs = 0;
};

struct AlignedFrame {
    std::uint32_t frameNumber = 0;
    Microseconds distanceUs = 0;
};

struct AlignedRow {
    Microseconds hostUs = 0;
    // One per stream, in the streams' order.
    std::vector<AlignedFrame> frames;
};

// The slowest stream's usual frame interval (the median of its intervals), so that a tick comes no more often than
// every stream has a new frame; 0 when no stream has two frames.
Microseconds CommonIntervalUs(const std::vector<std::vector<StreamFrame>>& streams);

// The rows, one per tick; none when a stream has no frame, the streams do not overlap in time, or the interval is
// not positive. The frames of a stream need not be in time order.
std::vector<AlignedRow> AlignOnCommonTicks(std::vector<std::vector<StreamFrame>> streams, Microseconds intervalUs);

// The header for streams named by `columns` ("front:skeleton"), and one row, each with its CR LF.
std::string AlignedHeader(const std::vector<std::string>& columns);
std::string FormatAlignedRow(const AlignedRow& row);

}  // namespace session
