// What an image view paints: the picture's place, the skeleton overlay, the edge bands, the badge and the frame rate.
#include "streams/StreamImage.h"
#include "streams/StreamPaint.h"

#include "runtime/testing/TestRuntime.h"
#include "streams/tests/FakeView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// EXPECT_FLOAT_EQ allows a few units in the last place, so the expected sides may be written as
// plain decimals. A failing side does not stop the others from being checked.
void ExpectRect(const PaintRect& expected, const PaintRect& actual)
{
    EXPECT_FLOAT_EQ(expected.left, actual.left);
    EXPECT_FLOAT_EQ(expected.top, actual.top);
    EXPECT_FLOAT_EQ(expected.right, actual.right);
    EXPECT_FLOAT_EQ(expected.bottom, actual.bottom);
}

// A picture of the given size (its contents do not matter here).
void GivePicture(StreamImage& image, std::uint32_t width, std::uint32_t height)
{
    // Setting the size alone does not make a picture: the view and ImageRect also look for a
    // buffer. At four bytes a pixel, 80 x 60 asks for 19200 bytes.
    image.width = width;
    image.height = height;
    image.EnsureBuffer(width * height * 4);
}

// The runtime's depth-to-colour mapping, moved by a fixed offset; it can be made to fail.
class OffsetMapping final : public runtime_testing::TestRuntime {
public:
    runtime::ResultCode MapDepthPixelToColorPixel(std::int32_t colorResolution, std::int32_t depthResolution,
                                                  const runtime::ViewArea* viewArea, std::int32_t x, std::int32_t y,
                                                  std::uint16_t packedDepth, std::int32_t* colorX,
                                                  std::int32_t* colorY) override
    {
        // Counted before the arguments are judged, so calls also includes attempts that fail; a
        // test reads it to prove that the mapping was or was not consulted.
        ++calls;
        lastPackedDepth = packedDepth;
        // Any resolution other than 2, or a view area, fails just like the fail switch. A caller
        // that passes wrong arguments therefore ends up on its fallback, and the tests that expect
        // the offset notice it. On failure the two outputs stay untouched.
        if (fail || colorResolution != 2 || depthResolution != 2 || viewArea) return runtime::kFail;
        *colorX = x + 10;
        *colorY = y - 20;
        return runtime::kOk;
    }

    bool fail = false;
    int calls = 0;
    std::uint16_t lastPackedDepth = 0;
};

// A skeleton whose joint j sits at depth pixel (points[j].x, points[j].y) of a 640 x 480 picture at 2 m.
runtime::Vector4 AtDepthPixel(float x, float y)
{
    // Inverse of the projection at 2 m for 640 x 480: x = 320 + X * 2 * 285.63 / 2.
    return {(x - 320.0f) / 285.63f, (240.0f - y) / 285.63f, 2.0f, 1.0f};
}

// Puts every joint in the same state on one horizontal row, well inside the picture: joint 0 at
// pixel x 200, joint 1 at 210, up to joint 19 at 390, all at y 200. Tests then move or re-mark
// single joints, and nothing else in the row comes near an edge.
runtime::SkeletonData TrackedSkeleton(std::int32_t jointState)
{
    runtime::SkeletonData skeleton{};
    skeleton.trackingState = runtime::kSkeletonTracked;
    skeleton.trackingId = 1;
    for (int j = 0; j < runtime::kJointCount; ++j) {
        skeleton.joints[j] = AtDepthPixel(200.0f + 10.0f * j, 200.0f);
        skeleton.jointStates[j] = jointState;
    }
    return skeleton;
}

// The smaller of the two client-to-picture ratios sets the scale, the spare room is split evenly,
// and each side is moved by half a pixel. For 80 x 60 in 675 x 600 the ratios are 8.4375 and 10,
// so the picture becomes 675 x 506.25; the spare 93.75 gives a top of 46.875 + 0.5 = 47.375 and a
// bottom of 553.625.
TEST(ImageRectTest, CentresThePictureAndKeepsItsAspectRatio)
{
    const struct {
        std::uint32_t width, height;
        float clientWidth, clientHeight;
        PaintRect expected;
    } cases[] = {
        {640, 480, 480, 480, {0.5f, 60.5f, 480.5f, 420.5f}},
        {1280, 960, 480, 360, {0.5f, 0.5f, 480.5f, 360.5f}},
        {640, 480, 320, 240, {0.5f, 0.5f, 320.5f, 240.5f}},
        {320, 240, 1000, 360, {260.5f, 0.5f, 740.5f, 360.5f}},
        {80, 60, 675, 600, {0.5f, 47.375f, 675.5f, 553.625f}},
    };
    for (const auto& c : cases) {
        StreamImage image;
        GivePicture(image, c.width, c.height);
        ExpectRect(c.expected, ImageRect(&image, c.clientWidth, c.clientHeight));
    }
}

