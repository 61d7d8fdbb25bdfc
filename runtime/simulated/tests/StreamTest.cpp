// Image streams: formats and rates, frame events, buffers, numbering, reopening, held frames, depth modes and the
// infrared emitter.
#include "runtime/simulated/tests/TestSupport.h"

#include "platform/Event.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;

// Checks how image streams deliver frames: sizes and rates, the event that announces them,
// buffering, ownership, and what near mode and the emitter do to the picture. The fixture starts a
// runtime with one initialised sensor for each test and shuts the sensor down afterwards. Tests
// open a stream on an event, move the clock just past a frame's due time, then take the frame
// directly or through TakeBytes and TakeDepth, which copy its contents and release it. A frame
// goes back to the stream it came from, and an event has to outlive the stream that signals it.
bool IsDepth(std::int32_t type) { return type == kImageDepth || type == kImageDepthAndPlayerIndex; }

class StreamTest : public ::testing::Test {
protected:
    // Also called from test bodies to swap in another scenario. ASSERT_EQ returns only from this
    // function, so a failure here does not by itself end a test that calls it.
    void Start(const std::string& scenario)
    {
        runtime = ManualRuntime(scenario);
        // After the assignment above the old runtime is gone, but sensor still holds the old
        // sensor until this line replaces it.
        sensor = OpenFirst(*runtime);
        ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    }
    void SetUp() override { Start("sensor one people=2 seed=3\n"); }
    // Runs before the members are destroyed, so the streams are closed while their events still
    // exist. Some tests have already shut the sensor down, so Shutdown has to accept a second
    // call.
    void TearDown() override
    {
        if (sensor) sensor->Shutdown();
    }

    // Opens with two frame buffers. It returns a value and so cannot use ASSERT; after a failed
    // open the test goes on with whatever handle was left, normally the invalid one.
    StreamHandle Open(std::int32_t type, std::int32_t resolution, platform::Event& event)
    {
        StreamHandle stream = InvalidStream();
        EXPECT_EQ(sensor->OpenImageStream(type, resolution, 0, 2, event.Get(), &stream), kOk) << type << "/" << resolution;
        return stream;
    }

    // The bytes of the next frame, or empty when none is ready; the frame is released.
    std::vector<std::uint8_t> TakeBytes(StreamHandle stream, ImageFrame* record = nullptr)
    {
        ImageFrame frame{};
        // Any result but kOk gives the empty vector, not only kNoFrameReady, so callers check for
        // empty before they trust the contents.
        if (sensor->GetNextImageFrame(stream, 0, &frame) != kOk) return {};
        LockedRect locked{};
        EXPECT_EQ(frame.texture->LockRect(0, &locked, nullptr, 0), kOk);
        // Copied while the texture is locked and the frame is held, because its memory may serve
        // another frame after the release.
        std::vector<std::uint8_t> bytes(locked.bits, locked.bits + locked.size);
        frame.texture->UnlockRect(0);
        EXPECT_EQ(sensor->ReleaseImageFrame(stream, &frame), kOk);
        // The record is handed out after the release: its number and time stamp are still of use,
        // its texture must not be touched.
        if (record) *record = frame;
        return bytes;
    }

    // The depth pixels of the next depth frame (and its near flag); the frame is released.
    std::vector<DepthPixel> TakeDepth(StreamHandle stream, std::int32_t* nearMode = nullptr)
    {
        ImageFrame frame{};
        if (sensor->GetNextImageFrame(stream, 0, &frame) != kOk) return {};
        FrameTexture* texture = nullptr;
        // Neither 0 nor 1, so a flag that was never written shows up in the callers' checks.
        std::int32_t flag = -1;
        EXPECT_EQ(sensor->GetExtendedDepthTexture(stream, &frame, &flag, &texture), kOk);
        std::vector<DepthPixel> pixels;
        // The check above does not stop the function on failure, so the pointer is tested before
        // use.
        if (texture) {
            LockedRect locked{};
            texture->LockRect(0, &locked, nullptr, 0);
            // The size is in bytes and a pixel takes four: 80x60 gives 19200 bytes, thus 4800
            // pixels.
            pixels.resize(static_cast<std::size_t>(locked.size) / sizeof(DepthPixel));
            std::memcpy(pixels.data(), locked.bits, pixels.size() * sizeof(DepthPixel));
            texture->UnlockRect(0);
            // The extended texture comes with its own reference, separate from the frame's, so it
            // is released in addition to the frame.
            texture->Release();
        }
        if (nearMode) *nearMode = flag;
        sensor->ReleaseImageFrame(stream, &frame);
        return pixels;
    }

