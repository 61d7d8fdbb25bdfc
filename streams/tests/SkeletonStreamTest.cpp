// The skeleton stream: tracking flags, taking frames for both views and the recorder, the seven chooser modes, and
// the projection of skeleton points into the depth picture.
#include "runtime/testing/TestSensor.h"
#include "streams/NuiSkeletonStream.h"
#include "streams/tests/FakeView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using runtime_testing::TestSensor;
using runtime_testing::TestTexture;

using Ids = std::vector<std::uint32_t>;

// Shorthand for one skeleton in a test frame. Id and depth in metres come first because nearly
// every test sets them; {5, 2.0f} is person 5, tracked, straight ahead at 2 m.
struct Person {
    std::uint32_t id;
    float z;
    float x = 0.0f;
    std::int32_t state = runtime::kSkeletonTracked;
};

// Fills the skeleton slots in list order, so the order of the list is the order in which the
// stream meets people. Slots past the list stay zeroed by the {} initialiser. There is no bounds
// check: the list must not be longer than frame.skeletons.
runtime::SkeletonFrame Frame(std::initializer_list<Person> people, std::uint32_t number = 1)
{
    runtime::SkeletonFrame frame{};
    frame.frameNumber = number;
    int slot = 0;
    for (const Person& person : people) {
        runtime::SkeletonData& skeleton = frame.skeletons[slot++];
        skeleton.trackingState = person.state;
        skeleton.trackingId = person.id;
        skeleton.position = {person.x, 0.0f, person.z, 1.0f};
    }
    return frame;
}

class SkeletonStreamTest : public ::testing::Test {
protected:
    // The colour view goes in through AttachViewer while the depth view is assigned directly to
    // its field. The stream is not started here; tests that need Start call it themselves.
    SkeletonStreamTest()
    {
        stream.AttachViewer(&colorView);
        stream.depthViewer = &depthView;
    }
    // Delivers one frame in the given mode and returns the ids handed to the runtime.
    Ids Choose(std::int32_t mode, const runtime::SkeletonFrame& frame)
    {
        // Kept people and activity levels live in the stream, so successive calls within one test
        // build on each other and their order matters.
        stream.chooserMode = mode;
        sensor.skeletonFrames.push_back(frame);
        // HandleFrameEvent fetches nothing unless this event is signalled, so it has to be set
        // before each delivery.
        platform::SetEventHandle(stream.frameEvent);
        const std::size_t before = sensor.trackedIds.size();
        stream.HandleFrameEvent();
        // An empty result means the runtime was not handed exactly one new pair of ids. That
        // differs from {0, 0}, where a pair was handed over but nobody was chosen.
        if (sensor.trackedIds.size() != before + 1) return {};
        return sensor.trackedIds.back();
    }

    // The sensor and views are declared before the stream, so they are constructed first and
    // destroyed last. The stream holds pointers to them and clears the views' frame pointers in
    // its destructor.
    TestSensor sensor;
    FakeView colorView;
    FakeView depthView;
    NuiSkeletonStream stream{&sensor};
};

TEST_F(SkeletonStreamTest, StartEnablesTrackingWithTheFlagsOfTheSettings)
{
    const struct {
        std::int32_t mode;
        bool nearRange;
        bool seated;
        // The bits add up independently: 0x2 for the modes here other than the default, 0x4 for
        // seated and 0x8 for near range. Sticky, seated and near together give 0x2 + 0x4 + 0x8 =
        // 0xE.
        std::uint32_t flags;
    } cases[] = {
        {kChooseDefault, false, false, 0x0}, {kChooseClosest1, false, false, 0x2}, {kChooseMostActive2, false, false, 0x2},
        {kChooseDefault, true, false, 0x8},  {kChooseDefault, false, true, 0x4},   {kChooseSticky2, true, true, 0xE},
    };
    for (const auto& c : cases) {
        stream.chooserMode = c.mode;
        stream.nearRange = c.nearRange;
        stream.seated = c.seated;
        EXPECT_EQ(runtime::kOk, stream.Start());
        ASSERT_FALSE(sensor.enableFlags.empty());
        EXPECT_EQ(c.flags, sensor.enableFlags.back()) << c.mode << " " << c.nearRange << " " << c.seated;
    }
    // Start was called once per case on the same stream, and no restart went through a disable
    // first.
    EXPECT_EQ(0, sensor.disables);
}