// A null image and an image without a buffer both give the all-zero rectangle, without the half
// pixel that a real picture gets.
TEST(ImageRectTest, IsEmptyWithoutAPicture)
{
    StreamImage image;
    ExpectRect({0, 0, 0, 0}, ImageRect(nullptr, 480, 360));
    ExpectRect({0, 0, 0, 0}, ImageRect(&image, 480, 360));
}

// The clock is passed in, so the test decides when a second is over. A figure is the number of
// frames since rateFrameCount divided by the time since rateTick, and both marks move up only when
// a figure is made.
TEST(CountFrameTest, ComputesTheRateAtMostOnceASecondRoundedToTheNearestFrame)
{
    FakeView view;
    view.rateTick = 5000;
    // Frames arrive from tick 5000 to 5957, so the 30th is still 43 ms short of a full second and
    // must not produce a figure.
    for (int i = 0; i < 30; ++i) view.CountFrameAt(5000 + 33 * static_cast<std::uint32_t>(i));
    EXPECT_EQ(0, view.framesPerSecond) << "less than a second";
    view.CountFrameAt(6005);
    EXPECT_EQ(31, view.framesPerSecond) << "31 frames over 1005 ms: 30.846 rounds to 31";
    EXPECT_EQ(6005u, view.rateTick);
    EXPECT_EQ(31u, view.rateFrameCount);

    // Across the tick count's wrap.
    view.rateTick = 0xFFFFFF00u;
    // The view has already counted 31 frames above; moving the mark up to them makes the next
    // figure count only what follows.
    view.rateFrameCount = view.frameCount;
    // The tick count wraps 256 ms after the start: the fifth frame, at +280, already has tick 24.
    // Elapsed time must come from an unsigned subtraction, which gives 280 here, whereas comparing
    // the ticks directly would put the frame before its start. The 14 frames and the one at +1000
    // make 15 in 1000 ms.
    for (int i = 0; i < 14; ++i) view.CountFrameAt(0xFFFFFF00u + 70 * static_cast<std::uint32_t>(i));
    view.CountFrameAt(0xFFFFFF00u + 1000);
    EXPECT_EQ(15, view.framesPerSecond);
}

// Each missing condition is tried alone: no image, an image without a buffer, then a picture
// without a window. The final frame count of 1 shows that the refused calls were not counted
// either, so they cannot raise the frame rate.
TEST(ShowFrameTest, RepaintsAndCountsOnlyWithAPictureAndAWindow)
{
    FakeView view;
    StreamImage image;
    view.ShowFrame();
    view.image = &image;
    view.ShowFrame();
    EXPECT_EQ(0, view.invalidations);
    GivePicture(image, 80, 60);
    view.hasWindow = false;
    view.ShowFrame();
    EXPECT_EQ(0, view.invalidations);
    view.hasWindow = true;
    view.ShowFrame();
    EXPECT_EQ(1, view.invalidations);
    EXPECT_EQ(1u, view.frameCount);
}

// What the streams tell a view, one step a letter: P a new picture, S a skeleton frame, C the skeletons cleared,
// D the view painted. Returns the paints asked for.
int RunPaintScript(FakeView& view, const std::string& script)
{
    // Picture and skeleton frame live only as long as this call. The skeleton frame stays empty,
    // because the scripts test when a paint is asked for and not what it draws.
    StreamImage image;
    GivePicture(image, 80, 60);
    runtime::SkeletonFrame skeletons{};
    view.image = &image;
    for (char step : script) {
        switch (step) {
        case 'P': view.ShowFrame(); break;
        case 'S': view.ShowSkeletons(&skeletons); break;
        case 'C': view.ShowSkeletons(nullptr); break;
        case 'D':
            // Painting happens only on request, so a D with nothing due has no effect, as with the
            // last D of "SSD PD SD".
            if (view.paintDue) view.Painted();
            break;
        // The spaces that group the scripts land here.
        default: break;
        }
    }
    // The local picture is destroyed on return, and callers go on using the view.
    view.image = nullptr;
    return view.invalidations;
}

