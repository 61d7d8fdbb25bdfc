// Skeleton tracking: who is tracked in each mode, seated and near range, inferred joints, smoothing, and how the
// skeletons agree with the depth and colour pictures.
#include "runtime/simulated/tests/TestSupport.h"

#include "platform/Event.h"
#include "runtime/simulated/Scene.h"

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;

// Milliseconds between frames at 30 frames a second, about 33.33.
constexpr double kPeriod = 1000.0 / 30.0;

// The program's projection of a skeleton point into a 640 x 480 depth picture.
void Project(const Vector4& p, std::int32_t* x, std::int32_t* y, std::uint16_t* packed)
{
    *x = static_cast<std::int32_t>(320 + p.x * 2.0 * static_cast<double>(285.63f) / p.z + 0.5);
    *y = static_cast<std::int32_t>(240 - p.y * 2.0 * static_cast<double>(285.63f) / p.z + 0.5);
    *packed = static_cast<std::uint16_t>(static_cast<std::int32_t>(p.z * 1000) * 8);
}

// Holds one runtime whose clock moves only when a test advances it, its first sensor and the event
// given to skeleton tracking. A test calls Start first and then reads frames through FrameAt, with
// frame numbers that must not go backwards.
class SkeletonTest : public ::testing::Test {
protected:
    // Returns void because ASSERT leaves a function with a plain return. A failure here ends only
    // Start, not the test that called it.
    void Start(const std::string& scenario, std::uint32_t flags = 0)
    {
        runtime = ManualRuntime(scenario);
        sensor = OpenFirst(*runtime);
        ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
        ASSERT_EQ(sensor->EnableSkeletonTracking(event.Get(), flags), kOk);
    }
    void TearDown() override
    {
        // The sensor is empty if Start never got as far as opening it. One test shuts its sensor
        // down itself, so this can also be a second call.
        if (sensor) sensor->Shutdown();
    }
    // The skeleton frame of frame period k (k / 30 s after the start).
    SkeletonFrame FrameAt(int k)
    {
        // The extra half millisecond puts the clock clearly past the frame's due time, so rounding
        // in k * kPeriod can't leave it just short. For k = 30 the clock goes to 1000.5 ms and the
        // frame is due at 1000.
        runtime->AdvanceTo(k * kPeriod + 0.5);
        SkeletonFrame frame{};
        SkeletonFrame newer{};
        // The first read must succeed; the loop below then empties the queue and keeps the newest
        // frame. The timeout is 0, as waiting would not move the simulated clock.
        EXPECT_EQ(sensor->GetNextSkeletonFrame(0, &frame), kOk) << k;
        while (sensor->GetNextSkeletonFrame(0, &newer) == kOk) frame = newer;
        return frame;
    }
    static int Count(const SkeletonFrame& frame, std::int32_t state)
    {
        int n = 0;
        // The comparison adds 1 for each slot in the wanted state and 0 for the others.
        for (const SkeletonData& s : frame.skeletons) n += s.trackingState == state;
        return n;
    }

    // Members are destroyed from the last to the first, so the event goes before the sensor that
    // was given its handle. That is why TearDown shuts the sensor down while all three still
    // exist.
    std::unique_ptr<SimulatedRuntime> runtime;
    Ref<Sensor> sensor;
    platform::Event event{true, false};
};

