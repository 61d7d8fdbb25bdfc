// Renders one moment of the scene into the pictures of the sensor's streams.
//
// The room behind the people is ray-cast once per camera, size and tilt and kept; the people are drawn on top as
// capsules (one per bone, a ball for the head) with a depth test, which keeps a full frame cheap.
#pragma once

#include "runtime/RuntimeTypes.h"
#include "runtime/simulated/Scene.h"

#include <cstdint>
#include <vector>

namespace simulated {

// Range of depths the sensor measures, in millimetres; outside it the pixel reads 0.
struct DepthRange {
    std::uint16_t nearest;
    std::uint16_t farthest;
};
constexpr DepthRange kDefaultRange = {500, 8000};
constexpr DepthRange kNearRange = {350, 3400};

// One capsule of a person's body, in camera space.
struct Capsule {
    Vec3 a;
    Vec3 b;
    float radiusA;
    float radiusB;
    BodyPart part;
};

// The capsules of one person, in camera space of the given tilt.
void BodyCapsules(const PersonPose& person, const Tilt& tilt, std::vector<Capsule>& capsules);

// Per-channel lookup table that the colour camera's settings produce; identity by default.
struct ColorLookup {
    std::uint8_t red[256];
    std::uint8_t green[256];
    std::uint8_t blue[256];
    // Saturation and hue as a 3 x 3 matrix in 1/1024 units; identity when `mix` is false.
    bool mix = false;
    std::int32_t matrix[3][3] = {{1024, 0, 0}, {0, 1024, 0}, {0, 0, 1024}};
    // Strength of the sharpening in 1/512 units (0 = none, negative = softening).
    std::int32_t sharpen = 0;

    ColorLookup();
};

class Renderer {
public:
    // Depth with player index (players 1 to 6 from the skeleton slots when `players` is set), `width` x `height`.
    void RenderDepth(const ScenePose& pose, const Tilt& tilt, int width, int height, DepthRange range, bool players,
                     runtime::DepthPixel* out);
    // Blue, green, red, alpha picture of the colour camera.
    void RenderColor(const ScenePose& pose, const Tilt& tilt, int width, int height, const ColorLookup& lookup,
                     std::uint8_t* out);
    // 16-bit infrared samples: the projector's dot pattern as the depth camera sees it.
    void RenderInfrared(const ScenePose& pose, const Tilt& tilt, int width, int height, std::uint16_t* out);
    // One byte a cell, green-red over blue-green, from the colour picture.
    void RenderBayer(const ScenePose& pose, const Tilt& tilt, int width, int height, const ColorLookup& lookup,
                     std::uint8_t* out);

private:
    struct Background {
        CameraKind kind = CameraKind::Depth;
        int width = 0;
        int height = 0;
        float tiltSine = 2;  // impossible value: not built yet
        std::vector<std::uint16_t> depth;  // camera z in millimetres, 0 where the ray leaves the room
        std::vector<std::uint8_t> rgb;     // colour camera only
    };

    const Background& BackgroundFor(CameraKind kind, int width, int height, const Tilt& tilt);
    void DrawPeople(const ScenePose& pose, const Tilt& tilt, const Camera& camera, bool colour);

    Background depthBackground;
    Background colorBackground;
    std::vector<std::uint16_t> zbuffer;  // millimetres
    std::vector<std::uint8_t> players;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> sharpened;
    std::vector<std::uint8_t> mosaicSource;
    std::vector<Capsule> capsules;
};

}  // namespace simulated
