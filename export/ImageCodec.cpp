/*
 * Turns raw pixel rows into complete PNG files in memory and reads such files back into samples.
 * Colour is reordered and handed to stb's own PNG writer; depth is filtered here row by row,
 * compressed with stb's zlib routine and wrapped in chunks by PutChunk. An empty vector from an
 * encoder and nullopt from Decode mean failure. stb counts bytes in int, so the encoders and
 * Decode ask FitsStb before they cast a size.
 */
#include "export/ImageCodec.h"

#include <cstdlib>
#include <cstring>
#include <limits>

// The one copy of stb's PNG writer and reader in the program, kept private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace png {
namespace {

// The shortest match search of stb's compressor: the depth pictures' rows repeat little beyond their neighbours,
// and longer searches cost a fifth more time for about 2 % smaller files.
constexpr int kDepthCompression = 5;
// PNG's number for the "up" filter; it stands as the first byte of every depth row.
constexpr int kFilterUp = 2;

// Owns what stb allocates.
struct StbBytes {
    // Comes from malloc, stb's default allocator, hence free in the destructor. A copy would free
    // the same block twice, so it stays a local of one encoder.
    unsigned char* data = nullptr;
    int size = 0;
    ~StbBytes() { std::free(data); }
};

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Highest byte first: 640 (0x280) becomes 00 00 02 80.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size)
{
    // The length counts the data alone, not the type or the CRC.
    PutBigEndian32(out, static_cast<std::uint32_t>(size));
    // An index rather than a pointer, because the inserts below may move the vector's memory.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    // The CRC covers the four type bytes and the data but not the length, so it starts at typeAt.
    PutBigEndian32(out, ChunkCrc(out.data() + typeAt, size + 4));
}

bool FitsStb(std::size_t bytes) { return bytes <= static_cast<std::size_t>(std::numeric_limits<int>::max()); }

}  // namespace

std::vector<std::uint8_t> EncodeRgb(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                                    std::vector<std::uint8_t>* scratch)
{
    const std::size_t pixels = std::size_t{width} * height;
    // The limit applies to the three bytes per pixel that stb gets: 640 x 480 needs 921,600.
    if (pixels == 0 || !FitsStb(pixels * 3)) return {};
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t>& rgb = scratch ? *scratch : local;
    rgb.resize(pixels * 3);
    // Blue 10, green 20, red 30, alpha 255 becomes 30, 20, 10.
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = bgra[4 * i + 2];
        rgb[3 * i + 1] = bgra[4 * i + 1];
        rgb[3 * i + 2] = bgra[4 * i];
    }
    StbBytes encoded;
    encoded.data = stbi_write_png_to_mem(rgb.data(), static_cast<int>(width * 3), static_cast<int>(width),
                                         static_cast<int>(height), 3, &encoded.size);
    if (!encoded.data) return {};
    return std::vector<std::uint8_t>(encoded.data, encoded.data + encoded.size);
}

std::vector<std::uint8_t> EncodeGrey16(const std::uint16_t* values, std::uint32_t width, std::uint32_t height,
                                       std::size_t stride, std::vector<std::uint8_t>* scratch)
{
    if (stride == 0) stride = width;
    // One filter byte, then two bytes per value: 1281 for a row of 640.
    const std::size_t rowBytes = 1 + std::size_t{width} * 2;
    if (width == 0 || height == 0 || !FitsStb(rowBytes * height)) return {};

    // Every row with the "up" filter: each byte less the byte above it, which suits depth's smooth surfaces.
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t>& rows = scratch ? *scratch : local;
    rows.resize(rowBytes * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint16_t* row = values + y * stride;
        // The stride counts values, not bytes. The first row has no row above and is filtered
        // against zeros, as PNG prescribes.
        const std::uint16_t* above = y > 0 ? row - stride : nullptr;
        std::uint8_t* out = &rows[y * rowBytes];
        *out++ = kFilterUp;
        for (std::uint32_t x = 0; x < width; ++x) {
            // High and low byte are subtracted separately, modulo 256: 0x0400 under 0x03FF gives 1
            // and 1 (0x00 - 0xFF wraps to 1). A reader adds with the same wrap and gets the exact
            // value back.
            const std::uint16_t up = above ? above[x] : 0;
            *out++ = static_cast<std::uint8_t>((row[x] >> 8) - (up >> 8));
            *out++ = static_cast<std::uint8_t>((row[x] & 0xFF) - (up & 0xFF));
        }
    }
    StbBytes compressed;
    compressed.data =
        stbi_zlib_compress(rows.data(), static_cast<int>(rows.size()), &compressed.size, kDepthCompression);
    if (!compressed.data) return {};

    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Three chunks of 12 bytes around their data (length, type, CRC), plus the 13 bytes of the
    // header chunk.
    file.reserve(file.size() + 3 * 12 + 13 + static_cast<std::size_t>(compressed.size));
    std::vector<std::uint8_t> header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    // 16 bits, greyscale, deflate, adaptive filtering, not interlaced.
    header.insert(header.end(), {16, 0, 0, 0, 0});
    PutChunk(file, "IHDR", header.data(), header.size());
    PutChunk(file, "IDAT", compressed.data, static_cast<std::size_t>(compressed.size));
    PutChunk(file, "IEND", nullptr, 0);
    return file;
}

std::optional<DecodedImage> Decode(const std::uint8_t* bytes, std::size_t size)
{
    if (!bytes || !FitsStb(size)) return std::nullopt;
    const int length = static_cast<int>(size);
    int width = 0, height = 0, channels = 0;
    // Parses the header only. The channel count found here is requested again when loading, so
    // that stb's buffer holds exactly `count` samples.
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) return std::nullopt;
    DecodedImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.channels = channels;
    const std::size_t count = std::size_t{image.width} * image.height * static_cast<std::size_t>(channels);
    int read = 0;
    // The loader has to match the file's depth: stb would scale 8-bit samples up to 16 bits, or
    // cut 16-bit ones to their high byte.
    if (stbi_is_16_bit_from_memory(bytes, length)) {
        image.bitDepth = 16;
        stbi_us* samples = stbi_load_16_from_memory(bytes, length, &width, &height, &read, channels);
        if (!samples) return std::nullopt;
        image.samples.assign(samples, samples + count);
        stbi_image_free(samples);
    } else {
        image.bitDepth = 8;
        stbi_uc* samples = stbi_load_from_memory(bytes, length, &width, &height, &read, channels);
        if (!samples) return std::nullopt;
        // Widened without scaling: 255 stays 255.
        image.samples.assign(samples, samples + count);
        stbi_image_free(samples);
    }
    return image;
}

std::uint32_t ChunkCrc(const std::uint8_t* data, std::size_t size)
{
    // stb's own table-driven CRC, the one its writer puts into every chunk.
    return stbiw__crc32(const_cast<unsigned char*>(data), static_cast<int>(size));
}

}  // namespace png
