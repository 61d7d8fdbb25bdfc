// Sensors' frames lined up on common ticks: each tick gets each stream's nearest frame and its distance, over the
// time all streams cover, whatever order the frames come in.
#include "session/Alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using session::AlignedRow;
using session::StreamFrame;

// Frames 1, 2, ... every `intervalUs` from `firstUs`.
std::vector<StreamFrame> Stream(std::int64_t firstUs, std::int64_t intervalUs, int count, std::uint32_t firstNumber = 1)
{
    std::vector<StreamFrame> frames;
    for (int k = 0; k < count; ++k)
        frames.push_back({firstNumber + static_cast<std::uint32_t>(k), firstUs + k * intervalUs});
    return frames;
}

TEST(Alignment, EachTickTakesEachStreamsNearestFrameOverTheirCommonTime)
{
    // front from 0 ms at 30 frames a second; side 10 ms later, its numbers from 500, one frame fewer.
    const std::vector<std::vector<StreamFrame>> streams = {Stream(0, 33333, 30), Stream(10000, 33333, 29, 500)};
    const std::int64_t interval = session::CommonIntervalUs(streams);
    EXPECT_EQ(interval, 33333);
    const std::vector<AlignedRow> rows = session::AlignOnCommonTicks(streams, interval);
    // From side's first frame (10 ms) to the earlier last frame (front's 966.657 ms).
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().hostUs, 10000);
    EXPECT_LE(rows.back().hostUs, 29 * 33333);
    EXPECT_EQ(rows.size(), 29u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AlignedRow& row = rows[i];
        ASSERT_EQ(row.frames.size(), 2u);
        // front's frame at i * 33.333 ms is 10 ms before the tick, the next 23.333 ms after it.
        EXPECT_EQ(row.frames[0].frameNumber, i + 1) << i;
        EXPECT_EQ(row.frames[0].distanceUs, -10000) << i;
        EXPECT_EQ(row.frames[1].frameNumber, 500 + i) << i;
        EXPECT_EQ(row.frames[1].distanceUs, 0) << i;
    }
}

TEST(Alignment, TheSlowestStreamSetsTheRateAndOrderDoesNotMatter)
{
    std::vector<StreamFrame> fast = Stream(0, 33333, 90);
    std::vector<StreamFrame> slow = Stream(5000, 66667, 45);
    std::mt19937 random(4);
    std::shuffle(fast.begin(), fast.end(), random);
    std::shuffle(slow.begin(), slow.end(), random);
    const std::vector<std::vector<StreamFrame>> streams = {fast, slow};
    const std::int64_t interval = session::CommonIntervalUs(streams);
    EXPECT_EQ(interval, 66667);
    const std::vector<AlignedRow> rows = session::AlignOnCommonTicks(streams, interval);
    ASSERT_EQ(rows.size(), 45u);
    for (const AlignedRow& row : rows) {
        // Never farther than half the stream's interval from the tick.
        EXPECT_LE(std::abs(row.frames[0].distanceUs), 33333 / 2 + 1);
        EXPECT_EQ(row.frames[1].distanceUs, 0);
    }
}

TEST(Alignment, StreamsThatCannotBeLinedUpGiveNoRows)
{
    EXPECT_TRUE(session::AlignOnCommonTicks({}, 33333).empty());
    EXPECT_TRUE(session::AlignOnCommonTicks({Stream(0, 33333, 10), {}}, 33333).empty());
    EXPECT_TRUE(session::AlignOnCommonTicks({Stream(0, 33333, 10), Stream(1000000, 33333, 10)}, 33333).empty());
    EXPECT_TRUE(session::AlignOnCommonTicks({Stream(0, 33333, 10)}, 0).empty());
    EXPECT_EQ(session::CommonIntervalUs({Stream(0, 33333, 1)}), 0);
    // One frame each at the same moment: one row.
    EXPECT_EQ(session::AlignOnCommonTicks({Stream(7, 1, 1), Stream(7, 1, 1)}, 33333).size(), 1u);
}

TEST(Alignment, IsWrittenAsATable)
{
    AlignedRow row;
    row.hostUs = 1000000;
    row.frames = {{31, -4210}, {29, 12003}};
    EXPECT_EQ(session::AlignedHeader({"front:skeleton", "side, left:depth"}) + session::FormatAlignedRow(row),
              "host_time_ms,front:skeleton,front:skeleton_distance_ms,\"side, left:depth\",\"side, "
              "left:depth_distance_ms\"\r\n"
              "1000.000,31,-4.210,29,12.003\r\n");
}

}  // namespace