TEST_F(SkeletonStreamTest, StartFailsOnASensorWithoutSkeletonsOrPlayerIndices)
{
    sensor.initializationFlags = runtime::kInitUseColor | runtime::kInitUseAudio;
    EXPECT_EQ(runtime::kFail, stream.Start());
    EXPECT_TRUE(sensor.enableFlags.empty());
    // The second reading happens only because the first did not find skeleton support.
    EXPECT_EQ(2, sensor.flagReadings) << "read once for skeletons and again for player indices";

    // Player indices alone are enough to start. The single entry in enableFlags comes from this
    // call, as the failed one added none.
    sensor.initializationFlags = runtime::kInitUseDepthAndPlayerIndex;
    EXPECT_EQ(runtime::kOk, stream.Start());
    EXPECT_EQ(1u, sensor.enableFlags.size());
}

TEST_F(SkeletonStreamTest, PausingDisablesTrackingAndClearsBothOverlaysAtOnce)
{
    sensor.skeletonFrames.push_back(Frame({{5, 2.0f}}));
    platform::SetEventHandle(stream.frameEvent);
    stream.HandleFrameEvent();
    // Guards the null checks below: without a frame on show first, they would pass even if pausing
    // cleared nothing.
    ASSERT_EQ(&stream.frame, colorView.skeletonFrame);

    stream.SetPaused(true);
    EXPECT_EQ(1, sensor.disables);
    EXPECT_EQ(nullptr, colorView.skeletonFrame);
    EXPECT_EQ(nullptr, depthView.skeletonFrame);
    // The frame rode along with the next picture; the overlay that goes away is painted away at once.
    EXPECT_EQ(1, colorView.invalidations);
    EXPECT_EQ(1, depthView.invalidations);
    EXPECT_FALSE(colorView.paused) << "the image stream's pause flag stays the view's";

    // Pausing twice must not disable twice; SetPaused acts only when the value changes.
    stream.SetPaused(true);
    EXPECT_EQ(1, sensor.disables) << "no change, no restart";
    stream.SetPaused(false);
    // Start is never called in this test, so the one enable recorded here comes from resuming.
    EXPECT_EQ(1u, sensor.enableFlags.size());
}

TEST_F(SkeletonStreamTest, AFrameIsSmoothedShownOnBothViewsAndMarkedForTheRecorder)
{
    sensor.skeletonFrames.push_back(Frame({{5, 2.0f}}, 42));
    platform::SetEventHandle(stream.frameEvent);
    stream.HandleFrameEvent();
    EXPECT_EQ(1, sensor.smoothings);
    // Both views and latest point at the stream's own frame, not at copies. They are therefore
    // valid only while the stream lives.
    EXPECT_EQ(&stream.frame, colorView.skeletonFrame);
    EXPECT_EQ(&stream.frame, depthView.skeletonFrame);
    EXPECT_EQ(0, colorView.invalidations) << "drawn with the next picture";
    EXPECT_EQ(0u, colorView.frameCount) << "skeleton frames do not count for the rate";
    EXPECT_EQ(&stream.frame, stream.latest);
    EXPECT_EQ(42u, stream.frame.frameNumber);
    ASSERT_EQ(1u, sensor.trackedIds.size());
    EXPECT_EQ((Ids{0, 0}), sensor.trackedIds[0]) << "the default mode lets the runtime choose";
}

