/*
 * Builds skeleton frames from the people in a scene pose, smooths the joints of such frames, and
 * derives bone rotations from a skeleton's joints. The tracker drops people out of view, picks at
 * most two for full tracking and gives the others a position only; it remembers its own pick from
 * one frame to the next. The smoother keeps a history per tracking id, so frames should reach it
 * in rising order. The rotations keep no state and use the joints as they stand, so smoothing has
 * to come first if it is to show in them. Nothing here locks, so callers must keep calls on one
 * tracker or smoother apart.
 */
#include "runtime/simulated/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simulated {
namespace {

using namespace runtime;

constexpr int kViewWidth = 640;
constexpr int kViewHeight = 480;

struct Pixel {
    float u;
    float v;
};

// Pinhole projection with image y pointing down; a point straight ahead lands on (320, 240). The
// lower bound on z avoids a division by zero but also gives points behind the camera a pixel, so
// callers test z themselves.
Pixel ToDepthPixel(Vec3 camera)
{
    float f = kDepthFocalAt320 * 2.0f;
    float inv = 1.0f / std::max(camera.z, 1e-4f);
    return {static_cast<float>(kViewWidth / 2) + camera.x * f * inv, static_cast<float>(kViewHeight / 2) - camera.y * f * inv};
}

bool InView(Pixel p) { return p.u >= 0 && p.u < kViewWidth && p.v >= 0 && p.v < kViewHeight; }

Vector4 Point(Vec3 v) { return {v.x, v.y, v.z, 1.0f}; }

// Points into the pose given to BuildFrame and must not outlive that call. Someone who is not
// eligible is still reported, by position only.
struct Visible {
    const PersonPose* person;
    Vec3 centre;  // camera space
    bool eligible;
};

// Distance in pixels from p to the segment a-b.
float SegmentDistance(Pixel p, Pixel a, Pixel b)
{
    float dx = b.u - a.u, dy = b.v - a.v;
    float length2 = dx * dx + dy * dy;
    // The clamp measures points beyond an end to that end. When a and b practically coincide, t
    // stays 0 and the distance is taken to a, which avoids dividing by zero.
    float t = length2 > 1e-6f ? Clamp(((p.u - a.u) * dx + (p.v - a.v) * dy) / length2, 0.0f, 1.0f) : 0.0f;
    float ex = p.u - a.u - t * dx, ey = p.v - a.v - t * dy;
    return std::sqrt(ex * ex + ey * ey);
}

// Id 0 marks an empty entry; without the first test it would match any list that is not full.
bool Contains(const std::uint32_t ids[2], std::uint32_t id) { return id != 0 && (ids[0] == id || ids[1] == id); }

}  // namespace