    // Members are destroyed in reverse order: the events first, then the sensor reference, then
    // the runtime.
    std::unique_ptr<SimulatedRuntime> runtime;
    Ref<Sensor> sensor;
    platform::Event colorEvent{true, false};
    platform::Event depthEvent{true, false};
};

TEST_F(StreamTest, FormatsAndTheirRates)
{
    struct Case {
        std::int32_t type;
        std::int32_t resolution;
        // The whole buffer: pitch times rows, for example 2560 * 480 = 1228800 for colour at
        // 640x480.
        std::int32_t bytes;
        std::int32_t pitch;
        double fps;
    };
    const Case cases[] = {
        {kImageColor, kResolution640x480, 640 * 480 * 4, 640 * 4, 30},
        {kImageColor, kResolution1280x960, 1280 * 960 * 4, 1280 * 4, 12},
        {kImageColorYuv, kResolution640x480, 640 * 480 * 4, 640 * 4, 15},
        {kImageColorInfrared, kResolution640x480, 640 * 480 * 2, 640 * 2, 30},
        {kImageColorRawBayer, kResolution640x480, 640 * 480, 640, 30},
        {kImageColorRawBayer, kResolution1280x960, 1280 * 960, 1280, 12},
        {kImageDepthAndPlayerIndex, kResolution80x60, 80 * 60 * 2, 80 * 2, 30},
        {kImageDepthAndPlayerIndex, kResolution320x240, 320 * 240 * 2, 320 * 2, 30},
        {kImageDepthAndPlayerIndex, kResolution640x480, 640 * 480 * 2, 640 * 2, 30},
        {kImageDepth, kResolution320x240, 320 * 240 * 2, 320 * 2, 30},
    };
    // Carried over from case to case, since all of them share one runtime whose clock only moves
    // forward.
    double now = 0;
    for (const Case& c : cases) {
        // Depth and colour types use separate events. Opening a further type of the same kind
        // replaces the stream opened by the case before.
        platform::Event& event = IsDepth(c.type) ? depthEvent : colorEvent;
        StreamHandle stream = Open(c.type, c.resolution, event);
        double period = 1000.0 / c.fps;
        std::int64_t stamps[2] = {};
        // Frames fall due at multiples of the period on the sensor's clock, whenever the stream
        // was opened. At 30 frames a second now goes from 0 to 33.34 and then 66.68; a following
        // case at 12 a second would go on to 83.34. The added 0.01 keeps rounding from landing
        // just short of the due time.
        for (int k = 0; k < 2; ++k) {
            // Step to just past the next frame's due time.
            now = (std::floor(now / period) + 1) * period + 0.01;
            runtime->AdvanceTo(now);
            ImageFrame frame{};
            ASSERT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kOk) << c.type << "/" << c.resolution;
            EXPECT_EQ(frame.imageType, c.type);
            EXPECT_EQ(frame.resolution, c.resolution);
            EXPECT_EQ(frame.texture->BufferLength(), c.bytes);
            EXPECT_EQ(frame.texture->Pitch(), c.pitch);
            stamps[k] = frame.timeStamp;
            ASSERT_EQ(sensor->ReleaseImageFrame(stream, &frame), kOk);
        }
        // Time stamps are whole milliseconds, so a period of 33.3 shows as 33 or 34; the tolerance
        // of 1 allows for that.
        EXPECT_NEAR(static_cast<double>(stamps[1] - stamps[0]), period, 1.0) << c.type << "/" << c.resolution;
    }
}

