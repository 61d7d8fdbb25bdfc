// The picture conversions and the depth colour table: the values that recorded bitmaps carry.
#include "streams/StreamImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The index counts pixels, not bytes, and must lie inside the current picture. memcpy reads the
// four bytes without alignment or aliasing trouble. On a little-endian machine the value reads as
// 0xAARRGGBB, so blue is the first byte in memory.
std::uint32_t PixelAt(const StreamImage& image, std::uint32_t index)
{
    std::uint32_t value;
    std::memcpy(&value, image.pixels.get() + 4 * index, sizeof value);
    return value;
}

// Lays the pixels out as the raw bytes that ConvertDepthFrame reads, relying on DepthPixel being
// exactly 4 bytes: player index first, then depth in millimetres.
std::vector<std::uint8_t> DepthPixels(std::initializer_list<runtime::DepthPixel> pixels)
{
    std::vector<std::uint8_t> bytes(pixels.size() * 4);
    std::memcpy(bytes.data(), pixels.begin(), bytes.size());
    return bytes;
}

TEST(DepthIntensityTest, FallsLogarithmicallyFrom400To16383Millimetres)
{
    // Past 16383 mm the result jumps back to 255, the grey of 400 mm. The grey alone therefore
    // cannot tell too far from very near, and the colour table has to test the range itself.
    const struct {
        std::uint32_t millimetres;
        int grey;
    } cases[] = {{400, 255}, {800, 212}, {1000, 197}, {2000, 149}, {3000, 120},
                 {4000, 100}, {8000, 49}, {16383, 0},  {16384, 255}, {65535, 255}};
    for (const auto& c : cases) EXPECT_EQ(c.grey, DepthIntensity(c.millimetres)) << c.millimetres;
}

// The near flag and the treatment decide which table is built; player and depth then pick one
// entry from it.
struct TableCase {
    bool nearMode;
    std::int32_t treatment;
    std::uint32_t player;
    std::uint32_t depth;
    // The top byte is compared too. With clamping, measured depths in range carry 0xFF there,
    // while the colours for too near, too far and nothing measured carry 0x00.
    std::uint32_t colour;
};

class DepthColorsTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(DepthColorsTest, GivesTheColourOfEachPlayerAndDepth)
{
    const TableCase c = GetParam();
    StreamImage image;
    image.colorsNearMode = c.nearMode;
    image.colorsTreatment = c.treatment;
    // The table is built from the two fields just set, so they must be assigned first. Without
    // this call the image would still answer from the table made at construction.
    image.BuildDepthColors();
    EXPECT_EQ(c.colour, image.DepthColor(c.player, c.depth))
        << std::hex << "player " << c.player << " depth " << std::dec << c.depth;
}

