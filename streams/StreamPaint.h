// What an image view paints, worked out without drawing: where the picture goes, the skeleton overlay as a list of
// lines and circles, the red bands at the edges that inferred joints came close to, the resolution text and the
// frame-rate badge, all gathered in one ViewScene. Both Win32 renderers draw exactly this scene: StreamRenderer with
// Direct2D on Windows, GdiStreamRenderer with GDI under Wine.
//
// Portable. Thread: the sensor window thread of the view.
#pragma once

#include "runtime/SensorRuntime.h"
#include "streams/StreamView.h"

#include <cstdint>

class StreamImage;

struct PaintPoint {
    float x;
    float y;
};

struct PaintRect {
    float left;
    float top;
    float right;
    float bottom;
};

struct Bone {
    int from;
    int to;
};

// Drawn in this order.
constexpr int kBoneCount = 19;
constexpr Bone kBones[kBoneCount] = {
    {3, 2},   {2, 4},   {2, 8},   {2, 1},   {1, 0},   {0, 12},  {0, 16},  {4, 5},   {5, 6},   {6, 7},
    {8, 9},   {9, 10},  {10, 11}, {12, 13}, {13, 14}, {14, 15}, {16, 17}, {17, 18}, {18, 19},
};

// The picture's place in a client area of clientWidth x clientHeight: centred, its aspect ratio kept. Empty
// (0, 0, 0, 0) when there is no picture.
PaintRect ImageRect(const StreamImage* image, float clientWidth, float clientHeight);

// Colour types have their own camera: skeleton points are mapped into the colour picture for them.
bool IsColorImageType(std::int32_t imageType);

// A skeleton point on the screen: projected into a 640 x 480 depth picture, for colour types mapped into the colour
// picture by the runtime (the depth pixel when there is no runtime or the mapping fails), then scaled into R.
PaintPoint ToScreenPoint(std::int32_t imageType, const runtime::Vector4& point, const PaintRect& r,
                         runtime::SensorRuntime* mapping);

// The edge bits (kEdgeLeft ...) a point sets: within a fortieth of R's width of an edge, or beyond it.
std::uint32_t EdgeWarningsAt(PaintPoint point, const PaintRect& r);

enum class OverlayBrush : std::uint8_t { TrackedJoint, InferredJoint, TrackedBone, InferredBone, Info };

// Colours of the scene, components 0 to 1.
struct PaintColour {
    float red;
    float green;
    float blue;
};
constexpr float kHalfIntensity = 128.0f / 255.0f;
PaintColour OverlayColour(OverlayBrush brush);
constexpr PaintColour kInfoTextColour{0.0f, kHalfIntensity, 0.0f};
constexpr PaintColour kBadgeBoxColour{kHalfIntensity, kHalfIntensity, kHalfIntensity};
constexpr PaintColour kBadgeColour{1.0f, 1.0f, 1.0f};
// The edge bands: this colour at this opacity on the edge, fading to none.
constexpr PaintColour kEdgeBandColour{1.0f, 0.0f, 0.0f};
constexpr float kEdgeBandOpacity = 0.5f;

struct OverlayShape {
    enum class Kind : std::uint8_t { Line, Circle };
    Kind kind;
    OverlayBrush brush;
    // A line from `from` to `to`; a circle around `from` with `radius`.
    PaintPoint from;
    PaintPoint to;
    float radius;
    float strokeWidth;
};

// The skeletons of a view, in drawing order: for every tracked person the bones, then the joints; a ring for a
// person known only by position. Nothing while the view has no skeletons; a paused view's are those of its picture.
class SkeletonOverlay {
public:
    static constexpr int kMaxShapes = runtime::kSkeletonCount * (kBoneCount + runtime::kJointCount);

    // Adds the edges that inferred joints approach to `edgeWarnings`.
    void Build(const StreamView& view, const PaintRect& r, runtime::SensorRuntime* mapping,
               std::uint32_t& edgeWarnings);

    int count = 0;
    OverlayShape shapes[kMaxShapes];

private:
    void Add(const OverlayShape& shape) { shapes[count++] = shape; }
};

// A band filled with the red gradient, from half opacity at `gradientStart` (on the edge) to none at `gradientEnd`.
struct EdgeBand {
    PaintRect band;
    PaintPoint gradientStart;
    PaintPoint gradientEnd;
};

// The bands of the set edge bits, in the order left, right, top, bottom; returns how many.
int EdgeBands(std::uint32_t edgeWarnings, const PaintRect& r, EdgeBand bands[4]);

// The frame-rate badge's square in the top right corner of the client area.
PaintRect RateBadgeBox(const PaintRect& client);

// The badge's ring: a circle of this radius and stroke width around the box's centre.
constexpr float kBadgeRingRadius = 23.0f;
constexpr float kBadgeRingStroke = 4.0f;
// Text heights in pixels (the em size): the resolution text and the badge's number.
constexpr float kInfoTextSize = 12.0f;
constexpr float kRateTextSize = 25.0f;

// A short text of a scene, formatted into a fixed buffer.
struct PaintText {
    char16_t text[64];
    int length;
};
// "Resolution: 640x480"
PaintText ResolutionText(std::uint32_t width, std::uint32_t height);
// "Paused", under the resolution text of a view whose image stream is paused.
PaintText PausedText();

// The resolution text and the paused mark each stand on a backing of their own, so that they read over any
// picture: their green on white has a contrast of 5.1 to 1 (on the pictures it was as low as 1.3 to 1).
constexpr PaintColour kInfoBackingColour{1.0f, 1.0f, 1.0f};
constexpr float kInfoBackingPadding = 3.0f;
// The paused mark's line lies this far below the resolution text's.
constexpr float kInfoLineHeight = 16.0f;
// The backing of an info text of textWidth x textHeight pixels drawn from the top left corner of `box`: the text
// and some room after it, in whole pixels.
PaintRect InfoBacking(const PaintRect& box, float textWidth, float textHeight);
// The badge's number.
PaintText RateText(std::int32_t framesPerSecond);
// The badge of a replay that stands still: the pause sign.
PaintText ReplayPausedText();

// Everything one paint of a view draws, in drawing order: the client area cleared to black, the picture scaled into
// imageRect, the skeleton overlay clipped to imageRect, the resolution text (when the view has an image) in
// resolutionBox and the paused mark (when its stream is paused) in pausedBox, each on its backing, the badge (box,
// ring, number) and the edge bands.
struct ViewScene {
    PaintRect client;
    PaintRect imageRect;
    // The picture, rows top first, 4 bytes a pixel (blue, green, red, unused); null when there is none.
    const std::uint8_t* pixels;
    std::uint32_t pictureWidth;
    std::uint32_t pictureHeight;
    SkeletonOverlay overlay;
    bool showResolution;
    PaintText resolution;
    // Drawn from its top left corner; the text may reach below it.
    PaintRect resolutionBox;
    bool showPaused;
    PaintText paused;
    PaintRect pausedBox;
    PaintRect badge;
    PaintText rate;
    int bandCount;
    EdgeBand bands[4];
};

// The scene of `view` in a client area of clientWidth x clientHeight. The view's edgeWarnings collect the edges of
// this paint and are cleared again once the bands are made.
void DescribeScene(StreamView& view, float clientWidth, float clientHeight, runtime::SensorRuntime* mapping,
                   ViewScene& scene);