// A skeleton frame asks for a paint only if another one came before it with no picture in between.
// In "SSD PD SD" the second S asks (1), P asks (2), and the last S follows a picture and so waits,
// which leaves two requests and nothing due.
TEST(PaintRequestTest, AViewPaintsOncePerNewPictureWithItsSkeletonsRidingAlong)
{
    const struct {
        const char* script;
        int requests;
        bool dueAtTheEnd;
        const char* why;
    } cases[] = {
        {"SPD SPD SPD", 3, false, "each frame set paints once: the skeleton frame waits for its picture"},
        {"PSD PSD", 2, false, "a skeleton frame just after its picture waits for the next one"},
        {"PPPD", 1, false, "pictures that arrive before the paint make one paint"},
        {"SPSPSPD", 1, false, "nothing more is asked while a paint is due"},
        {"SS", 1, true, "pictures that do not keep pace: the second skeleton frame paints on its own"},
        {"SSD SD SD", 3, false, "... and every one after it until a picture comes"},
        {"SSD PD SD", 2, false, "a picture brings the skeletons back to riding along"},
        {"SC", 1, true, "skeletons that go away are painted away at once"},
        {"CC", 0, false, "no skeletons, nothing to clear"},
        {"", 0, false, "nothing new"},
    };
    // A new view for each script, since the request count and the memory of the last picture would
    // otherwise carry over.
    for (const auto& c : cases) {
        FakeView view;
        EXPECT_EQ(c.requests, RunPaintScript(view, c.script)) << c.script << ": " << c.why;
        EXPECT_EQ(c.dueAtTheEnd, view.paintDue) << c.script;
    }
}

TEST(PaintRequestTest, APausedViewIgnoresSkeletonFramesAndAViewWithoutAWindowIsLeftAlone)
{
    FakeView paused;
    paused.SetPaused(true);
    ASSERT_EQ(1, paused.invalidations) << "the pause shows at once";
    // Clears the pause's own request. While it was due, further requests would not be counted, and
    // the check below would pass whatever the skeleton frames did.
    paused.Painted();
    // The count runs over the view's whole life, so 1 is the paint of the pause and the four
    // skeleton frames added none.
    EXPECT_EQ(1, RunPaintScript(paused, "SSSS")) << "a paused view keeps the skeletons of its picture";

    FakeView hidden;
    hidden.hasWindow = false;
    runtime::SkeletonFrame skeletons{};
    hidden.ShowSkeletons(&skeletons);
    EXPECT_EQ(nullptr, hidden.skeletonFrame);
    EXPECT_EQ(0, RunPaintScript(hidden, "PSSCP"));
    EXPECT_EQ(0u, hidden.frameCount);
}

// The order numbers are comparable between views: the later request gets the larger number,
// whichever view makes it. PaintOrder depends on this to find the view that has waited longest.
TEST(PaintRequestTest, PaintsAreCountedAndEachRequestIsOrderedAfterTheOnesBefore)
{
    FakeView first;
    FakeView second;
    second.RequestPaint();
    first.RequestPaint();
    EXPECT_LT(second.paintDueOrder, first.paintDueOrder);
    const std::uint64_t order = second.paintDueOrder;
    // If asking again gave a new number, a view with frequent pictures would keep moving to the
    // back of the queue.
    second.RequestPaint();
    EXPECT_EQ(order, second.paintDueOrder) << "a due view keeps its place";
    second.Painted();
    first.Painted();
    EXPECT_EQ(1u, second.paintCount);
    EXPECT_FALSE(second.paintDue);
}