TEST_F(SkeletonTest, TheRuntimeTracksTwoAndPositionsTheRest)
{
    Start("sensor a people=4 seed=5\n");
    SkeletonFrame frame = FrameAt(30);
    // The clock jumped straight to one second, and the frame is still number 1, not 30: periods
    // that were jumped over don't raise the number. The time stamp is that of the period, 1000,
    // not the clock's 1000.5.
    EXPECT_EQ(frame.frameNumber, 1u);
    EXPECT_EQ(frame.timeStamp, 1000);
    EXPECT_EQ(Count(frame, kSkeletonTracked), 2);
    EXPECT_EQ(Count(frame, kSkeletonPositionOnly), 2);
    std::set<std::uint32_t> ids;
    for (const SkeletonData& s : frame.skeletons) {
        if (s.trackingState == kSkeletonNotTracked) continue;
        EXPECT_NE(s.trackingId, 0u);
        ids.insert(s.trackingId);
        EXPECT_GT(s.position.z, 0.8f);
        EXPECT_LT(s.position.z, 4.5f);
        // People who are only positioned still have an ID and a position, but none of their joints
        // may claim to be known.
        if (s.trackingState == kSkeletonPositionOnly) {
            for (int j = 0; j < kJointCount; ++j) EXPECT_EQ(s.jointStates[j], kJointNotTracked);
        }
    }
    // Two tracked and two positioned people put four IDs into the set, so a size of 4 means no two
    // are alike.
    EXPECT_EQ(ids.size(), 4u);
    // Level sensor: the floor 0.85 m below, gravity straight down.
    EXPECT_NEAR(frame.floorClipPlane.y, 1.0f, 1e-5f);
    EXPECT_NEAR(frame.floorClipPlane.w, 0.85f, 1e-5f);
    EXPECT_NEAR(frame.normalToGravity.y, 1.0f, 1e-5f);
}

TEST_F(SkeletonTest, TheProgramChoosesWhomToTrack)
{
    // With this flag the choice is the program's. The IDs have to be read from a frame first,
    // because they are handed out by the runtime.
    Start("sensor a people=4 seed=5\n", kTrackingAppChoosesSkeletons);
    SkeletonFrame frame = FrameAt(30);
    std::uint32_t wanted[2] = {0, 0};
    int n = 0;
    // Takes the first two people who are positioned but not tracked; the check on n keeps the
    // array from overflowing.
    for (const SkeletonData& s : frame.skeletons)
        if (s.trackingState == kSkeletonPositionOnly && n < 2) wanted[n++] = s.trackingId;
    ASSERT_EQ(n, 2);
    ASSERT_EQ(sensor->SetTrackedSkeletons(wanted), kOk);
    // A choice shows in the next frame, so the clock has to move on by one period before looking.
    frame = FrameAt(31);
    for (const SkeletonData& s : frame.skeletons) {
        if (s.trackingState == kSkeletonNotTracked) continue;
        // Compares tracking IDs, not slots, since the choice was made by ID.
        bool chosen = s.trackingId == wanted[0] || s.trackingId == wanted[1];
        EXPECT_EQ(s.trackingState, chosen ? kSkeletonTracked : kSkeletonPositionOnly) << s.trackingId;
    }
    // Only one of them.
    std::uint32_t one[2] = {wanted[1], 0};
    ASSERT_EQ(sensor->SetTrackedSkeletons(one), kOk);
    frame = FrameAt(32);
    EXPECT_EQ(Count(frame, kSkeletonTracked), 1);
    for (const SkeletonData& s : frame.skeletons) {
        if (s.trackingState == kSkeletonTracked) {
            EXPECT_EQ(s.trackingId, wanted[1]);
        }
    }
    // Two zeros: the runtime chooses again.
    std::uint32_t none[2] = {0, 0};
    ASSERT_EQ(sensor->SetTrackedSkeletons(none), kOk);
    EXPECT_EQ(Count(FrameAt(33), kSkeletonTracked), 2);
}

TEST_F(SkeletonTest, ChoicesAreIgnoredUnlessTheProgramChooses)
{
    Start("sensor a people=4 seed=5\n", 0);
    SkeletonFrame frame = FrameAt(30);
    // Two places each are enough because this scenario yields two tracked and two positioned
    // people at frame 30, as the first test checks. The loop below doesn't guard the indices, so
    // more people would need larger arrays.
    std::uint32_t tracked[2] = {0, 0}, others[2] = {0, 0};
    int t = 0, o = 0;
    for (const SkeletonData& s : frame.skeletons) {
        if (s.trackingState == kSkeletonTracked) tracked[t++] = s.trackingId;
        if (s.trackingState == kSkeletonPositionOnly) others[o++] = s.trackingId;
    }
    // Asks for exactly the two people who aren't tracked. The call reports success, and the next
    // frame must still track only the earlier ones.
    ASSERT_EQ(sensor->SetTrackedSkeletons(others), kOk);
    frame = FrameAt(31);
    for (const SkeletonData& s : frame.skeletons) {
        if (s.trackingState == kSkeletonTracked) {
            EXPECT_TRUE(s.trackingId == tracked[0] || s.trackingId == tracked[1]);
        }
    }
    EXPECT_EQ(sensor->SetTrackedSkeletons(nullptr), kPointer);
}

