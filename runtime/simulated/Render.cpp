/*
 * Draws the simulated scene as depth with player numbers, as colour, as infrared or as a colour
 * mosaic. The empty room is ray-cast once for a picture size and tilt and kept per camera kind; a
 * render call copies it into the z-buffer and rasterises the people over it as capsules in camera
 * space. Depth then loses pixels that are out of range or in shadow, colour passes through
 * sharpening, mixing and channel tables, and the mosaic samples a finished colour picture. The
 * working buffers belong to the renderer, so calls on one renderer must not overlap.
 */
#include "runtime/simulated/Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simulated {
namespace {

using namespace runtime;

// None also stands for a ray that met nothing, which the background stores as depth 0.
enum class Surface : std::uint8_t { None, Floor, Ceiling, BackWall, SideWall, BoxTop, BoxFront, BoxSide };

// t counts lengths of the ray's direction vector, not metres along it. It starts far beyond the
// room, so a real hit replaces it.
struct Hit {
    float t = 1e9f;
    Surface surface = Surface::None;
};

// Keeps the nearest hit in front of the origin, so the planes can be tried in any order. A ray
// almost parallel to the plane is skipped, as the division would blow up.
void TryPlane(float origin, float direction, float plane, Surface surface, Hit& hit)
{
    if (std::fabs(direction) < 1e-7f) return;
    float t = (plane - origin) / direction;
    if (t > 0 && t < hit.t) hit = {t, surface};
}

// The room along one ray from `origin` (world space) in direction `d` (world space).
Hit CastRoom(Vec3 origin, Vec3 d)
{
    Hit hit;
    // A plane is tried only when the ray heads towards it. Nothing closes the room on the negative
    // z side.
    if (d.y < 0) TryPlane(origin.y, d.y, kFloorY, Surface::Floor, hit);
    if (d.y > 0) TryPlane(origin.y, d.y, kCeilingY, Surface::Ceiling, hit);
    if (d.z > 0) TryPlane(origin.z, d.z, kBackWallZ, Surface::BackWall, hit);
    if (d.x > 0) TryPlane(origin.x, d.x, kSideWallX, Surface::SideWall, hit);
    if (d.x < 0) TryPlane(origin.x, d.x, -kSideWallX, Surface::SideWall, hit);
    // The box: slab test, remembering which slab the ray entered through.
    float tNear = -1e9f, tFar = 1e9f;
    Surface entered = Surface::None;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float dir[3] = {d.x, d.y, d.z};
    const float lo[3] = {kBoxMin.x, kBoxMin.y, kBoxMin.z};
    const float hi[3] = {kBoxMax.x, kBoxMax.y, kBoxMax.z};
    // One name per axis serves both faces of that slab, so a ray entering from below would also
    // count as meeting the top.
    const Surface faces[3] = {Surface::BoxSide, Surface::BoxTop, Surface::BoxFront};
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this slab misses the box if it starts outside, and the room hit
        // stands. If it starts inside, this axis sets no limit.
        if (std::fabs(dir[axis]) < 1e-7f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) return hit;
            continue;
        }
        float t1 = (lo[axis] - o[axis]) / dir[axis];
        float t2 = (hi[axis] - o[axis]) / dir[axis];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tNear) {
            tNear = t1;
            entered = faces[axis];
        }
        tFar = std::min(tFar, t2);
    }
    // The box is met if the last entry comes before the first exit. Entries at 2.0, 1.5 and 2.2
    // with exits at 3.0, 2.5 and 4.0 give a hit at 2.2 through the z slab, the front. A box behind
    // the origin, or around it, fails the test for tNear > 0.
    if (tNear <= tFar && tNear > 0 && tNear < hit.t) hit = {tNear, entered};
    return hit;
}

