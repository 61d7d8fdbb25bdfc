// The menu commands on the real streams, with a sensor that records what reaches it and views that only keep
// their state: what each command does to the runtime streams and to the views.
#include "sensorwindow/MenuCommands.h"

#include "runtime/testing/TestSensor.h"
#include "streams/NuiDepthStream.h"
#include "streams/NuiSkeletonStream.h"
#include "streams/NuiStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The overrides do nothing and no window is reported, so the tests can read the fields inherited
// from StreamView (image, imageType, paused) exactly as the streams last wrote them.
class FakeView final : public StreamView {
public:
    void Show() override {}
    void Hide() override {}
    bool HasWindow() override { return false; }
    void Invalidate() override {}
};

struct Dialog {
    int shows = 0;
    void Show() { ++shows; }
};

// The targets as the sensor window links them.
struct Context {
    // ExecuteCommand takes the context's type as a template argument and reaches the targets
    // through these member names. Their order matters too, because the fixture fills the struct
    // with a positional initialiser.
    runtime::Sensor* sensor;
    FakeView* colorView;
    FakeView* depthView;
    NuiColorStream* colorStream;
    NuiDepthStream* depthStream;
    NuiSkeletonStream* skeletonStream;
    Dialog* colorSettingsDialog;
    Dialog* exposureSettingsDialog;
};

class MenuCommandsOnStreams : public testing::Test {
protected:
    // Viewers are attached before the streams start, and the final TakeLog empties the log of the
    // opening calls, so each test sees just the sensor calls its own commands cause.
    MenuCommandsOnStreams()
    {
        colorStream.AttachViewer(&colorView);
        depthStream.AttachViewer(&depthView);
        skeletonStream.AttachViewer(&colorView);
        skeletonStream.depthViewer = &depthView;
        colorStream.Start();
        depthStream.Start();
        skeletonStream.Start();
        sensor.TakeLog();
    }

    // Runs a command as the window does after its menu said to.
    void Execute(unsigned command, bool previousState = false, std::uint16_t highWord = 0)
    {
        // The command sits in the low 16 bits and the high word above it: a high word of 1 gives
        // 0x10000 | command. Widening to uintptr_t before the shift keeps a large high word from
        // overflowing int. No menu is consulted here, so previousState is whatever the test
        // passes.
        menu::ExecuteCommand((std::uintptr_t{highWord} << 16) | command, &context, previousState, highWord);
    }

    // The sensor and views are declared before the streams that point to them, and so are
    // destroyed after them; the context comes last because it collects all the addresses.
    runtime_testing::TestSensor sensor;
    FakeView colorView;
    FakeView depthView;
    NuiColorStream colorStream{&sensor};
    NuiDepthStream depthStream{&sensor};
    NuiSkeletonStream skeletonStream{&sensor};
    Dialog colorDialog;
    Dialog exposureDialog;
    Context context{&sensor,       &colorView,      &depthView,   &colorStream,
                    &depthStream,  &skeletonStream, &colorDialog, &exposureDialog};
};

TEST_F(MenuCommandsOnStreams, ColorFormatsReopenTheColorStreamWithTheirTypeAndResolution)
{
    // An open entry holds the image type, then the resolution code: Bayer at 1280 logs "open 6 3",
    // YUV at 640 "open 2 2".
    Execute(ID_COLOR_BAYER_1280);
    Execute(ID_COLOR_YUV_640);
    Execute(ID_COLOR_INFRARED_640);
    EXPECT_THAT(sensor.TakeLog(), testing::ElementsAre("open 6 3", "open 2 2", "open 5 2"));
    EXPECT_EQ(colorView.imageType, runtime::kImageColorInfrared);
    EXPECT_EQ(depthView.imageType, depthStream.imageType);
}

TEST_F(MenuCommandsOnStreams, DepthResolutionsReopenTheDepthStreamKeepingItsRange)
{
    // Near range is set first so that the reopening has a range to lose. The new opening must be
    // followed by the flags call that puts 131072 back.
    Execute(ID_DEPTH_RANGE_NEAR);
    sensor.TakeLog();
    Execute(ID_DEPTH_320X240);
    const std::vector<std::string> calls = sensor.TakeLog();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_THAT(calls[0], testing::StartsWith("open "));
    EXPECT_THAT(calls[0], testing::EndsWith(" 1"));
    EXPECT_EQ(calls[1], "flags 20 131072");
}

