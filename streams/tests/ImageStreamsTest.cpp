// The colour and depth streams: opening and reopening, taking frames, pausing, hiding, attaching views, and frames of
// the wrong size after a format change.
#include "runtime/testing/TestSensor.h"
#include "streams/NuiDepthStream.h"
#include "streams/NuiStream.h"
#include "streams/tests/FakeView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using runtime_testing::TestSensor;
using runtime_testing::TestTexture;

std::vector<std::uint8_t> Filled(std::size_t size, std::uint8_t value) { return std::vector<std::uint8_t>(size, value); }

// Builds the bytes of a depth frame in which each pixel is the same 4-byte DepthPixel, so a test
// can check the first and last pixel to see that the whole frame was handled.
std::vector<std::uint8_t> DepthFrame(std::uint32_t pixels, runtime::DepthPixel pixel)
{
    std::vector<std::uint8_t> bytes(pixels * 4);
    for (std::uint32_t i = 0; i < pixels; ++i) std::memcpy(bytes.data() + 4 * i, &pixel, 4);
    return bytes;
}

// The index counts pixels, not bytes. Copying the four bytes out reads the value without assuming
// that the byte buffer may be accessed as 32-bit integers.
std::uint32_t PixelAt(const StreamImage& image, std::uint32_t index)
{
    std::uint32_t value;
    std::memcpy(&value, image.pixels.get() + 4 * index, sizeof value);
    return value;
}

// Each test starts with a stream that has been opened once and has a view attached but no picture
// yet. Tests drive it by hand: Deliver queues a frame and signals the event, then HandleFrameEvent
// takes it.
class ColorStreamTest : public ::testing::Test {
protected:
    ColorStreamTest()
    {
        // Attached before any picture exists, so this adds no paint and no counted frame to the
        // figures the tests check.
        stream.AttachViewer(&view);
        stream.Start();
    }
    // Queues a frame and signals the stream's event, as the runtime does.
    TestTexture& Deliver(std::vector<std::uint8_t> bytes, std::uint32_t number = 1, std::int64_t time = 100)
    {
        // The sensor is given a plain pointer, so the fixture owns the texture. Holding it through
        // unique_ptr keeps the returned reference valid when a later Deliver makes the vector
        // grow.
        textures.push_back(std::make_unique<TestTexture>(std::move(bytes)));
        sensor.QueueImage(textures.back().get(), number, time);
        // Queueing alone is not enough: HandleFrameEvent fetches nothing until the stream's own
        // event is signalled.
        platform::SetEventHandle(stream.frameEvent);
        return *textures.back();
    }

    TestSensor sensor;
    // FakeView does not call Painted, so after the first request its paint stays due and further
    // frames leave invalidations at 1. Tests that follow several frames check shows instead.
    FakeView view;
    // A second view; it outlives the stream like the window's views do.
    FakeView other;
    std::vector<std::unique_ptr<TestTexture>> textures;
    // Declared last and therefore destroyed first, while the sensor it holds a reference to and
    // the views whose picture it clears still exist.
    NuiColorStream stream{&sensor};
};

TEST_F(ColorStreamTest, HoldsASensorReferenceForItsLifeAndClearsItsViewsPictureWhenItGoes)
{
    {
        // The inner block ends this stream's life before the last two checks. Its view must lose
        // the picture then, since the image is a member of the stream and goes with it.
        NuiColorStream local(&sensor);
        EXPECT_EQ(3u, sensor.references.load()) << "the test's own, the fixture's stream's and this one's";
        local.AttachViewer(&other);
        EXPECT_EQ(&local.image, other.image);
    }
    EXPECT_EQ(2u, sensor.references.load());
    EXPECT_EQ(nullptr, other.image);
}

TEST_F(ColorStreamTest, StartOpensRgb640x480WithTwoBuffersAndItsOwnEvent)
{
    // The one open comes from Start in the fixture's constructor.
    ASSERT_EQ(1u, sensor.opens.size());
    const auto& open = sensor.opens[0];
    EXPECT_EQ(runtime::kImageColor, open.imageType);
    EXPECT_EQ(runtime::kResolution640x480, open.resolution);
    EXPECT_EQ(0u, open.frameFlags);
    EXPECT_EQ(2u, open.bufferCount);
    EXPECT_EQ(stream.frameEvent, open.event);
    EXPECT_NE(nullptr, stream.frameEvent);
    EXPECT_NE(runtime::InvalidStream(), stream.streamHandle);
    EXPECT_EQ(640u, stream.image.expectedWidth);
    EXPECT_EQ(480u, stream.image.expectedHeight);
    EXPECT_EQ(runtime::kImageColor, view.imageType);
}