TEST_F(StreamTest, UnsupportedFormatsFail)
{
    struct Case {
        std::int32_t type;
        std::int32_t resolution;
    };
    // Pairs known types with resolutions they do not offer, such as colour at 80x60, and adds bare
    // numbers that must be refused as type or as resolution.
    const Case cases[] = {{kImageColor, kResolution80x60},       {kImageColor, kResolution320x240},
                          {kImageColorYuv, kResolution1280x960}, {kImageColorInfrared, kResolution1280x960},
                          {kImageColorRawBayer, kResolution320x240}, {kImageColorRawYuv, kResolution640x480},
                          {kImageDepthAndPlayerIndex, kResolution1280x960}, {kImageDepth, kResolution1280x960},
                          {7, kResolution640x480},               {-1, kResolution640x480},
                          {kImageColor, 4},                      {kImageDepth, -1}};
    for (const Case& c : cases) {
        StreamHandle stream = InvalidStream();
        EXPECT_EQ(sensor->OpenImageStream(c.type, c.resolution, 0, 2, colorEvent.Get(), &stream), kInvalidArgument)
            << c.type << "/" << c.resolution;
        // The handle is set afresh in each round, so this shows that a refused open hands out no
        // handle.
        EXPECT_EQ(stream, InvalidStream());
    }
    // The format is a supported one here, so the null output pointer alone causes the error.
    EXPECT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), nullptr), kPointer);
}

TEST_F(StreamTest, StreamsNeedAnInitialisedSensor)
{
    // The fixture has already initialised the sensor, so it is shut down first to get the
    // uninitialised state.
    sensor->Shutdown();
    StreamHandle stream = InvalidStream();
    EXPECT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &stream),
              kFeatureNotInitialised);
    ASSERT_EQ(sensor->Initialize(kInitUseDepthAndPlayerIndex), kOk);
    EXPECT_EQ(sensor->InitializationFlags(), kInitUseDepthAndPlayerIndex);
    // The sensor is initialised now, but without colour, and a feature that was not asked for
    // counts as not initialised.
    EXPECT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &stream),
              kFeatureNotInitialised);
    EXPECT_EQ(sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution640x480, 0, 2, depthEvent.Get(), &stream), kOk);
}

TEST_F(StreamTest, FrameEventIsSetWhileFramesWait)
{
    StreamHandle stream = Open(kImageColor, kResolution640x480, colorEvent);
    ImageFrame frame{};
    EXPECT_FALSE(colorEvent.Wait(0));
    EXPECT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kNoFrameReady);

    // Frames fall due at 33.3 and 66.7 ms; 34 and 67 are the first whole milliseconds after them.
    runtime->AdvanceTo(34);
    EXPECT_TRUE(colorEvent.Wait(0));
    EXPECT_TRUE(colorEvent.Wait(0));  // manual reset: stays set until the frame is taken
    runtime->AdvanceTo(67);
    ASSERT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kOk);
    EXPECT_TRUE(colorEvent.Wait(0)) << "a second frame still waits";
    EXPECT_EQ(sensor->ReleaseImageFrame(stream, &frame), kOk);
    ASSERT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kOk);
    // Taking the last waiting frame clears the event, although that frame has not been released
    // yet.
    EXPECT_FALSE(colorEvent.Wait(0));
    EXPECT_EQ(sensor->ReleaseImageFrame(stream, &frame), kOk);
    EXPECT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kNoFrameReady);
    EXPECT_FALSE(colorEvent.Wait(0));
}

TEST_F(StreamTest, TwoBuffersDropTheOldest)
{
    StreamHandle stream = Open(kImageDepth, kResolution80x60, depthEvent);
    // Steps just past the due times 33.3, 66.7, 100 and 133.3 ms without taking anything. Four
    // frames meet two buffers, so 1 and 2 are dropped and 3 and 4 remain.
    for (double t : {34.0, 67.0, 101.0, 134.0}) runtime->AdvanceTo(t);
    ImageFrame first{}, second{};
    ASSERT_EQ(sensor->GetNextImageFrame(stream, 0, &first), kOk);
    ASSERT_EQ(sensor->GetNextImageFrame(stream, 0, &second), kOk);
    ImageFrame none{};
    EXPECT_EQ(sensor->GetNextImageFrame(stream, 0, &none), kNoFrameReady);
    // Dropped frames keep their numbers, so a program can tell from the gap that it missed some.
    EXPECT_EQ(first.frameNumber, 3u);
    EXPECT_EQ(second.frameNumber, 4u);
    EXPECT_EQ(first.timeStamp, 100);
    EXPECT_EQ(second.timeStamp, 133);
    FrameTexture* firstTexture = first.texture;  // the record is packed: copy before comparing
    FrameTexture* secondTexture = second.texture;
    // Both frames are held at the same time, so they cannot share one texture.
    EXPECT_NE(firstTexture, secondTexture);
    EXPECT_EQ(sensor->ReleaseImageFrame(stream, &first), kOk);
    EXPECT_EQ(sensor->ReleaseImageFrame(stream, &second), kOk);
}