Rgb SurfaceColour(Surface surface, Vec3 p)
{
    switch (surface) {
    case Surface::Floor: {
        // Half-metre tiles in a chequerboard. Rounding down rather than towards zero keeps the
        // tiles either side of 0 from merging: x = -0.2 and z = 2.3 give -1 + 4 = 3, odd, the
        // lighter tile.
        int tile = static_cast<int>(std::floor(p.x / 0.5f)) + static_cast<int>(std::floor(p.z / 0.5f));
        return (tile & 1) ? Rgb{150, 112, 72} : Rgb{126, 92, 57};
    }
    case Surface::Ceiling: return {222, 222, 218};
    case Surface::BackWall:
        if (p.y < kFloorY + 0.12f) return {240, 238, 232};
        // A framed picture on the wall.
        if (p.x > 0.3f && p.x < 1.1f && p.y > 0.15f && p.y < 0.75f) {
            // The outer 4 cm are the frame.
            if (p.x < 0.34f || p.x > 1.06f || p.y < 0.19f || p.y > 0.71f) return {70, 48, 32};
            // Green climbs from 90 at the picture's lower edge to 210 at its upper edge.
            auto g = static_cast<std::uint8_t>(90 + 120 * (p.y - 0.19f) / 0.52f);
            return {60, g, 160};
        }
        return {206, 198, 178};
    case Surface::SideWall: return {184, 178, 160};
    case Surface::BoxTop: return {196, 150, 92};
    case Surface::BoxFront: return {164, 118, 64};
    case Surface::BoxSide: return {140, 98, 52};
    case Surface::None: break;
    }
    return {0, 0, 0};
}

struct Projected {
    float u;
    float v;
    float z;
    float radius;  // pixels
};

// Pinhole projection of a camera-space point and a radius in metres. It needs a positive p.z,
// which RasteriseCapsule makes sure of. Rows count downwards while y points up, hence the minus.
// If the focal length were 600 pixels, a point 0.5 m to the side at 2 m would land 150 pixels from
// the centre.
Projected Project(const Camera& camera, Vec3 p, float radius)
{
    float x = p.x - camera.offsetX;
    float inv = 1.0f / p.z;
    return {static_cast<float>(camera.width / 2) + x * camera.focal * inv,
            static_cast<float>(camera.height / 2) - p.y * camera.focal * inv, p.z, radius * camera.focal * inv};
}

// Calls plot(index, z, roundness) for every pixel that the capsule covers; roundness is 1 on the capsule's axis and
// 0 at its outline.
template <typename Plot>
void RasteriseCapsule(const Camera& camera, const Capsule& capsule, Plot&& plot)
{
    // A capsule with either end nearer than 0.2 m is left out whole, because a tiny or negative z
    // would make the projection meaningless.
    if (capsule.a.z < 0.2f || capsule.b.z < 0.2f) return;
    Projected a = Project(camera, capsule.a, capsule.radiusA);
    Projected b = Project(camera, capsule.b, capsule.radiusB);
    // The box around both end circles, clipped to the picture; it comes out empty when the capsule
    // lies outside.
    int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.u - a.radius, b.u - b.radius))));
    int x1 = std::min(camera.width - 1, static_cast<int>(std::ceil(std::max(a.u + a.radius, b.u + b.radius))));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.v - a.radius, b.v - b.radius))));
    int y1 = std::min(camera.height - 1, static_cast<int>(std::ceil(std::max(a.v + a.radius, b.v + b.radius))));
    if (x0 > x1 || y0 > y1) return;
    float dx = b.u - a.u, dy = b.v - a.v;
    float length2 = dx * dx + dy * dy;
    // A sphere, or a capsule seen end-on, has no length on the picture. Zero here holds t at 0, so
    // it is drawn as a disc around end a.
    float invLength2 = length2 > 1e-6f ? 1.0f / length2 : 0.0f;
    float maxRadius = std::max(a.radius, b.radius);
    // 1 / radius^2 along the capsule, interpolated: the taper is slight, and it saves a division per pixel.
    float inverseA = 1.0f / (a.radius * a.radius), inverseB = 1.0f / (b.radius * b.radius);
    for (int y = y0; y <= y1; ++y) {
        float py = static_cast<float>(y) - a.v;
        // Only the part of the row near the segment: the segment's points within maxRadius of this row, widened
        // by maxRadius.
        int rowX0 = x0, rowX1 = x1;
        // A nearly level capsule can cover its whole width in one row, and dividing by dy would be
        // unsound, so it keeps the full box.
        if (std::fabs(dy) > 1e-3f) {
            float t0 = Clamp((py - maxRadius) / dy, 0.0f, 1.0f), t1 = Clamp((py + maxRadius) / dy, 0.0f, 1.0f);
            float u0 = a.u + t0 * dx, u1 = a.u + t1 * dx;
            rowX0 = std::max(x0, static_cast<int>(std::floor(std::min(u0, u1) - maxRadius)));
            rowX1 = std::min(x1, static_cast<int>(std::ceil(std::max(u0, u1) + maxRadius)));
        }
        for (int x = rowX0; x <= rowX1; ++x) {
            float px = static_cast<float>(x) - a.u;
            // The position of the nearest point on the segment: 0 at a, 1 at b. The clamp is what
            // rounds off the ends.
            float t = Clamp((px * dx + py * dy) * invLength2, 0.0f, 1.0f);
            float ex = px - t * dx, ey = py - t * dy;
            // The squared distance as a share of the squared radius, so pixels outside are
            // rejected without a square root.
            float fraction = (ex * ex + ey * ey) * (inverseA + t * (inverseB - inverseA));
            if (fraction >= 1.0f) continue;
            float roundness = std::sqrt(1.0f - fraction);
            float metres = capsule.radiusA + t * (capsule.radiusB - capsule.radiusA);
            // The surface bulges towards the camera by up to the radius. With the axis at 2.0 m
            // and a radius of 0.1 m, the middle lies at 1.9 m and the outline at 2.0 m.
            float z = a.z + t * (b.z - a.z) - roundness * metres;
            plot(y * camera.width + x, z, roundness);
        }
    }
}