TEST_F(ColorStreamTest, AFailedReopenKeepsTheExpectedSizeSoOldFramesFailTheSizeChecks)
{
    // Makes the reopen below fail. The stream then holds the new type and resolution it was given,
    // while the expected size still describes the last open that succeeded.
    sensor.openResult = runtime::kDeviceNotReady;
    stream.imageType = runtime::kImageColorRawBayer;
    stream.imageResolution = runtime::kResolution1280x960;
    EXPECT_EQ(runtime::kDeviceNotReady, stream.ReopenStream());
    EXPECT_EQ(640u, stream.image.expectedWidth);
    EXPECT_EQ(480u, stream.image.expectedHeight);
    EXPECT_EQ(runtime::kImageColorRawBayer, stream.imageType);
}

TEST_F(ColorStreamTest, AFrameIsCopiedShownCountedMarkedForTheRecorderAndReleased)
{
    // The time stamp is larger than 32 bits can hold, so a stream that narrowed it on the way
    // would fail the check below.
    TestTexture& texture = Deliver(Filled(640 * 480 * 4, 0x42), 17, 123456789012LL);
    stream.HandleFrameEvent();
    EXPECT_EQ(640u * 480 * 4, stream.image.bufferSize);
    // The last pixel shows that the copy reached the end of the frame: 640 x 480 x 4 = 1,228,800
    // bytes.
    EXPECT_EQ(0x42424242u, PixelAt(stream.image, 640 * 480 - 1));
    EXPECT_EQ(17u, stream.frameNumber);
    EXPECT_EQ(123456789012LL, stream.timeStamp);
    // A non-null latest is the mark that tells the recorder there is a frame to take; the tests
    // clear it themselves where they play the recorder.
    EXPECT_EQ(&stream.image, stream.latest);
    EXPECT_EQ(1, view.shows);
    EXPECT_EQ(&stream.image, view.image);
    EXPECT_EQ(1, view.invalidations);
    EXPECT_EQ(1u, view.frameCount);
    EXPECT_EQ(1, texture.locks);
    EXPECT_EQ(1, texture.unlocks);
    EXPECT_EQ(1u, sensor.released.size());
}

TEST_F(ColorStreamTest, AnEventOfAnotherStreamFetchesNothing)
{
    textures.push_back(std::make_unique<TestTexture>(Filled(640 * 480 * 4, 1)));
    // Queued without Deliver, so the stream's event stays unsignalled although a frame is waiting.
    sensor.QueueImage(textures.back().get());
    stream.HandleFrameEvent();
    EXPECT_EQ(0, sensor.imageFetches);
    EXPECT_EQ(nullptr, stream.latest);
}

TEST_F(ColorStreamTest, NoFrameReadyReleasesNothing)
{
    // The opposite case: the event is signalled with nothing queued. The fetch is tried once and
    // fails, and a frame that was not obtained must not be released.
    platform::SetEventHandle(stream.frameEvent);
    stream.HandleFrameEvent();
    EXPECT_EQ(1, sensor.imageFetches);
    EXPECT_TRUE(sensor.released.empty());
    EXPECT_EQ(0, view.shows);
}

TEST_F(ColorStreamTest, WhilePausedFramesAreTakenAndReleasedButNotShownOrMarked)
{
    Deliver(Filled(640 * 480 * 4, 0x11), 1);
    stream.HandleFrameEvent();
    stream.latest = nullptr;  // the recorder took it

    stream.SetPaused(true);
    EXPECT_TRUE(view.paused);
    // A different fill value and frame number, so that any trace of the paused frame in the
    // picture or in frameNumber would show.
    TestTexture& paused = Deliver(Filled(640 * 480 * 4, 0x22), 2);
    stream.HandleFrameEvent();
    EXPECT_EQ(0, paused.locks);
    // The first frame and the paused one: pausing must not keep the sensor's buffers from going
    // back.
    EXPECT_EQ(2u, sensor.released.size());
    EXPECT_EQ(nullptr, stream.latest);
    // The number stays with the last frame shown, unlike that of a frame of the wrong size, which
    // is taken.
    EXPECT_EQ(1u, stream.frameNumber);
    EXPECT_EQ(0x11111111u, PixelAt(stream.image, 0)) << "the view keeps the last picture";
    EXPECT_EQ(1, view.shows);

    stream.SetPaused(false);
    EXPECT_FALSE(view.paused);
}

