// Thread: the sensor window thread (BackgroundGrid), the depth writer (the table).
#include "recording/BackgroundTable.h"

#include "formats/RunManifest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

// The table's points: the projection that every run's manifest names, on the table's own grid.
const DepthProjection& TableProjection()
{
    // Built once, on first use, which C++ makes safe between threads. BackgroundPointAt and the
    // table rows share it, so both give the same point for the same cell.
    static const DepthProjection projection(ManifestProjection{}, kBackgroundColumns, kBackgroundRows);
    return projection;
}

// Writes the value with exactly six decimals and returns the end, adding no terminator; the caller
// provides the room. The value must be finite and its millionfold must fit in 64 bits. For
// example, -1.5 scales to 1500000, splits into 1 and 500000, and becomes "-1.500000". The sign
// comes from the sign bit, so negative zero keeps its minus.
char* PutFixed(char* p, float value)
{
    const double wide = value;
    if (std::signbit(wide)) *p++ = '-';
    // A float carries at most 24 significant bits, so its product with 10^6 (below 2^44 of mantissa) is exact in
    // double; rounding that product to an integer, ties to even, is the correctly rounded sixth decimal.
    const auto scaled = static_cast<std::uint64_t>(std::nearbyint(std::fabs(wide) * 1e6));
    std::uint64_t whole = scaled / 1000000;
    std::uint32_t fraction = static_cast<std::uint32_t>(scaled % 1000000);
    char digits[20];
    int count = 0;
    // Digits come out lowest first and are copied in reverse; testing at the end gives a zero
    // whole part its one digit.
    do {
        digits[count++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (count > 0) *p++ = digits[--count];
    *p++ = '.';
    // Filled from the right so that leading zeros are kept: 0.05 has the fraction 50000 and is
    // written as "050000".
    for (int i = 5; i >= 0; --i) {
        p[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return p + 6;
}

// Longest line: three numbers of at most "-NN.NNNNNN" (|value| < 100), two commas, CR LF.
constexpr std::size_t kMaxLineLength = 3 * 12 + 2 + 2;

}  // namespace

BackgroundPoint BackgroundPointAt(int row, int column, std::uint16_t millimetres)
{
    return TableProjection().Point(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column), millimetres);
}

void BackgroundGrid(const std::uint16_t* depth, std::uint32_t width, std::uint32_t height, std::uint16_t* grid)
{
    constexpr auto columns = static_cast<std::uint32_t>(kBackgroundColumns);
    constexpr auto rows = static_cast<std::uint32_t>(kBackgroundRows);
    for (std::uint32_t row = 0; row < rows; ++row) {
        std::uint16_t* out = grid + static_cast<std::size_t>(row) * columns;
        // Without a usable frame the grid is still filled, with zeros, so the caller never reads
        // stale values.
        if (!depth || width == 0 || height == 0) {
            std::fill(out, out + columns, std::uint16_t{0});
            continue;
        }
        // Picks one source pixel per cell without averaging. Multiplying before dividing keeps the
        // scale: a source twice as wide as the grid gives columns 0, 2, 4, and one half as high
        // repeats rows 0, 0, 1, 1.
        const std::uint16_t* in = depth + static_cast<std::size_t>(row * height / rows) * width;
        for (std::uint32_t column = 0; column < columns; ++column) out[column] = in[column * width / columns];
    }
}

void AppendFixed(std::string& out, float value)
{
    char text[32];
    char* end = PutFixed(text, value);
    out.append(text, end);
}

// `depth` is the start of the whole grid, not of firstRow. Rows are added after what `out` already
// holds.
void AppendBackgroundRows(const std::uint16_t* depth, int firstRow, int rowCount, std::string& out)
{
    const DepthProjection& projection = TableProjection();
    const std::size_t start = out.size();
    // Grows to the longest possible size first, so that PutFixed can write through a bare pointer;
    // the last resize cuts off what was not used.
    out.resize(start + static_cast<std::size_t>(rowCount) * kBackgroundColumns * kMaxLineLength);
    char* p = &out[start];
    for (int r = firstRow; r < firstRow + rowCount; ++r) {
        const std::uint16_t* values = depth + static_cast<std::size_t>(r) * kBackgroundColumns;
        for (int c = 0; c < kBackgroundColumns; ++c) {
            const DepthPoint point = projection.Point(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c), values[c]);
            p = PutFixed(p, point.x);
            *p++ = ',';
            p = PutFixed(p, point.y);
            *p++ = ',';
            p = PutFixed(p, point.z);
            *p++ = '\r';
            *p++ = '\n';
        }
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

bool WriteBackgroundTable(RecordingFileSystem& files, const std::u16string& path, const std::uint16_t* depth,
                          CreateMode mode, std::uint64_t* bytesWritten)
{
    if (bytesWritten) *bytesWritten = 0;
    std::unique_ptr<RecordingFile> file = files.Create(path, mode);
    if (!file) return false;
    constexpr int kRowsPerWrite = 32;
    std::string text;
    text.reserve(static_cast<std::size_t>(kRowsPerWrite) * kBackgroundColumns * kMaxLineLength);
    bool ok = true;
    // Each batch is a full kRowsPerWrite rows, the last one too, so kBackgroundRows has to be a
    // multiple of it or the last batch would read past the grid.
    for (int row = 0; row < kBackgroundRows && ok; row += kRowsPerWrite) {
        text.clear();
        AppendBackgroundRows(depth, row, kRowsPerWrite, text);
        const std::size_t written = file->WritePart(text.data(), text.size());
        // Counted before the check, so a short write still reports the bytes that were written.
        if (bytesWritten) *bytesWritten += written;
        ok = written == text.size();
    }
    // Close comes first so that it runs even after a failed write; its own failure also makes the
    // result false.
    return file->Close() && ok;
}
