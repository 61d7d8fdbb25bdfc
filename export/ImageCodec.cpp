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

// How the rows of a picture are filtered: all with one filter (kNone to kPaeth), or each with the filter that
// suits it by the sum of its bytes taken as signed (the choice of libpng and Pillow).
constexpr int kEachRow = 5;

// Filters the `count` rows from row `first` of the rows of rowBytes bytes at `rows` (`bpp` bytes a pixel) into
// `out`, each row after its filter byte.
void FilterRows(const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t first, std::uint32_t count,
                std::size_t bpp, int filters, std::uint8_t* out)
{
    std::vector<std::uint8_t> trial(filters == kEachRow ? rowBytes : 0);
    for (std::uint32_t y = first; y < first + count; ++y) {
        const std::uint8_t* row = rows + y * rowBytes;
        const std::uint8_t* above = y > 0 ? row - rowBytes : nullptr;
        std::uint8_t* line = out + (y - first) * (rowBytes + 1);
        Filter chosen = filters == kEachRow ? kNone : static_cast<Filter>(filters);
        if (filters == kEachRow) {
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

// One zlib compressor, reset for each use.
class Deflater {
public:
    // The larger hash table (memory level 9) finds the same matches a tenth sooner.
    Deflater() { ready = deflateInit2(&stream, kCompression, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) == Z_OK; }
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

// The filtering that compresses a band of rows from the middle of the picture best: one filter for every row, or
// each row's own. Camera pictures differ: noise repeats best unfiltered, smooth pictures compress best filtered, and
// the rule of the sum of a row's bytes misjudges the first.
int BestFiltering(const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t height, std::size_t bpp,
                  Deflater& deflater)
{
    constexpr std::uint32_t kBandRows = 8;
    const std::uint32_t count = std::min(kBandRows, height);
    const std::uint32_t first = (height - count) / 2;
    std::vector<std::uint8_t> band((rowBytes + 1) * count);
    std::vector<std::uint8_t> compressed(deflater.Bound(band.size()));
    int best = kEachRow;
    std::size_t smallest = std::numeric_limits<std::size_t>::max();
    for (const int filters : {kEachRow, int{kNone}, int{kSub}, int{kUp}, int{kAverage}, int{kPaeth}}) {
        FilterRows(rows, rowBytes, first, count, bpp, filters, band.data());
        const std::size_t size = deflater.Compress(band.data(), band.size(), compressed.data(), compressed.size());
        if (size > 0 && size < smallest) {
            smallest = size;
            best = filters;
        }
    }
    return best;
}

// The PNG file of filtered rows: header, one compressed data chunk, end. Empty when zlib fails.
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
    return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

}  // namespace png