// Overwrites the whole frame. Slots without a person, and joints left out in seated mode, stay
// zero from the memset.
void SkeletonTracker::BuildFrame(const ScenePose& pose, const Tilt& tilt, std::uint32_t flags,
                                 const std::uint32_t chosen[2], std::uint32_t seed, std::int64_t timeStamp,
                                 std::uint32_t frameNumber, SkeletonFrame& frame)
{
    std::memset(&frame, 0, sizeof frame);
    frame.timeStamp = timeStamp;
    frame.frameNumber = frameNumber;
    frame.flags = flags & (kTrackingSeated | kTrackingNearRange);
    Vec3 up = tilt.ToCamera({0, 1, 0});
    // A plane with the up direction as its normal: for a level sensor, a point kSensorHeight
    // straight below gives -kSensorHeight + kSensorHeight = 0.
    frame.floorClipPlane = {up.x, up.y, up.z, kSensorHeight};
    frame.normalToGravity = {up.x, up.y, up.z, 0};

    const bool seated = (flags & kTrackingSeated) != 0;
    // Limits for full tracking only; the wider 0.4 to 4.5 below decides who is seen at all.
    // Someone at z 3.5 can be tracked in full normally, but gets a position only in near range.
    const float nearest = (flags & kTrackingNearRange) ? 0.4f : 0.8f;
    const float farthest = (flags & kTrackingNearRange) ? 3.0f : 4.0f;

    std::vector<Visible> visible;
    for (const PersonPose& person : pose.people) {
        if (!person.present) continue;
        Vec3 hip = person.joints[kJointHipCenter];
        Vec3 centre = tilt.ToCamera((hip + person.joints[kJointSpine]) * 0.5f);
        // The wall test uses the hip before tilting, since the walls stand in scene coordinates,
        // whereas the distance test needs camera space.
        if (centre.z < 0.4f || centre.z > 4.5f || std::fabs(hip.x) > kSideWallX - 0.05f) continue;
        if (!InView(ToDepthPixel(centre))) continue;
        visible.push_back({&person, centre, centre.z >= nearest && centre.z <= farthest});
    }

    // Who is tracked in full: the program's two when it chooses, otherwise the runtime's own choice, which keeps
    // whoever it tracked while they stay and fills up in slot order.
    std::uint32_t tracked[2] = {0, 0};
    // With both ids 0, the runtime chooses even though the flag is set. In this branch a chosen
    // person who is not eligible leaves the place empty, and ownChoice stays as it was for when
    // the runtime chooses again.
    if ((flags & kTrackingAppChoosesSkeletons) && (chosen[0] != 0 || chosen[1] != 0)) {
        int n = 0;
        for (const Visible& v : visible)
            if (v.eligible && Contains(chosen, v.person->trackingId) && n < 2) tracked[n++] = v.person->trackingId;
    } else {
        // Earlier picks go first, newcomers fill what is left. If ownChoice is {5, 7}, 5 has gone
        // and 3 has come, the result is {7, 3}; should 5 return, it waits for a free place.
        int n = 0;
        for (std::uint32_t id : ownChoice)
            for (const Visible& v : visible)
                if (id != 0 && v.eligible && v.person->trackingId == id && n < 2) tracked[n++] = id;
        for (const Visible& v : visible)
            if (n < 2 && v.eligible && !Contains(tracked, v.person->trackingId)) tracked[n++] = v.person->trackingId;
        ownChoice[0] = tracked[0];
        ownChoice[1] = tracked[1];
    }

    for (const Visible& v : visible) {
        const PersonPose& person = *v.person;
        // The slot is used as an index unchecked, so it must lie within the frame's array and be
        // unique to the person.
        SkeletonData& data = frame.skeletons[person.slot];
        data.trackingId = person.trackingId;
        data.position = Point(v.centre);
        if (!Contains(tracked, person.trackingId)) {
            data.trackingState = kSkeletonPositionOnly;
            continue;
        }
        data.trackingState = kSkeletonTracked;
        Vec3 left = Cross(person.facing, {0, 1, 0});
        // Someone facing along +x has left = (0, 0, 1), so the left limbs are behind the body and
        // become inferred. Shoulders and hips are not affected.
        bool farSide[2] = {left.z > 0.6f, left.z < -0.6f};  // the side turned away from the sensor
        std::uint32_t clipped = 0;
        for (int j = 0; j < kJointCount; ++j) {
            if (seated && !SeatedJoint(j)) continue;
            Vec3 camera = tilt.ToCamera(person.joints[static_cast<std::size_t>(j)]);
            Pixel pixel = ToDepthPixel(camera);
            bool inferred = camera.z < 0.4f || !InView(pixel);
            // Bits collected over the joints looked at: 1 right edge, 2 left, 4 top, 8 bottom. One
            // joint can set two, such as 1 and 8 in the lower right corner.
            if (pixel.u >= kViewWidth) clipped |= 1;
            if (pixel.u < 0) clipped |= 2;
            if (pixel.v < 0) clipped |= 4;
            if (pixel.v >= kViewHeight) clipped |= 8;
            // These ranges rely on the joints of each arm and leg being numbered consecutively,
            // from the body outwards.
            bool limb = (j >= kJointElbowLeft && j <= kJointHandLeft) || (j >= kJointElbowRight && j <= kJointHandRight) ||
                        (j >= kJointKneeLeft && j <= kJointFootLeft) || (j >= kJointKneeRight && j <= kJointFootRight);
            bool leftSide = (j >= kJointShoulderLeft && j <= kJointHandLeft) || (j >= kJointHipLeft && j <= kJointFootLeft);
            if (limb && farSide[leftSide ? 0 : 1]) inferred = true;
            // Hidden behind the body of someone nearer.
            for (const Visible& other : visible) {
                // The other body counts as a thick line from hip centre to shoulder centre, and
                // only if it is more than 0.15 nearer than this joint. Its width in pixels shrinks
                // with distance: half as wide at z 4 as at z 2.
                if (other.person == v.person || other.centre.z > camera.z - 0.15f) continue;
                Pixel a = ToDepthPixel(tilt.ToCamera(other.person->joints[kJointHipCenter]));
                Pixel b = ToDepthPixel(tilt.ToCamera(other.person->joints[kJointShoulderCenter]));
                float radius = 0.16f * kDepthFocalAt320 * 2.0f / other.centre.z;
                if (SegmentDistance(pixel, a, b) < radius) inferred = true;
            }
            // The measurement jitters a little, more where the joint is only inferred.
            float amount = inferred ? 0.03f : 0.008f;
            auto t = static_cast<std::uint32_t>(timeStamp);
            // The noise depends only on seed, person, joint and time stamp, so building the same
            // frame again gives the same joints.
            std::uint32_t key = seed * 977u + person.trackingId * 31u + static_cast<std::uint32_t>(j);
            Vec3 noise{HashUnit(key, t, 1) - 0.5f, HashUnit(key, t, 2) - 0.5f, HashUnit(key, t, 3) - 0.5f};
            data.joints[j] = Point(camera + noise * amount);
            data.jointStates[j] = inferred ? kJointInferred : kJointTracked;
        }
        data.qualityFlags = clipped;
    }
}

