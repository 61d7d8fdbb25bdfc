// Skeleton frames from the scene: who is tracked, which joints are seen, smoothing and bone orientations.
#pragma once

#include "runtime/RuntimeTypes.h"
#include "runtime/simulated/Scene.h"

#include <cstdint>
#include <map>

namespace simulated {

// Builds skeleton frames. Keeps the runtime's own choice of tracked people between frames.
class SkeletonTracker {
public:
    // flags: the tracking flags given when tracking was enabled; chosen: the two tracking IDs the program asked
    // for (used only with kTrackingAppChoosesSkeletons and when not both zero).
    void BuildFrame(const ScenePose& pose, const Tilt& tilt, std::uint32_t flags, const std::uint32_t chosen[2],
                    std::uint32_t seed, std::int64_t timeStamp, std::uint32_t frameNumber,
                    runtime::SkeletonFrame& frame);

private:
    std::uint32_t ownChoice[2] = {0, 0};
};

// Double exponential smoothing of the joints of tracked skeletons, per tracking ID, across frames.
class SkeletonSmoother {
public:
    void Smooth(runtime::SkeletonFrame& frame, const runtime::SmoothParameters& parameters);

private:
    struct JointHistory {
        Vec3 filtered;
        Vec3 trend;
        bool valid = false;
    };
    struct History {
        std::uint32_t lastFrame = 0;
        JointHistory joints[runtime::kJointCount];
    };
    std::map<std::uint32_t, History> histories;
};

// Twenty bone orientations, one per joint in joint order; all zeros unless the skeleton is tracked.
void ComputeBoneOrientations(const runtime::SkeletonData& skeleton, runtime::BoneOrientation* orientations);

// Whether a joint is tracked in seated mode.
constexpr bool SeatedJoint(int joint) { return joint >= runtime::kJointShoulderCenter && joint <= runtime::kJointHandRight; }

}  // namespace simulated