TEST(PaintOrderTest, TheViewThatHasWaitedLongestPaintsFirstAndAnUncoveredOneAtOnce)
{
    FakeView color;
    FakeView depth;
    FakeView other;
    StreamView* const views[] = {&color, &depth, &other};
    StreamView* order[4];

    // The window asks the colour view to paint, but the depth view has waited longer.
    depth.RequestPaint();
    color.RequestPaint();
    // Being the target gives no precedence when its paint is due: it is sorted by waiting time
    // with the rest. The third view has nothing due and is not the target, so it is left out.
    ASSERT_EQ(2, PaintOrder(&color, views, 3, order));
    EXPECT_EQ(&depth, order[0]);
    EXPECT_EQ(&color, order[1]);

    // A view that needs a repaint without a paint due (it was uncovered) goes first, then the due ones.
    depth.Painted();
    ASSERT_EQ(2, PaintOrder(&other, views, 3, order));
    EXPECT_EQ(&other, order[0]);
    EXPECT_EQ(&color, order[1]);

    // Nothing due: only the target; the target listed among the views is not repeated.
    color.Painted();
    ASSERT_EQ(1, PaintOrder(&depth, views, 3, order));
    EXPECT_EQ(&depth, order[0]);
    // Without a target and with nothing due the list is empty, so a caller must go by the returned
    // count and not read the first entry.
    EXPECT_EQ(0, PaintOrder(nullptr, views, 3, order));
}

// CountFrameAt makes figures only when frames arrive, so a stream that stops would keep its last
// one. RefreshRateAt, called without a frame, is what brings it down to 0.
TEST(RefreshRateTest, AStreamThatStopsDeliveringFallsToZeroAndAPausedViewShowsZeroAtOnce)
{
    FakeView view;
    view.rateTick = 1000;
    // The last of the 30 frames falls exactly on tick 2000, a full second after the start, and
    // makes the figure 30. The times below count from there: 2500 is 500 ms later, 3100 is 1100
    // ms.
    for (std::uint32_t i = 1; i <= 30; ++i) view.CountFrameAt(1000 + 1000 * i / 30);
    ASSERT_EQ(30, view.framesPerSecond);
    // A request that is still due would swallow the next one, so the view is painted before its
    // requests are counted.
    view.Painted();
    const int before = view.invalidations;
    view.RefreshRateAt(2500);
    EXPECT_EQ(30, view.framesPerSecond) << "less than a second since the last figure";
    view.RefreshRateAt(3100);
    EXPECT_EQ(0, view.framesPerSecond) << "no frame for a second";
    EXPECT_EQ(before + 1, view.invalidations) << "the new figure is painted";
    view.Painted();
    view.RefreshRateAt(4200);
    EXPECT_EQ(before + 1, view.invalidations) << "an unchanged figure is not painted again";

    // Pausing shows 0 at once; after resuming, the first figure counts only the frames since.
    for (int i = 0; i < 30; ++i) view.CountFrameAt(5000 + 33 * static_cast<std::uint32_t>(i));
    view.CountFrameAt(6000);
    ASSERT_GT(view.framesPerSecond, 0);
    view.SetPausedAt(true, 6100);
    EXPECT_EQ(0, view.framesPerSecond);
    // Resuming starts a new measuring period at 9000. Fifteen frames up to 9924 and one at 10000
    // make 16 in 1000 ms; if the period reached back before the pause, the first frame would
    // already close it with a much lower figure.
    view.SetPausedAt(false, 9000);
    for (int i = 0; i < 15; ++i) view.CountFrameAt(9000 + 66 * static_cast<std::uint32_t>(i));
    view.CountFrameAt(10000);
    EXPECT_EQ(16, view.framesPerSecond);
}

// The pause sign replaces only the text: framesPerSecond stays 30 throughout and shows again as
// soon as the replay goes on.
TEST(RefreshRateTest, AReplayStandingStillShowsThePauseSignInTheBadgeAndIsPaintedAtOnce)
{
    FakeView view;
    view.framesPerSecond = 30;
    ViewScene scene{};
    DescribeScene(view, 640, 480, nullptr, scene);
    EXPECT_EQ(u"30", std::u16string(scene.rate.text, static_cast<std::size_t>(scene.rate.length)));
    const int before = view.invalidations;
    view.SetReplayPaused(true);
    EXPECT_EQ(before + 1, view.invalidations) << "no frame comes to paint the badge";
    DescribeScene(view, 640, 480, nullptr, scene);
    EXPECT_EQ(u"II", std::u16string(scene.rate.text, static_cast<std::size_t>(scene.rate.length)));
    view.Painted();
    view.SetReplayPaused(true);
    EXPECT_EQ(before + 1, view.invalidations) << "nothing changed";
    view.SetReplayPaused(false);
    DescribeScene(view, 640, 480, nullptr, scene);
    EXPECT_EQ(u"30", std::u16string(scene.rate.text, static_cast<std::size_t>(scene.rate.length)));
}

