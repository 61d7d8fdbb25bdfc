/*
 * Turns a picture in blue-green-red-alpha order into a JPEG held in memory. EncodeRgb reorders the
 * pixels into the caller's buffer, then stb's encoder hands its output piece by piece to Append,
 * which gathers it in the vector that is returned.
 */
#include "export/JpegCodec.h"

#include <limits>

// A private copy of stb's writer for its JPEG encoder (ImageCodec.cpp keeps the PNG one).
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace jpeg {
namespace {

void Append(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

std::vector<std::uint8_t> EncodeRgb(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, int quality,
                                    std::vector<std::uint8_t>& rgb)
{
    const std::size_t pixels = std::size_t{width} * height;
    // JPEG stores width and height in 16 bits, and stb takes its sizes as int, so larger pictures
    // are refused with an empty result. 1920 x 1080 needs 6,220,800 bytes of rgb and passes.
    if (pixels == 0 || width > 65535 || height > 65535 || pixels * 3 > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return {};
    }
    rgb.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = bgra[4 * i + 2];
        rgb[3 * i + 1] = bgra[4 * i + 1];
        rgb[3 * i + 2] = bgra[4 * i];
    }
    std::vector<std::uint8_t> out;
    out.reserve(pixels / 4);
    if (!stbi_write_jpg_to_func(Append, &out, static_cast<int>(width), static_cast<int>(height), 3, rgb.data(), quality)) {
        return {};
    }
    return out;
}

}  // namespace jpeg