// The colours derive from DepthIntensity by shifts. At 2000 mm the grey is 149 = 0x95; player 1
// keeps it in red, a quarter (0x25) in green and half (0x4A) in blue, giving 0xFF95254A. Tinting
// too near works alike: 600 mm has grey 0xE7, kept in blue, with half (0x73) in green and an
// eighth (0x1C) in red. The cases at 800 and 4000 mm show that both ends of the reliable range
// belong to it.
INSTANTIATE_TEST_SUITE_P(
    Treatments, DepthColorsTest,
    ::testing::Values(
        // Nothing measured, whatever the treatment.
        TableCase{false, kClampUnreliableDepths, 0, 0, 0x003F3F07}, TableCase{false, kTintUnreliableDepths, 0, 0, 0x003F3F07},
        TableCase{false, kDisplayAllDepths, 0, 0, 0x003F3F07}, TableCase{true, kTintUnreliableDepths, 0, 0, 0x003F3F07},
        // Clamped: too near and too far have colours of their own; in range, grey and the players' hues.
        TableCase{false, kClampUnreliableDepths, 0, 500, 0x001F7FFF},
        TableCase{false, kClampUnreliableDepths, 0, 5000, 0x007F0F3F},
        TableCase{false, kClampUnreliableDepths, 0, 65535, 0x007F0F3F},
        TableCase{false, kClampUnreliableDepths, 0, 2000, 0xFF959595},
        TableCase{false, kClampUnreliableDepths, 1, 2000, 0xFF95254A},
        TableCase{false, kClampUnreliableDepths, 2, 2000, 0xFF952525},
        TableCase{false, kClampUnreliableDepths, 3, 2000, 0xFF954A25},
        TableCase{false, kClampUnreliableDepths, 4, 2000, 0xFF952595},
        TableCase{false, kClampUnreliableDepths, 5, 2000, 0xFF959525},
        TableCase{false, kClampUnreliableDepths, 6, 2000, 0xFF954A4A},
        TableCase{false, kClampUnreliableDepths, 0, 800, 0xFFD4D4D4},
        TableCase{false, kClampUnreliableDepths, 0, 4000, 0xFF646464},
        // A player outside the reliable range, and a player at depth 0, are black.
        TableCase{false, kClampUnreliableDepths, 2, 500, 0x00000000},
        TableCase{false, kClampUnreliableDepths, 3, 0, 0x00000000},
        TableCase{false, kClampUnreliableDepths, 6, 4001, 0x00000000},
        // Near range moves the reliable range to 400 to 3000 mm.
        TableCase{true, kClampUnreliableDepths, 0, 500, 0xFFF2F2F2},
        TableCase{true, kClampUnreliableDepths, 0, 399, 0x001F7FFF},
        TableCase{true, kClampUnreliableDepths, 0, 3001, 0x007F0F3F},
        TableCase{true, kClampUnreliableDepths, 1, 3500, 0x00000000},
        // Tinted.
        TableCase{false, kTintUnreliableDepths, 0, 600, 0xFF1C73E7},
        TableCase{false, kTintUnreliableDepths, 0, 300, 0xFF1F7FFF},
        TableCase{false, kTintUnreliableDepths, 0, 5000, 0xFF540A2A},
        TableCase{false, kTintUnreliableDepths, 0, 20000, 0xFFFF1F7F},
        TableCase{false, kTintUnreliableDepths, 2, 600, 0x00000000},
        // All depths: 400 to 16383 mm in grey whatever the near flag.
        TableCase{false, kDisplayAllDepths, 0, 300, 0x00FFFFFF}, TableCase{true, kDisplayAllDepths, 0, 300, 0x00FFFFFF},
        TableCase{false, kDisplayAllDepths, 0, 10000, 0xFF212121},
        TableCase{true, kDisplayAllDepths, 0, 10000, 0xFF212121},
        TableCase{false, kDisplayAllDepths, 3, 10000, 0xFF211008},
        TableCase{false, kDisplayAllDepths, 0, 20000, 0x00000000},
        TableCase{false, kDisplayAllDepths, 0, 400, 0xFFFFFFFF}));

TEST(StreamImageTest, StartsWithTheTableOfNearModeOffAndClamping)
{
    StreamImage image;
    EXPECT_FALSE(image.colorsNearMode);
    EXPECT_EQ(kClampUnreliableDepths, image.colorsTreatment);
    // No conversion or BuildDepthColors call has run, so the constructor must have built this
    // table. The pixel buffer, by contrast, is not allocated until a picture arrives.
    EXPECT_EQ(0xFF959595u, image.DepthColor(0, 2000));
    EXPECT_EQ(0x001F7FFFu, image.DepthColor(0, 500));
    EXPECT_EQ(0u, image.bufferSize);
    EXPECT_EQ(nullptr, image.pixels);
}

TEST(StreamImageTest, ConvertingDepthRebuildsTheTableOnlyWhenTheFrameFlagOrTreatmentChanges)
{
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution80x60);
    // All other pixels stay at player 0, depth 0; only the first two are inspected.
    std::vector<std::uint8_t> frame(80 * 60 * 4, 0);
    const std::vector<std::uint8_t> first = DepthPixels({{0, 500}, {3, 2000}});
    std::memcpy(frame.data(), first.data(), first.size());

    image.ConvertDepthFrame(false, kClampUnreliableDepths, frame.data());
    EXPECT_EQ(0x001F7FFFu, PixelAt(image, 0));
    EXPECT_EQ(0xFF954A25u, PixelAt(image, 1));

    image.ConvertDepthFrame(true, kClampUnreliableDepths, frame.data());
    EXPECT_TRUE(image.colorsNearMode);
    // 500 mm is too near by default but inside the near range, so the same input turns from the
    // too-near colour to grey 0xF2. A table left over from the previous call would show here.
    EXPECT_EQ(0xFFF2F2F2u, PixelAt(image, 0));

    image.ConvertDepthFrame(false, kTintUnreliableDepths, frame.data());
    EXPECT_FALSE(image.colorsNearMode);
    EXPECT_EQ(kTintUnreliableDepths, image.colorsTreatment);
    // Grey 0xF2 stays in blue, half of it (0x79) goes to green and an eighth (0x1E) to red.
    EXPECT_EQ(0xFF1E79F2u, PixelAt(image, 0)) << "500 mm tinted";
    EXPECT_EQ(80u, image.width);
    EXPECT_EQ(60u, image.height);
    EXPECT_EQ(80u * 60 * 4, image.bufferSize);
}