TEST_F(SkeletonStreamTest, AFailedFetchDropsBothOverlaysAndLeavesLatestAndTheChoiceAlone)
{
    sensor.skeletonFrames.push_back(Frame({{5, 2.0f}}));
    platform::SetEventHandle(stream.frameEvent);
    stream.HandleFrameEvent();
    // Cleared by hand so that a failed fetch which set it again would show up below.
    stream.latest = nullptr;
    depthView.hasWindow = false;

    // The event is signalled but no second frame was queued, so this fetch fails.
    platform::SetEventHandle(stream.frameEvent);
    stream.HandleFrameEvent();
    EXPECT_EQ(nullptr, colorView.skeletonFrame);
    EXPECT_EQ(&stream.frame, depthView.skeletonFrame) << "a view without a window is left alone";
    EXPECT_EQ(nullptr, stream.latest);
    // Still the one call from the first frame: a failed fetch hands no ids to the runtime.
    EXPECT_EQ(1u, sensor.trackedIds.size());
}

TEST_F(SkeletonStreamTest, AnEventOfAnotherStreamFetchesNothing)
{
    sensor.skeletonFrames.push_back(Frame({{5, 2.0f}}));
    // A frame is waiting but the event was not signalled, so the handler must return before it
    // reaches the sensor.
    stream.HandleFrameEvent();
    EXPECT_EQ(0, sensor.skeletonFetches);
}

TEST_F(SkeletonStreamTest, ClosestModesChooseTheNearestPeopleWithin4000Millimetres)
{
    // Slot order differs from depth order, so taking the first two slots would fail. By depth the
    // order is 22 at 2 m, 33 at 2.5 m, 11 at 3 m.
    const runtime::SkeletonFrame three = Frame({{11, 3.0f}, {22, 2.0f}, {33, 2.5f}});
    EXPECT_EQ((Ids{22, 33}), Choose(kChooseClosest2, three));
    EXPECT_EQ((Ids{22, 0}), Choose(kChooseClosest1, three));
    EXPECT_EQ((Ids{0, 0}), Choose(kChooseClosest2, Frame({{11, 4.5f}, {22, 4.5f}})));
    // The limit itself is included: 4.0 m is accepted, 4.002 m is not, and the free second place
    // is filled with 0.
    EXPECT_EQ((Ids{11, 0}), Choose(kChooseClosest2, Frame({{11, 4.0f}, {22, 4.002f}})));
    // Equal depths: the earlier record keeps the nearer place.
    EXPECT_EQ((Ids{11, 22}), Choose(kChooseClosest2, Frame({{11, 2.0f}, {22, 2.0f}, {33, 2.0f}})));
    // A person known only by position counts; a slot that is not tracked does not.
    EXPECT_EQ((Ids{44, 0}),
              Choose(kChooseClosest2, Frame({{55, 1.0f, 0.0f, runtime::kSkeletonNotTracked},
                                             {44, 3.0f, 0.0f, runtime::kSkeletonPositionOnly}})));
    // No usable depth projects to 0, the nearest of all.
    EXPECT_EQ((Ids{66, 11}), Choose(kChooseClosest2, Frame({{11, 1.0f}, {66, 0.0f}})));
}

TEST_F(SkeletonStreamTest, StickyModesKeepWhoTheyChoseWhileTheyStayInView)
{
    // Person 7 is in the next frame and keeps the first place although 12 has the earlier slot.
    // Person 9 is absent, so 12 takes over the second place.
    stream.stickyIds[0] = 7;
    stream.stickyIds[1] = 9;
    EXPECT_EQ((Ids{7, 12}), Choose(kChooseSticky2, Frame({{12, 2.0f}, {7, 2.0f}})));
    EXPECT_EQ(7u, stream.stickyIds[0]);
    EXPECT_EQ(12u, stream.stickyIds[1]);

    // The second kept person stays in the second place even when the first leaves.
    EXPECT_EQ((Ids{13, 12}), Choose(kChooseSticky2, Frame({{12, 2.0f}, {13, 2.0f}})));

    // Mode 3 keeps two ids but hands over only the first.
    EXPECT_EQ((Ids{13, 0}), Choose(kChooseSticky1, Frame({{12, 2.0f}, {13, 2.0f}, {14, 2.0f}})));
    // Person 14 finds no free place, since 13 and 12 are both still in view.
    EXPECT_EQ(13u, stream.stickyIds[0]);
    EXPECT_EQ(12u, stream.stickyIds[1]);

    // An empty frame frees both places, so nobody is remembered and the next newcomer starts again
    // from the first place.
    EXPECT_EQ((Ids{0, 0}), Choose(kChooseSticky2, Frame({})));
    EXPECT_EQ(0u, stream.stickyIds[0]);
    EXPECT_EQ(0u, stream.stickyIds[1]);
    EXPECT_EQ((Ids{21, 0}), Choose(kChooseSticky2, Frame({{21, 2.0f}})));
}

