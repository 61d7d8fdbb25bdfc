// PNG pictures written and read back: exact samples for 16-bit depth and 8-bit colour, and the chunks as a strict
// reader checks them (signature, header fields, CRCs).
#include "export/ImageCodec.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads four bytes, most significant first, so 00 00 02 80 gives 640; the caller must know that
// four bytes are there. Each byte is widened to 32 unsigned bits before its shift, because a byte
// of 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t BigEndian(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// One chunk as a test wants it: the four type letters and the payload. Chunks has already checked
// the length and CRC, so neither is kept.
struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// The file's chunks; every CRC and the layout are checked on the way.
std::vector<Chunk> Chunks(const std::vector<std::uint8_t>& png)
{
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Chunk> chunks;
    EXPECT_GE(png.size(), 8u);
    if (png.size() < 8) return chunks;
    EXPECT_EQ(0, std::memcmp(png.data(), signature, 8));
    std::size_t at = 8;
    // Length, type and CRC take 12 bytes around the data. The comparison includes equality because
    // a chunk with no data, such as a closing IEND, is exactly 12 bytes long.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = BigEndian(&png[at]);
        // A length that runs past the end stops the walk before anything is read there. The
        // position then falls short of the file size, and the comparison after the loop reports
        // it.
        if (at + 12 + length > png.size()) break;
        Chunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
        chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        // The CRC covers the type and the data but not the length field, hence the start at offset
        // 4 and the 4 extra bytes.
        EXPECT_EQ(BigEndian(&png[at + 8 + length]), png::ChunkCrc(&png[at + 4], length + 4)) << chunk.type;
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    EXPECT_EQ(png.size(), at) << "nothing after the last whole chunk";
    return chunks;
}

TEST(ImageCodecTest, TheChunkCrcIsPngs)
{
    const std::string check = "123456789";
    // The published check value of CRC-32 ties ChunkCrc to a known answer. Chunks compares files
    // against ChunkCrc itself, so it could not notice an encoder and a checksum that were wrong in
    // the same way.
    EXPECT_EQ(0xCBF43926u, png::ChunkCrc(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()));
    const std::uint8_t iend[] = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(0xAE426082u, png::ChunkCrc(iend, sizeof iend));
}

TEST(ImageCodecTest, DepthPicturesHoldEveryValueExactly)
{
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::size_t stride;
    };
    // The last case is the first 320 x 240 values of a frame laid out 320 a row inside a larger buffer.
    for (const Case c : {Case{640, 480, 640}, Case{80, 60, 80}, Case{1, 1, 1}, Case{3, 2, 7}, Case{320, 240, 0}}) {
        // Strides count values, not bytes, and 0 means rows packed at the width. The encoder is
        // still handed the 0, so its own handling of it is tested.
        const std::size_t stride = c.stride ? c.stride : c.width;
        // The filler marks row padding and the 50 spare values at the end. No sample written below
        // equals it, so an encoder that ignored the stride would fail the comparison: with width 3
        // and stride 7, row 1 starts at index 7, not 3.
        std::vector<std::uint16_t> values(stride * c.height + 50, 0xBEEF);
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                // Smooth surfaces, steps, no reading (0) and the extremes.
                const std::uint16_t extremes[] = {0, 1, 255, 256, 65535, 8000};
                // The plain values peak at 500 + 3 * 639 + 11 * 479 = 7686, so the cast loses
                // nothing.
                values[y * stride + x] = (x + y) % 37 == 0 ? extremes[(x * 7 + y) % 6]
                                                           : static_cast<std::uint16_t>(500 + 3 * x + 11 * y);
            }
        }
        const std::vector<std::uint8_t> file = png::EncodeGrey16(values.data(), c.width, c.height, c.stride);
        const std::vector<Chunk> chunks = Chunks(file);
        ASSERT_EQ(3u, chunks.size()) << c.width;
        EXPECT_EQ("IHDR", chunks[0].type);
        ASSERT_EQ(13u, chunks[0].data.size());
        EXPECT_EQ(c.width, BigEndian(&chunks[0].data[0]));
        EXPECT_EQ(c.height, BigEndian(&chunks[0].data[4]));
        EXPECT_EQ(16, chunks[0].data[8]) << "bits a sample";
        EXPECT_EQ(0, chunks[0].data[9]) << "greyscale";
        EXPECT_EQ("IDAT", chunks[1].type);
        EXPECT_EQ("IEND", chunks[2].type);

        const std::optional<png::DecodedImage> decoded = png::Decode(file.data(), file.size());
        ASSERT_TRUE(decoded) << c.width;
        EXPECT_EQ(c.width, decoded->width);
        EXPECT_EQ(c.height, decoded->height);
        EXPECT_EQ(1, decoded->channels);
        EXPECT_EQ(16, decoded->bitDepth);
        // Mismatches are counted so that a broken picture gives one failure, not thousands.
        // Decoded rows are packed at the width while the source keeps its stride.
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                wrong += decoded->samples[y * c.width + x] != values[y * stride + x];
            }
        }
        EXPECT_EQ(0u, wrong) << c.width << " x " << c.height;
    }
}