TEST_F(ColorStreamTest, HideViewHidesTheViewOnEveryFrameAndRecordingGoesOn)
{
    // Hiding concerns the view alone: the frame is still converted, numbered and marked for the
    // recorder, and Hide is called in place of Show.
    stream.hideView = true;
    Deliver(Filled(640 * 480 * 4, 3), 5);
    stream.HandleFrameEvent();
    EXPECT_EQ(1, view.hides);
    EXPECT_EQ(0, view.shows);
    EXPECT_EQ(&stream.image, stream.latest);
    EXPECT_EQ(5u, stream.frameNumber);
}

TEST_F(ColorStreamTest, AFailedLockOrAnEmptyPitchSkipsTheFrameButStillUnlocksAndReleases)
{
    TestTexture& failing = Deliver(Filled(640 * 480 * 4, 3), 5);
    // Set after Deliver, which still takes effect because the texture is not locked until
    // HandleFrameEvent.
    failing.lockResult = runtime::kFail;
    stream.HandleFrameEvent();
    TestTexture& empty = Deliver(Filled(640 * 480 * 4, 3), 6);
    empty.pitch = 0;
    stream.HandleFrameEvent();
    EXPECT_EQ(nullptr, stream.latest);
    EXPECT_EQ(0u, stream.image.bufferSize);
    // Unlock is expected even for the texture whose lock failed; both frames also go back to the
    // sensor, so a bad frame does not cost a buffer.
    EXPECT_EQ(1, failing.unlocks);
    EXPECT_EQ(1, empty.unlocks);
    EXPECT_EQ(2u, sensor.released.size());
    EXPECT_EQ(0, view.shows);
}

TEST_F(ColorStreamTest, AnRgbFrameInFlightAfterSwitchingToInfraredIsNotConvertedButItsNumberIsTaken)
{
    // Gives the view an RGB picture first, so that the checks after the switch can tell a kept
    // picture from a converted one.
    Deliver(Filled(640 * 480 * 4, 0x33), 1);
    stream.HandleFrameEvent();
    stream.imageType = runtime::kImageColorInfrared;
    stream.imageResolution = runtime::kResolution640x480;
    stream.ReopenStream();
    EXPECT_EQ(runtime::kImageColorInfrared, sensor.opens.back().imageType);

    // An infrared frame has 2 bytes a pixel, 614,400 in all. These 1,228,800 bytes are twice that,
    // so the size check refuses them and the picture stays, but number and time move on and the
    // view is shown again.
    Deliver(Filled(1228800, 0x77), 2, 999);
    stream.HandleFrameEvent();
    EXPECT_EQ(0x33333333u, PixelAt(stream.image, 0));
    EXPECT_EQ(2u, stream.frameNumber);
    EXPECT_EQ(999, stream.timeStamp);
    EXPECT_EQ(2, view.shows);

    // A frame of the right size is converted: samples with both bytes 0x80 become an opaque grey
    // of 0x80.
    Deliver(Filled(614400, 0x80), 3);
    stream.HandleFrameEvent();
    EXPECT_EQ(0xFF808080u, PixelAt(stream.image, 0));
}

// The size check compares byte counts, so it cannot tell these two formats apart: 640 x 480 x 4
// and 1280 x 960 x 1 are both 1,228,800.
TEST_F(ColorStreamTest, AnRgbFrameInFlightAfterSwitchingToBayer1280IsTakenAsBayerData)
{
    stream.imageType = runtime::kImageColorRawBayer;
    stream.imageResolution = runtime::kResolution1280x960;
    stream.ReopenStream();
    EXPECT_EQ(1280u, stream.image.expectedWidth);
    // An RGB 640x480 frame has the 1,228,800 bytes of a 1280x960 Bayer frame.
    Deliver(Filled(640 * 480 * 4, 0x50), 1);
    stream.HandleFrameEvent();
    // One byte a pixel comes in and four go out: 1280 x 960 x 4 = 4,915,200.
    EXPECT_EQ(4915200u, stream.image.bufferSize);
    EXPECT_EQ(1280u, stream.image.width);
    EXPECT_EQ(960u, stream.image.height);
    // With the same value in every cell of the mosaic, red, green and blue come out equal.
    EXPECT_EQ(0xFF505050u, PixelAt(stream.image, 0));

    // A frame of another size is not converted.
    Deliver(Filled(1000, 0x60), 2);
    stream.HandleFrameEvent();
    EXPECT_EQ(0xFF505050u, PixelAt(stream.image, 0));
    EXPECT_EQ(2u, stream.frameNumber);
}