TEST_F(SkeletonTest, SeatedTracksTheUpperBodyOnly)
{
    Start("sensor a people=2\n", kTrackingSeated);
    SkeletonFrame frame = FrameAt(30);
    // The frame itself reports the seated mode, so a reader of the frame needn't remember how
    // tracking was enabled.
    EXPECT_NE(frame.flags & kTrackingSeated, 0u);
    ASSERT_EQ(Count(frame, kSkeletonTracked), 2);
    for (const SkeletonData& s : frame.skeletons) {
        if (s.trackingState != kSkeletonTracked) continue;
        for (int j = 0; j < kJointCount; ++j) {
            // Relies on the joint numbers from the shoulder centre to the right hand being
            // consecutive. Every joint outside that span must be untracked and have a depth of
            // exactly 0.
            bool upper = j >= kJointShoulderCenter && j <= kJointHandRight;
            if (upper) {
                EXPECT_NE(s.jointStates[j], kJointNotTracked) << j;
                EXPECT_GT(s.joints[j].z, 0.5f) << j;
            } else {
                EXPECT_EQ(s.jointStates[j], kJointNotTracked) << j;
                EXPECT_EQ(s.joints[j].z, 0.0f) << j;
            }
        }
    }
}

TEST_F(SkeletonTest, NearRangeTracksOnlyPeopleWithinThreeMetres)
{
    Start("sensor a people=6 seed=2\n", kTrackingNearRange);
    int far = 0;
    // Looks at 1, 5 and 10 seconds, which gives people time to move to other distances.
    for (int k : {30, 150, 300}) {
        SkeletonFrame frame = FrameAt(k);
        for (const SkeletonData& s : frame.skeletons) {
            if (s.trackingState == kSkeletonTracked) {
                EXPECT_LE(s.position.z, 3.0f);
            }
            // Counts people who were left untracked beyond the limit. Without such a person the
            // check above would pass even if the range were ignored.
            if (s.trackingState == kSkeletonPositionOnly && s.position.z > 3.0f) ++far;
        }
    }
    EXPECT_GT(far, 0) << "somebody should stand beyond three metres";
}

TEST_F(SkeletonTest, DisablingStopsTheFrames)
{
    Start("sensor a\n");
    // 40 ms lies past the first period of 33.3 ms, so one frame has fallen due and signalled the
    // event.
    runtime->AdvanceTo(40);
    EXPECT_TRUE(event.Wait(0));
    ASSERT_EQ(sensor->DisableSkeletonTracking(), kOk);
    // Disabling must also clear a signal that is already set; otherwise a waiting program would
    // wake for a frame it can't get.
    EXPECT_FALSE(event.Wait(0));
    SkeletonFrame frame{};
    EXPECT_EQ(sensor->GetNextSkeletonFrame(0, &frame), kSkeletonTrackingDisabled);
    std::uint32_t ids[2] = {0, 0};
    EXPECT_EQ(sensor->SetTrackedSkeletons(ids), kSkeletonTrackingDisabled);
    runtime->AdvanceTo(200);
    EXPECT_FALSE(event.Wait(0));
    ASSERT_EQ(sensor->EnableSkeletonTracking(event.Get(), 0), kOk);
    // The 40 ms from 200 to 240 again span more than one period, so a frame must fall due after
    // tracking is enabled anew.
    runtime->AdvanceTo(240);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_EQ(sensor->GetNextSkeletonFrame(0, &frame), kOk);
    EXPECT_EQ(sensor->GetNextSkeletonFrame(0, nullptr), kPointer);
}