// The filter byte of every row of a picture, from its inflated data.
std::vector<int> RowFilters(const std::vector<Chunk>& chunks, std::size_t rowBytes, std::uint32_t height)
{
    std::vector<std::uint8_t> compressed;
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "IDAT") compressed.insert(compressed.end(), chunk.data.begin(), chunk.data.end());
    }
    std::vector<std::uint8_t> rows((rowBytes + 1) * height);
    uLongf size = static_cast<uLongf>(rows.size());
    EXPECT_EQ(Z_OK, uncompress(rows.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())));
    EXPECT_EQ(rows.size(), size);
    std::vector<int> filters;
    for (std::uint32_t y = 0; y < height; ++y) filters.push_back(rows[y * (rowBytes + 1)]);
    return filters;
}

// Bands of four rows of 640 pixels, five kinds over and over, each the prediction of one filter plus a little noise
// that nothing predicts: noise alone (none), a walk from left to right (sub), the row above (up), the mean of the
// left and upper neighbours (average), and Paeth's choice among left, upper and upper left (Paeth). No one filter
// suits the picture; each row's own does.
constexpr std::uint32_t kBandsWidth = 640, kBandsHeight = 100, kBandRows = 4;

// A picture of kBandsWidth x kBandsHeight pixels, `bandRows` rows at a time the prediction of one of the five filters
// in turn from `firstFilter` on, plus a little noise; with bandRows = kBandsHeight, one filter's picture.
std::vector<std::uint8_t> FilterBands(std::uint32_t bandRows = kBandRows, int firstFilter = 0)
{
    constexpr std::size_t row = kBandsWidth * 3;
    std::vector<std::uint8_t> rgb(row * kBandsHeight);
    std::uint32_t noise = 12345;
    for (std::size_t y = 0; y < kBandsHeight; ++y) {
        for (std::size_t i = 0; i < row; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const int small = static_cast<int>(noise >> 29) - 3;  // -3 to 4
            const int a = i >= 3 ? rgb[y * row + i - 3] : 0;
            const int b = y > 0 ? rgb[(y - 1) * row + i] : 0;
            const int c = i >= 3 && y > 0 ? rgb[(y - 1) * row + i - 3] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int predicted[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            rgb[y * row + i] = static_cast<std::uint8_t>(predicted[(y / bandRows + firstFilter) % 5] + small);
        }
    }
    return rgb;
}

TEST(ImageCodecTest, ColourPicturesAreTheRedGreenBlueOfTheBlueGreenRedAlphaPixels)
{
    std::vector<std::uint8_t> noise(33 * 17 * 3);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        std::vector<std::uint8_t> rgb;
    };
    const Case cases[] = {
        {"noise", 33, 17, noise},
        {"bands", kBandsWidth, kBandsHeight, FilterBands()},
        {"one pixel", 1, 1, {200, 201, 202}},
        {"one column", 1, 4, {0, 1, 2, 20, 21, 22, 40, 41, 42, 250, 251, 252}},
    };
    std::vector<std::uint8_t> scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t pixels = std::size_t{c.width} * c.height;
        std::vector<std::uint8_t> bgra(pixels * 4);
        for (std::size_t p = 0; p < pixels; ++p) {
            bgra[4 * p] = c.rgb[3 * p + 2];
            bgra[4 * p + 1] = c.rgb[3 * p + 1];
            bgra[4 * p + 2] = c.rgb[3 * p];
            bgra[4 * p + 3] = static_cast<std::uint8_t>(p);
        }
        const std::vector<std::uint8_t> file = png::EncodeRgb(bgra.data(), c.width, c.height, &scratch);
        const std::vector<Chunk> chunks = Chunks(file);
        ASSERT_FALSE(chunks.empty());
        EXPECT_EQ(8, chunks[0].data[8]);
        EXPECT_EQ(2, chunks[0].data[9]) << "RGB";
        const std::optional<png::DecodedImage> decoded = png::Decode(file.data(), file.size());
        ASSERT_TRUE(decoded);
        ASSERT_EQ(3, decoded->channels);
        EXPECT_EQ(8, decoded->bitDepth);
        ASSERT_EQ(c.rgb.size(), decoded->samples.size());
        for (std::size_t i = 0; i < c.rgb.size(); ++i) ASSERT_EQ(c.rgb[i], decoded->samples[i]) << "byte " << i;
        if (std::string(c.name) == "bands") {
            // Each row takes the filter that suits it: every one of the five serves its bands (the rows after a
            // band's first, whose neighbours above are of the same band).
            const std::vector<int> filters = RowFilters(chunks, std::size_t{c.width} * 3, c.height);
            for (std::uint32_t y = 0; y < c.height; ++y) {
                if (y % kBandRows != 0) {
                    EXPECT_EQ(static_cast<int>(y / kBandRows % 5), filters[y]) << "row " << y;
                }
            }
        }
    }
}