// The point straight ahead at 2 m is depth pixel (320, 240). The picture's extent counts both end
// pixels, so the rectangle is 481 wide and x is 0.5 + 481 / 2 = 241. Depth types must not call the
// mapping at all.
TEST(ToScreenPointTest, ScalesTheDepthPixelIntoThePictureForDepthTypes)
{
    OffsetMapping mapping;
    const PaintRect r{0.5f, 60.5f, 480.5f, 420.5f};
    for (std::int32_t type : {runtime::kImageDepthAndPlayerIndex, runtime::kImageDepth}) {
        const PaintPoint p = ToScreenPoint(type, {0.0f, 0.0f, 2.0f, 1.0f}, r, &mapping);
        EXPECT_FLOAT_EQ(0.5f + 481.0f * 320 / 640, p.x);
        EXPECT_FLOAT_EQ(60.5f + 361.0f * 240 / 480, p.y);
    }
    EXPECT_EQ(0, mapping.calls);
}

TEST(ToScreenPointTest, MapsIntoTheColourPictureForColourTypesAndFallsBackToTheDepthPixel)
{
    OffsetMapping mapping;
    // With both end pixels counted this rectangle measures 640 x 480, so screen points equal
    // picture pixels: 320 + 10 gives 330 and 240 - 20 gives 220.
    const PaintRect r{0, 0, 639, 479};
    for (std::int32_t type : {runtime::kImageColor, runtime::kImageColorYuv, runtime::kImageColorRawYuv,
                              runtime::kImageColorInfrared, runtime::kImageColorRawBayer}) {
        const PaintPoint p = ToScreenPoint(type, {0.0f, 0.0f, 2.0f, 1.0f}, r, &mapping);
        EXPECT_FLOAT_EQ(330.0f, p.x) << type;
        EXPECT_FLOAT_EQ(220.0f, p.y) << type;
    }
    EXPECT_EQ(5, mapping.calls);
    // The mapping takes the depth in packed form: 2 m is 2000 mm, shifted left by three bits,
    // which is 16000.
    EXPECT_EQ(16000, mapping.lastPackedDepth);

    mapping.fail = true;
    const PaintPoint p = ToScreenPoint(runtime::kImageColor, {0.0f, 0.0f, 2.0f, 1.0f}, r, &mapping);
    EXPECT_FLOAT_EQ(320.0f, p.x);
    EXPECT_FLOAT_EQ(240.0f, p.y);
    const PaintPoint unmapped = ToScreenPoint(runtime::kImageColor, {0.0f, 0.0f, 2.0f, 1.0f}, r, nullptr);
    EXPECT_FLOAT_EQ(320.0f, unmapped.x);
}

// The view points at the fixture's own frame from the start, so a test only fills in skeletons and
// calls Build. Build hands the drawing list to overlay and the edges to warnings, which EdgeBands
// takes afterwards.
class OverlayTest : public ::testing::Test {
protected:
    OverlayTest() { view.skeletonFrame = &frame; }
    void Build() { overlay.Build(view, r, &mapping, warnings); }
    int Count(OverlayShape::Kind kind, OverlayBrush brush) const
    {
        int n = 0;
        for (int i = 0; i < overlay.count; ++i) n += overlay.shapes[i].kind == kind && overlay.shapes[i].brush == brush;
        return n;
    }

    FakeView view;
    runtime::SkeletonFrame frame{};
    OffsetMapping mapping;
    // Counting both end pixels makes this 641 wide, so points land slightly right of their depth
    // pixel: 390 becomes 390.6. That is why the tests below scale by 641 / 640 or allow a pixel's
    // tolerance.
    const PaintRect r{0, 0, 640, 480};
    std::uint32_t warnings = 0;
    SkeletonOverlay overlay;
};