TEST_F(SkeletonTest, JointsOutOfViewAreInferred)
{
    Start("sensor a people=6 seed=4\n");
    int inferredOutside = 0;
    // Samples one simulated minute every 15 frames, that is every half second from second 1.
    for (int k = 30; k < 30 * 60; k += 15) {
        SkeletonFrame frame = FrameAt(k);
        for (const SkeletonData& s : frame.skeletons) {
            if (s.trackingState != kSkeletonTracked) continue;
            for (int j = 0; j < kJointCount; ++j) {
                std::int32_t x, y;
                std::uint16_t packed;
                Project(s.joints[j], &x, &y, &packed);
                // The picture's columns run from 0 to 639 and its rows from 0 to 479. The limits
                // lie two pixels further out, so a joint right at the edge isn't judged either
                // way.
                bool outside = x < -2 || x > 641 || y < -2 || y > 481;
                if (outside) {
                    EXPECT_NE(s.jointStates[j], kJointTracked) << "joint " << j << " at " << x << "," << y;
                    ++inferredOutside;
                }
            }
        }
    }
    // Shows that joints did leave the picture; with none outside, the loop would have checked
    // nothing.
    EXPECT_GT(inferredOutside, 0);
}

TEST_F(SkeletonTest, SmoothingDampsTheJitter)
{
    Start("sensor a people=2\n");
    std::vector<SkeletonFrame> raw, smoothed;
    // Advances one frame at a time without gaps, because the roughness below compares three
    // successive frames.
    for (int k = 1; k <= 40; ++k) {
        SkeletonFrame frame = FrameAt(k);
        // The raw frame is stored before smoothing, which overwrites the frame it is given.
        raw.push_back(frame);
        ASSERT_EQ(sensor->SmoothSkeletonFrame(&frame, nullptr), kOk);
        smoothed.push_back(frame);
    }
    // Second differences of the joints: what jitter adds and smoothing should take away.
    auto roughness = [](const std::vector<SkeletonFrame>& frames) {
        double sum = 0;
        // Starts at 2 because each step needs the two frames before it.
        for (std::size_t t = 2; t < frames.size(); ++t) {
            for (int slot = 0; slot < kSkeletonCount; ++slot) {
                const SkeletonData& a = frames[t - 2].skeletons[slot];
                const SkeletonData& b = frames[t - 1].skeletons[slot];
                const SkeletonData& c = frames[t].skeletons[slot];
                // A slot counts only while it is tracked in all three frames and holds the same
                // person at both ends. A change of person would look like a huge jump and drown
                // the jitter.
                if (a.trackingState != kSkeletonTracked || b.trackingState != kSkeletonTracked ||
                    c.trackingState != kSkeletonTracked || a.trackingId != c.trackingId)
                    continue;
                for (int j = 0; j < kJointCount; ++j) {
                    // Steady motion cancels out: positions 1, 2, 3 give 3 - 4 + 1 = 0, whereas 1,
                    // 3, 3 give 3 - 6 + 1 = -2.
                    double dx = c.joints[j].x - 2 * b.joints[j].x + a.joints[j].x;
                    double dy = c.joints[j].y - 2 * b.joints[j].y + a.joints[j].y;
                    double dz = c.joints[j].z - 2 * b.joints[j].z + a.joints[j].z;
                    sum += std::sqrt(dx * dx + dy * dy + dz * dz);
                }
            }
        }
        return sum;
    };
    double before = roughness(raw), after = roughness(smoothed);
    // Some roughness must be there at the start, or the comparison would say nothing. Smoothing
    // then has to remove more than 30 % of it.
    EXPECT_GT(before, 0);
    EXPECT_LT(after, 0.7 * before);

    SkeletonFrame frame = raw.back();
    // Starts from the valid defaults and spoils a single field, so the refusal can only come from
    // that value.
    SmoothParameters bad = kDefaultSmoothing;
    bad.smoothing = 1.5f;
    EXPECT_EQ(sensor->SmoothSkeletonFrame(&frame, &bad), kInvalidArgument);
    EXPECT_EQ(sensor->SmoothSkeletonFrame(nullptr, nullptr), kPointer);
}

