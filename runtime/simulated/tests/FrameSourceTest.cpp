// A simulated sensor with a frame source of the test's own, fed from memory: the sensor delivers what the source
// schedules when it falls due, leaves out what it cannot fill, leaves as unpowered when the source runs out, and
// leaves smoothing, the microphone array and a fixed tilt to the source, so that any source serves it.
#include "runtime/simulated/tests/TestSupport.h"

#include "platform/Event.h"
#include "runtime/Reference.h"
#include "runtime/simulated/SimulatedSensor.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;

// Frames from lists: each stream's tickets in order, an end, and items that cannot be read.
class ListedSource final : public FrameSource {
public:
    // The front of a queue is the stream's next frame. NextDueMs looks no further, so tests list
    // tickets in order of their due time.
    std::map<StreamKind, std::deque<FrameTicket>> tickets;
    // Without a value the source never ends.
    std::optional<double> end;
    // Holds the item numbers of tickets, not frame numbers.
    std::set<std::size_t> unreadable;
    std::optional<float> tilt;
    // Records the calls to Open in order, for the test to compare.
    std::vector<StreamKind> opened;
    int smoothed = 0;

    void Start(double) override {}
    // Accepts 80x60 for every image type, and colour at any resolution. Depth at 320x240 is
    // therefore a format that this source refuses.
    bool Offers(StreamKind, const ImageFormat& format) override { return format.resolution == kResolution80x60 || format.type == kImageColor; }
    void Open(StreamKind kind, const ImageFormat*, double) override { opened.push_back(kind); }
    // Looks at the next ticket without removing it; no value means that the stream has nothing
    // left to deliver.
    std::optional<double> NextDueMs(StreamKind kind) const override
    {
        const auto found = tickets.find(kind);
        if (found == tickets.end() || found->second.empty()) return std::nullopt;
        return found->second.front().dueMs;
    }
    std::optional<double> EndMs() const override { return end; }
    // Removes the ticket that NextDueMs announced. The queue must not be empty, so a caller has to
    // see a due time first.
    FrameTicket Take(StreamKind kind, double) override
    {
        const FrameTicket ticket = tickets[kind].front();
        tickets[kind].pop_front();
        return ticket;
    }
    // Fills the buffers with a mark made from the ticket's item, so a test can tell from the
    // pixels which ticket they belong to. Returning false means that the frame cannot be had.
    bool Fill(const FrameRequest& request, const FrameBuffers& out) override
    {
        if (unreadable.count(request.ticket.item)) return false;
        // Keeps the low byte, so items must stay below 256 to be told apart.
        const auto mark = static_cast<std::uint8_t>(request.ticket.item);
        const std::size_t pixels = static_cast<std::size_t>(request.format.width) * static_cast<std::size_t>(request.format.height);
        switch (request.kind) {
        case StreamKind::Skeleton:
            // Clears the whole skeleton frame first, so that nothing but the ticket's number and
            // time is set.
            std::memset(out.skeleton, 0, sizeof *out.skeleton);
            out.skeleton->frameNumber = request.ticket.frameNumber;
            out.skeleton->timeStamp = request.ticket.timeStamp;
            break;
        case StreamKind::Color: std::memset(out.image, mark, pixels * static_cast<std::size_t>(request.format.bytesPerPixel)); break;
        case StreamKind::Depth:
            // The mark goes into the extended depth, 1006 for item 6 with player index 0, while
            // the packed image of two bytes a pixel is left at zero. A test must read the extended
            // texture to find it.
            for (std::size_t i = 0; i < pixels; ++i) out.extended[i] = {0, static_cast<std::uint16_t>(1000 + mark)};
            std::memset(out.image, 0, pixels * 2);
            break;
        }
        return true;
    }
    // Leaves two traces: the count shows how often the sensor passed the work on, and the flags
    // value shows that the caller got this frame back.
    void Smooth(SkeletonFrame& frame, const SmoothParameters&) override
    {
        ++smoothed;
        frame.flags = 77;
    }
    void Hear(double, float, double* angle, double* confidence) override
    {
        *angle = 0.25;
        *confidence = 0.75;
    }
    void Listen(std::uint64_t, std::int16_t* out, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i) out[i] = 5;
    }
    std::optional<float> FixedTilt() const override { return tilt; }
};

// Puts the time stamp 5000 after the due time, so a ticket due at 10 carries 5010. A sensor that
// stamped frames with its own clock would be caught.
FrameTicket Ticket(double dueMs, std::uint32_t number, std::size_t item)
{
    return {dueMs, number, static_cast<std::int64_t>(dueMs) + 5000, item};
}

