#include "export/ImageCodec.h"

#if defined(PAVORET_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

// The one copy of stb's PNG reader in the program, kept private to this file. Pictures are written with libdeflate
// (zlib in the Windows tree).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace png {
namespace {

// The fastest level: about three times as fast as zlib's default for files a tenth or so larger (depth pictures
// come out smaller than stb's at its level 5). A shared export of an hour of frames is made in minutes, not hours.
constexpr int kCompression = 1;

// Row filters of PNG.
enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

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

// A PNG's bytes are counted in 32 bits, and zlib's in its own unsigned long (32 bits on Windows).
bool FitsPng(std::size_t bytes) { return bytes <= std::numeric_limits<std::uint32_t>::max() / 2; }

// The byte that filter F predicts from the left (a), upper (b) and upper left (c) neighbours. In int arithmetic
// without branches, so that the loops over a row below compile to vector code.
template <Filter F>
int Predicted(int a, int b, int c)
{
    if constexpr (F == kNone) {
        return 0;
    } else if constexpr (F == kSub) {
        return a;
    } else if constexpr (F == kUp) {
        return b;
    } else if constexpr (F == kAverage) {
        return (a + b) >> 1;
    } else {
        // Paeth's: of a, b and c, the one nearest to a + b - c, in that order when two are as near.
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
}

// `row` filtered with F against `above` (a row of zeros above the first) into `out`, `bpp` bytes a pixel; the
// first pixel has zeros to its left.
template <Filter F>
void FilterRowWith(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t bpp,
                   std::uint8_t* out)
{
    const std::size_t lead = std::min(bpp, size);
    for (std::size_t i = 0; i < lead; ++i) out[i] = static_cast<std::uint8_t>(row[i] - Predicted<F>(0, above[i], 0));
    for (std::size_t i = lead; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - Predicted<F>(row[i - bpp], above[i], above[i - bpp]));
    }
}

// A filtered byte taken as signed, without its sign: 0 to 128.
std::uint8_t Magnitude(std::uint8_t filtered) { return std::min(filtered, static_cast<std::uint8_t>(-filtered)); }

// How well `row` filtered with F is likely to compress: the sum of its filtered bytes taken as signed (small is
// good), the choice of libpng and Pillow. Counted without writing the row, in sums of 32 bits that cannot overflow.
template <Filter F>
std::uint64_t FilteredCost(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t bpp)
{
    constexpr std::size_t kSpan = std::size_t{1} << 24;
    const std::size_t lead = std::min(bpp, size);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < lead; ++i) {
        total += Magnitude(static_cast<std::uint8_t>(row[i] - Predicted<F>(0, above[i], 0)));
    }
    for (std::size_t start = lead; start < size; start += kSpan) {
        const std::size_t end = std::min(size, start + kSpan);
        std::uint32_t sum = 0;
        for (std::size_t i = start; i < end; ++i) {
            sum += Magnitude(static_cast<std::uint8_t>(row[i] - Predicted<F>(row[i - bpp], above[i], above[i - bpp])));
        }
        total += sum;
    }
    return total;
}

void FilterRow(Filter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t bpp,
               std::uint8_t* out)
{
    switch (filter) {
    case kNone: std::memcpy(out, row, size); return;
    case kSub: FilterRowWith<kSub>(row, above, size, bpp, out); return;
    case kUp: FilterRowWith<kUp>(row, above, size, bpp, out); return;
    case kAverage: FilterRowWith<kAverage>(row, above, size, bpp, out); return;
    case kPaeth: FilterRowWith<kPaeth>(row, above, size, bpp, out); return;
    }
}

// The filter whose row costs least (the first of them when several do).
Filter CheapestFilter(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t bpp)
{
    const std::uint64_t costs[] = {FilteredCost<kNone>(row, above, size, bpp), FilteredCost<kSub>(row, above, size, bpp),
                                   FilteredCost<kUp>(row, above, size, bpp), FilteredCost<kAverage>(row, above, size, bpp),
                                   FilteredCost<kPaeth>(row, above, size, bpp)};
    return static_cast<Filter>(std::min_element(std::begin(costs), std::end(costs)) - std::begin(costs));
}

// How the rows of a picture are filtered: all with one filter (kNone to kPaeth), or each with the filter that
// suits it by the sum of its bytes taken as signed (the choice of libpng and Pillow).
constexpr int kEachRow = 5;

