#include "export/BvhFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace exporting {
namespace {

constexpr int kParent[kBvhJoints] = {0, 0, 1, 2, 2, 4, 5, 6, 2, 8, 9, 10, 0, 12, 13, 14, 0, 16, 17, 18};
constexpr const char* kNames[kBvhJoints] = {
    "HipCenter", "Spine",     "ShoulderCenter", "Head",      "ShoulderLeft", "ElbowLeft", "WristLeft",
    "HandLeft",  "ShoulderRight", "ElbowRight", "WristRight", "HandRight",   "HipLeft",   "KneeLeft",
    "AnkleLeft", "FootLeft",  "HipRight",       "KneeRight", "AnkleRight",   "FootRight",
};
constexpr double kCentimetres = 100.0;
constexpr double kDegrees = 57.29577951308232;
constexpr double kDefaultLength = 0.1;
// An end site continues its joint's bone by half the bone's length.
constexpr double kEndSiteShare = 0.5;

int ChildCount(int joint)
{
    int n = 0;
    for (int j = 1; j < kBvhJoints; ++j) n += kParent[j] == joint;
    return n;
}

// The bone whose rotation a joint turns with: the one bone that leaves it, or, at a branch and at an end, its own.
int DrivingBone(int joint)
{
    if (ChildCount(joint) == 1) {
        for (int j = 1; j < kBvhJoints; ++j) {
            if (kParent[j] == joint) return j;
        }
    }
    return joint;
}

BvhQuaternion Multiply(const BvhQuaternion& a, const BvhQuaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

BvhQuaternion Conjugate(const BvhQuaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

// The rest pose: a person standing with the arms stretched out sideways. The pelvis's and the upper spine's own
// axes put the person's left at +x, so the figure faces +z, as BVH figures do. Given as the turn that takes the
// rest direction of the bone a joint turns with to that bone's own y axis: spine, neck and head point up (no
// turn), the left arm to +x, the right arm to -x, the legs down and the feet forward.
BvhQuaternion RestTurn(int joint)
{
    constexpr double kHalf = 0.7071067811865476;
    if (joint >= 4 && joint <= 7) return {0, 0, kHalf, kHalf};    // +90 degrees about z: +x to y
    if (joint >= 8 && joint <= 11) return {0, 0, -kHalf, kHalf};  // -90 degrees about z: -x to y
    if (joint == 12 || joint == 13 || joint == 16 || joint == 17) return {0, 0, 1, 0};  // 180 degrees: -y to y
    if (joint == 14 || joint == 15 || joint == 18 || joint == 19) return {-kHalf, 0, 0, kHalf};  // -90 about x: +z to y
    return {0, 0, 0, 1};
}

BvhVector Rotate(const BvhQuaternion& q, const BvhVector& v)
{
    const BvhQuaternion p{v.x, v.y, v.z, 0};
    const BvhQuaternion r = Multiply(Multiply(q, p), Conjugate(q));
    return {r.x, r.y, r.z};
}

double Norm(const BvhQuaternion& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }

// Into the right-handed axes: x negated. A rotation mirrors with it: its axis's y and z change sign.
BvhVector Mirrored(const BvhVector& v) { return {-v.x, v.y, v.z}; }
BvhQuaternion Mirrored(const BvhQuaternion& q)
{
    const double n = Norm(q);
    return {q.x / n, -q.y / n, -q.z / n, q.w / n};
}

// Each bone's rotation in the sensor's space, chained from the hip centre; mirrored.
std::array<BvhQuaternion, kBvhJoints> Absolute(const BvhPose& pose)
{
    std::array<BvhQuaternion, kBvhJoints> absolute;
    for (int j = 0; j < kBvhJoints; ++j) {
        const BvhQuaternion own = Mirrored(pose.bones[j]);
        absolute[j] = j == 0 ? own : Multiply(absolute[kParent[j]], own);
    }
    return absolute;
}

double Median(std::vector<float> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Z, X, Y Euler angles in degrees of the rotation: R = Rz(a) Rx(b) Ry(c).
BvhVector EulerZxy(const BvhQuaternion& q)
{
    const double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const double wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    const double m00 = 1 - 2 * (yy + zz), m01 = 2 * (xy - wz), m02 = 2 * (xz + wy);
    const double m11 = 1 - 2 * (xx + zz);
    const double m20 = 2 * (xz - wy), m21 = 2 * (yz + wx), m22 = 1 - 2 * (xx + yy);
    const double b = std::asin(std::clamp(m21, -1.0, 1.0));
    double a, c;
    if (std::fabs(m21) < 0.999999) {
        a = std::atan2(-m01, m11);
        c = std::atan2(-m20, m22);
    } else {
        // Looking straight along x: only the sum of the other two turns is known.
        a = 0;
        c = std::atan2(m02, m00);
    }
    return {a * kDegrees, b * kDegrees, c * kDegrees};
}

void PutNumber(std::string& out, double value)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.4f", value);
    out.append(text, static_cast<std::size_t>(length));
}

void PutVector(std::string& out, const BvhVector& v)
{
    PutNumber(out, v.x);
    out += ' ';
    PutNumber(out, v.y);
    out += ' ';
    PutNumber(out, v.z);
}

}  // namespace

const char* BvhJointName(int joint) { return joint >= 0 && joint < kBvhJoints ? kNames[joint] : ""; }

bool UsablePose(const BvhPose& pose)
{
    if (pose.states[0] == 0) return false;
    for (const BvhQuaternion& q : pose.bones) {
        const double n = Norm(q);
        if (!(n > 0.5 && n < 1.5)) return false;
    }
    return true;
}

void BvhSkeleton::AddSample(const BvhPose& pose)
{
    const std::array<BvhQuaternion, kBvhJoints> absolute = Absolute(pose);
    for (int j = 1; j < kBvhJoints; ++j) {
        const int parent = kParent[j];
        if (pose.states[j] == 0 || pose.states[parent] == 0) continue;
        const BvhVector a = Mirrored(pose.joints[parent]);
        const BvhVector b = Mirrored(pose.joints[j]);
        const BvhVector d{b.x - a.x, b.y - a.y, b.z - a.z};
        lengths[j].push_back(static_cast<float>(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)));
        if (DrivingBone(parent) != j) {
            const BvhVector local = Rotate(Conjugate(absolute[DrivingBone(parent)]), d);
            branchOffsets[j][0].push_back(static_cast<float>(local.x));
            branchOffsets[j][1].push_back(static_cast<float>(local.y));
            branchOffsets[j][2].push_back(static_cast<float>(local.z));
        }
    }
}

std::vector<std::string> BvhSkeleton::Settle()
{
    std::vector<std::string> guessed;
    for (int j = 1; j < kBvhJoints; ++j) {
        const int parent = kParent[j];
        double length = kDefaultLength;
        if (lengths[j].empty()) {
            guessed.push_back(kNames[j]);
        } else {
            length = Median(lengths[j]);
        }
        endSites[j] = kEndSiteShare * length * kCentimetres;
        if (DrivingBone(parent) == j || branchOffsets[j][0].empty()) {
            // Along the bone, which lies along the parent's rest direction.
            offsets[j] = Rotate(Conjugate(RestTurn(parent)), {0, length * kCentimetres, 0});
        } else {
            offsets[j] = {Median(branchOffsets[j][0]) * kCentimetres, Median(branchOffsets[j][1]) * kCentimetres,
                          Median(branchOffsets[j][2]) * kCentimetres};
        }
    }
    return guessed;
}

std::string BvhSkeleton::Header(std::uint64_t frames, double rate) const
{
    std::string out = "HIERARCHY\n";
    // Depth-first from the hip centre, children in joint order.
    struct Writer {
        const BvhSkeleton& skeleton;
        std::string& out;
        void Joint(int joint, int depth)
        {
            const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
            out += indent + (joint == 0 ? "ROOT " : "JOINT ") + kNames[joint] + "\n" + indent + "{\n";
            out += indent + "  OFFSET ";
            PutVector(out, skeleton.offsets[joint]);
            out += "\n" + indent +
                   (joint == 0 ? "  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                               : "  CHANNELS 3 Zrotation Xrotation Yrotation\n");
            bool children = false;
            for (int j = 1; j < kBvhJoints; ++j) {
                if (kParent[j] != joint) continue;
                children = true;
                Joint(j, depth + 1);
            }
            if (!children) {
                out += indent + "  End Site\n" + indent + "  {\n" + indent + "    OFFSET ";
                PutVector(out, Rotate(Conjugate(RestTurn(joint)), {0, skeleton.endSites[joint], 0}));
                out += "\n" + indent + "  }\n";
            }
            out += indent + "}\n";
        }
    };
    Writer{*this, out}.Joint(0, 0);
    char time[64];
    std::snprintf(time, sizeof time, "%.10f", 1.0 / rate);
    out += "MOTION\nFrames: " + std::to_string(frames) + "\nFrame Time: " + time + "\n";
    return out;
}

void BvhSkeleton::AppendFrame(const BvhPose& pose, std::string& out) const
{
    const std::array<BvhQuaternion, kBvhJoints> absolute = Absolute(pose);
    const BvhVector root = Mirrored(pose.joints[0]);
    PutVector(out, {root.x * kCentimetres, root.y * kCentimetres, root.z * kCentimetres});
    struct Writer {
        const std::array<BvhQuaternion, kBvhJoints>& absolute;
        std::string& out;
        // The joint's turn in space: its bone's, from the rest pose.
        BvhQuaternion Turn(int joint) const { return Multiply(absolute[DrivingBone(joint)], RestTurn(joint)); }
        void Joint(int joint)
        {
            const BvhQuaternion turn = Turn(joint);
            const BvhQuaternion local = joint == 0 ? turn : Multiply(Conjugate(Turn(kParent[joint])), turn);
            out += ' ';
            PutVector(out, EulerZxy(local));
            for (int j = 1; j < kBvhJoints; ++j) {
                if (kParent[j] == joint) Joint(j);
            }
        }
    };
    Writer{absolute, out}.Joint(0);
    out += '\n';
}

}  // namespace exporting
