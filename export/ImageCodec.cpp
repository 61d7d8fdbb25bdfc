#include "export/ImageCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// The one copy of stb's PNG reader in the program, kept private to this file. Pictures are written with zlib.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace png {
namespace {

// zlib's fastest level: about three times as fast as its default for files a tenth or so larger (depth pictures
// come out smaller than stb's at its level 5). A shared export of an hour of frames is made in minutes, not hours.
constexpr int kCompression = 1;

// Row filters of PNG.
enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size)
{
    PutBigEndian32(out, static_cast<std::uint32_t>(size));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    PutBigEndian32(out, ChunkCrc(out.data() + typeAt, size + 4));
}

// A PNG's bytes are counted in 32 bits, and zlib's in its own unsigned long.
bool FitsPng(std::size_t bytes) { return bytes <= std::numeric_limits<std::uint32_t>::max() / 2; }

std::uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// `row` filtered with `filter` against the row above (null for the first row, which has zeros above it) into
// `out`, `bpp` bytes a pixel. One loop for each filter, so that each compiles to a plain pass over the row.
void FilterRow(Filter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t bpp,
               std::uint8_t* out)
{
    const std::size_t lead = std::min(bpp, size);
    if (!above && (filter == kUp || filter == kPaeth)) filter = filter == kUp ? kNone : kSub;
    switch (filter) {
    case kNone: std::memcpy(out, row, size); return;
    case kSub:
        std::memcpy(out, row, lead);
        for (std::size_t i = lead; i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
        return;
    case kUp:
        for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        return;
    case kAverage:
        for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (above ? above[i] / 2 : 0));
        for (std::size_t i = lead; i < size; ++i) {
            out[i] = static_cast<std::uint8_t>(row[i] - (row[i - bpp] + (above ? above[i] : 0)) / 2);
        }
        return;
    case kPaeth:
        for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        for (std::size_t i = lead; i < size; ++i) {
            out[i] = static_cast<std::uint8_t>(row[i] - Paeth(row[i - bpp], above[i], above[i - bpp]));
        }
        return;
    }
}

// How well a filtered row is likely to compress: the sum of its bytes taken as signed (small is good), the choice
// of libpng and Pillow.
std::uint64_t Cost(const std::uint8_t* filtered, std::size_t size)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(filtered[i])));
    return sum;
}

// Filters the `height` rows of rowBytes bytes at `rows` (`bpp` bytes a pixel) into `out`, each row after its
// filter byte: `filter` for every row, or the cheapest of the five for each row when `adaptive`.
void FilterRows(const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t height, std::size_t bpp, bool adaptive,
                Filter filter, std::uint8_t* out)
{
    std::vector<std::uint8_t> trial(adaptive ? rowBytes : 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rows + y * rowBytes;
        const std::uint8_t* above = y > 0 ? row - rowBytes : nullptr;
        std::uint8_t* line = out + y * (rowBytes + 1);
        Filter chosen = filter;
        if (adaptive) {
            std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
            for (const Filter candidate : {kNone, kSub, kUp, kAverage, kPaeth}) {
                FilterRow(candidate, row, above, rowBytes, bpp, trial.data());
                const std::uint64_t cost = Cost(trial.data(), rowBytes);
                if (cost < best) {
                    best = cost;
                    chosen = candidate;
                }
            }
        }
        line[0] = chosen;
        FilterRow(chosen, row, above, rowBytes, bpp, line + 1);
    }
}