// Follows one spine joint through all three pictures: it is projected into the depth picture, the
// pixel there must belong to that person, and the same pixel mapped into the colour picture must
// differ from the empty room.
TEST_F(SkeletonTest, SkeletonsLieOnTheirPeopleInDepthAndColour)
{
    Start("sensor a people=4 seed=5\n");
    StreamHandle depth = InvalidStream(), color = InvalidStream();
    platform::Event depthEvent(true, false), colorEvent(true, false);
    ASSERT_EQ(sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution640x480, 0, 2, depthEvent.Get(), &depth), kOk);
    ASSERT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &color), kOk);
    // The empty room, to tell people from the background in colour.
    auto emptyRuntime = ManualRuntime("sensor e people=0\n");
    // A second runtime with nobody in it supplies the background. It has its own clock, so it must
    // be advanced separately.
    Ref<Sensor> empty = OpenFirst(*emptyRuntime);
    ASSERT_EQ(empty->Initialize(kInitUseAll), kOk);
    StreamHandle emptyColor = InvalidStream();
    platform::Event emptyEvent(true, false);
    ASSERT_EQ(empty->OpenImageStream(kImageColor, kResolution640x480, 0, 2, emptyEvent.Get(), &emptyColor), kOk);
    emptyRuntime->AdvanceTo(40);
    ImageFrame emptyFrame{};
    ASSERT_EQ(empty->GetNextImageFrame(emptyColor, 0, &emptyFrame), kOk);
    LockedRect locked{};
    emptyFrame.texture->LockRect(0, &locked, nullptr, 0);
    // Copies the pixels, because the texture they lie in goes back with the frame two calls later.
    std::vector<std::uint8_t> room(locked.bits, locked.bits + locked.size);
    empty->ReleaseImageFrame(emptyColor, &emptyFrame);
    empty->Shutdown();

    int checked = 0;
    for (int k : {30, 120, 240, 390}) {
        // This call moves the clock for the image streams as well, so it has to come before they
        // are read.
        SkeletonFrame skeletons = FrameAt(k);
        ImageFrame depthFrame{}, colorFrame{}, newer{};
        ASSERT_EQ(sensor->GetNextImageFrame(depth, 0, &depthFrame), kOk);
        // Empties the queue down to the newest picture and gives back each older one before its
        // frame is overwritten, as the handle to it would otherwise be lost.
        while (sensor->GetNextImageFrame(depth, 0, &newer) == kOk) {
            sensor->ReleaseImageFrame(depth, &depthFrame);
            depthFrame = newer;
        }
        ASSERT_EQ(sensor->GetNextImageFrame(color, 0, &colorFrame), kOk);
        while (sensor->GetNextImageFrame(color, 0, &newer) == kOk) {
            sensor->ReleaseImageFrame(color, &colorFrame);
            colorFrame = newer;
        }
        // Comparing positions makes sense only if all three frames show the same moment, hence the
        // ASSERTs.
        ASSERT_EQ(depthFrame.timeStamp, skeletons.timeStamp);
        ASSERT_EQ(colorFrame.timeStamp, skeletons.timeStamp);
        FrameTexture* extended = nullptr;
        std::int32_t nearMode = 0;
        ASSERT_EQ(sensor->GetExtendedDepthTexture(depth, &depthFrame, &nearMode, &extended), kOk);
        LockedRect depthLocked{}, colorLocked{};
        extended->LockRect(0, &depthLocked, nullptr, 0);
        colorFrame.texture->LockRect(0, &colorLocked, nullptr, 0);
        const auto* pixels = reinterpret_cast<const DepthPixel*>(depthLocked.bits);
        for (int slot = 0; slot < kSkeletonCount; ++slot) {
            const SkeletonData& s = skeletons.skeletons[slot];
            // An inferred spine may lie outside the picture. Only a tracked one is used, which is
            // why the bounds check below may be an ASSERT.
            if (s.trackingState != kSkeletonTracked || s.jointStates[kJointSpine] != kJointTracked) continue;
            std::int32_t x, y;
            std::uint16_t packed;
            Project(s.joints[kJointSpine], &x, &y, &packed);
            ASSERT_TRUE(x >= 0 && x < 640 && y >= 0 && y < 480);
            const DepthPixel& pixel = pixels[y * 640 + x];
            // Player numbers are one higher than slots: the person in slot 0 has index 1.
            EXPECT_EQ(pixel.playerIndex, slot + 1) << "time " << k << " slot " << slot;
            // The body's surface lies a little in front of its spine.
            EXPECT_GT(pixel.depth, s.joints[kJointSpine].z * 1000 - 250);
            // Together the two bounds give a band in millimetres: for a spine at 2.0 m the depth
            // must lie between 1750 and 2020.
            EXPECT_LT(pixel.depth, s.joints[kJointSpine].z * 1000 + 20);
            std::int32_t cx = 0, cy = 0;
            // The colour camera sees the point from another place, so the depth coordinates can't
            // be used directly. The packed depth is that of the joint, as Project computed it.
            ASSERT_EQ(runtime->MapDepthPixelToColorPixel(kResolution640x480, kResolution640x480, nullptr, x, y, packed, &cx, &cy), kOk);
            ASSERT_TRUE(cx >= 0 && cx < 640 && cy >= 0 && cy < 480);
            // Four bytes a pixel, row by row: column 10 of row 2 starts at (2 * 640 + 10) * 4 =
            // 5160.
            std::size_t at = (static_cast<std::size_t>(cy) * 640 + static_cast<std::size_t>(cx)) * 4;
            // Adds up the differences of the first three bytes and leaves out the fourth. The
            // bytes widen to int before subtracting, so a darker pixel doesn't wrap around.
            int difference = std::abs(colorLocked.bits[at] - room[at]) + std::abs(colorLocked.bits[at + 1] - room[at + 1]) +
                             std::abs(colorLocked.bits[at + 2] - room[at + 2]);
            EXPECT_GT(difference, 30) << "the colour picture shows the person there";
            ++checked;
        }
        // The extended texture is a reference of its own and is released apart from the depth
        // frame it was made from.
        extended->Release();
        sensor->ReleaseImageFrame(depth, &depthFrame);
        sensor->ReleaseImageFrame(color, &colorFrame);
    }
    // Skipped people aren't counted, so this demands enough real comparisons: six out of at most
    // eight, from four moments with two tracked people.
    EXPECT_GE(checked, 6);
    sensor->Shutdown();  // before the events go
}