TEST_F(StreamTest, NumbersAndTimeStampsCountUpPerStream)
{
    StreamHandle color = Open(kImageColor, kResolution640x480, colorEvent);
    runtime->AdvanceTo(40);
    ImageFrame c{}, d{};
    ASSERT_FALSE(TakeBytes(color, &c).empty());
    EXPECT_EQ(c.frameNumber, 1u);
    EXPECT_EQ(c.timeStamp, 33);
    // Opened at 40 ms, after the colour frame at 33.3. Its first frame is the one due at 66.7, so
    // its number stays one behind while the time stamps agree.
    StreamHandle depth = Open(kImageDepth, kResolution80x60, depthEvent);
    for (std::uint32_t k = 2; k <= 6; ++k) {
        // Half a millisecond past the due time: k = 2 gives 67.17 for the frame due at 66.67,
        // which is stamped 67.
        runtime->AdvanceTo(k * 1000.0 / 30.0 + 0.5);
        ASSERT_FALSE(TakeBytes(color, &c).empty());
        ASSERT_FALSE(TakeBytes(depth, &d).empty());
        EXPECT_EQ(c.frameNumber, k);
        EXPECT_EQ(d.frameNumber, k - 1) << "each stream counts its own frames";
        EXPECT_EQ(c.timeStamp, std::llround(k * 1000.0 / 30.0));
        EXPECT_EQ(d.timeStamp, c.timeStamp);
    }
}

TEST_F(StreamTest, ReopeningReplacesTheFormat)
{
    Open(kImageColor, kResolution640x480, colorEvent);
    // Two colour frames are waiting by now, and the reopening below has to discard them.
    runtime->AdvanceTo(70);
    EXPECT_TRUE(colorEvent.Wait(0));
    StreamHandle again = Open(kImageColorInfrared, kResolution640x480, colorEvent);
    // Reopening clears the event too; otherwise a waiting program would wake with nothing to take.
    EXPECT_FALSE(colorEvent.Wait(0));
    ImageFrame frame{};
    EXPECT_EQ(sensor->GetNextImageFrame(again, 0, &frame), kNoFrameReady) << "no frame of the old format";
    // The new format joins the running frame clock, with its first frame due at 100 ms.
    runtime->AdvanceTo(101);
    EXPECT_TRUE(colorEvent.Wait(0));
    ASSERT_EQ(sensor->GetNextImageFrame(again, 0, &frame), kOk);
    EXPECT_EQ(frame.imageType, kImageColorInfrared);
    EXPECT_EQ(frame.texture->BufferLength(), 640 * 480 * 2);
    EXPECT_EQ(sensor->ReleaseImageFrame(again, &frame), kOk);

    // Opened again with another event: frames are announced there.
    platform::Event other(true, false);
    StreamHandle third = Open(kImageColorRawBayer, kResolution640x480, other);
    runtime->AdvanceTo(134);
    EXPECT_TRUE(other.Wait(0));
    // The same reopening must also detach the stream from its former event.
    EXPECT_FALSE(colorEvent.Wait(0));
    ASSERT_EQ(sensor->GetNextImageFrame(third, 0, &frame), kOk);
    EXPECT_EQ(frame.imageType, kImageColorRawBayer);
    EXPECT_EQ(sensor->ReleaseImageFrame(third, &frame), kOk);
    sensor->Shutdown();  // before `other` goes
}