// Shapes are painted in list order, so joints placed after the bones lie on top of the line ends.
// The skeleton sits in slot 2 to show that empty slots before it are passed over.
TEST_F(OverlayTest, ATrackedSkeletonGetsItsBonesFirstThenItsJoints)
{
    view.imageType = runtime::kImageDepthAndPlayerIndex;
    frame.skeletons[2] = TrackedSkeleton(runtime::kJointTracked);
    Build();
    ASSERT_EQ(kBoneCount + runtime::kJointCount, overlay.count);
    for (int b = 0; b < kBoneCount; ++b) {
        const OverlayShape& line = overlay.shapes[b];
        EXPECT_EQ(OverlayShape::Kind::Line, line.kind);
        EXPECT_EQ(OverlayBrush::TrackedBone, line.brush);
        EXPECT_FLOAT_EQ(4.0f, line.strokeWidth);
        EXPECT_NEAR(200.0f + 10.0f * kBones[b].from, line.from.x, 1.01f) << b;
        EXPECT_NEAR(200.0f + 10.0f * kBones[b].to, line.to.x, 1.01f) << b;
    }
    for (int j = 0; j < runtime::kJointCount; ++j) {
        const OverlayShape& circle = overlay.shapes[kBoneCount + j];
        EXPECT_EQ(OverlayShape::Kind::Circle, circle.kind);
        EXPECT_EQ(OverlayBrush::TrackedJoint, circle.brush);
        EXPECT_FLOAT_EQ(3.0f, circle.radius);
        EXPECT_FLOAT_EQ(3.0f, circle.strokeWidth);
    }
    EXPECT_EQ(0u, warnings);
}

// Such a person has no joints to draw, so the ring is centred on the skeleton's overall position.
// The untracked neighbour adds nothing.
TEST_F(OverlayTest, APersonKnownOnlyByPositionGetsOneRing)
{
    frame.skeletons[0].trackingState = runtime::kSkeletonPositionOnly;
    frame.skeletons[0].position = {0.0f, 0.0f, 2.0f, 1.0f};
    frame.skeletons[1].trackingState = runtime::kSkeletonNotTracked;
    view.imageType = runtime::kImageDepth;
    Build();
    ASSERT_EQ(1, overlay.count);
    const OverlayShape& ring = overlay.shapes[0];
    EXPECT_EQ(OverlayShape::Kind::Circle, ring.kind);
    EXPECT_EQ(OverlayBrush::Info, ring.brush);
    EXPECT_FLOAT_EQ(5.0f, ring.radius);
    EXPECT_FLOAT_EQ(2.5f, ring.strokeWidth);
    EXPECT_FLOAT_EQ(641.0f * 320 / 640, ring.from.x);
}

TEST_F(OverlayTest, BonesAreGreyWithOneInferredEndAndMissingWithTwoOrAnUntrackedEnd)
{
    runtime::SkeletonData& skeleton = frame.skeletons[0];
    skeleton = TrackedSkeleton(runtime::kJointTracked);
    skeleton.jointStates[3] = runtime::kJointInferred;   // bone (3, 2): one inferred end
    skeleton.jointStates[4] = runtime::kJointInferred;   // (2, 4) grey; (4, 5) grey
    skeleton.jointStates[5] = runtime::kJointInferred;   // (4, 5) now two inferred: none; (5, 6) grey
    skeleton.jointStates[19] = runtime::kJointNotTracked; // (18, 19): none
    Build();
    // The grey ones are (3, 2), (2, 4) and (5, 6).
    EXPECT_EQ(3, Count(OverlayShape::Kind::Line, OverlayBrush::InferredBone));
    // Besides the three grey bones, (4, 5) and (18, 19) are not drawn at all.
    EXPECT_EQ(kBoneCount - 3 - 2, Count(OverlayShape::Kind::Line, OverlayBrush::TrackedBone));
    EXPECT_EQ(3, Count(OverlayShape::Kind::Circle, OverlayBrush::InferredJoint));
    // Of 20 joints three are inferred and one is untracked, which has no circle.
    EXPECT_EQ(16, Count(OverlayShape::Kind::Circle, OverlayBrush::TrackedJoint));
}

