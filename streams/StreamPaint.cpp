// Thread: the sensor window thread of the view.
#include "streams/StreamPaint.h"

#include "streams/NuiSkeletonStream.h"
#include "streams/StreamImage.h"

#include <cmath>
#include <cstdio>

namespace {

// Turns one view's image, skeletons and flags into a ViewScene of plain coordinates, colours and
// text, without a drawing call. DescribeScene drives it: the picture is fitted into the client
// area first, and the resulting rectangle then places both the skeleton overlay and the edge
// bands. While the overlay is built, inferred joints set bits in the view's edgeWarnings;
// EdgeBands reads those bits afterwards, and only then are they cleared. That order has to stay,
// since each step uses what the one before it left behind.
constexpr float kDepthWidth = 640.0f;
constexpr float kDepthHeight = 480.0f;
constexpr float kBoneWidth = 4.0f;
constexpr float kJointRadius = 3.0f;
constexpr float kJointStroke = 3.0f;
constexpr float kRingRadius = 5.0f;
constexpr float kRingStroke = 2.5f;
constexpr float kBadgeSize = 50.0f;

// Taken from the width for all four sides, so the bands are equally thick: a picture 640 wide
// gives 16 pixels at the top and bottom too.
float EdgeMargin(const PaintRect& r) { return (r.right - r.left) / 40.0f; }

}  // namespace

PaintColour OverlayColour(OverlayBrush brush)
{
    switch (brush) {
    case OverlayBrush::TrackedJoint: return {144.0f / 255.0f, 238.0f / 255.0f, 144.0f / 255.0f};
    case OverlayBrush::InferredJoint: return {1.0f, 1.0f, 0.0f};
    case OverlayBrush::TrackedBone: return {0.0f, kHalfIntensity, 0.0f};
    case OverlayBrush::InferredBone: return {kHalfIntensity, kHalfIntensity, kHalfIntensity};
    case OverlayBrush::Info: return kInfoTextColour;
    }
    return {0.0f, 0.0f, 0.0f};
}

PaintRect ImageRect(const StreamImage* image, float clientWidth, float clientHeight)
{
    // The height test also keeps the aspect division below from dividing by zero.
    if (!image || !image->pixels || image->bufferSize == 0 || image->height == 0) return {0, 0, 0, 0};
    const float aspect = static_cast<float>(image->width) / static_cast<float>(image->height);
    float w;
    float h;
    // Compares the height the picture would need at full client width with the height there is. A
    // 640 x 480 picture in a 1000 x 600 client would need 750, so the height limits it to 800 x
    // 600, with left at 100.5 and top at 0.5.
    if (clientWidth / aspect > clientHeight) {
        h = clientHeight;
        w = aspect * clientHeight;
    } else {
        w = clientWidth;
        h = clientWidth / aspect;
    }
    const float left = (clientWidth - w + 1) / 2;
    const float top = (clientHeight - h + 1) / 2;
    return {left, top, left + w, top + h};
}

bool IsColorImageType(std::int32_t imageType)
{
    switch (imageType) {
    case runtime::kImageColor:
    case runtime::kImageColorYuv:
    case runtime::kImageColorRawYuv:
    case runtime::kImageColorInfrared:
    case runtime::kImageColorRawBayer: return true;
    default: return false;
    }
}

PaintPoint ToScreenPoint(std::int32_t imageType, const runtime::Vector4& point, const PaintRect& r,
                         runtime::SensorRuntime* mapping)
{
    const DepthPoint depth = ProjectSkeletonPoint(runtime::kResolution640x480, point.x, point.y, point.z);
    std::int32_t px = depth.x;
    std::int32_t py = depth.y;
    if (mapping && IsColorImageType(imageType)) {
        // The mapping writes into its own variables, so a failed call cannot disturb the depth
        // pixel already held in px and py.
        std::int32_t cx = 0;
        std::int32_t cy = 0;
        if (runtime::Succeeded(mapping->MapDepthPixelToColorPixel(runtime::kResolution640x480,
                                                                  runtime::kResolution640x480, nullptr, depth.x,
                                                                  depth.y, depth.packedDepth, &cx, &cy))) {
            px = cx;
            py = cy;
        }
    }
    // Nothing is clamped here: a pixel beyond 640 x 480 lands outside R, which Build relies on to
    // notice joints that have left the picture. With R from 0 to 639 across, pixel 320 gives 640 *
    // 320 / 640 = 320.
    return {r.left + (r.right - r.left + 1) * static_cast<float>(px) / kDepthWidth,
            r.top + (r.bottom - r.top + 1) * static_cast<float>(py) / kDepthHeight};
}