TEST_F(StreamTest, ReleaseOnlyWhatWasTaken)
{
    StreamHandle color = Open(kImageColor, kResolution640x480, colorEvent);
    StreamHandle depth = Open(kImageDepth, kResolution80x60, depthEvent);
    runtime->AdvanceTo(40);
    ImageFrame frame{};
    ASSERT_EQ(sensor->GetNextImageFrame(color, 0, &frame), kOk);
    // A refused release changes nothing: the frame is still held, and its own stream accepts it
    // below.
    EXPECT_EQ(sensor->ReleaseImageFrame(depth, &frame), kInvalidArgument) << "wrong stream";
    EXPECT_EQ(sensor->ReleaseImageFrame(InvalidStream(), &frame), kInvalidArgument);
    EXPECT_EQ(sensor->ReleaseImageFrame(color, &frame), kOk);
    EXPECT_EQ(sensor->ReleaseImageFrame(color, &frame), kInvalidArgument) << "released twice";
    // A zeroed record that never came from a stream.
    ImageFrame foreign{};
    EXPECT_EQ(sensor->ReleaseImageFrame(color, &foreign), kInvalidArgument);
    EXPECT_EQ(sensor->ReleaseImageFrame(color, nullptr), kPointer);

    // A frame of another sensor.
    auto otherRuntime = ManualRuntime("sensor two\n");
    Ref<Sensor> other = OpenFirst(*otherRuntime);
    // A second runtime with its own clock, so it needs its own advance before it has a frame to
    // offer.
    ASSERT_EQ(other->Initialize(kInitUseAll), kOk);
    platform::Event otherEvent(true, false);
    StreamHandle otherStream = InvalidStream();
    ASSERT_EQ(other->OpenImageStream(kImageColor, kResolution640x480, 0, 2, otherEvent.Get(), &otherStream), kOk);
    otherRuntime->AdvanceTo(40);
    ImageFrame theirs{};
    ASSERT_EQ(other->GetNextImageFrame(otherStream, 0, &theirs), kOk);
    EXPECT_EQ(sensor->ReleaseImageFrame(color, &theirs), kInvalidArgument);
    EXPECT_EQ(sensor->GetNextImageFrame(otherStream, 0, &frame), kInvalidArgument) << "a handle of another sensor";
    // The other sensor's frame was refused above and is still held, so its owner can take it back.
    EXPECT_EQ(other->ReleaseImageFrame(otherStream, &theirs), kOk);
    other->Shutdown();
}

TEST_F(StreamTest, HeldFramesStayValid)
{
    StreamHandle depth = Open(kImageDepthAndPlayerIndex, kResolution640x480, depthEvent);
    runtime->AdvanceTo(34);
    ImageFrame held{};
    ASSERT_EQ(sensor->GetNextImageFrame(depth, 0, &held), kOk);
    FrameTexture* extended = nullptr;
    std::int32_t nearMode = 0;
    // This texture is meant to outlive the frame it was made from, so it is released separately
    // further down.
    ASSERT_EQ(sensor->GetExtendedDepthTexture(depth, &held, &nearMode, &extended), kOk);
    LockedRect locked{};
    ASSERT_EQ(held.texture->LockRect(0, &locked, nullptr, 0), kOk);
    std::vector<std::uint8_t> packed(locked.bits, locked.bits + locked.size);
    ASSERT_EQ(extended->LockRect(0, &locked, nullptr, 0), kOk);
    std::vector<std::uint8_t> pixels(locked.bits, locked.bits + locked.size);
    // The frame is given back, the extended texture is kept.
    ASSERT_EQ(sensor->ReleaseImageFrame(depth, &held), kOk);

    // Takes frames 2 to 11 through two buffers. If the kept texture shared memory with a buffer,
    // one of these frames would have overwritten it.
    for (int k = 2; k < 12; ++k) {
        runtime->AdvanceTo(k * 1000.0 / 30.0 + 0.5);
        ASSERT_FALSE(TakeDepth(depth).empty());
    }
    // Locked again, since the earlier pointer was replaced on purpose by a fresh one; only the
    // contents have to match.
    ASSERT_EQ(extended->LockRect(0, &locked, nullptr, 0), kOk);
    EXPECT_EQ(std::vector<std::uint8_t>(locked.bits, locked.bits + locked.size), pixels);
    extended->Release();

    // A frame kept without release stays as it was while others flow.
    ASSERT_EQ(sensor->GetNextImageFrame(depth, 0, &held), kNoFrameReady);
    // Frame 13, because the loop above took the frames up to 11 and 12 is passed over on the way
    // or replaced.
    runtime->AdvanceTo(13 * 1000.0 / 30.0 + 0.5);
    ASSERT_EQ(sensor->GetNextImageFrame(depth, 0, &held), kOk);
    ASSERT_EQ(held.texture->LockRect(0, &locked, nullptr, 0), kOk);
    packed.assign(locked.bits, locked.bits + locked.size);
    for (int k = 14; k < 24; ++k) {
        runtime->AdvanceTo(k * 1000.0 / 30.0 + 0.5);
        // A frame arrives each time although one is being held, so a held frame must not stall the
        // stream.
        ASSERT_FALSE(TakeDepth(depth).empty());
    }
    // The pointer from the lock before the loop is read again, so both the memory and its contents
    // must have stayed in place.
    EXPECT_EQ(std::vector<std::uint8_t>(locked.bits, locked.bits + locked.size), packed);
    EXPECT_EQ(sensor->ReleaseImageFrame(depth, &held), kOk);
}