// Drives a SimSensor directly, without a runtime around it. Make gives it a listed source,
// AdvanceTo moves the shared clock and lets it produce, and Reports collects what it has told so
// far.
class FrameSourceTest : public ::testing::Test {
protected:
    // The sensor takes over the source; `source` stays the test's view of it.
    void Make(std::unique_ptr<ListedSource> listed)
    {
        // Taken before the move, which leaves `listed` empty. The pointer is good only as long as
        // the sensor keeps its source.
        source = listed.get();
        SensorOptions options;
        options.id = u"listed";
        sensor = Reference<SimSensor>::Adopt(new SimSensor(options, std::move(listed), clock, 0.0, reports));
        ASSERT_EQ(kOk, sensor->Initialize(kInitUseAll));
    }
    // Setting the clock alone delivers nothing; Produce hands out what has fallen due by then.
    void AdvanceTo(double milliseconds)
    {
        clock->Set(milliseconds);
        sensor->Produce();
    }
    // Taking the reports also removes them: the test of a source's end expects a second call to
    // find nothing old.
    std::vector<SensorReport> Reports() { return reports->Take(); }

    // The clock and the reports are shared with the sensor, so the test can set one and read the
    // other from outside.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<SensorReports> reports = std::make_shared<SensorReports>();
    ListedSource* source = nullptr;
    Reference<SimSensor> sensor;
    platform::Event colorEvent{true, false}, depthEvent{true, false}, skeletonEvent{true, false};
};

TEST_F(FrameSourceTest, FramesComeWhenTheirSourceSaysWithItsNumbersAndPixelsAndWhatItCannotFillIsLeftOut)
{
    auto listed = std::make_unique<ListedSource>();
    listed->tickets[StreamKind::Color] = {Ticket(10, 1, 3), Ticket(40, 2, 4), Ticket(55, 3, 5)};
    listed->tickets[StreamKind::Depth] = {Ticket(20, 7, 6)};
    listed->tickets[StreamKind::Skeleton] = {Ticket(30, 9, 7)};
    // Item 4 belongs to colour frame 2, due at 40, so that frame must never arrive.
    listed->unreadable = {4};
    Make(std::move(listed));
    StreamHandle color = InvalidStream(), depth = InvalidStream();
    ASSERT_EQ(kOk, sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &color));
    // 80x60 is the size at which this source offers depth.
    ASSERT_EQ(kOk, sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution80x60, 0, 2, depthEvent.Get(), &depth));
    ASSERT_EQ(kOk, sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0));
    EXPECT_THAT(source->opened, ::testing::ElementsAre(StreamKind::Color, StreamKind::Depth, StreamKind::Skeleton));
    // A format the source does not offer is refused and leaves the stream as it was.
    StreamHandle refused = InvalidStream();
    // The refused call names depth again, yet the 80x60 stream opened before must still deliver
    // its frame at 20.
    EXPECT_EQ(kInvalidArgument, sensor->OpenImageStream(kImageDepth, kResolution320x240, 0, 2, depthEvent.Get(), &refused));

    // One moment and what a stream must hold then. The rows are in order of time, as the clock
    // only moves forward.
    struct Expected {
        double at;
        StreamKind kind;
        std::uint32_t number;  // 0: nothing comes
        std::uint8_t mark;
    };
    // At 9.5 the frame due at 10 has not come. At 45 the unreadable frame 2 has passed without a
    // trace, and at 55 frame 3 arrives, so one failure does not stop the stream.
    const Expected expected[] = {
        {9.5, StreamKind::Color, 0, 0},   {10, StreamKind::Color, 1, 3},     {20, StreamKind::Depth, 7, 6},
        {30, StreamKind::Skeleton, 9, 0}, {45, StreamKind::Color, 0, 0},     {55, StreamKind::Color, 3, 5},
    };
    for (const Expected& e : expected) {
        // The steps share one body, so the time is added to a failure message to tell which row
        // failed.
        SCOPED_TRACE(e.at);
        AdvanceTo(e.at);
        if (e.kind == StreamKind::Skeleton) {
            SkeletonFrame frame{};
            ASSERT_EQ(kOk, sensor->GetNextSkeletonFrame(0, &frame));
            EXPECT_EQ(e.number, frame.frameNumber);
            // Due at 30, plus the 5000 that Ticket adds.
            EXPECT_EQ(5030, frame.timeStamp);
            continue;
        }
        const StreamHandle stream = e.kind == StreamKind::Color ? color : depth;
        ImageFrame frame{};
        if (e.number == 0) {
            EXPECT_EQ(kNoFrameReady, sensor->GetNextImageFrame(stream, 0, &frame));
            continue;
        }
        ASSERT_EQ(kOk, sensor->GetNextImageFrame(stream, 0, &frame));
        EXPECT_EQ(e.number, frame.frameNumber);
        // Rows with a frame stand exactly at its due time, so the expected stamp can be worked out
        // from the row.
        EXPECT_EQ(static_cast<std::int64_t>(e.at) + 5000, frame.timeStamp);
        LockedRect locked{};
        if (e.kind == StreamKind::Color) {
            frame.texture->LockRect(0, &locked, nullptr, 0);
            ASSERT_EQ(640 * 480 * 4, locked.size);
            // The first and the last byte carry the mark, which shows that the whole picture was
            // filled.
            EXPECT_EQ(e.mark, locked.bits[0]);
            EXPECT_EQ(e.mark, locked.bits[locked.size - 1]);
        } else {
            Reference<FrameTexture> extended;
            std::int32_t nearMode = -1;
            ASSERT_EQ(kOk, sensor->GetExtendedDepthTexture(depth, &frame, &nearMode, extended.Put()));
            extended->LockRect(0, &locked, nullptr, 0);
            ASSERT_EQ(80 * 60 * static_cast<std::int32_t>(sizeof(DepthPixel)), locked.size);
            // Looks at the last pixel, where a buffer filled short would show; item 6 must read
            // 1006.
            EXPECT_EQ(1000 + e.mark, reinterpret_cast<const DepthPixel*>(locked.bits)[80 * 60 - 1].depth);
        }
        EXPECT_EQ(kOk, sensor->ReleaseImageFrame(stream, &frame));
    }
    EXPECT_TRUE(Reports().empty()) << "a source without an end goes on";
    sensor->Shutdown();
}