std::uint32_t EdgeWarningsAt(PaintPoint point, const PaintRect& r)
{
    // The four tests are independent, so a corner sets two bits. In a picture from (0, 0) to (640,
    // 480) the margin is 16, and (10, 470) sets left and bottom; a point exactly on the margin
    // line sets neither.
    const float m = EdgeMargin(r);
    std::uint32_t warnings = 0;
    if (point.x < r.left + m) warnings |= kEdgeLeft;
    if (point.x > r.right - m) warnings |= kEdgeRight;
    if (point.y < r.top + m) warnings |= kEdgeTop;
    if (point.y > r.bottom - m) warnings |= kEdgeBottom;
    return warnings;
}

void SkeletonOverlay::Build(const StreamView& view, const PaintRect& r, runtime::SensorRuntime* mapping,
                            std::uint32_t& edgeWarnings)
{
    // Reset before the early return, so a view without skeletons does not show the shapes of the
    // previous paint.
    count = 0;
    const runtime::SkeletonFrame* skeletons = view.OverlaySkeletons();
    if (!skeletons) return;
    // Add does not check for room. The array suffices because one skeleton adds at most kBoneCount
    // lines and kJointCount circles, or a single ring; a further shape per skeleton needs a larger
    // kMaxShapes.
    for (const runtime::SkeletonData& skeleton : skeletons->skeletons) {
        if (skeleton.trackingState == runtime::kSkeletonPositionOnly) {
            Add({OverlayShape::Kind::Circle, OverlayBrush::Info, ToScreenPoint(view.imageType, skeleton.position, r, mapping),
                 {0, 0}, kRingRadius, kRingStroke});
            continue;
        }
        if (skeleton.trackingState != runtime::kSkeletonTracked) continue;

        // Projected once up front, because the bones share joints: joint 2 alone is an end of four
        // of them.
        PaintPoint joints[runtime::kJointCount];
        for (int j = 0; j < runtime::kJointCount; ++j) {
            joints[j] = ToScreenPoint(view.imageType, skeleton.joints[j], r, mapping);
        }
        for (const Bone& bone : kBones) {
            const std::int32_t s0 = skeleton.jointStates[bone.from];
            const std::int32_t s1 = skeleton.jointStates[bone.to];
            if (s0 == runtime::kJointNotTracked || s1 == runtime::kJointNotTracked) continue;
            // A bone needs at least one tracked end to be drawn. With one tracked and one inferred
            // end it is drawn in the inferred colour.
            if (s0 == runtime::kJointInferred && s1 == runtime::kJointInferred) continue;
            const bool tracked = s0 == runtime::kJointTracked && s1 == runtime::kJointTracked;
            Add({OverlayShape::Kind::Line, tracked ? OverlayBrush::TrackedBone : OverlayBrush::InferredBone,
                 joints[bone.from], joints[bone.to], 0, kBoneWidth});
        }
        for (int j = 0; j < runtime::kJointCount; ++j) {
            const std::int32_t state = skeleton.jointStates[j];
            const PaintPoint p = joints[j];
            if (state == runtime::kJointNotTracked) continue;
            // Tracked joints go into the list even outside R, where the renderer's clip cuts them
            // off, and they set no edge bits.
            if (state == runtime::kJointTracked) {
                Add({OverlayShape::Kind::Circle, OverlayBrush::TrackedJoint, p, {0, 0}, kJointRadius, kJointStroke});
                continue;
            }
            if (r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom) {
                Add({OverlayShape::Kind::Circle, OverlayBrush::InferredJoint, p, {0, 0}, kJointRadius, kJointStroke});
            }
            // Also for a joint outside the picture: the band tells where the person is leaving the view.
            edgeWarnings |= EdgeWarningsAt(p, r);
        }
    }
}

int EdgeBands(std::uint32_t edgeWarnings, const PaintRect& r, EdgeBand bands[4])
{
    // The same margin as in EdgeWarningsAt, so a band covers just the strip in which a point sets
    // its bit.
    const float m = EdgeMargin(r);
    const float midX = (r.left + r.right) / 2;
    const float midY = (r.top + r.bottom) / 2;
    int count = 0;
    // The two gradient points differ only across the band, so the colour fades inwards and is even
    // along the edge. For a picture from (0, 0) to (640, 480) the left band is 16 wide and fades
    // from (0, 240) to (16, 240).
    if (edgeWarnings & kEdgeLeft) {
        bands[count++] = {{r.left, r.top, r.left + m, r.bottom}, {r.left, midY}, {r.left + m, midY}};
    }
    if (edgeWarnings & kEdgeRight) {
        bands[count++] = {{r.right - m, r.top, r.right, r.bottom}, {r.right, midY}, {r.right - m, midY}};
    }
    if (edgeWarnings & kEdgeTop) {
        bands[count++] = {{r.left, r.top, r.right, r.top + m}, {midX, r.top}, {midX, r.top + m}};
    }
    if (edgeWarnings & kEdgeBottom) {
        bands[count++] = {{r.left, r.bottom - m, r.right, r.bottom}, {midX, r.bottom}, {midX, r.bottom - m}};
    }
    return count;
}

