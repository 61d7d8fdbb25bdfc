// The displayable picture of the colour and depth streams, the conversions that fill it from the runtime's frames,
// and the depth stream's colour table.
//
// The picture is width x height pixels, rows top first, no padding, 4 bytes a pixel in the order blue, green, red,
// alpha; a 32-bit colour value here is the little-endian reading of those bytes (0xAARRGGBB). Recorded bitmaps are
// made from these bytes, so the conversions stay exactly as they are.
//
// Thread: the sensor window thread of the stream that embeds the image.
#pragma once

#include "runtime/RuntimeTypes.h"

#include <cstdint>
#include <memory>

// Depth treatments of the colour table.
constexpr std::int32_t kClampUnreliableDepths = 0;
constexpr std::int32_t kTintUnreliableDepths = 1;
constexpr std::int32_t kDisplayAllDepths = 2;

// Grey level of a depth of at least 400 mm: 255 at 400 mm falling logarithmically to 0 at 16383 mm, and 255 above
// 16383 mm. Depths below 400 mm are not shown as grey; they give 255.
std::uint8_t DepthIntensity(std::uint32_t millimetres);

class StreamImage {
public:
    static constexpr std::uint32_t kPlayerRows = 7;
    static constexpr std::uint32_t kDepthColumns = 65536;

    // Builds the colour table for near mode off and treatment 0.
    StreamImage();
    StreamImage(const StreamImage&) = delete;
    StreamImage& operator=(const StreamImage&) = delete;

    // expectedWidth and expectedHeight from a resolution code; 0 x 0 for unknown codes.
    void SetExpectedSize(std::int32_t resolution);
    // Keeps pixels when they already hold exactly `bytes`; otherwise reallocates them uncleared. A failed allocation
    // leaves no pixels, no buffer size and a 0 x 0 picture.
    std::uint8_t* EnsureBuffer(std::uint32_t bytes);

    // 4-byte colour pixels (RGB, YUV), copied unchanged when the frame has the expected size.
    void CopyColorFrame(const std::uint8_t* bytes, std::uint32_t size);
    // 16-bit little-endian infrared samples: each becomes the grey of its high byte.
    void ConvertInfraredFrame(const std::uint8_t* bytes, std::uint32_t size);
    // One byte a sensor cell in 2 x 2 blocks of green-red over blue-green; each block is filled without
    // interpolation. The caller has checked that the frame holds expectedWidth x expectedHeight bytes.
    void ConvertBayerFrame(const std::uint8_t* bytes);
    // Extended depth pixels of the expected size, coloured through the table; the table is rebuilt first when the
    // near flag reported with the frame or the treatment differs from the one it was built for. The caller has
    // checked that the frame holds expectedWidth x expectedHeight pixels.
    void ConvertDepthFrame(bool nearFlag, std::int32_t treatment, const std::uint8_t* extendedPixels);
    // Rebuilds depthColors for colorsNearMode and colorsTreatment.
    void BuildDepthColors();

    // The table's colour of a (player, depth) pair. A player index above 6 is coloured as no player.
    std::uint32_t DepthColor(std::uint32_t player, std::uint32_t depth) const;

    // kPlayerRows rows of kDepthColumns colours: entry player * 65536 + depth.
    std::unique_ptr<std::uint32_t[]> depthColors;
    bool colorsNearMode = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t expectedWidth = 0;
    std::uint32_t expectedHeight = 0;
    // Size of pixels in bytes; 0 when there are none.
    std::uint32_t bufferSize = 0;
    std::unique_ptr<std::uint8_t[]> pixels;
    std::int32_t colorsTreatment = kClampUnreliableDepths;
};