TEST_F(ColorStreamTest, AttachingAViewGivesItThePictureAndTypeAndNullReturnsTheOldViewUntouched)
{
    Deliver(Filled(640 * 480 * 4, 0x44), 1);
    stream.HandleFrameEvent();
    // Paused before the second view is attached, to show that a view takes over the pause flag at
    // attaching and not just when the flag changes.
    stream.SetPaused(true);

    // The return value is the view that was attached before, which lets a caller hand it to
    // another stream.
    EXPECT_EQ(&view, stream.AttachViewer(&other));
    EXPECT_EQ(&stream.image, other.image);
    // Attaching shows the existing picture at once, which asks for a paint and counts as a frame
    // of the new view although the sensor delivered nothing.
    EXPECT_EQ(1, other.invalidations);
    EXPECT_EQ(1u, other.frameCount);
    EXPECT_EQ(runtime::kImageColor, other.imageType);
    EXPECT_TRUE(other.paused);

    // Detaching leaves the old view's picture pointer alone, so the view goes on drawing this
    // stream's image until another stream takes it.
    EXPECT_EQ(&other, stream.AttachViewer(nullptr));
    EXPECT_EQ(&stream.image, other.image) << "still showing this stream's picture";
    EXPECT_EQ(nullptr, stream.viewer);
    // Without a view the stream still works.
    stream.SetPaused(false);
    Deliver(Filled(640 * 480 * 4, 0x45), 2);
    stream.HandleFrameEvent();
    EXPECT_EQ(2u, stream.frameNumber);
}

TEST_F(ColorStreamTest, AViewWithoutAWindowIsNeitherRepaintedNorCounted)
{
    // ShowFrame returns early when HasWindow is false, before it asks for a paint or counts.
    view.hasWindow = false;
    Deliver(Filled(640 * 480 * 4, 1), 1);
    stream.HandleFrameEvent();
    EXPECT_EQ(0, view.invalidations);
    EXPECT_EQ(0u, view.frameCount);
    other.hasWindow = false;
    // There is a picture by now, so the missing window is the one reason why attaching does not
    // count a frame here.
    stream.AttachViewer(&other);
    EXPECT_EQ(0u, other.frameCount);
}

// Every frame taken counts for the gaps, also one that is not shown (paused, or of the wrong size): only numbers the
// runtime skipped are missed; numbers that start again open no gap.
TEST_F(ColorStreamTest, GapsInTheFrameNumbersAreCountedAsMissed)
{
    // The first number opens no gap. From 4 to 7 two are missed (5 and 6); from 8 to 20 eleven
    // more (9 to 19), which makes 13. The fall from 20 to 2 is a restart and adds nothing.
    const std::uint32_t numbers[] = {3, 4, 7, 8, 20, 2, 3};
    const std::uint64_t missed[] = {0, 0, 2, 2, 13, 13, 13};
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        // Pauses for frame 8 alone; the next round resumes. If the paused frame were not counted,
        // frame 20 would bring the total to 14.
        stream.SetPaused(i == 3);
        // Frame 20 is too short to convert, yet its number must close the gap before it.
        Deliver(Filled(i == 4 ? 1000 : 640 * 480 * 4, 1), numbers[i]);
        stream.HandleFrameEvent();
        EXPECT_EQ(missed[i], stream.gaps.Missed()) << "frame " << numbers[i];
    }
}

// The same arrangement as for the colour stream, with the stream on the heap; being declared last,
// it still goes before its view, textures and sensor.
class DepthStreamTest : public ::testing::Test {
protected:
    DepthStreamTest()
    {
        stream->AttachViewer(&view);
        stream->Start();
    }
    TestTexture& Deliver(std::vector<std::uint8_t> bytes, std::uint32_t number = 1, std::int32_t nearFlag = 0)
    {
        textures.push_back(std::make_unique<TestTexture>(std::move(bytes)));
        // Time stamps follow the frame number in steps of 33, so frame 4 carries 132.
        sensor.QueueImage(textures.back().get(), number, number * 33, nearFlag);
        platform::SetEventHandle(stream->frameEvent);
        return *textures.back();
    }