// Double exponential smoothing per joint, done in place: a filtered position plus a trend that is
// projected ahead. Skeletons not tracked in full are left untouched.
void SkeletonSmoother::Smooth(SkeletonFrame& frame, const SmoothParameters& p)
{
    // Kept below 1 because at 1 new measurements would have no weight and the joint would never
    // follow them.
    float smoothing = Clamp(p.smoothing, 0.0f, 0.99f);
    float correction = Clamp(p.correction, 0.0f, 1.0f);
    float prediction = std::max(0.0f, p.prediction);
    float jitter = std::max(0.0f, p.jitterRadius);
    float deviation = std::max(0.0f, p.maxDeviationRadius);

    std::map<std::uint32_t, History> next;
    for (SkeletonData& data : frame.skeletons) {
        if (data.trackingState != kSkeletonTracked) continue;
        History history;
        // With a last frame of 10, frames 11 to 13 continue the history; 14, or 10 again, starts
        // afresh. Testing for a larger number first keeps the unsigned subtraction from wrapping.
        auto found = histories.find(data.trackingId);
        // A history only continues from the frame just before; after a gap the filter starts again.
        if (found != histories.end() && frame.frameNumber > found->second.lastFrame &&
            frame.frameNumber - found->second.lastFrame <= 3)
            history = found->second;
        history.lastFrame = frame.frameNumber;
        for (int j = 0; j < kJointCount; ++j) {
            JointHistory& h = history.joints[j];
            // Forgetting the joint makes it restart from its raw position when it returns, instead
            // of gliding over from where it was lost.
            if (data.jointStates[j] == kJointNotTracked) {
                h.valid = false;
                continue;
            }
            Vec3 raw{data.joints[j].x, data.joints[j].y, data.joints[j].z};
            if (!h.valid) {
                h = {raw, {0, 0, 0}, true};
                continue;
            }
            // Small moves within the jitter radius are damped in proportion to their size.
            float difference = Length(raw - h.filtered);
            Vec3 input = raw;
            // With a radius of 0.05, a move of 0.02 goes 0.4 of the way, 0.008. At the radius
            // itself the full move passes, so there is no jump at the limit.
            if (jitter > 0 && difference <= jitter) input = Lerp(h.filtered, raw, difference / jitter);
            // In one dimension, with filtered 1.0, trend 0.1, input 1.3, and smoothing and
            // correction 0.5: filtered becomes 1.2, trend 0.15, and a prediction of 2 gives 1.5.
            Vec3 filtered = Lerp(input, h.filtered + h.trend, smoothing);
            Vec3 trend = Lerp(h.trend, filtered - h.filtered, correction);
            Vec3 predicted = filtered + trend * prediction;
            Vec3 off = predicted - raw;
            float offLength = Length(off);
            // Limits only the position handed out: with raw 1.3 and a radius of 0.05, 1.5 becomes
            // 1.35. The history keeps the filtered value, so prediction does not feed back into
            // the filter.
            if (deviation > 0 && offLength > deviation) predicted = raw + off * (deviation / offLength);
            h.filtered = filtered;
            h.trend = trend;
            data.joints[j] = {predicted.x, predicted.y, predicted.z, 1.0f};
        }
        next[data.trackingId] = history;
    }
    // Ids not tracked in this frame are missing from `next`, so their histories end here.
    histories.swap(next);
}