TEST_F(StreamTest, PackedDepthMatchesTheExtendedPixels)
{
    StreamHandle depth = Open(kImageDepthAndPlayerIndex, kResolution320x240, depthEvent);
    runtime->AdvanceTo(34);
    ImageFrame frame{};
    ASSERT_EQ(sensor->GetNextImageFrame(depth, 0, &frame), kOk);
    FrameTexture* extended = nullptr;
    std::int32_t nearMode = -1;
    ASSERT_EQ(sensor->GetExtendedDepthTexture(depth, &frame, &nearMode, &extended), kOk);
    LockedRect packed{}, pixels{};
    ASSERT_EQ(frame.texture->LockRect(0, &packed, nullptr, 0), kOk);
    ASSERT_EQ(extended->LockRect(0, &pixels, nullptr, 0), kOk);
    // The loop below steps by fixed pixel sizes, so both buffer sizes are settled first: 2 bytes
    // for a packed pixel and 4 for an extended one.
    ASSERT_EQ(packed.size, 320 * 240 * 2);
    ASSERT_EQ(pixels.size, 320 * 240 * 4);
    EXPECT_EQ(pixels.pitch, 320 * 4);
    for (int i = 0; i < 320 * 240; ++i) {
        std::uint16_t p;
        DepthPixel d;
        // Copying the bytes avoids reading 16-bit and structured values through a byte pointer.
        std::memcpy(&p, packed.bits + i * 2, 2);
        std::memcpy(&d, pixels.bits + i * 4, 4);
        ASSERT_EQ(p, PackDepth(d.depth, d.playerIndex)) << i;
    }
    // Only level 0 can be locked.
    EXPECT_EQ(extended->LockRect(1, &pixels, nullptr, 0), kInvalidArgument);
    extended->Release();
    sensor->ReleaseImageFrame(depth, &frame);
    // Once the frame is released its record no longer gives access to the depth pixels.
    EXPECT_EQ(sensor->GetExtendedDepthTexture(depth, &frame, &nearMode, &extended), kInvalidArgument) << "released";
}

TEST_F(StreamTest, PlayerIndicesOnlyWithThePlayerIndexType)
{
    for (std::int32_t type : {kImageDepthAndPlayerIndex, kImageDepth}) {
        StreamHandle depth = Open(type, kResolution320x240, depthEvent);
        // Relative to the current time, since the clock goes on between rounds: 34 ms takes the
        // first frame at 33.3, and 68 ms one at 66.7 after the reopening.
        runtime->AdvanceTo(runtime->NowMs() + 34);
        std::vector<DepthPixel> pixels = TakeDepth(depth);
        ASSERT_EQ(pixels.size(), 320u * 240u);
        int players = 0;
        // Each comparison adds 0 or 1, so this counts the pixels that belong to a player.
        for (const DepthPixel& p : pixels) players += p.playerIndex != 0;
        if (type == kImageDepth) {
            EXPECT_EQ(players, 0);
        } else {
            // The fixture's scenario has two people; 2000 of 76800 pixels is a low bound that does
            // not depend on their exact pose.
            EXPECT_GT(players, 2000);
        }
    }
}

TEST_F(StreamTest, NearModeChangesTheFlagAndTheRange)
{
    // An empty room, so that no person stands in front of the wall measured below.
    Start("sensor empty people=0\n");
    StreamHandle depth = Open(kImageDepthAndPlayerIndex, kResolution640x480, depthEvent);
    runtime->AdvanceTo(34);
    std::int32_t nearMode = -1;
    std::vector<DepthPixel> far = TakeDepth(depth, &nearMode);
    EXPECT_EQ(nearMode, 0);
    // Set while the stream is open; it applies from the next frame, without reopening.
    ASSERT_EQ(sensor->SetImageStreamFlags(depth, kStreamFlagNearMode), kOk);
    runtime->AdvanceTo(67);
    ImageFrame frame{};
    std::vector<DepthPixel> near = TakeDepth(depth, &nearMode);
    EXPECT_EQ(nearMode, 1);
    ASSERT_EQ(far.size(), near.size());
    // The back wall, 3.5 m away at the picture's top centre, is measured only in the default range.
    const DepthPixel& wall = far[100 * 640 + 320];
    EXPECT_NEAR(wall.depth, 3500, 30);
    // Zero stands for not measured: the wall at about 3500 lies beyond what near mode reports.
    EXPECT_EQ(near[100 * 640 + 320].depth, 0);
    for (std::size_t i = 0; i < far.size(); ++i) {
        // Unmeasured pixels are skipped, because their zero would fail the lower limit without
        // saying anything about the range.
        if (far[i].depth != 0) {
            ASSERT_GE(far[i].depth, 500);
        }
        if (near[i].depth != 0) {
            ASSERT_LE(near[i].depth, 3400);
        }
    }
    ASSERT_EQ(sensor->SetImageStreamFlags(depth, 0), kOk);
    runtime->AdvanceTo(101);
    ASSERT_FALSE(TakeDepth(depth, &nearMode).empty());
    EXPECT_EQ(nearMode, 0);
    EXPECT_EQ(sensor->SetImageStreamFlags(InvalidStream(), 0), kInvalidArgument);
    (void)frame;
}

