// The simulated room and the people in it.
//
// Every pose is a pure function of the seed and the scene time, so the depth picture, the colour picture and the
// skeleton frame of one moment agree, and two sensors with the same seed show the same scene.
//
// World space: metres, origin at the sensor, x to the sensor's right, y up (against gravity), z away from the
// sensor along the floor. Camera (skeleton) space is world space tilted with the sensor's elevation angle.
#pragma once

#include "runtime/RuntimeTypes.h"
#include "runtime/simulated/Math.h"

#include <array>
#include <cstdint>
#include <vector>

namespace simulated {

// Fixed geometry of the room (world space).
constexpr float kSensorHeight = 0.85f;  // above the floor
constexpr float kFloorY = -kSensorHeight;
constexpr float kCeilingY = 2.6f - kSensorHeight;
constexpr float kBackWallZ = 3.5f;
constexpr float kSideWallX = 1.9f;
constexpr Vec3 kBoxMin = {-1.35f, kFloorY, 2.55f};
constexpr Vec3 kBoxMax = {-0.75f, kFloorY + 0.55f, 3.05f};

// Pinhole cameras. The depth camera's focal length is 285.63 pixels at 320 pixels of width and scales with the
// width; the colour camera sits a little to the right of it and sees a slightly wider field.
constexpr float kDepthFocalAt320 = 285.63f;
constexpr float kColorFocalAt320 = 262.5f;
constexpr float kColorCameraOffsetX = 0.025f;
// The infrared projector sits to the left of the depth camera, so objects cast a shadow on their right.
constexpr float kProjectorBaseline = 0.075f;

enum class CameraKind { Depth, Color };

struct Camera {
    CameraKind kind;
    int width;
    int height;
    float focal;
    float offsetX;  // camera position along camera x
};

Camera MakeCamera(CameraKind kind, int width, int height);

// A depth pixel of a depth picture of depthWidth x depthHeight and its packed depth (millimetres shifted left by 3),
// back into space and forward into the colour camera's picture of colorWidth x colorHeight, as the runtime maps
// them. False when the pixel has no depth.
bool MapDepthToColor(int colorWidth, int colorHeight, int depthWidth, int depthHeight, std::int32_t depthX,
                     std::int32_t depthY, std::uint16_t packedDepth, std::int32_t* colorX, std::int32_t* colorY);

// Tilt of the sensor: converts between world and camera space.
struct Tilt {
    float sine = 0;
    float cosine = 1;

    static Tilt FromDegrees(float degrees);
    Vec3 ToCamera(Vec3 world) const { return {world.x, world.y * cosine - world.z * sine, world.y * sine + world.z * cosine}; }
    Vec3 ToWorld(Vec3 camera) const
    {
        return {camera.x, camera.y * cosine + camera.z * sine, -camera.y * sine + camera.z * cosine};
    }
};

enum class BodyPart : std::uint8_t { Skin, Hair, Shirt, Trousers, Shoes };

struct Rgb {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
};

// One person at one moment, in world space.
struct PersonPose {
    bool present = false;
    std::uint32_t trackingId = 0;  // changes each time the person comes back into the room
    int slot = 0;                  // skeleton slot 0 to 5; the player index is slot + 1
    std::array<Vec3, runtime::kJointCount> joints{};
    Vec3 facing{0, 0, -1};  // horizontal unit vector the person faces
    bool speaking = false;
    std::array<Rgb, 5> colours{};  // by BodyPart
};

struct ScenePose {
    double seconds = 0;
    std::vector<PersonPose> people;  // one per person of the scene, present or not
    int speaker = -1;                // index of the person speaking, -1 when nobody speaks
};

// What a person does while in the room.
enum class Activity { Waving, Standing, Pacing };

// A person's script, drawn from the seed: where they stand, how they look and move, and when they come and go.
struct PersonScript {
    Activity activity;
    float stationX;
    float stationZ;
    float scale;   // body size, 1 = 1.75 m tall
    float period;  // one visit plus the time away, seconds
    float offset;  // shifts the visit so that at time 0 the person is in the room
    float away;    // seconds out of the room per period
    float speed;   // walking speed, m/s
    float phase;   // shifts the activity's own rhythm
    std::array<Rgb, 5> colours;
};

class Scene {
public:
    Scene(std::uint32_t seed, int people);

    int PeopleCount() const { return static_cast<int>(scripts.size()); }
    std::uint32_t Seed() const { return seed; }
    void PoseAt(double seconds, ScenePose& pose) const;

private:
    void PosePerson(const PersonScript& script, int index, double seconds, PersonPose& pose) const;

    std::uint32_t seed;
    std::vector<PersonScript> scripts;
};

}  // namespace simulated