TEST_F(SkeletonStreamTest, MostActiveModesRankPeopleByTheirChangesOfVelocity)
{
    // First sight: every level is 0, ranked by id.
    EXPECT_EQ((Ids{3, 8}), Choose(kChooseMostActive2, Frame({{8, 2.0f}, {3, 2.0f}})));
    // at() throws for an unknown id, so this also checks that a person gets a record on first
    // sight.
    EXPECT_FLOAT_EQ(0.0f, stream.activity.at(3).activityLevel);

    // Person 8 starts moving; person 3 stands still and stays at 0.
    EXPECT_EQ((Ids{8, 3}), Choose(kChooseMostActive2, Frame({{8, 2.0f, 0.5f}, {3, 2.0f}})));
    // x goes from 0 to 0.5, so the velocity per frame changes from 0 to 0.5, and that change is
    // added to a level of 0.
    EXPECT_FLOAT_EQ(0.5f, stream.activity.at(8).activityLevel);
    EXPECT_FLOAT_EQ(0.0f, stream.activity.at(3).activityLevel);

    // Steady motion adds nothing, the old level decays by 2 %.
    EXPECT_EQ((Ids{8, 0}), Choose(kChooseMostActive1, Frame({{8, 2.0f, 1.0f}, {3, 2.0f}})));
    // x moves by 0.5 again, so the velocity is unchanged and only the decay acts: 0.5 * 0.98 =
    // 0.49, still ahead of person 3 at 0.
    EXPECT_FLOAT_EQ(0.5f * 0.98f, stream.activity.at(8).activityLevel);

    // A newcomer starts at 0 and is ranked by id against person 3; person 8 has gone and is forgotten.
    EXPECT_EQ((Ids{1, 3}), Choose(kChooseMostActive2, Frame({{3, 2.0f}, {1, 2.0f}})));
    EXPECT_EQ(0u, stream.activity.count(8));
    EXPECT_EQ(2u, stream.activity.size());
}

TEST_F(SkeletonStreamTest, ActivityIsOnlyKeptInTheMostActiveModesAndSurvivesModeChanges)
{
    Choose(kChooseMostActive2, Frame({{4, 2.0f}}));
    Choose(kChooseClosest2, Frame({{5, 2.0f}}));
    // The frame in the closest mode neither added person 5 nor dropped the absent person 4;
    // records are touched only while a most active mode runs.
    ASSERT_EQ(1u, stream.activity.size());
    EXPECT_EQ(4u, stream.activity.begin()->second.trackingId);
    EXPECT_EQ((Ids{0, 0}), Choose(kChooseDefault, Frame({{5, 2.0f}})));
    EXPECT_EQ((Ids{0, 0}), Choose(9, Frame({{5, 2.0f}}))) << "an unknown mode chooses nobody";
}

TEST_F(SkeletonStreamTest, MostActiveWalksIdsInSignedOrder)
{
    // Both levels are 0, so the id decides. Read as signed, 0x80000001 is negative and comes
    // before 2; unsigned order would give the reverse.
    EXPECT_EQ((Ids{0x80000001u, 2}), Choose(kChooseMostActive2, Frame({{2, 2.0f}, {0x80000001u, 2.0f}})));
}

TEST_F(SkeletonStreamTest, GoingAwayLeavesTheViewsNoFrameToDraw)
{
    // On the heap so that its destructor runs in mid-test, while the views still exist and can be
    // inspected.
    auto* local = new NuiSkeletonStream(&sensor);
    local->AttachViewer(&colorView);
    local->depthViewer = &depthView;
    sensor.skeletonFrames.push_back(Frame({{5, 2.0f}}));
    platform::SetEventHandle(local->frameEvent);
    local->HandleFrameEvent();
    ASSERT_EQ(&local->frame, depthView.skeletonFrame);
    delete local;
    EXPECT_EQ(nullptr, colorView.skeletonFrame);
    EXPECT_EQ(nullptr, depthView.skeletonFrame);
}

