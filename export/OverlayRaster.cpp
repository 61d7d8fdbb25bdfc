/*
 * Paints lines, rings and edge gradients straight into a BGRA picture in memory. DrawOverlay takes
 * the overlay's shapes in order and then the edge bands, so the bands lie over the skeletons. Each
 * of these hands Canvas::Cover a bounding box and a function that tells how much of a pixel is
 * covered, from 0 to 1. Cover clips the box and Blend mixes the colour in by that share, so later
 * strokes mix with what earlier ones left.
 */
#include "export/OverlayRaster.h"

#include <algorithm>
#include <cmath>

namespace exporting {
namespace {

// Borrows the caller's pixels, with rows packed at width x 4 bytes and no padding between them.
struct Canvas {
    std::uint8_t* bgra;
    int width;
    int height;

    // Does not check x and y: Cover's clipping has to keep them inside the picture. The alpha byte
    // stays as it was.
    void Blend(int x, int y, const PaintColour& colour, float share)
    {
        if (share <= 0) return;
        share = std::min(share, 1.0f);
        std::uint8_t* p = bgra + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
        const float channels[3] = {colour.blue, colour.green, colour.red};
        for (int c = 0; c < 3; ++c) {
            // The colour's channels run from 0 to 1, the picture's from 0 to 255. A byte of 100
            // under a full channel at share 0.25 becomes 75 + 63.75 = 138.75, stored as 139.
            const float mixed = p[c] * (1 - share) + channels[c] * 255.0f * share;
            p[c] = static_cast<std::uint8_t>(std::clamp(mixed + 0.5f, 0.0f, 255.0f));
        }
    }

    // Every pixel of the box around a shape, clipped to the picture and to `clip`.
    template <typename Share>
    void Cover(float left, float top, float right, float bottom, const PaintRect& clip, const PaintColour& colour, Share share)
    {
        // Floor and ceil widen the box to whole pixels, and the share function then gives the
        // surplus ones 0. A box wholly left of the picture ends with x1 below x0, so the loops do
        // nothing.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::max(left, clip.left))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::max(top, clip.top))));
        const int x1 = std::min(width - 1, static_cast<int>(std::ceil(std::min(right, clip.right))));
        const int y1 = std::min(height - 1, static_cast<int>(std::ceil(std::min(bottom, clip.bottom))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) Blend(x, y, colour, share(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f));
        }
    }
};

// A line of the given width with flat ends.
void DrawLine(Canvas& canvas, const OverlayShape& s, const PaintRect& clip)
{
    const float dx = s.to.x - s.from.x, dy = s.to.y - s.from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A line without length has no direction to divide by. The negated test also catches NaN.
    if (!(length > 0) || !std::isfinite(length)) return;
    const float ux = dx / length, uy = dy / length;
    const float half = s.strokeWidth / 2;
    // The extra pixel on each side leaves room for the soft edge, which reaches half a pixel
    // beyond the stroke.
    canvas.Cover(std::min(s.from.x, s.to.x) - half - 1, std::min(s.from.y, s.to.y) - half - 1,
                 std::max(s.from.x, s.to.x) + half + 1, std::max(s.from.y, s.to.y) + half + 1, clip,
                 OverlayColour(s.brush), [&](float x, float y) {
                     // The pixel's centre in the line's own axes: distance along it from the
                     // start, and distance from it sideways. With a stroke of 3, a centre 1.5 off
                     // the line gets 1.5 + 0.5 - 1.5 = 0.5, half the colour.
                     const float along = (x - s.from.x) * ux + (y - s.from.y) * uy;
                     const float across = std::fabs((x - s.from.x) * uy - (y - s.from.y) * ux);
                     const float side = std::clamp(half + 0.5f - across, 0.0f, 1.0f);
                     const float ends = std::clamp(std::min(along, length - along) + 0.5f, 0.0f, 1.0f);
                     return side * ends;
                 });
}

// A ring: the circle's outline drawn with the stroke's width.
void DrawCircle(Canvas& canvas, const OverlayShape& s, const PaintRect& clip)
{
    // Non-finite coordinates cannot be turned into pixel indices.
    if (!std::isfinite(s.from.x) || !std::isfinite(s.from.y)) return;
    const float outer = s.radius + s.strokeWidth / 2 + 1;
    canvas.Cover(s.from.x - outer, s.from.y - outer, s.from.x + outer, s.from.y + outer, clip, OverlayColour(s.brush),
                 [&](float x, float y) {
                     const float distance = std::hypot(x - s.from.x, y - s.from.y);
                     // Measured from the outline, not the centre: with radius 5 and stroke 2, a
                     // distance of 5 gives full cover, 6 gives half and 6.5 none.
                     return std::clamp(s.strokeWidth / 2 + 0.5f - std::fabs(distance - s.radius), 0.0f, 1.0f);
                 });
}

}  // namespace

void DrawOverlay(const SkeletonOverlay& overlay, std::uint32_t edgeWarnings, const PaintRect& rect, std::uint8_t* bgra,
                 std::uint32_t width, std::uint32_t height)
{
    Canvas canvas{bgra, static_cast<int>(width), static_cast<int>(height)};
    for (int i = 0; i < overlay.count; ++i) {
        const OverlayShape& shape = overlay.shapes[i];
        if (shape.kind == OverlayShape::Kind::Line) {
            DrawLine(canvas, shape, rect);
        } else {
            DrawCircle(canvas, shape, rect);
        }
    }
    EdgeBand bands[4];
    const int count = EdgeBands(edgeWarnings, rect, bands);
    for (int b = 0; b < count; ++b) {
        const EdgeBand& band = bands[b];
        const float gx = band.gradientEnd.x - band.gradientStart.x, gy = band.gradientEnd.y - band.gradientStart.y;
        const float span = gx * gx + gy * gy;
        // A gradient without length would divide by zero below.
        if (!(span > 0)) continue;
        // Cover includes its last column and row, so a band ending at 640 must pass 639 to stop at
        // its last pixel.
        canvas.Cover(band.band.left, band.band.top, band.band.right - 1, band.band.bottom - 1, band.band, kEdgeBandColour,
                     [&](float x, float y) {
                         // Position along the gradient by projection: 0 at its start, where the
                         // band is strongest, and 1 at its end, where it has faded out.
                         const float t = ((x - band.gradientStart.x) * gx + (y - band.gradientStart.y) * gy) / span;
                         return kEdgeBandOpacity * (1 - std::clamp(t, 0.0f, 1.0f));
                     });
    }
}

}  // namespace exporting