TEST_F(SkeletonTest, SameSeedSameScene)
{
    // Runs a complete session in a fresh runtime, so nothing carries over between the scenarios.
    // The checks inside are EXPECTs because ASSERT's plain return wouldn't compile in a lambda
    // that returns a frame.
    auto frameOf = [](const std::string& scenario, std::vector<std::uint8_t>* depthBytes) {
        auto runtime = ManualRuntime(scenario);
        Ref<Sensor> sensor = OpenFirst(*runtime);
        EXPECT_EQ(sensor->Initialize(kInitUseAll), kOk);
        platform::Event skeletonEvent(true, false), depthEvent(true, false);
        EXPECT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);
        StreamHandle depth = InvalidStream();
        EXPECT_EQ(sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution320x240, 0, 2, depthEvent.Get(), &depth), kOk);
        runtime->AdvanceTo(5000.5);
        SkeletonFrame frame{};
        EXPECT_EQ(sensor->GetNextSkeletonFrame(0, &frame), kOk);
        ImageFrame image{};
        EXPECT_EQ(sensor->GetNextImageFrame(depth, 0, &image), kOk);
        LockedRect locked{};
        image.texture->LockRect(0, &locked, nullptr, 0);
        // Copied while the frame is still held; the locked bits aren't used after it is released.
        depthBytes->assign(locked.bits, locked.bits + locked.size);
        sensor->ReleaseImageFrame(depth, &image);
        sensor->Shutdown();
        return frame;
    };
    std::vector<std::uint8_t> d1, d2, d3;
    SkeletonFrame a = frameOf("sensor a people=3 seed=11\n", &d1);
    // Only the sensor's ID differs from the first scenario, so the ID must have no influence on
    // the scene.
    SkeletonFrame b = frameOf("sensor other people=3 seed=11\n", &d2);
    SkeletonFrame c = frameOf("sensor a people=3 seed=12\n", &d3);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(d1, d2);
    // Compares only the skeletons, so the difference must lie in the people and not in the frame's
    // other fields.
    EXPECT_NE(std::memcmp(&a.skeletons, &c.skeletons, sizeof a.skeletons), 0);
    EXPECT_NE(d1, d3);
}