TEST(StreamImageTest, APlayerIndexAboveSixIsColouredAsNoPlayer)
{
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution80x60);
    std::vector<std::uint8_t> frame(80 * 60 * 4, 0);
    // 7 is the first index past the last player and 0xFFFF the largest possible; either would
    // reach beyond the players' rows if used unchecked. 6 is the last valid one and must keep its
    // own hue.
    const std::vector<std::uint8_t> pixels = DepthPixels({{7, 2000}, {0xFFFF, 65535}, {6, 2000}});
    std::memcpy(frame.data(), pixels.data(), pixels.size());
    image.ConvertDepthFrame(false, kClampUnreliableDepths, frame.data());
    EXPECT_EQ(0xFF959595u, PixelAt(image, 0));
    EXPECT_EQ(0x007F0F3Fu, PixelAt(image, 1));
    EXPECT_EQ(0xFF954A4Au, PixelAt(image, 2));
    // The single lookup follows the same rule as the conversion of whole frames.
    EXPECT_EQ(0xFF959595u, image.DepthColor(9, 2000));
}

TEST(StreamImageTest, InfraredTakesTheHighByteOfEachSampleAsGrey)
{
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution640x480);
    std::vector<std::uint8_t> samples(640 * 480 * 2, 0);
    // Samples are 16 bits with the low byte first, so the high byte sits at the odd offset. The
    // first two samples, 0x12FF and 0x1200, differ only in the low byte and must give the same
    // grey.
    samples[0] = 0xFF;
    samples[1] = 0x12;
    samples[2] = 0x00;
    samples[3] = 0x12;
    // The high byte of the very last sample, to show that the conversion reaches the end of the
    // picture.
    samples[samples.size() - 1] = 0xAB;
    image.ConvertInfraredFrame(samples.data(), static_cast<std::uint32_t>(samples.size()));
    EXPECT_EQ(0xFF121212u, PixelAt(image, 0));
    EXPECT_EQ(0xFF121212u, PixelAt(image, 1));
    EXPECT_EQ(0xFF000000u, PixelAt(image, 2));
    EXPECT_EQ(0xFFABABABu, PixelAt(image, 640 * 480 - 1));
    EXPECT_EQ(640u * 480 * 4, image.bufferSize);
}

TEST(StreamImageTest, BayerFillsEachBlockFromItsFourCellsWithoutInterpolation)
{
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution80x60);
    std::vector<std::uint8_t> cells(80 * 60, 0);
    // Block (0, 0): green-red over blue-green.
    cells[0] = 10;
    cells[1] = 200;
    cells[80] = 30;
    cells[81] = 40;
    // Block (2, 0) is left black: nothing leaks across blocks.
    image.ConvertBayerFrame(cells.data());
    EXPECT_EQ(80u, image.width);
    EXPECT_EQ(60u, image.height);
    // Red 200 = 0xC8 and blue 30 = 0x1E are shared by the whole block. Green comes from the
    // pixel's own row: 10 = 0x0A here.
    EXPECT_EQ(0xFFC80A1Eu, PixelAt(image, 0));
    EXPECT_EQ(0xFFC80A1Eu, PixelAt(image, 1));
    // Index 80 is the start of the second row, where green is 40 = 0x28.
    EXPECT_EQ(0xFFC8281Eu, PixelAt(image, 80));
    EXPECT_EQ(0xFFC8281Eu, PixelAt(image, 81));
    EXPECT_EQ(0xFF000000u, PixelAt(image, 2));
    EXPECT_EQ(0xFF000000u, PixelAt(image, 82));
}

