// Bone orientations from skeleton records.
#include "runtime/simulated/tests/TestSupport.h"

#include "platform/Event.h"
#include "runtime/simulated/Math.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;

Quat ToQuat(const Vector4& v) { return {v.x, v.y, v.z, v.w}; }

// Treats v as a quaternion with w = 0 and takes q * p * Conjugate(q). The conjugate equals the
// inverse just for unit quaternions, and nothing is divided out here, so a q of another length
// would also scale the result. That is why the length check in the test below comes before its use
// of this function.
Vec3 Rotate(Quat q, Vec3 v)
{
    Quat p{v.x, v.y, v.z, 0};
    Quat r = q * p * Conjugate(q);
    return {r.x, r.y, r.z};
}

class BoneOrientationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime = ManualRuntime("sensor a people=4 seed=8\n");
        sensor = OpenFirst(*runtime);
        ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    }
    void TearDown() override { sensor->Shutdown(); }

    // Takes ten samples three seconds apart, at 1, 4, ... 28 seconds after the call. The times are
    // counted from NowMs, so a second call in the same test carries on from where the first left
    // the clock instead of asking for a moment already past.
    std::vector<SkeletonFrame> Frames(std::uint32_t flags)
    {
        platform::Event event(true, false);
        EXPECT_EQ(sensor->EnableSkeletonTracking(event.Get(), flags), kOk);
        std::vector<SkeletonFrame> frames;
        double base = runtime->NowMs();
        for (int second = 1; second <= 30; second += 3) {
            runtime->AdvanceTo(base + second * 1000.0 + 0.5);
            SkeletonFrame frame{};
            // Empties the queue so that the newest frame is the one kept. The last call of the
            // loop fails, and the code counts on it leaving frame as the call before filled it.
            while (sensor->GetNextSkeletonFrame(0, &frame) == kOk) {
            }
            frames.push_back(frame);
        }
        // The runtime was given the handle of the local event, so tracking has to end before that
        // event goes out of scope.
        EXPECT_EQ(sensor->DisableSkeletonTracking(), kOk);
        return frames;
    }

    std::unique_ptr<SimulatedRuntime> runtime;
    Ref<Sensor> sensor;
};

TEST_F(BoneOrientationTest, TrackedSkeletonsGiveUnitRotationsAlongTheBones)
{
    int bones = 0;
    // Seated mode leaves the joints outside SeatedJoint untracked, so the second pass covers
    // orientations whose bones have no measured ends.
    for (std::uint32_t flags : {0u, static_cast<std::uint32_t>(kTrackingSeated)}) {
        for (const SkeletonFrame& frame : Frames(flags)) {
            for (const SkeletonData& skeleton : frame.skeletons) {
                if (skeleton.trackingState != kSkeletonTracked) continue;
                BoneOrientation orientations[kJointCount];
                ASSERT_EQ(runtime->GetBoneOrientations(&skeleton, orientations), kOk);
                for (int j = 0; j < kJointCount; ++j) {
                    const BoneOrientation& o = orientations[j];
                    EXPECT_EQ(o.endJoint, static_cast<std::uint32_t>(j));
                    EXPECT_EQ(o.startJoint, static_cast<std::uint32_t>(kJointParent[j]));
                    Quat hierarchical = ToQuat(o.hierarchical.quaternion);
                    Quat absolute = ToQuat(o.absolute.quaternion);
                    for (Quat q : {hierarchical, absolute}) {
                        EXPECT_NEAR(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), 1.0f, 1e-4f) << j;
                    }
                    // Bytes 72 to 87 hold the hierarchical quaternion x, y, z, w.
                    float stored[4];
                    // Reads the raw bytes, so a reordered field or changed padding fails here even
                    // if the named members still work. The first and last floats, at bytes 72 and
                    // 84, are enough to pin the position and the order.
                    std::memcpy(stored, reinterpret_cast<const std::uint8_t*>(&o) + 72, sizeof stored);
                    EXPECT_EQ(stored[0], hierarchical.x);
                    EXPECT_EQ(stored[3], hierarchical.w);
                    // The parent's rotation followed by the relative one gives the joint's own.
                    Quat parent = j == kJointHipCenter ? Quat{} : ToQuat(orientations[kJointParent[j]].absolute.quaternion);
                    // Turning a vector compares the rotations themselves: q and -q are the same
                    // rotation, yet would differ if their components were compared.
                    Vec3 probe{0.3f, 0.5f, -0.8f};
                    Vec3 composed = Rotate(parent * hierarchical, probe), direct = Rotate(absolute, probe);
                    EXPECT_NEAR(Length(composed - direct), 0.0f, 1e-3f) << j;
                    // The rotated y axis points along the bone.
                    int p = kJointParent[j];
                    if (j != kJointHipCenter && skeleton.jointStates[j] != kJointNotTracked &&
                        skeleton.jointStates[p] != kJointNotTracked) {
                        Vec3 bone = Normalised(Vec3{skeleton.joints[j].x - skeleton.joints[p].x, skeleton.joints[j].y - skeleton.joints[p].y,
                                                    skeleton.joints[j].z - skeleton.joints[p].z});
                        // A dot product of 0.999 between unit vectors allows about 2.6 degrees
                        // between the y axis and the bone.
                        EXPECT_GT(Dot(Rotate(absolute, {0, 1, 0}), bone), 0.999f) << j;
                        ++bones;
                    }
                }
            }
        }
    }
    // Shows that the conditions above did not skip nearly everything. A standing skeleton with all
    // joints seen gives 19 bones, as the hip centre has no parent bone, so passing takes at least
    // eleven of them.
    EXPECT_GT(bones, 200);
}

TEST_F(BoneOrientationTest, DeterministicAndZeroUnlessTracked)
{
    std::vector<SkeletonFrame> frames = Frames(0);
    int tracked = 0, others = 0;
    for (const SkeletonFrame& frame : frames) {
        for (const SkeletonData& skeleton : frame.skeletons) {
            BoneOrientation first[kJointCount], second[kJointCount];
            // The filler makes a byte that the call leaves unwritten show up in the comparisons
            // below, which cover whole records including any padding.
            std::memset(first, 0x5A, sizeof first);
            ASSERT_EQ(runtime->GetBoneOrientations(&skeleton, first), kOk);
            ASSERT_EQ(runtime->GetBoneOrientations(&skeleton, second), kOk);
            EXPECT_EQ(std::memcmp(first, second, sizeof first), 0);
            if (skeleton.trackingState == kSkeletonTracked) {
                ++tracked;
            } else {
                BoneOrientation zeros[kJointCount];
                std::memset(zeros, 0, sizeof zeros);
                EXPECT_EQ(std::memcmp(first, zeros, sizeof first), 0);
                ++others;
            }
        }
    }
    EXPECT_GT(tracked, 0);
    EXPECT_GT(others, 0);
    BoneOrientation out[kJointCount];
    EXPECT_EQ(runtime->GetBoneOrientations(nullptr, out), kPointer);
    EXPECT_EQ(runtime->GetBoneOrientations(&frames[0].skeletons[0], nullptr), kPointer);
}

}  // namespace
}  // namespace simulated::testing