    TestSensor sensor;
    FakeView view;
    std::vector<std::unique_ptr<TestTexture>> textures;
    // 600 KB of depths: kept off the stack.
    std::unique_ptr<NuiDepthStream> stream = std::make_unique<NuiDepthStream>(&sensor);
};

TEST_F(DepthStreamTest, OpensWithThePlayerIndexWhenTheSensorTracksSkeletonsOrPlayers)
{
    const struct {
        std::uint32_t flags;
        std::int32_t type;
    } cases[] = {
        {runtime::kInitUseAll, runtime::kImageDepthAndPlayerIndex},
        {runtime::kInitUseSkeleton, runtime::kImageDepthAndPlayerIndex},
        {runtime::kInitUseDepthAndPlayerIndex, runtime::kImageDepthAndPlayerIndex},
        {runtime::kInitUseColor, runtime::kImageDepth},
    };
    for (const auto& c : cases) {
        TestSensor local;
        local.initializationFlags = c.flags;
        NuiDepthStream* depth = new NuiDepthStream(&local);
        FakeView localView;
        depth->AttachViewer(&localView);
        // The type a view gets before the stream has opened is the default. Start then chooses by
        // the sensor's flags, and for a sensor with colour alone it becomes plain depth.
        EXPECT_EQ(runtime::kImageDepthAndPlayerIndex, localView.imageType) << "before the first open";
        depth->Start();
        ASSERT_EQ(1u, local.opens.size());
        EXPECT_EQ(c.type, local.opens[0].imageType) << c.flags;
        EXPECT_EQ(c.type, depth->imageType);
        EXPECT_EQ(runtime::kResolution640x480, local.opens[0].resolution);
        EXPECT_EQ(2u, local.opens[0].bufferCount);
        // Deleted inside the loop body, while the view and the sensor it refers to are still
        // alive.
        delete depth;
    }
}

TEST_F(DepthStreamTest, EachOpenPassesTheRangeModeAndSetsTheExpectedSizeAndResolution)
{
    // One entry from Start in the fixture; nearMode was off then, hence no flag.
    ASSERT_EQ(1u, sensor.streamFlags.size());
    EXPECT_EQ(0u, sensor.streamFlags[0]);
    stream->nearMode = true;
    stream->OpenWithResolution(runtime::kResolution320x240);
    EXPECT_EQ(runtime::kStreamFlagNearMode, sensor.streamFlags.back());
    EXPECT_EQ(320u, stream->image.expectedWidth);
    EXPECT_EQ(240u, stream->image.expectedHeight);
    EXPECT_EQ(runtime::kResolution320x240, stream->imageResolution);

    // A refused open leaves the stream delivering what it did.
    sensor.openResult = runtime::kFail;
    EXPECT_EQ(runtime::kFail, stream->OpenWithResolution(runtime::kResolution80x60));
    // Start and the reopen at 320x240 account for both entries; the refused open added none.
    EXPECT_EQ(2u, sensor.streamFlags.size()) << "no flags for a stream that did not open";
    EXPECT_EQ(320u, stream->image.expectedWidth);
    EXPECT_EQ(runtime::kResolution320x240, stream->imageResolution);
}

TEST_F(DepthStreamTest, AFrameIsColouredItsDepthsKeptAndItsTextureReleased)
{
    // Player index 3 at 2000 mm. The colour and the depth are checked separately because the
    // stream keeps the depths beside the coloured picture.
    TestTexture& texture = Deliver(DepthFrame(640 * 480, {3, 2000}), 4);
    stream->HandleFrameEvent();
    EXPECT_EQ(0xFF954A25u, PixelAt(stream->image, 0));
    EXPECT_EQ(0xFF954A25u, PixelAt(stream->image, 640 * 480 - 1));
    EXPECT_EQ(2000, stream->depthMillimetres[0]);
    EXPECT_EQ(2000, stream->depthMillimetres[640 * 480 - 1]);
    EXPECT_EQ(&stream->image, stream->latest);
    EXPECT_EQ(4u, stream->frameNumber);
    EXPECT_EQ(132, stream->timeStamp);
    EXPECT_EQ(1, view.shows);
    EXPECT_EQ(1u, view.frameCount);
    EXPECT_EQ(1, texture.references) << "the extended texture's reference went back";
    EXPECT_EQ(1, texture.unlocks);
    EXPECT_EQ(1u, sensor.released.size());
}