TEST_F(MenuCommandsOnStreams, NearAndDefaultSwitchTheFrameFlagsAndTheTrackingRange)
{
    // Each range command makes two sensor calls, frame flags first and tracking second: near gives
    // 131072 and 8, default returns both to 0.
    Execute(ID_DEPTH_RANGE_NEAR);
    EXPECT_TRUE(depthStream.nearMode);
    EXPECT_TRUE(skeletonStream.nearRange);
    Execute(ID_DEPTH_RANGE_DEFAULT);
    EXPECT_THAT(sensor.TakeLog(), testing::ElementsAre("flags 20 131072", "tracking 8", "flags 20 0", "tracking 0"));
}

TEST_F(MenuCommandsOnStreams, TrackingModesAndChooserModesGoToTheTrackingFlags)
{
    // Seated contributes 4 and the second closest mode 2, so the flags run 4, 6, 2, 0. Five
    // commands leave four entries because repeating the chooser mode changes nothing.
    Execute(ID_TRACKING_SEATED);
    Execute(ID_CHOOSER_CLOSEST2);
    Execute(ID_CHOOSER_CLOSEST2);
    Execute(ID_TRACKING_DEFAULT);
    Execute(ID_CHOOSER_DEFAULT);
    EXPECT_THAT(sensor.TakeLog(), testing::ElementsAre("tracking 4", "tracking 6", "tracking 2", "tracking 0"));
}

TEST_F(MenuCommandsOnStreams, TreatmentPauseAndHideViewOnlyChangeTheStreams)
{
    Execute(ID_DEPTH_TINT);
    EXPECT_EQ(depthStream.depthTreatment, 1);
    Execute(ID_DEPTH_HIDE_VIEW);
    EXPECT_TRUE(depthStream.hideView);
    Execute(ID_COLOR_HIDE_VIEW);
    EXPECT_TRUE(colorStream.hideView);
    Execute(ID_COLOR_PAUSE);
    EXPECT_TRUE(colorStream.paused);
    EXPECT_TRUE(colorView.paused);
    // A previous state of true means the item was checked before the click, so the same command
    // now unpauses the stream.
    Execute(ID_COLOR_PAUSE, true);
    EXPECT_FALSE(colorStream.paused);
    Execute(ID_DEPTH_PAUSE);
    EXPECT_TRUE(depthView.paused);
    EXPECT_TRUE(sensor.TakeLog().empty());
}

TEST_F(MenuCommandsOnStreams, SwitchExchangesTheViewsPicturesAndTwiceRestoresThem)
{
    // Attaching a stream also hands its image and type to the new view, which is why the pictures
    // move along with the viewer pointers.
    Execute(ID_VIEWS_SWITCH);
    EXPECT_EQ(colorStream.viewer, &depthView);
    EXPECT_EQ(depthStream.viewer, &colorView);
    EXPECT_EQ(depthView.image, &colorStream.image);
    EXPECT_EQ(colorView.imageType, depthStream.imageType);
    EXPECT_EQ(depthView.imageType, runtime::kImageColor);
    // The skeletons stay on both views.
    EXPECT_EQ(skeletonStream.viewer, &colorView);
    EXPECT_EQ(skeletonStream.depthViewer, &depthView);

    Execute(ID_VIEWS_SWITCH);
    EXPECT_EQ(colorStream.viewer, &colorView);
    EXPECT_EQ(depthStream.viewer, &depthView);
    EXPECT_EQ(colorView.image, &colorStream.image);
    EXPECT_EQ(colorView.imageType, runtime::kImageColor);
}

TEST_F(MenuCommandsOnStreams, ForceOffAndTheCameraCommandsReachTheSensorAndTheDialogs)
{
    // The high word carries the state of the box, 1 for checked, and arrives at the sensor as the
    // number after "emitter off".
    Execute(ID_FORCE_EMITTER_OFF, false, 1);
    Execute(ID_FORCE_EMITTER_OFF, false, 0);
    Execute(ID_CAMERA_COLOR);
    Execute(ID_CAMERA_EXPOSURE);
    Execute(ID_CAMERA_EXPOSURE);
    EXPECT_THAT(sensor.TakeLog(), testing::ElementsAre("emitter off 1", "emitter off 0"));
    EXPECT_EQ(colorDialog.shows, 1);
    EXPECT_EQ(exposureDialog.shows, 2);
}

}  // namespace