// The warning and the drawing are decided separately: the joint at y 520 lies outside the picture
// and gets no circle, yet still raises the bottom edge.
TEST_F(OverlayTest, InferredJointsNearAnEdgeRaiseItsWarningAndOutsideThePictureAreNotDrawn)
{
    view.imageType = runtime::kImageDepth;
    runtime::SkeletonData& skeleton = frame.skeletons[0];
    skeleton = TrackedSkeleton(runtime::kJointNotTracked);
    // Within 16 pixels of the left edge of a 640-wide picture.
    skeleton.joints[0] = AtDepthPixel(10.0f, 240.0f);
    skeleton.jointStates[0] = runtime::kJointInferred;
    // Beyond the bottom edge.
    skeleton.joints[1] = AtDepthPixel(320.0f, 520.0f);
    skeleton.jointStates[1] = runtime::kJointInferred;
    // Tracked joints near an edge raise nothing.
    skeleton.joints[2] = AtDepthPixel(635.0f, 5.0f);
    skeleton.jointStates[2] = runtime::kJointTracked;
    Build();
    EXPECT_EQ(kEdgeLeft | kEdgeBottom, warnings);
    EXPECT_EQ(1, Count(OverlayShape::Kind::Circle, OverlayBrush::InferredJoint));
    EXPECT_EQ(1, Count(OverlayShape::Kind::Circle, OverlayBrush::TrackedJoint));

    EdgeBand bands[4];
    // Raised edges are packed without gaps, so the bottom band follows the left one directly, at
    // index 1.
    ASSERT_EQ(2, EdgeBands(warnings, r, bands));
    ExpectRect({0, 0, 16, 480}, bands[0].band);
    EXPECT_FLOAT_EQ(0.0f, bands[0].gradientStart.x);
    EXPECT_FLOAT_EQ(240.0f, bands[0].gradientStart.y);
    EXPECT_FLOAT_EQ(16.0f, bands[0].gradientEnd.x);
    ExpectRect({0, 464, 640, 480}, bands[1].band);
    EXPECT_FLOAT_EQ(320.0f, bands[1].gradientStart.x);
    EXPECT_FLOAT_EQ(480.0f, bands[1].gradientStart.y);
    EXPECT_FLOAT_EQ(464.0f, bands[1].gradientEnd.y);
}

// On a picture 400 wide the bands are 10 pixels deep, against 16 at 640. Each gradient runs
// through the middle of its edge: the right one from (500, 200) to (490, 200), where 200 is
// halfway between 50 and 350.
TEST(EdgeBandsTest, AreMadeLeftRightTopBottomWithTheGradientFromTheEdgeInwards)
{
    const PaintRect r{100, 50, 500, 350};
    EdgeBand bands[4];
    ASSERT_EQ(4, EdgeBands(kEdgeLeft | kEdgeRight | kEdgeTop | kEdgeBottom, r, bands));
    ExpectRect({100, 50, 110, 350}, bands[0].band);
    ExpectRect({490, 50, 500, 350}, bands[1].band);
    EXPECT_FLOAT_EQ(500.0f, bands[1].gradientStart.x);
    EXPECT_FLOAT_EQ(490.0f, bands[1].gradientEnd.x);
    EXPECT_FLOAT_EQ(200.0f, bands[1].gradientEnd.y);
    ExpectRect({100, 50, 500, 60}, bands[2].band);
    EXPECT_FLOAT_EQ(300.0f, bands[2].gradientStart.x);
    EXPECT_FLOAT_EQ(50.0f, bands[2].gradientStart.y);
    ExpectRect({100, 340, 500, 350}, bands[3].band);
    EXPECT_EQ(0, EdgeBands(0, r, bands));
}

TEST_F(OverlayTest, APausedViewDrawsTheSkeletonsOfItsPictureUntilTheSkeletonStreamHasNone)
{
    frame.skeletons[0] = TrackedSkeleton(runtime::kJointTracked);
    Build();
    ASSERT_GT(overlay.count, 0);
    const OverlayShape before = overlay.shapes[0];

    // The skeleton stream goes on filling its frame; the paused picture keeps the person where it was.
    view.SetPaused(true);
    // Changes the very frame the view points at. Keeping only the pointer would move the person on
    // the paused picture, so the view has to hold the skeletons as they were when it was paused.
    for (runtime::Vector4& joint : frame.skeletons[0].joints) joint.x += 0.5f;
    view.ShowSkeletons(&frame);
    Build();
    ASSERT_GT(overlay.count, 0);
    EXPECT_FLOAT_EQ(before.from.x, overlay.shapes[0].from.x);
    EXPECT_FLOAT_EQ(before.to.y, overlay.shapes[0].to.y);

    // The skeleton stream paused as well: no skeletons on any view.
    view.ShowSkeletons(nullptr);
    Build();
    EXPECT_EQ(0, overlay.count);
    view.ShowSkeletons(&frame);
    Build();
    EXPECT_EQ(0, overlay.count) << "a paused view takes no later skeletons";

    // Resumed, the view follows the skeleton stream again.
    view.SetPaused(false);
    // No new ShowSkeletons call is needed: the frame handed over during the pause is used at once.
    // Its joints moved 0.5 m, about 143 pixels to the right at 2 m.
    Build();
    ASSERT_GT(overlay.count, 0);
    EXPECT_GT(overlay.shapes[0].from.x, before.from.x);
}