TEST_F(FrameSourceTest, WhenItsSourceRunsOutTheSensorLeavesAsUnpoweredAfterTheFramesDueBefore)
{
    auto listed = std::make_unique<ListedSource>();
    // One frame before the end at 50, one exactly on it and one after it.
    listed->tickets[StreamKind::Skeleton] = {Ticket(10, 1, 1), Ticket(50, 2, 2), Ticket(90, 3, 3)};
    listed->end = 50;
    Make(std::move(listed));
    ASSERT_EQ(kOk, sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0));
    // A single jump past the end and past all three due times, so the sensor has to sort out by
    // due time what still counts.
    AdvanceTo(200);
    std::vector<std::uint32_t> numbers;
    SkeletonFrame frame{};
    while (sensor->GetNextSkeletonFrame(0, &frame) == kOk) numbers.push_back(frame.frameNumber);
    EXPECT_THAT(numbers, ::testing::ElementsAre(1u, 2u)) << "frames due at the end come first, none after it";
    const std::vector<SensorReport> told = Reports();
    // The jump brings one report, and the frames remain readable after the status has changed.
    ASSERT_EQ(1u, told.size());
    EXPECT_FALSE(told[0].notice);
    EXPECT_EQ(kStatusNotPowered, told[0].status);
    EXPECT_EQ(kStatusNotPowered, sensor->Status());
    // Producing again after the end must not repeat the report.
    AdvanceTo(300);
    EXPECT_TRUE(Reports().empty()) << "the end is told once";
    sensor->Shutdown();
}

TEST_F(FrameSourceTest, SmoothingTheMicrophoneArrayAndAFixedTiltAreTheSources)
{
    auto listed = std::make_unique<ListedSource>();
    listed->tilt = 12.0f;
    Make(std::move(listed));
    ASSERT_EQ(kOk, sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0));
    SkeletonFrame frame{};
    // The frame is empty and no parameters are given, so the flags value 77 can only come from the
    // source's Smooth.
    ASSERT_EQ(kOk, sensor->SmoothSkeletonFrame(&frame, nullptr));
    EXPECT_EQ(1, source->smoothed);
    EXPECT_EQ(77u, frame.flags);

    Reference<AudioSource> audio;
    ASSERT_EQ(kOk, sensor->GetAudioSource(audio.Put()));
    double angle = 0, confidence = 0;
    ASSERT_EQ(kOk, audio->GetPosition(&angle, &confidence));
    EXPECT_EQ(0.25, angle);
    EXPECT_EQ(0.75, confidence);
    // Starts as zeros, so three fives prove that the source filled all three samples.
    std::int16_t samples[3] = {};
    sensor->Listen(0, samples, 3);
    EXPECT_THAT(samples, ::testing::Each(5));

    // A fixed tilt holds whatever the motor is asked, and the accelerometer reads it.
    std::int32_t degrees = 0;
    ASSERT_EQ(kOk, sensor->GetElevationAngle(&degrees));
    EXPECT_EQ(12, degrees);
    // The request is accepted and reports success, yet the angle read back stays at 12.
    ASSERT_EQ(kOk, sensor->SetElevationAngle(-20));
    ASSERT_EQ(kOk, sensor->GetElevationAngle(&degrees));
    EXPECT_EQ(12, degrees);
    Vector4 reading{};
    ASSERT_EQ(kOk, sensor->GetAccelerometerReading(&reading));
    // At 12 degrees z is -0.208. Had the motor's -20 been used it would be +0.342, so the sign
    // alone tells them apart.
    EXPECT_NEAR(-std::sin(12.0 * 3.14159265358979 / 180.0), reading.z, 0.01);
    // The audio source is let go before its sensor shuts down, the same order as in the media
    // object tests.
    audio.Reset();
    sensor->Shutdown();
}

}  // namespace
}  // namespace simulated::testing