// Only the upper end is limited, so the factor must not be negative.
std::uint8_t Shade(std::uint8_t value, float factor)
{
    float v = static_cast<float>(value) * factor;
    return static_cast<std::uint8_t>(v > 255.0f ? 255.0f : v);
}

}  // namespace

ColorLookup::ColorLookup()
{
    // Identity tables, so that a default lookup leaves the channel values as they are.
    for (int i = 0; i < 256; ++i) red[i] = green[i] = blue[i] = static_cast<std::uint8_t>(i);
}

// Replaces the list's contents with one person's body, turned from world to camera space by the
// tilt. An absent person leaves the list empty. The capsules overlap at the joints, and the depth
// test in DrawPeople settles which one shows.
void BodyCapsules(const PersonPose& person, const Tilt& tilt, std::vector<Capsule>& capsules)
{
    capsules.clear();
    if (!person.present) return;
    auto joint = [&](int j) { return tilt.ToCamera(person.joints[static_cast<std::size_t>(j)]); };
    auto add = [&](Vec3 a, Vec3 b, float ra, float rb, BodyPart part) { capsules.push_back({a, b, ra, rb, part}); };
    auto bone = [&](int a, int b, float ra, float rb, BodyPart part) { add(joint(a), joint(b), ra, rb, part); };
    bone(kJointHipCenter, kJointSpine, 0.135f, 0.13f, BodyPart::Shirt);
    bone(kJointSpine, kJointShoulderCenter, 0.13f, 0.15f, BodyPart::Shirt);
    bone(kJointShoulderLeft, kJointShoulderRight, 0.065f, 0.065f, BodyPart::Shirt);
    bone(kJointShoulderCenter, kJointHead, 0.05f, 0.05f, BodyPart::Skin);
    Vec3 head = person.joints[kJointHead];
    // The hair is a slightly smaller ball than the head, moved up and away from the facing
    // direction, so it shows on top and behind while the face stays bare.
    Vec3 crown = head + Vec3{0, 0.035f, 0} - person.facing * 0.02f;
    // Both ends are the same point, which makes a sphere.
    add(tilt.ToCamera(head), tilt.ToCamera(head), 0.105f, 0.105f, BodyPart::Skin);
    add(tilt.ToCamera(crown), tilt.ToCamera(crown - person.facing * 0.02f), 0.098f, 0.098f, BodyPart::Hair);
    const int shoulders[2] = {kJointShoulderLeft, kJointShoulderRight};
    const int hips[2] = {kJointHipLeft, kJointHipRight};
    for (int side = 0; side < 2; ++side) {
        int s = shoulders[side];
        // Relies on the joints of a limb being numbered in sequence outwards from the shoulder or
        // hip; renumbering them would break these offsets.
        bone(s, s + 1, 0.055f, 0.045f, BodyPart::Shirt);
        bone(s + 1, s + 2, 0.042f, 0.035f, BodyPart::Skin);
        bone(s + 2, s + 3, 0.04f, 0.045f, BodyPart::Skin);
        int h = hips[side];
        bone(h, h + 1, 0.085f, 0.065f, BodyPart::Trousers);
        bone(h + 1, h + 2, 0.06f, 0.048f, BodyPart::Trousers);
        bone(h + 2, h + 3, 0.045f, 0.04f, BodyPart::Shoes);
    }
    bone(kJointHipLeft, kJointHipRight, 0.095f, 0.095f, BodyPart::Trousers);
}

