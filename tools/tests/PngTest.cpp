/*
 * Checks the screenshot code without a window: a synthetic image must survive encoding and
 * decoding, and colour counting must clip its rectangle and ignore the top byte.
 */
#include "tools/Png.h"

#include "export/ImageCodec.h"

#include <gtest/gtest.h>

namespace driver {
namespace {

TEST(PngTest, ASavedScreenshotDecodesToItsRedGreenBluePixels)
{
    Image image;
    image.width = 200;
    image.height = 120;
    // Red, green and blue advance by different steps, so swapped channels would show: pixel 1 is
    // 0xA0112335, giving red 0x11, green 0x23, blue 0x35.
    for (int i = 0; i < image.width * image.height; ++i) image.pixels.push_back(0xA0102030u + 0x010305u * i);

    const std::vector<std::uint8_t> png = EncodePng(image);
    const std::optional<png::DecodedImage> decoded = png::Decode(png.data(), png.size());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(200u, decoded->width);
    EXPECT_EQ(120u, decoded->height);
    EXPECT_EQ(3, decoded->channels);
    EXPECT_EQ(8, decoded->bitDepth);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t pixel = image.At(x, y);
            // Samples are packed three to a pixel without row padding, so pixel (0,1) starts at
            // 600.
            const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
            ASSERT_EQ(pixel >> 16 & 0xFF, decoded->samples[at]) << x << "," << y;
            ASSERT_EQ(pixel >> 8 & 0xFF, decoded->samples[at + 1]) << x << "," << y;
            ASSERT_EQ(pixel & 0xFF, decoded->samples[at + 2]) << x << "," << y;
        }
    }
    // An image without pixels cannot be saved.
    EXPECT_FALSE(SavePng(Image{}, "never-written.png"));
}

TEST(PngTest, CountColoursSeesABlankRegionAndIgnoresTheUnusedByte)
{
    Image image;
    image.width = 4;
    image.height = 4;
    image.pixels.assign(16, 0xFF000000u);
    // Differs from its neighbours only in the unused byte, so it is still black.
    image.pixels[1] = 0x00000000u;
    EXPECT_EQ(1, CountColours(image, 0, 0, 4, 4));
    image.pixels[15] = 0x00FF0000u;
    EXPECT_EQ(2, CountColours(image, -5, -5, 40, 40));
    // Right and bottom are exclusive, which leaves out the red pixel at (3,3).
    EXPECT_EQ(1, CountColours(image, 0, 0, 3, 3));
}

}  // namespace
}  // namespace driver