TEST_F(DepthStreamTest, GapsInTheFrameNumbersAreCountedAsMissed)
{
    // 10 opens no gap, 11 follows on, and 15 leaves out 12, 13 and 14.
    for (std::uint32_t number : {10u, 11u, 15u}) {
        Deliver(DepthFrame(640 * 480, {0, 1000}), number);
        stream->HandleFrameEvent();
    }
    EXPECT_EQ(3u, stream->gaps.Missed());
}

TEST_F(DepthStreamTest, TheColourTableFollowsTheNearFlagOfTheFrameNotTheMenusRangeMode)
{
    // The frame's near flag and the stream's nearMode are set against each other in both halves.
    // The same 500 mm gets a different colour each time, and it is the frame's flag that decides.
    Deliver(DepthFrame(640 * 480, {0, 500}), 1, 1);
    stream->HandleFrameEvent();
    EXPECT_EQ(0xFFF2F2F2u, PixelAt(stream->image, 0));
    EXPECT_FALSE(stream->nearMode);
    stream->nearMode = true;
    Deliver(DepthFrame(640 * 480, {0, 500}), 2, 0);
    stream->HandleFrameEvent();
    EXPECT_EQ(0x001F7FFFu, PixelAt(stream->image, 0));
}

TEST_F(DepthStreamTest, ATreatmentChosenWhilePausedShowsWithTheNextConvertedFrame)
{
    Deliver(DepthFrame(640 * 480, {0, 600}), 1);
    stream->HandleFrameEvent();
    EXPECT_EQ(0x001F7FFFu, PixelAt(stream->image, 0));
    stream->SetPaused(true);
    stream->depthTreatment = kTintUnreliableDepths;
    // This frame is released unconverted, so neither the pixel nor the treatment recorded in the
    // image may change, although depthTreatment already has the new value.
    Deliver(DepthFrame(640 * 480, {0, 600}), 2);
    stream->HandleFrameEvent();
    EXPECT_EQ(0x001F7FFFu, PixelAt(stream->image, 0));
    EXPECT_EQ(kClampUnreliableDepths, stream->image.colorsTreatment);
    stream->SetPaused(false);
    // The depth is still 600 mm; the new colour comes from the treatment alone.
    Deliver(DepthFrame(640 * 480, {0, 600}), 3);
    stream->HandleFrameEvent();
    EXPECT_EQ(0xFF1C73E7u, PixelAt(stream->image, 0));
}

TEST_F(DepthStreamTest, At320x240OnlyTheFirst76800DepthsChange)
{
    Deliver(DepthFrame(640 * 480, {0, 1111}), 1);
    stream->HandleFrameEvent();
    stream->OpenWithResolution(runtime::kResolution320x240);
    Deliver(DepthFrame(320 * 240, {0, 2222}), 2);
    stream->HandleFrameEvent();
    EXPECT_EQ(320u, stream->image.width);
    // 320 x 240 = 76,800, so index 76799 is the last depth of the small frame, and the entry after
    // it still holds the value from the 640x480 frame.
    EXPECT_EQ(2222, stream->depthMillimetres[76799]);
    EXPECT_EQ(1111, stream->depthMillimetres[76800]);
}

TEST_F(DepthStreamTest, AFrameOfTheOldResolutionAfterAReopenIsNotConvertedYetRecorded)
{
    Deliver(DepthFrame(640 * 480, {0, 1111}), 1);
    stream->HandleFrameEvent();
    const std::uint32_t before = PixelAt(stream->image, 0);
    // Plays the recorder taking the first frame; without this the later check of latest would pass
    // even if the second frame had not been marked.
    stream->latest = nullptr;
    stream->OpenWithResolution(runtime::kResolution320x240);
    Deliver(DepthFrame(640 * 480, {0, 3333}), 2);
    stream->HandleFrameEvent();
    EXPECT_EQ(640u, stream->image.width) << "the previous picture stays";
    EXPECT_EQ(before, PixelAt(stream->image, 0));
    EXPECT_EQ(&stream->image, stream->latest);
    EXPECT_EQ(2u, stream->frameNumber);
    // The depths are copied over the previous picture's size, which is that frame's size.
    EXPECT_EQ(3333, stream->depthMillimetres[640 * 480 - 1]);
    // Once for each frame: the view is shown even when the picture was not converted.
    EXPECT_EQ(2, view.shows);
}