TEST(MappingTest, DepthToColourIsConsistentAtEveryResolution)
{
    auto runtime = ManualRuntime("sensor a\n");
    struct Point {
        double x, y, z;
    };
    const Point points[] = {{0, 0, 2.0}, {0.5, 0.3, 1.5}, {-0.8, -0.4, 3.2}, {0.2, 0.6, 0.9}};
    for (const Point& p : points) {
        auto depthPixel = [&](int width) {
            // The focal length in pixels grows with the picture: 285.63 at width 320, 571.26 at
            // 640.
            double f = 285.63 * width / 320.0;
            // The centre is half the width and, for a 4:3 picture, three eighths of the width
            // down. Height is subtracted because y points up while rows count down. The point
            // (0.5, 0.3, 1.5) lands at 640 wide on column 510 and row 126.
            return std::pair<int, int>{static_cast<int>(std::lround(width / 2 + p.x * f / p.z)),
                                       static_cast<int>(std::lround(width * 3 / 8 - p.y * f / p.z))};
        };
        // Millimetres shifted up by three bits: 2.0 m becomes 2000 and then 16000.
        auto packed = static_cast<std::uint16_t>(static_cast<int>(p.z * 1000) << 3);
        std::int32_t reference[2] = {0, 0};
        auto [dx, dy] = depthPixel(640);
        ASSERT_EQ(runtime->MapDepthPixelToColorPixel(kResolution640x480, kResolution640x480, nullptr, dx, dy, packed,
                                                     &reference[0], &reference[1]), kOk);
        // A plausible parallax: the colour camera sees the point a few pixels aside.
        EXPECT_LT(std::abs(reference[0] - dx), 60);
        EXPECT_LT(std::abs(reference[1] - dy), 40);
        for (std::int32_t depthResolution : {kResolution80x60, kResolution320x240}) {
            int width = static_cast<int>(ResolutionSize(depthResolution).width);
            auto [x, y] = depthPixel(width);
            std::int32_t cx = 0, cy = 0;
            ASSERT_EQ(runtime->MapDepthPixelToColorPixel(kResolution640x480, depthResolution, nullptr, x, y, packed, &cx, &cy), kOk);
            // A coarse depth pixel covers several colour pixels, 8 at width 80 and 2 at width 320.
            // One more is allowed for rounding.
            double slack = 640.0 / width;  // one depth pixel
            EXPECT_NEAR(cx, reference[0], slack + 1);
            EXPECT_NEAR(cy, reference[1], slack + 1);
        }
        std::int32_t hx = 0, hy = 0;
        ASSERT_EQ(runtime->MapDepthPixelToColorPixel(kResolution1280x960, kResolution640x480, nullptr, dx, dy, packed, &hx, &hy), kOk);
        // The larger colour picture has twice the size in both directions, so the same point must
        // land at twice the coordinates, give or take rounding.
        EXPECT_NEAR(hx, 2 * reference[0], 2);
        EXPECT_NEAR(hy, 2 * reference[1], 2);
    }
    std::int32_t x = 0, y = 0;
    // Refused in turn are an unknown colour resolution, a depth resolution of 1280 x 960, a depth
    // of zero and a missing place for the result.
    EXPECT_EQ(runtime->MapDepthPixelToColorPixel(7, kResolution640x480, nullptr, 1, 1, 16000, &x, &y), kInvalidArgument);
    EXPECT_EQ(runtime->MapDepthPixelToColorPixel(kResolution640x480, kResolution1280x960, nullptr, 1, 1, 16000, &x, &y), kInvalidArgument);
    EXPECT_EQ(runtime->MapDepthPixelToColorPixel(kResolution640x480, kResolution640x480, nullptr, 1, 1, 0, &x, &y), kInvalidArgument);
    EXPECT_EQ(runtime->MapDepthPixelToColorPixel(kResolution640x480, kResolution640x480, nullptr, 1, 1, 16000, nullptr, &y), kPointer);
}

