// The skeleton overlay of an image view (streams/StreamPaint.h: the same lines, circles, colours and edge bands)
// drawn into a picture, so that an exported video shows the skeletons as the view did.
//
// Portable and stateless; any thread.
#pragma once

#include "streams/StreamPaint.h"

#include <cstdint>

namespace exporting {

// `bgra`: width x height pixels of 4 bytes (blue, green, red, alpha), rows top first; the shapes' coordinates are
// its pixels (a pixel's centre is at +0.5). Edges are smoothed by the share of each pixel a shape covers.
void DrawOverlay(const SkeletonOverlay& overlay, std::uint32_t edgeWarnings, const PaintRect& rect, std::uint8_t* bgra,
                 std::uint32_t width, std::uint32_t height);

}  // namespace exporting
