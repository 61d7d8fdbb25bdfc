/*
 * Packs screenshots into PNG bytes, saves them, and counts colours so that a blank region can be
 * told from a drawn one. An image without pixels encodes to an empty vector, which SavePng reports
 * as failure before it opens a file.
 */
#include "tools/Png.h"

#include "export/ImageCodec.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace driver {

std::vector<std::uint8_t> EncodePng(const Image& image)
{
    if (image.width <= 0 || image.height <= 0) return {};
    std::vector<std::uint8_t> bgra(image.pixels.size() * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // Shifting takes the lowest byte first, whatever the host's byte order: 0x00112233 becomes
        // 33 22 11 00, that is blue, green, red, unused.
        for (int byte = 0; byte < 4; ++byte) bgra[4 * i + byte] = static_cast<std::uint8_t>(image.pixels[i] >> (8 * byte));
    }
    return png::EncodeRgb(bgra.data(), static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height));
}

bool SavePng(const Image& image, const std::string& path)
{
    const std::vector<std::uint8_t> bytes = EncodePng(image);
    if (bytes.empty()) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first so that the file is closed even after a short write; it also flushes, so
    // its failure counts too.
    return std::fclose(file) == 0 && written;
}

int CountColours(const Image& image, int left, int top, int right, int bottom, int cap)
{
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width);
    bottom = std::min(bottom, image.height);
    std::set<std::uint32_t> seen;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            seen.insert(image.At(x, y) & 0xFFFFFF);
            if (static_cast<int>(seen.size()) >= cap) return cap;
        }
    }
    return static_cast<int>(seen.size());
}

}  // namespace driver