// The PNG file of filtered rows: header, one compressed data chunk, end. Empty when zlib fails.
std::vector<std::uint8_t> PngFile(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                  std::uint8_t colourType, const std::uint8_t* filtered, std::size_t size)
{
    z_stream stream{};
    if (deflateInit(&stream, kCompression) != Z_OK) return {};
    const uLong bound = deflateBound(&stream, static_cast<uLong>(size));
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t header[13];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // Bit depth, colour type, deflate, adaptive filtering, not interlaced.
    header[8] = bitDepth;
    header[9] = colourType;
    header[10] = header[11] = header[12] = 0;
    PutChunk(file, "IHDR", header, sizeof header);
    // The data chunk is compressed in place after its length and type; both are filled in afterwards.
    const std::size_t chunkAt = file.size();
    file.resize(chunkAt + 8 + bound);
    stream.next_in = const_cast<Bytef*>(filtered);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = file.data() + chunkAt + 8;
    stream.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&stream, Z_FINISH);
    const std::size_t compressed = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return {};
    file.resize(chunkAt + 8 + compressed);
    for (int i = 0; i < 4; ++i) file[chunkAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(compressed >> (24 - 8 * i));
    std::memcpy(&file[chunkAt + 4], "IDAT", 4);
    PutBigEndian32(file, ChunkCrc(&file[chunkAt + 4], compressed + 4));
    PutChunk(file, "IEND", nullptr, 0);
    return file;
}

}  // namespace

std::vector<std::uint8_t> EncodeRgb(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                                    std::vector<std::uint8_t>* scratch)
{
    const std::size_t pixels = std::size_t{width} * height;
    const std::size_t rowBytes = std::size_t{width} * 3;
    if (pixels == 0 || !FitsPng((rowBytes + 1) * height)) return {};
    // The scratch buffer holds the red-green-blue rows, then the filtered ones.
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t>& buffer = scratch ? *scratch : local;
    buffer.resize(pixels * 3 + (rowBytes + 1) * height);
    std::uint8_t* rgb = buffer.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = bgra[4 * i + 2];
        rgb[3 * i + 1] = bgra[4 * i + 1];
        rgb[3 * i + 2] = bgra[4 * i];
    }
    // Camera pictures: each row filtered the way that suits it.
    std::uint8_t* filtered = rgb + pixels * 3;
    FilterRows(rgb, rowBytes, height, 3, true, kNone, filtered);
    return PngFile(width, height, 8, 2, filtered, (rowBytes + 1) * height);
}

std::vector<std::uint8_t> EncodeGrey16(const std::uint16_t* values, std::uint32_t width, std::uint32_t height,
                                       std::size_t stride, std::vector<std::uint8_t>* scratch)
{
    if (stride == 0) stride = width;
    const std::size_t rowBytes = std::size_t{width} * 2;
    if (width == 0 || height == 0 || !FitsPng((rowBytes + 1) * height)) return {};
    // The scratch buffer holds the rows of samples, most significant byte first as PNG stores them, then the
    // filtered rows.
    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t>& buffer = scratch ? *scratch : local;
    buffer.resize(rowBytes * height + (rowBytes + 1) * height);
    std::uint8_t* rows = buffer.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint16_t* row = values + y * stride;
        std::uint8_t* out = rows + y * rowBytes;
        for (std::uint32_t x = 0; x < width; ++x) {
            out[2 * x] = static_cast<std::uint8_t>(row[x] >> 8);
            out[2 * x + 1] = static_cast<std::uint8_t>(row[x]);
        }
    }
    // Every row with the "up" filter: depth's smooth surfaces repeat from row to row, and it beats choosing per row.
    std::uint8_t* filtered = rows + rowBytes * height;
    FilterRows(rows, rowBytes, height, 2, false, kUp, filtered);
    return PngFile(width, height, 16, 0, filtered, (rowBytes + 1) * height);
}

std::optional<DecodedImage> Decode(const std::uint8_t* bytes, std::size_t size)
{
    if (!bytes || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    const int length = static_cast<int>(size);
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) return std::nullopt;
    DecodedImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.channels = channels;
    const std::size_t count = std::size_t{image.width} * image.height * static_cast<std::size_t>(channels);
    int read = 0;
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
        image.samples.assign(samples, samples + count);
        stbi_image_free(samples);
    }
    return image;
}

std::uint32_t ChunkCrc(const std::uint8_t* data, std::size_t size)
{
    return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

}  // namespace png