TEST_F(StreamTest, ShadowToTheRightOfNearEdges)
{
    Start("sensor empty people=0\n");
    StreamHandle depth = Open(kImageDepth, kResolution640x480, depthEvent);
    runtime->AdvanceTo(34);
    std::vector<DepthPixel> pixels = TakeDepth(depth);
    ASSERT_EQ(pixels.size(), 640u * 480u);
    // The row through the box: its right edge is followed by unmeasured pixels before the wall behind.
    const DepthPixel* row = &pixels[352 * 640];
    int edge = -1;
    for (int x = 1; x < 640; ++x) {
        // The left pixel must lie on the box, between 2000 and 3200 mm, and the next one be
        // unmeasured or over 300 mm farther. After 2500, a 0 or a 2801 marks the edge, while 2520
        // does not.
        if (row[x - 1].depth > 2000 && row[x - 1].depth < 3200 && (row[x].depth == 0 || row[x].depth > row[x - 1].depth + 300)) {
            edge = x;
            break;
        }
    }
    // Without an edge the index would stay at -1 and the reads below would start before the row.
    ASSERT_GT(edge, 0);
    int shadow = 0;
    while (edge + shadow < 640 && row[edge + shadow].depth == 0) ++shadow;
    // Bounds the width loosely: some shadow has to be there, but it must stay a narrow strip.
    EXPECT_GE(shadow, 2);
    EXPECT_LE(shadow, 10);
    EXPECT_GT(row[edge + shadow].depth, 3000) << "the wall behind";
}

TEST_F(StreamTest, EmitterOffBlanksDepthAndInfrared)
{
    StreamHandle depth = Open(kImageDepthAndPlayerIndex, kResolution320x240, depthEvent);
    StreamHandle infrared = Open(kImageColorInfrared, kResolution640x480, colorEvent);
    // Counts bytes that are not zero, so an infrared pixel of two bytes may count twice.
    auto lit = [](const std::vector<std::uint8_t>& bytes) {
        std::size_t n = 0;
        for (std::uint8_t b : bytes) n += b != 0;
        return n;
    };
    // A pixel counts if it has a depth or a player index, so a blank frame must have both cleared.
    auto measured = [](const std::vector<DepthPixel>& pixels) {
        std::size_t n = 0;
        for (const DepthPixel& p : pixels) n += p.depth != 0 || p.playerIndex != 0;
        return n;
    };
    double t = 0;
    // The half millisecond is not added to t itself, so it does not pile up: the steps go to
    // 33.83, 67.17 and 100.5, each taking one new frame.
    auto step = [&] {
        t += 1000.0 / 30.0;
        runtime->AdvanceTo(t + 0.5);
    };
    step();
    EXPECT_GT(measured(TakeDepth(depth)), 1000u);
    EXPECT_GT(lit(TakeBytes(infrared)), 1000u);
    ASSERT_EQ(sensor->SetForceInfraredEmitterOff(1), kOk);
    step();
    std::vector<DepthPixel> blank = TakeDepth(depth);
    // Frames keep coming with the emitter off. The size is checked first because an empty vector,
    // meaning no frame, would also count zero measured pixels.
    ASSERT_EQ(blank.size(), 320u * 240u);
    EXPECT_EQ(measured(blank), 0u);
    std::vector<std::uint8_t> dark = TakeBytes(infrared);
    ASSERT_EQ(dark.size(), 640u * 480u * 2u);
    EXPECT_EQ(lit(dark), 0u);
    // Switching back on must restore both pictures from the next frame.
    ASSERT_EQ(sensor->SetForceInfraredEmitterOff(0), kOk);
    step();
    EXPECT_GT(measured(TakeDepth(depth)), 1000u);
    EXPECT_GT(lit(TakeBytes(infrared)), 1000u);
}

