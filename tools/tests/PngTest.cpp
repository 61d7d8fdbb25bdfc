#include "tools/Png.h"

#include <gtest/gtest.h>

#include <cstring>

namespace driver {
namespace {

std::uint32_t BigEndian(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           bytes[3];
}

// Reads the PNG back: chunk by chunk, checking the layout, and undoing the stored deflate blocks.
std::vector<std::uint8_t> RawScanlines(const std::vector<std::uint8_t>& png, std::uint32_t* width,
                                       std::uint32_t* height)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(0, std::memcmp(png.data(), signature, 8));
    std::vector<std::uint8_t> zlib;
    std::size_t at = 8;
    std::string last;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = BigEndian(&png[at]);
        last.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const std::uint8_t* data = &png[at + 8];
        if (last == "IHDR") {
            *width = BigEndian(data);
            *height = BigEndian(data + 4);
            EXPECT_EQ(8, data[8]);
            EXPECT_EQ(2, data[9]);
        } else if (last == "IDAT") {
            zlib.insert(zlib.end(), data, data + length);
        }
        at += 12 + length;
    }
    EXPECT_EQ("IEND", last);
    EXPECT_EQ(png.size(), at);

    std::vector<std::uint8_t> raw;
    std::size_t in = 2;
    for (bool final = false; !final;) {
        final = zlib.at(in) & 1;
        const std::size_t length = zlib.at(in + 1) | (zlib.at(in + 2) << 8);
        EXPECT_EQ(0xFFFF, length ^ (zlib.at(in + 3) | (zlib.at(in + 4) << 8)));
        raw.insert(raw.end(), zlib.begin() + static_cast<std::ptrdiff_t>(in + 5),
                   zlib.begin() + static_cast<std::ptrdiff_t>(in + 5 + length));
        in += 5 + length;
    }
    EXPECT_EQ(zlib.size(), in + 4);
    return raw;
}

TEST(PngTest, ScanlinesHoldTheRedGreenBluePixelsAcrossSeveralBlocks)
{
    // 200 x 120 pixels make 72,120 bytes of scanlines: more than one stored block.
    Image image;
    image.width = 200;
    image.height = 120;
    for (int i = 0; i < image.width * image.height; ++i) image.pixels.push_back(0x00102030u + i);

    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> raw = RawScanlines(EncodePng(image), &width, &height);
    EXPECT_EQ(200u, width);
    EXPECT_EQ(120u, height);
    ASSERT_EQ(std::size_t{120} * (200 * 3 + 1), raw.size());
    const std::size_t row = 7 * (200 * 3 + 1);
    EXPECT_EQ(0, raw[row]);
    const std::uint32_t pixel = image.At(5, 7);
    EXPECT_EQ(static_cast<std::uint8_t>(pixel >> 16), raw[row + 1 + 15]);
    EXPECT_EQ(static_cast<std::uint8_t>(pixel >> 8), raw[row + 1 + 16]);
    EXPECT_EQ(static_cast<std::uint8_t>(pixel), raw[row + 1 + 17]);
}

TEST(PngTest, CountColoursSeesABlankRegionAndIgnoresTheUnusedByte)
{
    Image image;
    image.width = 4;
    image.height = 4;
    image.pixels.assign(16, 0xFF000000u);
    image.pixels[1] = 0x00000000u;
    EXPECT_EQ(1, CountColours(image, 0, 0, 4, 4));
    image.pixels[15] = 0x00FF0000u;
    EXPECT_EQ(2, CountColours(image, -5, -5, 40, 40));
    EXPECT_EQ(1, CountColours(image, 0, 0, 3, 3));
}

}  // namespace
}  // namespace driver