// Filters the `count` rows from row `first` of the rows of rowBytes bytes at `rows` (`bpp` bytes a pixel) into
// `out`, each row after its filter byte.
void FilterRows(const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t first, std::uint32_t count,
                std::size_t bpp, int filters, std::uint8_t* out)
{
    const std::vector<std::uint8_t> zeros(first == 0 ? rowBytes : 0);
    for (std::uint32_t y = first; y < first + count; ++y) {
        const std::uint8_t* row = rows + y * rowBytes;
        const std::uint8_t* above = y > 0 ? row - rowBytes : zeros.data();
        std::uint8_t* line = out + (y - first) * (rowBytes + 1);
        const Filter chosen = filters == kEachRow ? CheapestFilter(row, above, rowBytes, bpp) : static_cast<Filter>(filters);
        line[0] = chosen;
        FilterRow(chosen, row, above, rowBytes, bpp, line + 1);
    }
}

// One compressor of zlib streams (the deflate data of a PNG picture), for one picture after another.
#if defined(PAVORET_LIBDEFLATE)
class Deflater {
public:
    Deflater() : compressor(libdeflate_alloc_compressor(kCompression)) {}
    ~Deflater()
    {
        if (compressor) libdeflate_free_compressor(compressor);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::size_t Bound(std::size_t size) { return compressor ? libdeflate_zlib_compress_bound(compressor, size) : 0; }
    // The compressed size (at most Bound(size) bytes at `out`), or 0 when there is no compressor.
    std::size_t Compress(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t room)
    {
        return compressor ? libdeflate_zlib_compress(compressor, data, size, out, room) : 0;
    }

private:
    libdeflate_compressor* compressor;
};
#else
class Deflater {
public:
    Deflater() { ready = deflateInit2(&stream, kCompression, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater()
    {
        if (ready) deflateEnd(&stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::size_t Bound(std::size_t size) { return ready ? deflateBound(&stream, static_cast<uLong>(size)) : 0; }
    // The compressed size (at most Bound(size) bytes at `out`), or 0 when zlib fails.
    std::size_t Compress(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t room)
    {
        if (!ready || deflateReset(&stream) != Z_OK) return 0;
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = out;
        stream.avail_out = static_cast<uInt>(room);
        return deflate(&stream, Z_FINISH) == Z_STREAM_END ? static_cast<std::size_t>(stream.total_out) : 0;
    }

private:
    z_stream stream{};
    bool ready = false;
};
#endif

// The filtering that compresses a band of rows from the middle of the picture best: none, "up" or Paeth's for every
// row, or each row's own. Camera pictures differ: noise repeats best unfiltered, smooth pictures compress best
// filtered, and the rule of the sum of a row's bytes misjudges the first. Sub and average for every row are not
// tried: where they suit the rows, each row's own choice takes them, and no picture tried compressed better with
// them (the trials are a sixth of a picture's time).
int BestFiltering(const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t height, std::size_t bpp,
                  Deflater& deflater)
{
    // With eight rows, one picture in ten of a recorded run took a filtering that made its file a fifth larger.
    constexpr std::uint32_t kBandRows = 16;
    const std::uint32_t count = std::min(kBandRows, height);
    const std::uint32_t first = (height - count) / 2;
    std::vector<std::uint8_t> band((rowBytes + 1) * count);
    std::vector<std::uint8_t> compressed(deflater.Bound(band.size()));
    int best = kEachRow;
    std::size_t smallest = std::numeric_limits<std::size_t>::max();
    for (const int filters : {kEachRow, int{kNone}, int{kUp}, int{kPaeth}}) {
        FilterRows(rows, rowBytes, first, count, bpp, filters, band.data());
        const std::size_t size = deflater.Compress(band.data(), band.size(), compressed.data(), compressed.size());
        if (size > 0 && size < smallest) {
            smallest = size;
            best = filters;
        }
    }
    return best;
}

// The PNG file of filtered rows: header, one compressed data chunk, end. Empty when compression fails.
std::vector<std::uint8_t> PngFile(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                  std::uint8_t colourType, const std::uint8_t* filtered, std::size_t size,
                                  Deflater& deflater)
{
    const std::size_t bound = deflater.Bound(size);
    if (bound == 0) return {};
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
    const std::size_t compressed = deflater.Compress(filtered, size, file.data() + chunkAt + 8, bound);
    if (compressed == 0) return {};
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
    Deflater deflater;
    std::uint8_t* filtered = rgb + pixels * 3;
    FilterRows(rgb, rowBytes, 0, height, 3, BestFiltering(rgb, rowBytes, height, 3, deflater), filtered);
    return PngFile(width, height, 8, 2, filtered, (rowBytes + 1) * height, deflater);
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
    Deflater deflater;
    std::uint8_t* filtered = rows + rowBytes * height;
    FilterRows(rows, rowBytes, 0, height, 2, kUp, filtered);
    return PngFile(width, height, 16, 0, filtered, (rowBytes + 1) * height, deflater);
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
#if defined(PAVORET_LIBDEFLATE)
    return libdeflate_crc32(0, data, size);
#else
    return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
#endif
}

}  // namespace png