TEST_F(StreamTest, InitialisedWithTheWarningWorksWithoutEmitterControl)
{
    // Set up by hand, because Start insists on kOk and this sensor answers with a warning.
    runtime = ManualRuntime("sensor w initialise=0x83010009\n");
    sensor = OpenFirst(*runtime);
    EXPECT_EQ(sensor->Initialize(kInitUseAll), kInitialisedWithoutEmitterControl);
    // The warning still counts as initialised, so the flags are set and streams can be opened.
    EXPECT_NE(sensor->InitializationFlags(), 0u);
    EXPECT_TRUE(Failed(sensor->SetForceInfraredEmitterOff(1)));
    StreamHandle depth = Open(kImageDepthAndPlayerIndex, kResolution320x240, depthEvent);
    runtime->AdvanceTo(34);
    EXPECT_FALSE(TakeDepth(depth).empty());
}

TEST_F(StreamTest, ScenarioCapabilities)
{
    // Each sensor has one limit: a fails to initialise, b initialises but opens no stream, and c
    // has no skeleton tracking.
    runtime = ManualRuntime("sensor a initialise=0x80070015\nsensor b open=fail\nsensor c skeleton=no\n");
    Ref<Sensor> a, b, c;
    ASSERT_EQ(runtime->OpenSensorById(u"a", a.Put()), kOk);
    ASSERT_EQ(runtime->OpenSensorById(u"b", b.Put()), kOk);
    ASSERT_EQ(runtime->OpenSensorById(u"c", c.Put()), kOk);
    EXPECT_EQ(a->Initialize(kInitUseAll), Code(0x80070015));
    // A failed Initialize must leave no feature marked as available.
    EXPECT_EQ(a->InitializationFlags(), 0u);

    ASSERT_EQ(b->Initialize(kInitUseAll), kOk);
    StreamHandle stream = InvalidStream();
    EXPECT_TRUE(Failed(b->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &stream)));
    EXPECT_TRUE(Failed(b->OpenImageStream(kImageDepth, kResolution640x480, 0, 2, depthEvent.Get(), &stream)));
    b->Shutdown();

    ASSERT_EQ(c->Initialize(kInitUseAll), kOk);
    std::uint32_t flags = c->InitializationFlags();
    // All features were asked for, but the ones that rest on skeleton tracking are left out, the
    // player index among them. Initialize still succeeds, so a program has to read the flags to
    // find out.
    EXPECT_EQ(flags & (kInitUseDepthAndPlayerIndex | kInitUseSkeleton), 0u);
    EXPECT_NE(flags & kInitUseColor, 0u);
    EXPECT_EQ(c->OpenImageStream(kImageDepthAndPlayerIndex, kResolution640x480, 0, 2, depthEvent.Get(), &stream),
              kFeatureNotInitialised);
    // Plain depth stays available, as it carries no player index.
    EXPECT_EQ(c->OpenImageStream(kImageDepth, kResolution640x480, 0, 2, depthEvent.Get(), &stream), kOk);
    platform::Event skeletonEvent(true, false);
    EXPECT_TRUE(Failed(c->EnableSkeletonTracking(skeletonEvent.Get(), 0)));
    // Closes the stream on the fixture's event while that event still exists; TearDown only looks
    // after the fixture's own sensor.
    c->Shutdown();
}

TEST_F(StreamTest, ShutdownClosesTheStreams)
{
    StreamHandle stream = Open(kImageColor, kResolution640x480, colorEvent);
    runtime->AdvanceTo(34);
    EXPECT_TRUE(colorEvent.Wait(0));
    sensor->Shutdown();
    // A frame was still waiting, so it is Shutdown that clears the event and not the taking of the
    // frame.
    EXPECT_FALSE(colorEvent.Wait(0));
    ImageFrame frame{};
    // The old handle is answered with kStreamNotOpen rather than kNoFrameReady, so a polling
    // program can tell a closed stream from a slow one.
    EXPECT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kStreamNotOpen);
    EXPECT_EQ(sensor->InitializationFlags(), 0u);
}

}  // namespace
}  // namespace simulated::testing