TEST(StreamImageTest, BayerWithAnOddExpectedSizeKeepsThePreviousPicture)
{
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution80x60);
    std::vector<std::uint8_t> cells(80 * 60, 7);
    image.ConvertBayerFrame(cells.data());
    // Written directly because SetExpectedSize takes a resolution code, not a width and height.
    // Blocks are 2 by 2, so a picture of 81 by 61 cannot be divided into them.
    image.expectedWidth = 81;
    image.expectedHeight = 61;
    std::vector<std::uint8_t> odd(81 * 61, 9);
    image.ConvertBayerFrame(odd.data());
    // width and height describe the picture held, the expected fields the next one to accept. A
    // refused frame must leave the former alone.
    EXPECT_EQ(80u, image.width);
    EXPECT_EQ(60u, image.height);
    EXPECT_EQ(0xFF070707u, PixelAt(image, 0));
}

TEST(StreamImageTest, ColourFramesAreCopiedOnlyWhenTheyHaveTheExpectedSize)
{
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution80x60);
    std::vector<std::uint8_t> frame(80 * 60 * 4);
    // A pattern that changes from byte to byte, so that a shifted or partial copy would be
    // noticed.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
    image.CopyColorFrame(frame.data(), static_cast<std::uint32_t>(frame.size()));
    ASSERT_EQ(frame.size(), image.bufferSize);
    EXPECT_EQ(0, std::memcmp(frame.data(), image.pixels.get(), frame.size()));

    // A frame of another size (one still in flight after a format change) leaves the picture as it was.
    std::vector<std::uint8_t> other(320 * 240 * 4, 0xEE);
    image.CopyColorFrame(other.data(), static_cast<std::uint32_t>(other.size()));
    // The infrared conversion checks its byte count as well. It expects 2 bytes per pixel, here 80
    // * 60 * 2 = 9600, and 307200 are offered.
    image.ConvertInfraredFrame(other.data(), static_cast<std::uint32_t>(other.size()));
    EXPECT_EQ(frame.size(), image.bufferSize);
    EXPECT_EQ(0, std::memcmp(frame.data(), image.pixels.get(), frame.size()));
}

TEST(StreamImageTest, TheBufferIsKeptWhileTheSizeStaysAndReplacedWhenItChanges)
{
    StreamImage image;
    std::uint8_t* first = image.EnsureBuffer(64);
    ASSERT_NE(nullptr, first);
    first[0] = 0x5A;
    EXPECT_EQ(first, image.EnsureBuffer(64));
    EXPECT_EQ(0x5A, first[0]) << "contents are kept";
    // The old buffer is replaced here, so first must not be read from this point on.
    EXPECT_NE(nullptr, image.EnsureBuffer(128));
    EXPECT_EQ(128u, image.bufferSize);
    // Size 0 releases the buffer and yields null, which callers must not take for a usable
    // picture.
    EXPECT_EQ(nullptr, image.EnsureBuffer(0));
    EXPECT_EQ(0u, image.bufferSize);
    EXPECT_EQ(nullptr, image.pixels);
}

// Frames of every resolution with varied contents, against the conversions worked out pixel by pixel: the fast paths
// and the ends of rows that they leave to the plain loops must give the same bytes.
class ConversionReferenceTest : public ::testing::TestWithParam<std::int32_t> {
protected:
    // Deterministic, so a failure can be repeated. The seed is a member and runs on between calls,
    // which gives the infrared, Bayer and depth inputs different bytes.
    std::vector<std::uint8_t> Noise(std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size);
        for (std::uint8_t& byte : bytes) {
            // Unsigned arithmetic wraps modulo 2^32 by definition, so overflow is intended here.
            seed = seed * 1103515245u + 12345u;
            // Takes bits 23 to 30, because the low bits of such a generator repeat after short
            // periods.
            byte = static_cast<std::uint8_t>(seed >> 23);
        }
        return bytes;
    }
    std::uint32_t seed = 99;
};

