// The blocks of the skeleton records, filled from the runtime's skeleton data: the recorder writes its files with
// these, and the tests and benchmarks that make recorded runs of their own do the same.
//
// Portable and stateless; any thread.
#pragma once

#include "formats/FileLayouts.h"
#include "runtime/RuntimeTypes.h"

#include <cstdint>

static_assert(kRecordedJointCount == runtime::kJointCount && kRecordedSkeletonCount == runtime::kSkeletonCount,
              "a skeleton record holds every slot and joint the runtime tracks");

// A slot's block of a positions record: x, y, z of each joint and its tracking state as a float.
inline void FillPositionBlock(const runtime::SkeletonData& skeleton, std::uint8_t* block)
{
    for (int j = 0; j < runtime::kJointCount; ++j) {
        const runtime::Vector4& p = skeleton.joints[j];
        FillJointEntry(block, j, {p.x, p.y, p.z, skeleton.jointStates[j]});
    }
}

// A slot's block of an orientations record: each bone's hierarchical rotation as w, y, z, x.
inline void FillOrientationBlock(const runtime::BoneOrientation (&bones)[runtime::kJointCount], std::uint8_t* block)
{
    for (int j = 0; j < runtime::kJointCount; ++j) {
        const runtime::Vector4& q = bones[j].hierarchical.quaternion;
        FillBoneEntry(block, j, {q.x, q.y, q.z, q.w});
    }
}