TEST(ProjectSkeletonPointTest, ProjectsIntoTheDepthPictureOfEachResolution)
{
    // x grows to the right and y grows upwards, so y is flipped in the picture. At 320x240 the
    // point (0.5, 0.5, 2) lands 71 pixels right of the centre column 160 and 71 above the centre
    // row 120, giving (231, 49). Points outside the picture are not clamped to its edge, hence
    // -1393. Depths of zero, the float epsilon or less give all zeros; an unknown resolution gives
    // (0, 0) but keeps its depth.
    const struct {
        std::int32_t resolution;
        float x, y, z;
        std::int32_t depthX, depthY;
        // Millimetres times 8: 2 m becomes 2000 * 8 = 16000. At 9 m the product 72000 no longer
        // fits in 16 bits, and 72000 - 65536 = 6464 remains.
        std::uint16_t packed;
    } cases[] = {
        {runtime::kResolution640x480, 0.0f, 0.0f, 2.0f, 320, 240, 16000},
        {runtime::kResolution320x240, 0.5f, 0.5f, 2.0f, 231, 49, 16000},
        {runtime::kResolution80x60, 0.5f, -0.5f, 2.0f, 58, 48, 16000},
        {runtime::kResolution1280x960, 0.25f, 0.1f, 1.5f, 830, 404, 12000},
        {runtime::kResolution640x480, -3.0f, 0.0f, 1.0f, -1393, 240, 8000},
        {runtime::kResolution640x480, 0.0f, 0.0f, 4.0f, 320, 240, 32000},
        // Only the low 16 bits of the packed depth are kept.
        {runtime::kResolution640x480, 0.0f, 0.0f, 9.0f, 320, 240, 6464},
        {7, 1.0f, 1.0f, 1.0f, 0, 0, 8000},
        {runtime::kResolution640x480, 1.0f, 1.0f, 0.0f, 0, 0, 0},
        {runtime::kResolution640x480, 1.0f, 1.0f, 1.1920929e-7f, 0, 0, 0},
        {runtime::kResolution640x480, 1.0f, 1.0f, -2.0f, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const DepthPoint point = ProjectSkeletonPoint(c.resolution, c.x, c.y, c.z);
        EXPECT_EQ(c.depthX, point.x) << c.resolution << " " << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(c.depthY, point.y) << c.resolution << " " << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(c.packed, point.packedDepth) << c.resolution << " " << c.z;
    }
}

TEST(ProjectSkeletonPointTest, PointsWithoutMeaningStayInsideTheIntegerRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = std::numeric_limits<float>::max();
    EXPECT_EQ(0, ProjectSkeletonPoint(2, 1.0f, 1.0f, nan).x);
    // Converting a float outside the range of the integer type is undefined in C++, so the result
    // has to saturate. A huge y ends at the minimum rather than the maximum because y is flipped.
    EXPECT_EQ(INT32_MAX, ProjectSkeletonPoint(2, huge, 0.0f, 1.0f).x);
    EXPECT_EQ(INT32_MIN, ProjectSkeletonPoint(2, 0.0f, huge, 1.0f).y);
    // An infinite depth packs to 0, the same value as no depth at all.
    EXPECT_EQ(0, ProjectSkeletonPoint(2, 0.0f, 0.0f, std::numeric_limits<float>::infinity()).packedDepth);
}

TEST_F(SkeletonStreamTest, GapsInTheFrameNumbersAreCountedAsMissed)
{
    // Numbers 3, 4 and 5 are absent between 2 and 6, which makes three. The first frame and direct
    // successors add nothing.
    for (std::uint32_t number : {1u, 2u, 6u, 7u}) Choose(kChooseDefault, Frame({{5, 2.0f}}, number));
    EXPECT_EQ(3u, stream.gaps.Missed());
}

}  // namespace
