// The people's scripts and the body model that turns a script's moment into 20 joints.
#include "runtime/simulated/Scene.h"

#include <algorithm>
#include <cmath>

namespace simulated {
namespace {

using namespace runtime;

// Directions of one limb's two segments in the body's frame (left, up, forward).
struct Limb {
    Vec3 upper{0, -1, 0};
    Vec3 lower{0, -1, 0};
};

// A limb hanging from its root, swung forward by `swing`, spread sideways by `spread` (side = +1 left, -1
// right) and bent at its middle joint by `bend` (forward for arms, backward for legs).
Limb SwingLimb(float swing, float spread, float bend, float side)
{
    auto direction = [&](float forwardAngle) {
        return Vec3{side * std::sin(spread), -std::cos(spread) * std::cos(forwardAngle),
                    std::cos(spread) * std::sin(forwardAngle)};
    };
    return {direction(swing), direction(swing + bend)};
}

struct Posture {
    Vec3 hip;           // world position of the hip centre
    float heading = 0;  // 0 faces the sensor; positive turns towards +x
    float lean = 0;     // forward lean of the upper body, radians
    Limb arms[2];       // left, right
    Limb legs[2];
};

Vec3 FacingOf(float heading) { return {std::sin(heading), 0, -std::cos(heading)}; }

void BuildJoints(const Posture& posture, float scale, std::array<Vec3, kJointCount>& joints)
{
    Vec3 forward = FacingOf(posture.heading);
    Vec3 up{0, 1, 0};
    Vec3 left = Cross(forward, up);
    auto body = [&](Vec3 local) { return left * local.x + up * local.y + forward * local.z; };
    // The upper body leans forward around the hip.
    Vec3 trunkUp = Normalised(up * std::cos(posture.lean) + forward * std::sin(posture.lean));
    auto trunk = [&](float a, float b) { return posture.hip + left * (a * scale) + trunkUp * (b * scale); };

    joints[kJointHipCenter] = posture.hip;
    joints[kJointSpine] = trunk(0, 0.22f);
    joints[kJointShoulderCenter] = trunk(0, 0.48f);
    joints[kJointHead] = trunk(0, 0.70f);
    joints[kJointShoulderLeft] = trunk(0.19f, 0.45f);
    joints[kJointShoulderRight] = trunk(-0.19f, 0.45f);
    joints[kJointHipLeft] = posture.hip + body({0.10f * scale, -0.05f * scale, 0});
    joints[kJointHipRight] = posture.hip + body({-0.10f * scale, -0.05f * scale, 0});

    const int shoulders[2] = {kJointShoulderLeft, kJointShoulderRight};
    const int hips[2] = {kJointHipLeft, kJointHipRight};
    for (int side = 0; side < 2; ++side) {
        int s = shoulders[side];
        joints[s + 1] = joints[s] + body(posture.arms[side].upper) * (0.29f * scale);
        joints[s + 2] = joints[s + 1] + body(posture.arms[side].lower) * (0.25f * scale);
        joints[s + 3] = joints[s + 2] + body(posture.arms[side].lower) * (0.09f * scale);
        int h = hips[side];
        joints[h + 1] = joints[h] + body(posture.legs[side].upper) * (0.44f * scale);
        joints[h + 2] = joints[h + 1] + body(posture.legs[side].lower) * (0.41f * scale);
        joints[h + 3] = joints[h + 2] + body({0, -0.04f, 0.12f}) * scale;
    }
}

// Standing upright: the hip centre height above the floor for a body of this size.
float HipHeight(float scale) { return kFloorY + 0.90f * scale; }

void Stand(Posture& posture)
{
    posture.arms[0] = SwingLimb(0.05f, 0.10f, 0.15f, 1);
    posture.arms[1] = SwingLimb(0.05f, 0.10f, 0.15f, -1);
    posture.legs[0] = SwingLimb(0, 0.02f, 0, 1);
    posture.legs[1] = SwingLimb(0, 0.02f, 0, -1);
}

// Walking gait at the given phase (radians of the stride cycle).
void Walk(Posture& posture, float phase, float scale)
{
    float swing = 0.38f * std::sin(phase);
    posture.legs[0] = SwingLimb(swing, 0.02f, -0.55f * std::max(0.0f, std::sin(phase + 1.7f)), 1);
    posture.legs[1] = SwingLimb(-swing, 0.02f, -0.55f * std::max(0.0f, std::sin(phase + 1.7f + kPi)), -1);
    posture.arms[0] = SwingLimb(-0.7f * swing, 0.10f, 0.35f, 1);
    posture.arms[1] = SwingLimb(0.7f * swing, 0.10f, 0.35f, -1);
    // The hip dips as the legs pass each other.
    posture.hip.y -= 0.03f * scale * (1.0f - std::fabs(std::cos(phase)));
}

float Heading(Vec3 from, Vec3 to) { return std::atan2(to.x - from.x, -(to.z - from.z)); }

float WrapAngle(float a)
{
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    return a;
}

float BlendAngle(float a, float b, float t) { return a + WrapAngle(b - a) * t; }

constexpr float kStride = 1.3f;  // metres per full stride cycle
constexpr float kTurnSeconds = 0.8f;

// One visit's way through the room: in from the side to the station (a pacer's station is the near end of its
// diagonal), and out to the other side.
struct Route {
    Vec3 entryPoint;
    Vec3 exitPoint;
    Vec3 station;
    Vec3 paceA;
    Vec3 paceB;
    float hipY = 0;
    float arrival = 0;     // seconds into the visit when the station is reached
    float stationEnd = 0;  // leaving is over here, after the station time
};

Route RouteOf(const PersonScript& script, float sideIn)
{
    Route route;
    float edge = 0.62f * script.stationZ + 0.45f;
    route.entryPoint = {sideIn * edge, 0, script.stationZ};
    route.exitPoint = {-sideIn * edge, 0, script.stationZ + 0.2f};
    route.station = {script.stationX, 0, script.stationZ};
    route.paceA = route.station;
    route.paceB = route.station;
    if (script.activity == Activity::Pacing) {
        // Back and forth on a diagonal, nearer than the others at one end and further at the other.
        route.paceA = route.station + Vec3{-0.6f, 0, -0.8f};
        route.paceB = route.station + Vec3{0.6f, 0, 0.4f};
        route.station = route.paceA;
    }
    route.arrival = Length(route.station - route.entryPoint) / script.speed;
    route.stationEnd = script.period - script.away;
    route.hipY = HipHeight(script.scale);
    return route;
}

// Waving with the right arm: upper arm out to the side and up, forearm upright and swinging.
void Wave(float rhythm, Posture& p)
{
    float cyclePos = std::fmod(rhythm, 9.0f);
    float raise = SmoothStep(cyclePos / 0.6f) * (1.0f - SmoothStep((cyclePos - 6.0f) / 0.6f));
    float wave = 0.45f * std::sin(rhythm * 2.0f * kPi * 1.6f);
    Limb waving;
    float spread = 0.10f + raise * 1.45f;
    waving.upper = Vec3{-std::sin(spread), -std::cos(spread), 0.15f * raise};
    waving.upper = Normalised(waving.upper);
    Vec3 forearmUp{-std::sin(wave * raise), std::cos(wave * raise), 0.1f};
    waving.lower = Normalised(Lerp(SwingLimb(0.05f, 0.10f, 0.15f, -1).lower, Normalised(forearmUp), raise));
    p.arms[1] = waving;
    p.heading = 0.15f * std::sin(rhythm * 0.5f);
    // The whole body sways with the wave, which makes a waver the most active person while waving.
    p.hip.x += 0.07f * raise * std::sin(rhythm * 2.0f * kPi * 1.6f);
}

// A slow full turn every 14 seconds, otherwise nearly still.
void StandAndTurn(float rhythm, Posture& p)
{
    float cyclePos = std::fmod(rhythm, 14.0f);
    p.heading = cyclePos > 9.0f ? 2.0f * kPi * SmoothStep((cyclePos - 9.0f) / 5.0f) : 0.0f;
    p.hip.y += 0.004f * std::sin(rhythm * 1.5f);
}

// Walking the diagonal from one end to the other and back, turning round at each end, `u` seconds after arriving.
void Pace(const PersonScript& script, const Route& route, float u, Posture& p)
{
    float length = Length(route.paceB - route.paceA);
    float walkTime = length / (0.8f * script.speed);
    float loop = 2.0f * (walkTime + 1.0f);
    float w = std::fmod(u, loop);
    float leg = 0;  // distance walked within the current leg
    Vec3 from = route.paceA, to = route.paceB;
    float t = 0;
    bool turning = false;
    if (w < walkTime) {
        t = w / walkTime;
    } else if (w < walkTime + 1.0f) {
        t = 1;
        turning = true;
        w -= walkTime;
    } else if (w < 2 * walkTime + 1.0f) {
        from = route.paceB;
        to = route.paceA;
        t = (w - walkTime - 1.0f) / walkTime;
    } else {
        from = route.paceB;
        to = route.paceA;
        t = 1;
        turning = true;
        w -= 2 * walkTime + 1.0f;
    }
    Vec3 at = Lerp(from, to, t);
    p.hip = {at.x, route.hipY, at.z};
    float out = Heading(from, to);
    if (turning) {
        p.heading = BlendAngle(out, WrapAngle(out + kPi), SmoothStep(w));
    } else {
        p.heading = out;
        leg = t * length;
        auto loops = static_cast<float>(std::floor(u / loop));
        Walk(p, 2.0f * kPi * (leg + loops * 2.0f * length) / kStride, script.scale);
    }
}

// At the station, `u` seconds after arriving: position, heading and limbs of the script's activity.
void AtStation(const PersonScript& script, const Route& route, float u, Posture& p)
{
    p.hip = {route.station.x, route.hipY, route.station.z};
    p.heading = 0;
    Stand(p);
    float rhythm = u + script.phase;
    switch (script.activity) {
    case Activity::Waving: Wave(rhythm, p); break;
    case Activity::Standing: StandAndTurn(rhythm, p); break;
    case Activity::Pacing: Pace(script, route, u, p); break;
    }
}

// The posture `s` seconds into a visit: walking in from the side, turning to the sensor on arrival; at the
// station; walking out to the other side. False once the person has left (the posture is then left as it is).
bool VisitPosture(const PersonScript& script, const Route& route, float s, Posture& posture)
{
    if (s < route.arrival) {
        float t = s / route.arrival;
        Vec3 at = Lerp(route.entryPoint, route.station, t);
        posture.hip = {at.x, route.hipY, at.z};
        float walkHeading = Heading(route.entryPoint, route.station);
        float arriveHeading = script.activity == Activity::Pacing ? Heading(route.paceA, route.paceB) : 0.0f;
        posture.heading =
            BlendAngle(walkHeading, arriveHeading, SmoothStep((s - (route.arrival - kTurnSeconds)) / kTurnSeconds));
        Walk(posture, 2.0f * kPi * (script.speed * s) / kStride, script.scale);
        return true;
    }
    // Time to walk out depends on where the person stands when leaving.
    Posture last;
    AtStation(script, route, route.stationEnd - route.arrival, last);
    Vec3 leaveFrom{last.hip.x, 0, last.hip.z};
    float tout = Length(route.exitPoint - leaveFrom) / script.speed;
    float leaveStart = route.stationEnd - tout;
    if (s < leaveStart) {
        AtStation(script, route, s - route.arrival, posture);
        return true;
    }
    if (s >= route.stationEnd) return false;
    Posture here;
    AtStation(script, route, leaveStart - route.arrival, here);
    Vec3 from{here.hip.x, 0, here.hip.z};
    float t = (s - leaveStart) / tout;
    Vec3 at = Lerp(from, route.exitPoint, t);
    posture.hip = {at.x, route.hipY, at.z};
    float walkHeading = Heading(from, route.exitPoint);
    posture.heading = BlendAngle(here.heading, walkHeading, SmoothStep((s - leaveStart) / kTurnSeconds));
    Walk(posture, 2.0f * kPi * (script.speed * (s - leaveStart)) / kStride, script.scale);
    return true;
}

const Rgb kShirts[] = {{200, 40, 40},  {40, 110, 200}, {40, 160, 70},  {230, 180, 30},
                       {140, 60, 170}, {240, 120, 30}, {30, 170, 170}, {90, 90, 90}};
const Rgb kTrousers[] = {{40, 45, 80}, {60, 60, 60}, {90, 70, 50}, {30, 30, 35}};
const Rgb kSkins[] = {{230, 185, 150}, {200, 150, 110}, {150, 100, 70}, {110, 75, 50}};
const Rgb kHair[] = {{50, 35, 20}, {20, 20, 20}, {160, 120, 60}, {110, 60, 30}};

}  // namespace

Camera MakeCamera(CameraKind kind, int width, int height)
{
    float focalAt320 = kind == CameraKind::Depth ? kDepthFocalAt320 : kColorFocalAt320;
    return {kind, width, height, focalAt320 * static_cast<float>(width) / 320.0f,
            kind == CameraKind::Depth ? 0.0f : kColorCameraOffsetX};
}

bool MapDepthToColor(int colorWidth, int colorHeight, int depthWidth, int depthHeight, std::int32_t depthX,
                     std::int32_t depthY, std::uint16_t packedDepth, std::int32_t* colorX, std::int32_t* colorY)
{
    const auto millimetres = static_cast<std::uint16_t>(packedDepth >> 3);
    if (millimetres == 0) return false;
    const Camera depthCamera = MakeCamera(CameraKind::Depth, depthWidth, depthHeight);
    const Camera colorCamera = MakeCamera(CameraKind::Color, colorWidth, colorHeight);
    const double z = millimetres / 1000.0;
    const double x = (depthX - static_cast<double>(depthWidth / 2)) * z / depthCamera.focal;
    const double y = -(depthY - static_cast<double>(depthHeight / 2)) * z / depthCamera.focal;
    const double u = static_cast<double>(colorWidth / 2) + (x - colorCamera.offsetX) * colorCamera.focal / z;
    const double v = static_cast<double>(colorHeight / 2) - y * colorCamera.focal / z;
    *colorX = static_cast<std::int32_t>(std::floor(u + 0.5));
    *colorY = static_cast<std::int32_t>(std::floor(v + 0.5));
    return true;
}

Tilt Tilt::FromDegrees(float degrees)
{
    float radians = degrees * kPi / 180.0f;
    return {std::sin(radians), std::cos(radians)};
}

Scene::Scene(std::uint32_t seedValue, int people) : seed(seedValue)
{
    people = std::max(0, std::min(people, kSkeletonCount));
    Random random(Mix64(seed) ^ 0x5EED5EEDull);
    // Stations spread over the room at different distances, so that "closest" and "most active" pick different
    // people. Two people (the default) are a waver in front and a pacer further back.
    const Activity activities[] = {Activity::Waving, Activity::Pacing, Activity::Standing,
                                   Activity::Pacing, Activity::Waving, Activity::Standing};
    const float depths[] = {2.3f, 2.7f, 1.7f, 3.1f, 2.6f, 3.0f};
    const float columns[] = {-0.45f, 0.35f, 0.75f, -1.0f, 1.05f, -0.1f};
    int order = static_cast<int>(random.Next() % 6);
    for (int i = 0; i < people; ++i) {
        PersonScript script;
        int k = (i + (i >= 2 ? order : 0)) % 6;
        if (i < 2) k = i;
        script.activity = activities[k];
        script.stationZ = depths[k] + random.Range(-0.15f, 0.15f);
        script.stationX = columns[k] + random.Range(-0.15f, 0.15f);
        script.scale = random.Range(0.9f, 1.08f);
        script.period = random.Range(38.0f, 55.0f);
        script.away = random.Range(3.0f, 6.0f);
        script.speed = random.Range(0.9f, 1.2f);
        script.phase = random.Range(0.0f, 10.0f);
        // At time 0 the person has just arrived at the station (a few seconds apart from each other).
        float entry = 3.0f;
        script.offset = entry + 1.0f + 4.0f * static_cast<float>(i) + random.Range(0.0f, 1.0f);
        script.colours[static_cast<int>(BodyPart::Skin)] = kSkins[random.Next() % 4];
        script.colours[static_cast<int>(BodyPart::Hair)] = kHair[random.Next() % 4];
        script.colours[static_cast<int>(BodyPart::Shirt)] = kShirts[(i + random.Next() % 2 * 6) % 8];
        script.colours[static_cast<int>(BodyPart::Trousers)] = kTrousers[random.Next() % 4];
        script.colours[static_cast<int>(BodyPart::Shoes)] = {35, 30, 30};
        scripts.push_back(script);
    }
}

void Scene::PoseAt(double seconds, ScenePose& pose) const
{
    pose.seconds = seconds;
    pose.people.resize(scripts.size());
    for (std::size_t i = 0; i < scripts.size(); ++i) PosePerson(scripts[i], static_cast<int>(i), seconds, pose.people[i]);

    // People take turns to speak: turns of five seconds with a pause at the end of each.
    pose.speaker = -1;
    if (!scripts.empty() && seconds >= 0) {
        auto turn = static_cast<std::uint32_t>(seconds / 5.0);
        double within = seconds - 5.0 * turn;
        auto candidate = static_cast<int>(Hash32(seed, turn, 77) % scripts.size());
        if (within < 3.8 && pose.people[candidate].present) pose.speaker = candidate;
    }
    for (std::size_t i = 0; i < pose.people.size(); ++i) pose.people[i].speaking = static_cast<int>(i) == pose.speaker;
}

void Scene::PosePerson(const PersonScript& script, int index, double seconds, PersonPose& pose) const
{
    pose.slot = index;
    pose.colours = script.colours;
    double shifted = seconds + script.offset;
    auto cycle = static_cast<std::uint32_t>(std::max(0.0, std::floor(shifted / script.period)));
    auto s = static_cast<float>(shifted - static_cast<double>(cycle) * script.period);
    pose.trackingId = 1 + static_cast<std::uint32_t>(index) + 6u * (cycle + seed % 97u);

    // Every other visit comes in from the other side.
    const Route route = RouteOf(script, (cycle + static_cast<std::uint32_t>(index)) % 2 == 0 ? -1.0f : 1.0f);
    Posture posture;
    posture.hip = {0, route.hipY, 0};
    Stand(posture);
    pose.present = VisitPosture(script, route, s, posture);
    pose.facing = FacingOf(posture.heading);
    BuildJoints(posture, script.scale, pose.joints);
}

}  // namespace simulated
