// The driver's screenshots as 24-bit RGB PNG files (written with the exporter's PNG code, export/ImageCodec.h), and
// counting the colours of a region. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace driver {

// Pixels are 32-bit blue, green, red, unused, rows top first, as GDI hands them over.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

std::vector<std::uint8_t> EncodePng(const Image& image);
// False when the file cannot be written.
bool SavePng(const Image& image, const std::string& path);

// Number of distinct colours inside the rectangle (clipped to the image), capped at `cap`: a blank region has 1.
int CountColours(const Image& image, int left, int top, int right, int bottom, int cap = 64);

}  // namespace driver