// The array must have room for kJointCount entries. A skeleton that is not tracked leaves them all
// zero, quaternions included.
void ComputeBoneOrientations(const SkeletonData& skeleton, BoneOrientation* orientations)
{
    std::memset(orientations, 0, sizeof(BoneOrientation) * kJointCount);
    if (skeleton.trackingState != kSkeletonTracked) return;

    auto joint = [&](int j) { return Vec3{skeleton.joints[j].x, skeleton.joints[j].y, skeleton.joints[j].z}; };
    auto known = [&](int j) { return skeleton.jointStates[j] != kJointNotTracked; };
    // The body's right-pointing axis: from the shoulders for the upper body, from the hips for the lower body,
    // falling back to the camera's x axis.
    auto across = [&](int from, int to) {
        Vec3 a = known(from) && known(to) ? Normalised(joint(to) - joint(from)) : Vec3{};
        // A measured direction has length 1, so 0.5 separates it from the zero vector of a missing
        // pair.
        return Length(a) > 0.5f ? a : Vec3{1, 0, 0};
    };
    Vec3 shoulders = across(kJointShoulderLeft, kJointShoulderRight);
    Vec3 hips = across(kJointHipLeft, kJointHipRight);

    Quat absolute[kJointCount];
    for (int j = 0; j < kJointCount; ++j) {
        int parent = kJointParent[j];
        // Needs each parent to be numbered before its children, or an unfilled rotation would be
        // inherited.
        Quat inherited = j == kJointHipCenter ? Quat{} : absolute[parent];
        Vec3 y;
        if (j == kJointHipCenter) y = known(kJointSpine) && known(kJointHipCenter) ? Normalised(joint(kJointSpine) - joint(kJointHipCenter)) : Vec3{};
        else if (known(j) && known(parent)) y = Normalised(joint(j) - joint(parent));
        bool lower = j == kJointHipCenter || j >= kJointHipLeft;
        Vec3 reference = lower ? hips : shoulders;
        // Takes out the part along the bone so that x is perpendicular to y: for y = (0, 1, 0), a
        // reference of (0.8, 0.6, 0) leaves (0.8, 0, 0).
        Vec3 x = reference - y * Dot(reference, y);
        // Also true when the bone runs along the reference, as with an arm stretched out in line
        // with the shoulders, where the twist cannot be determined.
        if (Length(y) < 0.5f || Length(x) < 1e-3f) {
            absolute[j] = inherited;  // no bone to measure: keep the parent's rotation
        } else {
            x = Normalised(x);
            Vec3 z = Cross(x, y);
            absolute[j] = QuatFromAxes(x, y, z);
        }
    }

    auto fill = [](BoneRotation& rotation, Quat q) {
        rotation.quaternion = {q.x, q.y, q.z, q.w};
        float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
        float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
        float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
        // The rows are the rotated axes, for row vectors multiplied from the left. A quarter turn
        // about z (z = w = 0.7071) gives a first row of 0, 1, 0.
        float m[4][4] = {{1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy), 0},
                         {2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx), 0},
                         {2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy), 0},
                         {0, 0, 0, 1}};
        std::memcpy(rotation.matrix.m, m, sizeof m);
    };
    for (int j = 0; j < kJointCount; ++j) {
        int parent = kJointParent[j];
        BoneOrientation& out = orientations[j];
        out.endJoint = static_cast<std::uint32_t>(j);
        out.startJoint = static_cast<std::uint32_t>(parent);
        // Rotation relative to the parent bone, so parent times hierarchical gives the absolute
        // one again; the hip centre starts the chain and keeps its absolute rotation.
        Quat hierarchical = j == kJointHipCenter ? absolute[j] : NormalisedQuat(Conjugate(absolute[parent]) * absolute[j]);
        // q and -q are the same rotation; choosing w >= 0 keeps the sign from flipping between
        // frames.
        if (hierarchical.w < 0) hierarchical = {-hierarchical.x, -hierarchical.y, -hierarchical.z, -hierarchical.w};
        fill(out.hierarchical, hierarchical);
        fill(out.absolute, absolute[j]);
    }
}

}  // namespace simulated