// Returns the room without people, casting it anew only when the size or tilt differs from the
// last call for this kind. One picture is kept per kind, so switching between sizes rebuilds it
// each time, and the returned reference changes with the next rebuild.
const Renderer::Background& Renderer::BackgroundFor(CameraKind kind, int width, int height, const Tilt& tilt)
{
    Background& background = kind == CameraKind::Depth ? depthBackground : colorBackground;
    // An exact comparison is intended: the smallest change of tilt moves the room in the picture.
    if (background.width == width && background.height == height && background.tiltSine == tilt.sine) return background;
    background.kind = kind;
    background.width = width;
    background.height = height;
    background.tiltSine = tilt.sine;
    Camera camera = MakeCamera(kind, width, height);
    auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    background.depth.assign(count, 0);
    if (kind == CameraKind::Color) background.rgb.assign(count * 3, 0);
    // The camera sits offsetX to the side of the sensor's origin, so its rays start there.
    Vec3 origin = tilt.ToWorld({camera.offsetX, 0, 0});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The ray has z = 1 in camera space, so hit.t is the depth along the camera's axis and
            // not the slanted distance. That makes it comparable with the z of the capsules.
            Vec3 ray{(static_cast<float>(x) - static_cast<float>(width / 2)) / camera.focal,
                     -(static_cast<float>(y) - static_cast<float>(height / 2)) / camera.focal, 1.0f};
            Vec3 world = tilt.ToWorld(ray);
            Hit hit = CastRoom(origin, world);
            std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            float millimetres = hit.t * 1000.0f + 0.5f;
            // Rounded to the nearest millimetre: 2.3456 m is stored as 2346. A miss must become 0,
            // as its huge t would otherwise be stored as 65535.
            background.depth[i] = hit.surface == Surface::None ? 0 : static_cast<std::uint16_t>(std::min(millimetres, 65535.0f));
            if (kind == CameraKind::Color) {
                Vec3 point = origin + world * hit.t;
                Rgb c = SurfaceColour(hit.surface, point);
                // Light from the ceiling falls off towards the back of the room; the surfaces have a fine grain
                // (5 mm cells), which gives the camera's sharpness something to work on.
                float light = Clamp(1.08f - 0.07f * hit.t, 0.7f, 1.0f);
                // Cast through a signed integer because converting a negative float straight to
                // unsigned is undefined. The cells are fixed in the room, so the grain moves with
                // the surfaces when the sensor tilts.
                std::uint32_t grain = Hash32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(point.x * 200.0f))),
                                             static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(point.y * 200.0f))),
                                             static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(point.z * 200.0f))));
                // Varies the light between 0.94 and 1.06 of its value.
                light *= 0.94f + 0.12f * static_cast<float>(grain & 255u) / 255.0f;
                background.rgb[i * 3 + 0] = Shade(c.r, light);
                background.rgb[i * 3 + 1] = Shade(c.g, light);
                background.rgb[i * 3 + 2] = Shade(c.b, light);
            }
        }
    }
    return background;
}

namespace {

// Depth in millimetres for the depth test; 0 (nothing) never hides a person.
inline std::uint16_t Millimetres(float z)
{
    float mm = z * 1000.0f + 0.5f;
    // At least 1, since 0 is reserved for an empty pixel.
    return static_cast<std::uint16_t>(mm < 1.0f ? 1.0f : (mm > 65535.0f ? 65535.0f : mm));
}

// On a tie the pixel already drawn stays.
inline bool Nearer(std::uint16_t candidate, std::uint16_t present) { return present == 0 || candidate < present; }

}  // namespace

// Expects the z-buffer to hold the background already, along with rgb for colour or a cleared
// players buffer otherwise. Both modes use the same depth test, so people hide each other and the
// box hides people behind it.
void Renderer::DrawPeople(const ScenePose& pose, const Tilt& tilt, const Camera& camera, bool colour)
{
    for (const PersonPose& person : pose.people) {
        if (!person.present) continue;
        BodyCapsules(person, tilt, capsules);
        // Moved up by one because 0 means that no person is there.
        auto player = static_cast<std::uint8_t>(person.slot + 1);
        for (const Capsule& capsule : capsules) {
            if (colour) {
                Rgb c = person.colours[static_cast<std::size_t>(capsule.part)];
                RasteriseCapsule(camera, capsule, [&](int i, float z, float roundness) {
                    auto index = static_cast<std::size_t>(i);
                    std::uint16_t mm = Millimetres(z);
                    if (!Nearer(mm, zbuffer[index])) return;
                    zbuffer[index] = mm;
                    // From full light on the axis down to 0.55 at the outline, which makes the
                    // limbs look round.
                    float light = 0.55f + 0.45f * roundness;
                    rgb[index * 3 + 0] = Shade(c.r, light);
                    rgb[index * 3 + 1] = Shade(c.g, light);
                    rgb[index * 3 + 2] = Shade(c.b, light);
                });
            } else {
                RasteriseCapsule(camera, capsule, [&](int i, float z, float) {
                    auto index = static_cast<std::size_t>(i);
                    std::uint16_t mm = Millimetres(z);
                    if (!Nearer(mm, zbuffer[index])) return;
                    zbuffer[index] = mm;
                    players[index] = player;
                });
            }
        }
    }
}