TEST_F(OverlayTest, NothingIsDrawnWithoutSkeletonsAndAViewPausedWithoutThemGetsNone)
{
    frame.skeletons[0] = TrackedSkeleton(runtime::kJointInferred);
    view.skeletonFrame = nullptr;
    Build();
    EXPECT_EQ(0, overlay.count);
    EXPECT_EQ(0u, warnings);
    // Pausing fixes what the view had at that moment, and here that is no skeletons; the frame
    // shown afterwards must not fill the gap.
    view.SetPaused(true);
    view.ShowSkeletons(&frame);
    Build();
    EXPECT_EQ(0, overlay.count);
}

// The image has no buffer here, and the resolution text is shown all the same. The mark sits
// exactly one text line below it, so the two boxes must move together.
TEST(SceneTest, APausedViewIsMarkedUnderTheResolutionText)
{
    FakeView view;
    StreamImage image;
    view.image = &image;
    ViewScene scene{};
    DescribeScene(view, 320, 240, nullptr, scene);
    EXPECT_TRUE(scene.showResolution);
    EXPECT_FALSE(scene.showPaused);
    view.SetPaused(true);
    DescribeScene(view, 320, 240, nullptr, scene);
    EXPECT_TRUE(scene.showPaused);
    EXPECT_EQ(u"Paused", std::u16string(scene.paused.text, static_cast<std::size_t>(scene.paused.length)));
    EXPECT_FLOAT_EQ(scene.resolutionBox.top + kInfoLineHeight, scene.pausedBox.top);
    EXPECT_FLOAT_EQ(0.0f, scene.pausedBox.left);
}

// The measured text decides the size, not the box: the right side stops at 44 although the box
// reaches 320, and the bottom is 16 + 14.1 = 30.1 rounded up to 31, past the box's 26.
TEST(InfoBackingTest, CoversTheTextAndSomeRoomAfterItInWholePixels)
{
    const PaintRect backing = InfoBacking({0.0f, 16.0f, 320.0f, 26.0f}, 40.2f, 14.1f);
    EXPECT_FLOAT_EQ(0.0f, backing.left);
    EXPECT_FLOAT_EQ(16.0f, backing.top);
    EXPECT_FLOAT_EQ(44.0f, backing.right) << "40.2 + 3 up to the next pixel";
    EXPECT_FLOAT_EQ(31.0f, backing.bottom);
}

// Six fully tracked skeletons fill the list to its last place. Drawing one more shape per person
// would need a larger kMaxShapes.
TEST_F(OverlayTest, SixFullSkeletonsFitTheOverlay)
{
    for (runtime::SkeletonData& skeleton : frame.skeletons) skeleton = TrackedSkeleton(runtime::kJointTracked);
    Build();
    EXPECT_EQ(SkeletonOverlay::kMaxShapes, overlay.count);
}

// The same position is drawn twice: the colour view goes through the mapping's offset and starts
// from pixel 330, the depth view stays at 320.
TEST_F(OverlayTest, AViewShowingTheColourPictureMapsItsSkeletonsAndADepthViewDoesNot)
{
    frame.skeletons[0].trackingState = runtime::kSkeletonPositionOnly;
    frame.skeletons[0].position = {0.0f, 0.0f, 2.0f, 1.0f};
    view.imageType = runtime::kImageColor;
    Build();
    const float mapped = overlay.shapes[0].from.x;
    view.imageType = runtime::kImageDepthAndPlayerIndex;
    Build();
    EXPECT_FLOAT_EQ(641.0f * 330 / 640, mapped);
    EXPECT_FLOAT_EQ(641.0f * 320 / 640, overlay.shapes[0].from.x);
}

TEST(RateBadgeBoxTest, IsAFiftyPixelSquareInTheTopRightCorner)
{
    ExpectRect({270, 0, 320, 50}, RateBadgeBox({0, 0, 320, 240}));
}

}  // namespace