// A picture made for one filter is filtered with it throughout (the rows after the first, which has zeros above
// it), whether all its rows take that filter or each row chooses, and it reads back exactly.
TEST(ImageCodecTest, APictureMadeForOneFilterIsFilteredWithIt)
{
    constexpr std::size_t rowBytes = kBandsWidth * 3;
    std::vector<std::uint8_t> scratch;
    for (int filter = 0; filter < 5; ++filter) {
        SCOPED_TRACE("filter " + std::to_string(filter));
        const std::vector<std::uint8_t> rgb = FilterBands(kBandsHeight, filter);
        std::vector<std::uint8_t> bgra(std::size_t{kBandsWidth} * kBandsHeight * 4);
        for (std::size_t p = 0; p < bgra.size() / 4; ++p) {
            bgra[4 * p] = rgb[3 * p + 2];
            bgra[4 * p + 1] = rgb[3 * p + 1];
            bgra[4 * p + 2] = rgb[3 * p];
        }
        const std::vector<std::uint8_t> file = png::EncodeRgb(bgra.data(), kBandsWidth, kBandsHeight, &scratch);
        const std::vector<int> filters = RowFilters(Chunks(file), rowBytes, kBandsHeight);
        ASSERT_EQ(kBandsHeight, filters.size());
        EXPECT_EQ(std::vector<int>(kBandsHeight - 1, filter), std::vector<int>(filters.begin() + 1, filters.end()));
        const std::optional<png::DecodedImage> decoded = png::Decode(file.data(), file.size());
        ASSERT_TRUE(decoded);
        ASSERT_EQ(rgb.size(), decoded->samples.size());
        EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), decoded->samples.begin()));
    }
}

TEST(ImageCodecTest, WhatIsNotAPngDoesNotDecode)
{
    const std::vector<std::uint8_t> text = {'B', 'M', 0, 0, 1, 2, 3};
    EXPECT_FALSE(png::Decode(text.data(), text.size()));
    std::vector<std::uint16_t> one = {7};
    std::vector<std::uint8_t> file = png::EncodeGrey16(one.data(), 1, 1);
    // Twenty bytes keep the signature and the start of the header chunk, ending after the width,
    // so a valid beginning alone must not decode.
    file.resize(20);
    EXPECT_FALSE(png::Decode(file.data(), file.size()));
    EXPECT_TRUE(png::EncodeGrey16(one.data(), 0, 1).empty());
}

}  // namespace