// The scene itself: people come and go, and who is nearest and who is most active changes, so that every way of
// choosing the tracked people shows a difference.
TEST(SceneTest, PeopleComeAndGo)
{
    Scene scene(1, 6);
    ScenePose pose;
    std::vector<std::set<std::uint32_t>> ids(6);
    std::vector<int> returns(6, 0);
    // Starts as true so that being present in the first sample doesn't count as a return.
    std::vector<bool> wasPresent(6, true);
    // Four simulated minutes in quarter seconds. The step is exact in binary, so the time gathers
    // no rounding error.
    for (double t = 0; t < 240; t += 0.25) {
        scene.PoseAt(t, pose);
        for (int i = 0; i < 6; ++i) {
            const PersonPose& person = pose.people[static_cast<std::size_t>(i)];
            if (t == 0) {
                EXPECT_TRUE(person.present) << "everybody is in the room at the start";
            }
            if (person.present) {
                ids[static_cast<std::size_t>(i)].insert(person.trackingId);
                // Counts the change from absent to present, so it must run before wasPresent is
                // updated below.
                if (!wasPresent[static_cast<std::size_t>(i)]) ++returns[static_cast<std::size_t>(i)];
            }
            wasPresent[static_cast<std::size_t>(i)] = person.present;
        }
    }
    std::set<std::uint32_t> all;
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(returns[static_cast<std::size_t>(i)], 2) << i;
        // The first visit isn't a return, hence the + 1: two returns mean three visits and three
        // IDs.
        EXPECT_EQ(ids[static_cast<std::size_t>(i)].size(), static_cast<std::size_t>(returns[static_cast<std::size_t>(i)] + 1))
            << "a new tracking ID for every visit";
        all.insert(ids[static_cast<std::size_t>(i)].begin(), ids[static_cast<std::size_t>(i)].end());
    }
    // The merged set is as large as the single sets together only if no ID was ever shared by two
    // people.
    EXPECT_EQ(all.size(), [&] {
        std::size_t n = 0;
        for (auto& s : ids) n += s.size();
        return n;
    }());
}

TEST(SceneTest, NearestAndMostActiveChange)
{
    Scene scene(1, 2);
    ScenePose pose;
    // The program's activity measure: frame-to-frame change of the position's velocity, decaying 2 % a frame.
    struct Activity {
        std::uint32_t id = 0;
        Vec3 last;
        Vec3 movement;
        float level = 0;
    };
    std::vector<Activity> activity(2);
    int nearestChanges = 0, mostActiveChanges = 0;
    int nearest = -1, mostActive = -1;
    // One simulated minute, one pose for each frame.
    for (int k = 0; k < 30 * 60; ++k) {
        scene.PoseAt(k / 30.0, pose);
        float bestDistance = 1e9f, bestLevel = -1;
        int near = -1, active = -1;
        for (int i = 0; i < 2; ++i) {
            const PersonPose& p = pose.people[static_cast<std::size_t>(i)];
            Activity& a = activity[static_cast<std::size_t>(i)];
            // Somebody who is away loses the stored motion and takes no part in either contest.
            // With nobody present, both indices stay -1.
            if (!p.present) {
                a = Activity{};
                continue;
            }
            Vec3 position = (p.joints[runtime::kJointHipCenter] + p.joints[runtime::kJointSpine]) * 0.5f;
            // A new ID starts from the current position with no activity. Measuring from the old
            // position would turn the arrival into a burst of movement.
            if (a.id != p.trackingId) {
                a = Activity{p.trackingId, position, {}, 0};
            } else {
                Vec3 movement = position - a.last;
                a.last = position;
                // Uses the previous movement, so it must come before the next line replaces it.
                // Walking at a steady pace adds nothing: a level of 1.0 falls to 0.98 in one
                // frame, and only changes of velocity raise it.
                a.level = Length(movement - a.movement) + 0.98f * a.level;
                a.movement = movement;
            }
            if (position.z < bestDistance) {
                bestDistance = position.z;
                near = i;
            }
            // The best level starts at -1, so somebody with a level of 0 can still win. In a tie
            // the lower index keeps the place.
            if (a.level > bestLevel) {
                bestLevel = a.level;
                active = i;
            }
        }
        // The first two seconds don't count, since the levels still have to build up. A switch to
        // nobody isn't counted either.
        if (k > 60 && near != nearest && near >= 0) ++nearestChanges;
        if (k > 60 && active != mostActive && active >= 0) ++mostActiveChanges;
        // Updated in every frame, also while changes aren't being counted, so the first counted
        // comparison is with the frame just before it.
        nearest = near;
        mostActive = active;
    }
    EXPECT_GE(nearestChanges, 2);
    EXPECT_GE(mostActiveChanges, 2);
}

}  // namespace
}  // namespace simulated::testing
