/*
 * Works in stages: the streams' own frame spacing gives an interval, ticks at that interval give
 * rows, and the rows become CSV text. Nothing is kept between calls. Streams are told apart by
 * position alone, so the header's columns must be in the same order as the streams.
 * CommonIntervalUs answers 0 when it has nothing to measure, and AlignOnCommonTicks turns that 0
 * into an empty table.
 */
#include "session/Alignment.h"

#include "formats/Markers.h"
#include "formats/SessionTime.h"

#include <algorithm>
#include <cstdlib>

namespace session {

Microseconds CommonIntervalUs(const std::vector<std::vector<StreamFrame>>& streams)
{
    Microseconds slowest = 0;
    for (const std::vector<StreamFrame>& stream : streams) {
        // One frame has no interval, and for an empty stream the size() - 1 below would wrap
        // round.
        if (stream.size() < 2) continue;
        std::vector<Microseconds> times;
        times.reserve(stream.size());
        for (const StreamFrame& frame : stream) times.push_back(frame.hostUs);
        std::sort(times.begin(), times.end());
        std::vector<Microseconds> intervals;
        intervals.reserve(times.size() - 1);
        for (std::size_t i = 1; i < times.size(); ++i) intervals.push_back(times[i] - times[i - 1]);
        // With an even count this is the upper of the two middle values: 33, 33, 34 and 66 ms give
        // index 2, so 34. One long gap hardly moves it.
        const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
        std::nth_element(intervals.begin(), middle, intervals.end());
        slowest = std::max(slowest, *middle);
    }
    return slowest;
}

std::vector<AlignedRow> AlignOnCommonTicks(std::vector<std::vector<StreamFrame>> streams, Microseconds intervalUs)
{
    std::vector<AlignedRow> rows;
    if (streams.empty() || intervalUs <= 0) return rows;
    Microseconds first = 0;
    Microseconds last = 0;
    for (std::size_t s = 0; s < streams.size(); ++s) {
        std::vector<StreamFrame>& stream = streams[s];
        if (stream.empty()) return rows;
        // front(), back() and the forward-moving cursors below all need time order. The streams
        // were passed by value, so this sorts the function's own copy.
        std::stable_sort(stream.begin(), stream.end(),
                         [](const StreamFrame& a, const StreamFrame& b) { return a.hostUs < b.hostUs; });
        // Streams covering 0 to 100 ms and 20 to 80 ms give ticks from 20 to 80.
        first = s == 0 ? stream.front().hostUs : std::max(first, stream.front().hostUs);
        last = s == 0 ? stream.back().hostUs : std::min(last, stream.back().hostUs);
    }
    if (last < first) return rows;
    std::vector<std::size_t> cursors(streams.size(), 0);
    for (Microseconds tick = first; tick <= last; tick += intervalUs) {
        AlignedRow row;
        row.hostUs = tick;
        for (std::size_t s = 0; s < streams.size(); ++s) {
            const std::vector<StreamFrame>& stream = streams[s];
            std::size_t& at = cursors[s];
            // Move on while the next frame is nearer (on a tie the earlier one stays); ticks only grow, so the
            // cursor never goes back.
            while (at + 1 < stream.size() &&
                   std::abs(stream[at + 1].hostUs - tick) < std::abs(stream[at].hostUs - tick)) {
                ++at;
            }
            // A slow stream's frame may appear in several rows, as the cursor stays while it is
            // nearest. A frame at 995790 us against a tick at 1000000 gives -4210.
            row.frames.push_back({stream[at].frameNumber, stream[at].hostUs - tick});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string AlignedHeader(const std::vector<std::string>& columns)
{
    std::string header = "host_time_ms";
    for (const std::string& column : columns)
        header += "," + CsvField(column) + "," + CsvField(column + "_distance_ms");
    return header + "\r\n";
}

std::string FormatAlignedRow(const AlignedRow& row)
{
    std::string text = FormatMs(row.hostUs);
    for (const AlignedFrame& frame : row.frames) {
        text += "," + std::to_string(frame.frameNumber) + "," + FormatMs(frame.distanceUs);
    }
    return text + "\r\n";
}

}  // namespace session