PaintRect RateBadgeBox(const PaintRect& client)
{
    return {client.right - kBadgeSize, 0, client.right, client.top + kBadgeSize};
}

namespace {

// ASCII only, so each byte becomes one UTF-16 unit.
PaintText FromAscii(const char* ascii, int length)
{
    PaintText text{};
    text.length = 0;
    // Stops at 63 units to leave the last of the 64 for the terminator. A negative length, as
    // snprintf returns on an error, gives an empty text.
    for (int i = 0; i < length && i < 63; ++i) text.text[text.length++] = static_cast<char16_t>(ascii[i]);
    text.text[text.length] = u'\0';
    return text;
}

}  // namespace

PaintText ResolutionText(std::uint32_t width, std::uint32_t height)
{
    // Large enough for two ten-digit numbers: 12 + 10 + 1 + 10 characters and the terminator.
    char ascii[64];
    const int length = std::snprintf(ascii, sizeof ascii, "Resolution: %ux%u", static_cast<unsigned>(width),
                                     static_cast<unsigned>(height));
    return FromAscii(ascii, length);
}

PaintText PausedText()
{
    static constexpr char kPaused[] = "Paused";
    return FromAscii(kPaused, static_cast<int>(sizeof kPaused) - 1);
}

// Only the size is rounded up, so whole pixels need a box that starts on one. A text of 110.3 x
// 15.6 at (0, 0) gets a backing of 114 x 16.
PaintRect InfoBacking(const PaintRect& box, float textWidth, float textHeight)
{
    // Whole pixels, so that both renderers fill the same ones.
    return {box.left, box.top, box.left + std::ceil(textWidth + kInfoBackingPadding), box.top + std::ceil(textHeight)};
}

PaintText RateText(std::int32_t framesPerSecond)
{
    // Holds the longest 32-bit value, -2147483648, which takes 11 characters and the terminator.
    char ascii[16];
    const int length = std::snprintf(ascii, sizeof ascii, "%d", static_cast<int>(framesPerSecond));
    return FromAscii(ascii, length);
}

PaintText ReplayPausedText()
{
    static constexpr char kPauseSign[] = "II";
    return FromAscii(kPauseSign, static_cast<int>(sizeof kPauseSign) - 1);
}

void DescribeScene(StreamView& view, float clientWidth, float clientHeight, runtime::SensorRuntime* mapping,
                   ViewScene& scene)
{
    scene.client = {0.0f, 0.0f, clientWidth, clientHeight};
    scene.imageRect = ImageRect(view.image, clientWidth, clientHeight);
    const bool picture = view.image && view.image->bufferSize != 0 && view.image->pixels;
    // A borrowed pointer: the scene does not own the pixels, so it must be drawn while the image
    // still holds this buffer.
    scene.pixels = picture ? view.image->pixels.get() : nullptr;
    scene.pictureWidth = picture ? view.image->width : 0;
    scene.pictureHeight = picture ? view.image->height : 0;
    // Needs imageRect from above and must run before EdgeBands, because it adds this paint's bits
    // to view.edgeWarnings.
    scene.overlay.Build(view, scene.imageRect, mapping, view.edgeWarnings);
    scene.showResolution = view.image != nullptr;
    scene.resolution = view.image ? ResolutionText(view.image->width, view.image->height) : PaintText{};
    scene.resolutionBox = {scene.client.left, scene.client.top, scene.client.right, 10.0f};
    scene.showPaused = view.paused;
    scene.paused = PausedText();
    scene.pausedBox = {scene.client.left, scene.client.top + kInfoLineHeight, scene.client.right,
                       scene.client.top + kInfoLineHeight + 10.0f};
    scene.badge = RateBadgeBox(scene.client);
    scene.rate = view.replayPaused ? ReplayPausedText() : RateText(view.framesPerSecond);
    scene.bandCount = EdgeBands(view.edgeWarnings, scene.imageRect, scene.bands);
    // Cleared for the next paint. Build only adds bits, so without this a band would stay on after
    // the joint had moved away from the edge.
    view.edgeWarnings = 0;
}