// The copy has to stop at the shorter of picture and frame. Going by the 640x480 picture it would
// want 307,200 depths from a frame that holds 76,800, and read past its end.
TEST_F(DepthStreamTest, ASmallerFrameAfterTwoQuickResolutionChangesIsCopiedOnlyAsFarAsItGoes)
{
    Deliver(DepthFrame(640 * 480, {0, 1111}), 1);
    stream->HandleFrameEvent();
    stream->OpenWithResolution(runtime::kResolution320x240);
    stream->OpenWithResolution(runtime::kResolution80x60);
    // A 320x240 frame still in flight: smaller than the 640x480 picture, not the 80x60 now expected.
    Deliver(DepthFrame(320 * 240, {0, 2222}), 2);
    stream->HandleFrameEvent();
    EXPECT_EQ(640u, stream->image.width);
    EXPECT_EQ(2222, stream->depthMillimetres[76799]);
    EXPECT_EQ(1111, stream->depthMillimetres[76800]);
    // And a frame too short for a single pixel.
    Deliver(std::vector<std::uint8_t>(3, 0xFF), 3);
    // Three bytes hold no whole 4-byte pixel, so no depth is copied, but the frame number is still
    // taken.
    stream->HandleFrameEvent();
    EXPECT_EQ(3u, stream->frameNumber);
    EXPECT_EQ(2222, stream->depthMillimetres[0]);
}

TEST_F(DepthStreamTest, AFailedExtendedTextureReleasesTheFrameAndChangesNothing)
{
    // The failure comes after the frame was fetched, so the frame has to go back to the sensor
    // even though nothing of it is used.
    sensor.extendedTextureResult = runtime::kFail;
    Deliver(DepthFrame(640 * 480, {0, 1111}), 1);
    stream->HandleFrameEvent();
    EXPECT_EQ(nullptr, stream->latest);
    EXPECT_EQ(0, view.shows);
    EXPECT_EQ(1u, sensor.released.size());
}

TEST_F(DepthStreamTest, PausedFramesAreReleasedWithoutAskingForTheirTexture)
{
    stream->SetPaused(true);
    TestTexture& texture = Deliver(DepthFrame(640 * 480, {0, 1111}), 1);
    stream->HandleFrameEvent();
    // No lock and an unchanged reference count show that the pause is checked before the extended
    // texture is asked for.
    EXPECT_EQ(0, texture.locks);
    EXPECT_EQ(1, texture.references);
    EXPECT_EQ(1u, sensor.released.size());
    EXPECT_EQ(nullptr, stream->latest);
}

TEST_F(DepthStreamTest, HideViewHidesTheViewAndKeepsRecording)
{
    stream->hideView = true;
    Deliver(DepthFrame(640 * 480, {0, 1500}), 1);
    stream->HandleFrameEvent();
    EXPECT_EQ(1, view.hides);
    EXPECT_EQ(0, view.shows);
    EXPECT_EQ(&stream->image, stream->latest);
    // The depths are kept for a hidden view too, not just the coloured picture.
    EXPECT_EQ(1500, stream->depthMillimetres[5]);
}

// Neither stream is started or has a picture, so this covers what attaching alone hands over: the
// image pointer and the image type. The views are declared before the streams, so they outlive
// them.
TEST(SwitchViewsTest, ExchangingTheViewsMovesPicturesAndTypesAcross)
{
    TestSensor sensor;
    FakeView left;
    FakeView right;
    NuiColorStream color(&sensor);
    auto depth = std::make_unique<NuiDepthStream>(&sensor);
    color.AttachViewer(&left);
    depth->AttachViewer(&right);
    // As the "Switch" command does it.
    StreamView* colorView = color.AttachViewer(nullptr);
    // Takes the colour view and gives back the depth view. The colour stream let go of its view
    // first, so no view is attached to two streams at any step.
    StreamView* depthView = depth->AttachViewer(colorView);
    color.AttachViewer(depthView);
    EXPECT_EQ(&depth->image, left.image);
    EXPECT_EQ(runtime::kImageDepthAndPlayerIndex, left.imageType);
    EXPECT_EQ(&color.image, right.image);
    EXPECT_EQ(runtime::kImageColor, right.imageType);
}

}  // namespace
