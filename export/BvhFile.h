// BVH files (Biovision hierarchy) of one person: a HIERARCHY of the twenty joints rooted at the hip centre, with
// offsets from the person's median bone lengths, and a MOTION of one line per frame: the hip centre's position and
// every joint's rotation as Z, X, Y Euler angles in degrees.
//
// How the recorded bone orientations become joint rotations: the recorder keeps, for each joint, the rotation of
// the bone that ends there relative to its parent bone; chained from the hip centre they give each bone's rotation
// in the sensor's space, whose y axis runs along the bone. A joint with one child turns with the bone that leaves it,
// so that child's offset is the bone's length along the joint's rest direction; the hip centre and the shoulder
// centre, where several bones branch, turn with the pelvis and with the spine's upper bone, and their children's
// offsets are the median of where they lay in that frame. The rest pose stands with the arms out sideways, facing
// +z. Every rotation is then taken relative to its parent joint's.
//
// Coordinates are right-handed, y up: the recorded x negated (the sensor's left), y, and z away from the sensor, in
// centimetres.
//
// Portable; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace exporting {

struct BvhVector {
    double x = 0;
    double y = 0;
    double z = 0;
};

struct BvhQuaternion {
    double x = 0;
    double y = 0;
    double z = 0;
    double w = 1;
};

constexpr int kBvhJoints = 20;

// One person in one frame, in the recorder's own axes: joint positions in metres with their states (0, 1, 2), and
// the bones' rotations relative to their parents (x, y, z, w).
struct BvhPose {
    std::array<BvhVector, kBvhJoints> joints;
    std::array<int, kBvhJoints> states{};
    std::array<BvhQuaternion, kBvhJoints> bones;
};

// Whether a pose can drive the skeleton: its hip centre is seen and every bone rotation is a rotation.
bool UsablePose(const BvhPose& pose);

class BvhSkeleton {
public:
    // Gathers bone lengths and branch offsets from a usable pose.
    void AddSample(const BvhPose& pose);
    // Works out the offsets from what was gathered; the bones without a sample get a length of 10 cm, and their
    // names are returned.
    std::vector<std::string> Settle();
    // HIERARCHY and the head of MOTION.
    std::string Header(std::uint64_t frames, double rate) const;
    // The channels of one usable pose.
    void AppendFrame(const BvhPose& pose, std::string& out) const;

    // The joint's offset from its parent joint (the root's is 0), and the end site's of a joint without children,
    // in centimetres in the parent joint's rest axes; after Settle.
    BvhVector Offset(int joint) const { return offsets[joint]; }

private:
    std::array<std::vector<float>, kBvhJoints> lengths;
    std::array<std::array<std::vector<float>, 3>, kBvhJoints> branchOffsets;
    std::array<BvhVector, kBvhJoints> offsets;
    std::array<double, kBvhJoints> endSites{};
};

// The bone names in the hierarchy, "HipCenter" to "FootRight".
const char* BvhJointName(int joint);

}  // namespace exporting