TEST_P(ConversionReferenceTest, InfraredBayerAndDepthGiveThePixelsOfTheirRules)
{
    StreamImage image;
    image.SetExpectedSize(GetParam());
    const std::uint32_t w = image.expectedWidth;
    const std::uint32_t h = image.expectedHeight;

    const std::vector<std::uint8_t> samples = Noise(w * h * 2);
    image.ConvertInfraredFrame(samples.data(), w * h * 2);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        // The multiplication copies the high byte into all three colours: 0x12 * 0x010101 =
        // 0x121212.
        ASSERT_EQ(0xFF000000u | samples[2 * i + 1] * 0x010101u, PixelAt(image, i)) << i;
    }

    const std::vector<std::uint8_t> cells = Noise(w * h);
    image.ConvertBayerFrame(cells.data());
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // Clearing the lowest bit gives the left column of the block: x = 5 belongs to the
            // block starting at 4.
            const std::uint32_t bx = x & ~1u;
            const std::uint32_t by = y & ~1u;
            const std::uint32_t red = cells[by * w + bx + 1];
            const std::uint32_t blue = cells[(by + 1) * w + bx];
            // The upper row of a block takes its green from the left cell, the lower row from the
            // right one.
            const std::uint32_t green = y == by ? cells[by * w + bx] : cells[(by + 1) * w + bx + 1];
            ASSERT_EQ(0xFF000000u | red << 16 | green << 8 | blue, PixelAt(image, y * w + x)) << x << "," << y;
        }
    }

    // Players 0 to 6 nearly everywhere, with a few indices the runtime never sends scattered in.
    std::vector<std::uint8_t> depth = Noise(w * h * 4);
    for (std::uint32_t i = 0; i < w * h; ++i) {
        runtime::DepthPixel pixel;
        std::memcpy(&pixel, depth.data() + 4 * i, 4);
        // Every 97th pixel, starting at index 5, gets a player index from 7 to 9006, and the
        // others 0 to 6. Fast paths thus meet invalid indices between valid ones, at changing
        // positions within their steps.
        pixel.playerIndex = i % 97 == 5 ? static_cast<std::uint16_t>(7 + pixel.playerIndex % 9000) : pixel.playerIndex % 7;
        std::memcpy(depth.data() + 4 * i, &pixel, 4);
    }
    image.ConvertDepthFrame(false, kClampUnreliableDepths, depth.data());
    for (std::uint32_t i = 0; i < w * h; ++i) {
        runtime::DepthPixel pixel;
        std::memcpy(&pixel, depth.data() + 4 * i, 4);
        const std::uint32_t row = pixel.playerIndex <= 6 ? pixel.playerIndex : 0;
        // The expected colour comes from the image's own table, whose values DepthColorsTest
        // checks. What is tested here is that each pixel looks up the right entry.
        ASSERT_EQ(image.DepthColor(row, pixel.depth), PixelAt(image, i)) << i;
    }
}

// Each of these sizes is even in both directions, as the Bayer conversion needs.
INSTANTIATE_TEST_SUITE_P(Resolutions, ConversionReferenceTest,
                         ::testing::Values(runtime::kResolution80x60, runtime::kResolution320x240,
                                           runtime::kResolution640x480));

TEST(StreamImageTest, BayerRowsNotAMultipleOfTheFastStepAreFilledToTheEnd)
{
    StreamImage image;
    // 22 is even, so whole blocks fit, but it is no multiple of 4, 8 or 16, which leaves a
    // remainder at the end of each row.
    image.expectedWidth = 22;
    image.expectedHeight = 4;
    std::vector<std::uint8_t> cells(22 * 4);
    // Each cell holds its own index, so a wrong colour tells which cell was read.
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<std::uint8_t>(i);
    image.ConvertBayerFrame(cells.data());
    // The last block of the first row pair: cells 20, 21 over 42, 43.
    EXPECT_EQ(0xFF15142Au, PixelAt(image, 21));
    // Red is cell 21 = 0x15, blue cell 42 = 0x2A, and green in this lower row is cell 43 = 0x2B.
    // The upper row takes green from cell 20 = 0x14.
    EXPECT_EQ(0xFF152B2Au, PixelAt(image, 22 + 21));
    EXPECT_EQ(0xFF15142Au, PixelAt(image, 20));
}

TEST(StreamImageTest, UnknownResolutionsExpectNoPicture)
{
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution1280x960);
    EXPECT_EQ(1280u, image.expectedWidth);
    EXPECT_EQ(960u, image.expectedHeight);
    // Called after a known resolution on purpose: the expected size must go back to 0 by 0 and not
    // keep 1280 by 960.
    image.SetExpectedSize(9);
    EXPECT_EQ(0u, image.expectedWidth);
    EXPECT_EQ(0u, image.expectedHeight);
}

}  // namespace