void Renderer::RenderDepth(const ScenePose& pose, const Tilt& tilt, int width, int height, DepthRange range,
                           bool withPlayers, DepthPixel* out)
{
    const Background& background = BackgroundFor(CameraKind::Depth, width, height, tilt);
    Camera camera = MakeCamera(CameraKind::Depth, width, height);
    // A copy, because drawing the people would otherwise spoil the cached room.
    zbuffer = background.depth;
    players.assign(zbuffer.size(), 0);
    DrawPeople(pose, tilt, camera, false);

    // The measured range, and the projector's shadow to the right of every near edge.
    const float shadowScale = camera.focal * kProjectorBaseline * 1000.0f;  // pixels per 1/mm
    // Each row is scanned from left to right with the shadow state carried along, so the columns
    // must be visited in this order.
    const std::uint16_t nearest = range.nearest, farthest = range.farthest;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* row = &zbuffer[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
        const std::uint8_t* rowPlayers = &players[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)];
        DepthPixel* outRow = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        int shadowUntil = -1;  // last shadowed column
        unsigned casterMm = 0;
        unsigned previous = 0;
        for (int x = 0; x < width; ++x) {
            unsigned z = row[x];
            // A step back of more than 50 mm counts as an edge that casts a shadow; smaller steps
            // are taken for a sloping surface.
            if (previous != 0 && z > previous + 50) {
                // The shadow's width is the difference in disparity between the two depths. If
                // shadowScale were 40000, a step from 1000 to 2000 mm would give 40 - 20 = 20
                // pixels, columns x to x + 19.
                float reach = shadowScale * (1.0f / static_cast<float>(previous) - 1.0f / static_cast<float>(z));
                int until = x + static_cast<int>(std::ceil(reach)) - 1;
                // A shorter shadow inside a longer one must not cut it off, so only one that
                // reaches further takes over.
                if (until > shadowUntil) {
                    shadowUntil = until;
                    casterMm = previous;
                }
            }
            // Uses the raw depth, not the output, so edges are still found inside shadows and out
            // of range.
            previous = z;
            // Within a shadow, a surface no more than 20 mm behind the caster, or in front of it,
            // is still measured.
            bool measured = z >= nearest && z <= farthest && !(x <= shadowUntil && z > casterMm + 20);
            std::uint16_t depth = measured ? static_cast<std::uint16_t>(z) : 0;
            outRow[x].depth = depth;
            // A person's pixel without a measured depth carries no player number either.
            outRow[x].playerIndex = (withPlayers && depth != 0) ? rowPlayers[x] : 0;
        }
    }
}

