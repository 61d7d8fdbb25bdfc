// Markers wait for the frame nearest to them in every stream, leave in the order they were set, and are right when
// frames and markers come from several threads at once.
#include "session/MarkerBook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using session::MarkerBook;

constexpr std::int64_t kFrameUs = 33333;

// Frame k of a stream at k frame intervals plus the stream's own lag.
void Frames(MarkerBook& book, std::size_t column, std::uint32_t first, std::uint32_t last, std::int64_t lagUs = 0)
{
    for (std::uint32_t k = first; k <= last; ++k) book.OnFrame(column, k, k * kFrameUs + lagUs);
}

TEST(MarkerBook, AMarkerWaitsForAFrameAfterItAndTakesTheNearer)
{
    struct Case {
        std::int64_t markerUs;
        std::uint32_t nearest;
    };
    // Frames at 0, 33.333, 66.666, 100 ms (frames 0 to 3).
    const Case cases[] = {{40000, 1}, {50000, 2}, {66666, 2}, {0, 0}, {99999, 3}, {16666, 0}, {16667, 1}};
    for (const Case& c : cases) {
        MarkerBook book({"front:skeleton"});
        Frames(book, 0, 0, 0);
        book.Add(c.markerUs, "m");
        // Frames just before the marker arrive after it was set: it must still wait for one after it.
        for (std::uint32_t k = 1; k <= 3; ++k) {
            if (static_cast<std::int64_t>(k) * kFrameUs <= c.markerUs) {
                EXPECT_TRUE(book.TakeDecided().empty()) << c.markerUs;
            }
            book.OnFrame(0, k, k * kFrameUs);
        }
        const std::vector<MarkerLine> lines = book.TakeDecided();
        ASSERT_EQ(lines.size(), 1u) << c.markerUs;
        EXPECT_EQ(lines[0].hostUs, c.markerUs);
        EXPECT_EQ(lines[0].frames, std::vector<std::optional<std::uint32_t>>{c.nearest}) << c.markerUs;
    }
}

TEST(MarkerBook, AMarkerLeavesOnceEveryStreamHasDecidedAndNeverBeforeAnEarlierOne)
{
    MarkerBook book({"front:skeleton", "front:color", "side:skeleton"});
    Frames(book, 0, 0, 2);
    Frames(book, 1, 0, 2, -5000);
    Frames(book, 2, 0, 2, -3000);
    book.Add(70000, "first, \"quoted\"");
    book.Add(75000, "second");
    Frames(book, 0, 3, 4);
    Frames(book, 2, 3, 4, -3000);
    EXPECT_TRUE(book.TakeDecided().empty());
    // Colour decides both markers at once; they leave in order.
    Frames(book, 1, 3, 3, -5000);
    std::vector<MarkerLine> lines = book.TakeDecided();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "first, \"quoted\"");
    EXPECT_EQ(lines[0].frames, (std::vector<std::optional<std::uint32_t>>{2, 2, 2}));
    EXPECT_EQ(lines[1].text, "second");
    EXPECT_EQ(lines[1].frames, (std::vector<std::optional<std::uint32_t>>{2, 2, 2}));
    EXPECT_TRUE(book.TakeDecided().empty());
}

TEST(MarkerBook, AnEndedStreamGivesItsLastFrameAndAStreamWithoutFramesNone)
{
    MarkerBook book({"front:depth", "side:depth"});
    Frames(book, 0, 10, 12);
    book.Add(2000000, "after the end");
    EXPECT_TRUE(book.TakeDecided().empty());
    book.EndStream(0);
    EXPECT_TRUE(book.TakeDecided().empty());
    book.EndStream(1);
    const std::vector<MarkerLine> lines = book.TakeDecided();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].frames, (std::vector<std::optional<std::uint32_t>>{12, std::nullopt}));
    // A marker set after both ended is decided at once.
    book.Add(3000000, "later");
    ASSERT_EQ(book.TakeDecided().size(), 1u);
}

TEST(MarkerBook, TheSessionsEndTakesTheWaitingMarkersWithWhatIsKnown)
{
    MarkerBook book({"front:skeleton"});
    Frames(book, 0, 0, 5);
    book.Add(500000, "stopped");
    const std::vector<MarkerLine> lines = book.TakeAll();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].frames, std::vector<std::optional<std::uint32_t>>{5});
    EXPECT_TRUE(book.TakeAll().empty());
    // Frames of a column the book does not have are ignored.
    EXPECT_FALSE(book.OnFrame(7, 1, 0));
}

TEST(MarkerBook, FramesFromFourThreadsAndMarkersFromAnotherGiveEveryMarkerItsNearestFrameOnce)
{
    constexpr std::size_t kStreams = 4;
    constexpr std::uint32_t kFrames = 3000;
    constexpr int kMarkers = 400;
    MarkerBook book({"a:skeleton", "b:skeleton", "c:skeleton", "d:skeleton"});
    // Marker m at 7.5 frame intervals times m, plus a little.
    const auto markerUs = [](int m) { return static_cast<std::int64_t>(m) * 250000 + 1234; };
    const auto lagUs = [](std::size_t stream) { return static_cast<std::int64_t>(stream) * 4000; };
    std::atomic<int> markersSet{0};
    std::vector<std::thread> feeders;
    for (std::size_t stream = 0; stream < kStreams; ++stream) {
        feeders.emplace_back([&, stream] {
            for (std::uint32_t k = 0; k < kFrames; ++k) {
                const std::int64_t frameUs = k * kFrameUs + lagUs(stream);
                // As in the program, a marker is set before frames well after its time are told: a stream may run
                // ahead of it, but by fewer frames than the book remembers.
                while (markersSet.load() < kMarkers && markerUs(markersSet.load()) < frameUs - 6 * kFrameUs) {
                    std::this_thread::yield();
                }
                book.OnFrame(stream, k, frameUs);
            }
        });
    }
    std::vector<MarkerLine> lines;
    for (int m = 0; m < kMarkers; ++m) {
        book.Add(markerUs(m), std::to_string(m));
        markersSet.store(m + 1);
        for (MarkerLine& line : book.TakeDecided()) lines.push_back(std::move(line));
    }
    for (std::thread& feeder : feeders) feeder.join();
    for (MarkerLine& line : book.TakeDecided()) lines.push_back(std::move(line));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMarkers));
    for (int m = 0; m < kMarkers; ++m) {
        ASSERT_EQ(lines[m].text, std::to_string(m));
        for (std::size_t stream = 0; stream < kStreams; ++stream) {
            const std::int64_t since = markerUs(m) - lagUs(stream);
            const std::int64_t nearest = (since + kFrameUs / 2) / kFrameUs;
            EXPECT_EQ(lines[m].frames[stream], static_cast<std::uint32_t>(nearest)) << m << " " << stream;
        }
    }
}

}  // namespace