// The order is sharpening, then the colour matrix, then the channel tables. The output has four
// bytes a pixel: blue, green, red and 255.
void Renderer::RenderColor(const ScenePose& pose, const Tilt& tilt, int width, int height, const ColorLookup& lookup,
                           std::uint8_t* out)
{
    const Background& background = BackgroundFor(CameraKind::Color, width, height, tilt);
    Camera camera = MakeCamera(CameraKind::Color, width, height);
    zbuffer = background.depth;
    rgb = background.rgb;
    DrawPeople(pose, tilt, camera, true);

    std::size_t count = zbuffer.size();
    const std::uint8_t* src = rgb.data();
    if (lookup.sharpen != 0) {
        // Horizontal unsharp mask (or blur for negative strengths): cheap and visible.
        sharpened.resize(count * 3);
        // Written to a second buffer because each pixel needs its left neighbour's value from
        // before sharpening.
        std::uint8_t* dst = sharpened.data();
        for (int y = 0; y < height; ++y) {
            std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
            for (int x = 0; x < width; ++x) {
                std::size_t i = base + static_cast<std::size_t>(x) * 3;
                // At the picture's edge the pixel stands in for its missing neighbour.
                std::size_t l = x > 0 ? i - 3 : i;
                std::size_t r = x + 1 < width ? i + 3 : i;
                for (int c = 0; c < 3; ++c) {
                    int centre = src[i + c];
                    // A strength of 512 adds the full difference: 120 between two pixels of 100
                    // becomes 120 + 40 = 160, and with 256 it becomes 140.
                    int v = centre + lookup.sharpen * (2 * centre - src[l + c] - src[r + c]) / 512;
                    dst[i + c] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
                }
            }
        }
        src = dst;
    }
    for (std::size_t i = 0; i < count; ++i) {
        int r = src[i * 3 + 0], g = src[i * 3 + 1], b = src[i * 3 + 2];
        if (lookup.mix) {
            // The matrix is in fixed point with 1024 as one, so the shift by 10 brings the sum
            // back to the channel's scale.
            int nr = (lookup.matrix[0][0] * r + lookup.matrix[0][1] * g + lookup.matrix[0][2] * b) >> 10;
            int ng = (lookup.matrix[1][0] * r + lookup.matrix[1][1] * g + lookup.matrix[1][2] * b) >> 10;
            int nb = (lookup.matrix[2][0] * r + lookup.matrix[2][1] * g + lookup.matrix[2][2] * b) >> 10;
            // The limits are needed for more than looks: the values index tables of 256 entries
            // next.
            r = nr < 0 ? 0 : (nr > 255 ? 255 : nr);
            g = ng < 0 ? 0 : (ng > 255 ? 255 : ng);
            b = nb < 0 ? 0 : (nb > 255 ? 255 : nb);
        }
        out[i * 4 + 0] = lookup.blue[b];
        out[i * 4 + 1] = lookup.green[g];
        out[i * 4 + 2] = lookup.red[r];
        out[i * 4 + 3] = 255;
    }
}

void Renderer::RenderInfrared(const ScenePose& pose, const Tilt& tilt, int width, int height, std::uint16_t* out)
{
    // Shares the cached room with RenderDepth, so using both at one size and tilt costs a single
    // ray cast.
    const Background& background = BackgroundFor(CameraKind::Depth, width, height, tilt);
    Camera camera = MakeCamera(CameraKind::Depth, width, height);
    zbuffer = background.depth;
    players.assign(zbuffer.size(), 0);
    DrawPeople(pose, tilt, camera, false);
    // The projector's speckles: about one pixel in six lit brightly, the rest faintly; brightness falls with the
    // square of the distance, and people reflect a little less than the walls.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            // Nothing there to reflect light, and the division below needs a distance above zero.
            if (zbuffer[i] == 0) {
                out[i] = 0;
                continue;
            }
            float z = static_cast<float>(zbuffer[i]) * 0.001f;
            // Depends on the pixel alone, so the speckles stay in place from frame to frame.
            std::uint32_t h = Hash32(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0x1D07u);
            // The faint pixels take one of four levels, from 0.16 to 0.28.
            float dot = (h % 6u == 0u) ? 1.0f : 0.16f + 0.04f * static_cast<float>((h >> 8) & 3u);
            float albedo = players[i] ? 0.8f : 1.0f;
            // At 4 m a lit wall pixel gives 320000 / 16 = 20000 and a lit person 16000. At 2 m the
            // wall would give 80000 and is held at 65535.
            float value = 320000.0f * albedo * dot / (z * z);
            out[i] = static_cast<std::uint16_t>(value > 65535.0f ? 65535.0f : value);
        }
    }
}

void Renderer::RenderBayer(const ScenePose& pose, const Tilt& tilt, int width, int height, const ColorLookup& lookup,
                           std::uint8_t* out)
{
    // Needs a buffer of its own, since RenderColor uses the other working buffers while it fills
    // this one.
    mosaicSource.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    RenderColor(pose, tilt, width, height, lookup, mosaicSource.data());
    const std::vector<std::uint8_t>& picture = mosaicSource;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const std::uint8_t* p = &picture[i * 4];  // blue, green, red
            bool evenRow = (y & 1) == 0, evenColumn = (x & 1) == 0;
            std::uint8_t cell;
            // Even rows alternate green and red, odd rows blue and green, so each block of two by
            // two pixels has two greens, one red and one blue.
            if (evenRow) cell = evenColumn ? p[1] : p[2];
            else cell = evenColumn ? p[0] : p[1];
            out[i] = cell;
        }
    }
}

}  // namespace simulated
