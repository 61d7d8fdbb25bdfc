/*
 * Writes a Motion-JPEG AVI file front to back, then goes back to fill in what was unknown at the
 * start. Create reserves fixed-size headers and opens the first segment; AddFrame appends one
 * chunk per picture and starts a new segment when the current one would pass its limit; Close
 * writes the last indexes and the headers again with their final counts. The methods share
 * `position`, the logical end of the file, which is where the stream must stand whenever Put is
 * called.
 */
#include "export/MjpegAvi.h"

#include "export/ExportFiles.h"

#include <cerrno>
#include <cstring>

namespace exporting {
namespace {

// Room in the header for the segments' indexes: 256 segments of 1 GiB.
constexpr std::uint32_t kSuperIndexEntries = 256;
constexpr std::uint32_t kIndexOfIndexes = 0;
constexpr std::uint32_t kIndexOfChunks = 1;
constexpr std::uint32_t kKeyFrame = 0x10;
constexpr std::uint32_t kHasIndex = 0x10;
// With 256 super-index entries the strl list takes 4244 bytes, the hdrl list 4588 and the whole
// header 4608. WriteHeaders compares its output with that sum, so a field added there needs its
// size added here.
constexpr std::uint32_t kStrlSize = 4 + (8 + 56) + (8 + 40) + (8 + 24 + 16 * kSuperIndexEntries);
constexpr std::uint32_t kOdmlSize = 4 + 8 + 248;
constexpr std::uint32_t kHdrlSize = 4 + (8 + 56) + (8 + kStrlSize) + (8 + kOdmlSize);
// RIFF, its size and form, the hdrl list, then the movi list's head.
constexpr std::uint64_t kHeaderSize = 12 + 8 + kHdrlSize;

// The first letter goes into the lowest byte, so Le writes the letters in reading order.
std::uint32_t FourCc(const char (&code)[5])
{
    return static_cast<std::uint32_t>(code[0]) | (static_cast<std::uint32_t>(code[1]) << 8) |
           (static_cast<std::uint32_t>(code[2]) << 16) | (static_cast<std::uint32_t>(code[3]) << 24);
}

// Appends the low `bytes` bytes of the value, least significant first. Bytes past the eighth are
// written as zero, because shifting a 64-bit value by 64 or more is undefined; the headers use
// this for their runs of reserved zeros.
void Le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
}

}  // namespace

// Closes the stream but writes no index or count; a file meant to be played needs Close before
// this.
MjpegAviWriter::~MjpegAviWriter()
{
    if (file) std::fclose(file);
}

// Reads errno, so the public methods set it to 0 on entry; otherwise an older error could be named
// as the reason.
bool MjpegAviWriter::Fail(std::string* error, const std::string& what)
{
    if (error) *error = what + ": " + (errno != 0 ? std::strerror(errno) : "unknown error");
    return false;
}

bool MjpegAviWriter::Put(const void* data, std::size_t size)
{
    if (size == 0) return true;
    if (std::fwrite(data, 1, size, file) != size) return false;
    position += size;
    return true;
}

bool MjpegAviWriter::Put32(std::uint32_t value)
{
    std::vector<std::uint8_t> bytes;
    Le(bytes, value, 4);
    return Put(bytes.data(), 4);
}

bool MjpegAviWriter::PutFourCc(const char (&code)[5]) { return Put(code, 4); }

// Rewrites four bytes already in the file and returns to the end. `position` stays as it was,
// since the file does not grow.
bool MjpegAviWriter::Patch32(std::uint64_t at, std::uint32_t value)
{
    std::vector<std::uint8_t> bytes;
    Le(bytes, value, 4);
    return SeekFile(file, at) && std::fwrite(bytes.data(), 1, 4, file) == 4 && SeekFile(file, position);
}

bool MjpegAviWriter::Create(const std::filesystem::path& path, std::uint32_t w, std::uint32_t h, std::uint32_t numerator,
                            std::uint32_t denominator, std::string* error)
{
    errno = 0;
    file = OpenBinaryFile(path, "w+b");
    if (!file) return Fail(error, "cannot be created");
    width = w;
    height = h;
    rateNumerator = numerator;
    rateDenominator = denominator;
    // The headers' counts are known at the end; their room is kept now.
    if (!WriteHeaders() || !BeginSegment()) return Fail(error, "cannot be written");
    return true;
}

// Runs twice: from Create with zero counts to reserve the room, and from Close with the final
// ones. Both runs give the same length because the super index has a fixed number of entries.
// Numerator and denominator of the rate must both be nonzero, as they are divided by.
bool MjpegAviWriter::WriteHeaders()
{
    std::vector<std::uint8_t> h;
    const auto fourCc = [&](const char (&code)[5]) { Le(h, FourCc(code), 4); };
    const std::uint32_t total = static_cast<std::uint32_t>(frames);
    const std::uint32_t buffer = largest + 8;
    fourCc("RIFF");
    Le(h, firstRiffSize, 4);  // known once the first segment ends
    fourCc("AVI ");
    fourCc("LIST");
    Le(h, kHdrlSize, 4);
    fourCc("hdrl");
    fourCc("avih");
    Le(h, 56, 4);
    // Microseconds per frame, rounded: 30/1 gives 33333.
    Le(h, static_cast<std::uint64_t>(1000000.0 * rateDenominator / rateNumerator + 0.5), 4);
    Le(h, static_cast<std::uint64_t>(buffer) * rateNumerator / rateDenominator, 4);
    Le(h, 0, 4);
    Le(h, kHasIndex, 4);
    // This count covers the first RIFF segment alone, for players that read no further; the stream
    // header and dmlh carry the total.
    Le(h, firstSegmentFrames, 4);
    Le(h, 0, 4);
    Le(h, 1, 4);
    Le(h, buffer, 4);
    Le(h, width, 4);
    Le(h, height, 4);
    Le(h, 0, 16);
    fourCc("LIST");
    Le(h, kStrlSize, 4);
    fourCc("strl");
    fourCc("strh");
    Le(h, 56, 4);
    fourCc("vids");
    fourCc("MJPG");
    Le(h, 0, 4);            // flags
    Le(h, 0, 4);            // priority, language
    Le(h, 0, 4);            // initial frames
    Le(h, rateDenominator, 4);
    Le(h, rateNumerator, 4);
    Le(h, 0, 4);            // start
    Le(h, total, 4);        // length
    Le(h, buffer, 4);
    Le(h, 0xFFFFFFFFu, 4);  // quality: the default
    Le(h, 0, 4);            // sample size: frames vary
    Le(h, 0, 2);
    Le(h, 0, 2);
    Le(h, width, 2);
    Le(h, height, 2);
    fourCc("strf");
    Le(h, 40, 4);
    Le(h, 40, 4);
    Le(h, width, 4);
    Le(h, height, 4);
    Le(h, 1, 2);
    Le(h, 24, 2);
    fourCc("MJPG");
    Le(h, std::uint64_t{width} * height * 3, 4);
    Le(h, 0, 16);
    fourCc("indx");
    Le(h, 24 + 16 * kSuperIndexEntries, 4);
    Le(h, 4, 2);
    Le(h, 0, 1);
    Le(h, kIndexOfIndexes, 1);
    Le(h, superIndex.size(), 4);
    fourCc("00dc");
    Le(h, 0, 12);
    for (std::uint32_t i = 0; i < kSuperIndexEntries; ++i) {
        const IndexEntry entry = i < superIndex.size() ? superIndex[i] : IndexEntry{0, 0, 0};
        Le(h, entry.offset, 8);
        Le(h, entry.size, 4);
        Le(h, entry.frames, 4);
    }
    fourCc("LIST");
    Le(h, kOdmlSize, 4);
    fourCc("odml");
    fourCc("dmlh");
    Le(h, 248, 4);
    Le(h, total, 4);
    Le(h, 0, 244);
    if (h.size() != kHeaderSize) return false;
    if (!SeekFile(file, 0) || std::fwrite(h.data(), 1, h.size(), file) != h.size()) return false;
    // The first run moves the end from 0 to 4608; the second leaves it behind the last segment.
    if (position < h.size()) position = h.size();
    return SeekFile(file, position);
}

// The sizes are written as 0 and patched by EndSegment. The first segment gets no RIFF head here,
// since the one in the headers at offset 0 serves it.
bool MjpegAviWriter::BeginSegment()
{
    Segment segment;
    if (segments.empty()) {
        segment.riffAt = 0;
    } else {
        segment.riffAt = position;
        if (!PutFourCc("RIFF") || !Put32(0) || !PutFourCc("AVIX")) return false;
    }
    if (!PutFourCc("LIST") || !Put32(0)) return false;
    // Taken just after the size field, so the size lies at moviAt - 4 and counts from "movi" on.
    segment.moviAt = position;
    if (!PutFourCc("movi")) return false;
    segments.push_back(std::move(segment));
    return true;
}

bool MjpegAviWriter::EndSegment()
{
    Segment& segment = segments.back();
    // The segment's own index at the end of its movi list, its offsets from the segment's start.
    const std::uint64_t indexAt = position;
    const auto count = static_cast<std::uint32_t>(segment.entries.size());
    std::vector<std::uint8_t> index;
    Le(index, FourCc("ix00"), 4);
    Le(index, 24 + 8 * std::uint64_t{count}, 4);
    Le(index, 2, 2);
    Le(index, 0, 1);
    Le(index, kIndexOfChunks, 1);
    Le(index, count, 4);
    Le(index, FourCc("00dc"), 4);
    Le(index, segment.riffAt, 8);
    Le(index, 0, 4);
    for (const Entry& entry : segment.entries) {
        Le(index, entry.offset - segment.riffAt, 4);
        Le(index, entry.size, 4);
    }
    if (!Put(index.data(), index.size())) return false;
    superIndex.push_back({indexAt, static_cast<std::uint32_t>(index.size()), count});
    // The list's size is patched before idx1 is written, because the older index lies behind the
    // movi list and must not be counted in it.
    if (!Patch32(segment.moviAt - 4, static_cast<std::uint32_t>(position - segment.moviAt))) return false;
    if (segments.size() == 1) {
        // The older index, offsets from the movi list's "movi".
        std::vector<std::uint8_t> old;
        Le(old, FourCc("idx1"), 4);
        Le(old, 16 * std::uint64_t{count}, 4);
        for (const Entry& entry : segment.entries) {
            Le(old, FourCc("00dc"), 4);
            Le(old, kKeyFrame, 4);
            // Points at the chunk's head, 8 bytes before its data. The first frame's data lies at
            // 4628 and "movi" at 4616, which gives 4.
            Le(old, entry.offset - 8 - segment.moviAt, 4);
            Le(old, entry.size, 4);
        }
        if (!Put(old.data(), old.size())) return false;
        firstSegmentFrames = count;
    }
    const auto riffSize = static_cast<std::uint32_t>(position - segment.riffAt - 8);
    // Kept because WriteHeaders writes over this field again in Close.
    if (segments.size() == 1) firstRiffSize = riffSize;
    return Patch32(segment.riffAt + 4, riffSize);
}

bool MjpegAviWriter::AddFrame(const std::vector<std::uint8_t>& jpeg, std::string* error)
{
    errno = 0;
    const auto size = static_cast<std::uint32_t>(jpeg.size());
    const std::uint64_t padded = size + (size & 1u);
    const Segment& current = segments.back();
    // What the segment would hold with this frame: its chunks, its index entries, and in the first one the older
    // index too.
    const std::uint64_t indexes = (current.entries.size() + 1) * (segments.size() == 1 ? 24 : 8) + 32;
    // The test for entries lets a frame larger than the limit have a segment to itself instead of
    // ending an empty one.
    if (!current.entries.empty() && position - current.riffAt + 8 + padded + indexes > segmentLimit) {
        // The open segment will need an entry too. With 255 ended and one open, all 256 are spoken
        // for.
        if (superIndex.size() + 1 >= kSuperIndexEntries) {
            if (error) *error = "the video would be larger than 256 GiB";
            return false;
        }
        if (!EndSegment() || !BeginSegment()) return Fail(error, "cannot be written");
    }
    if (!PutFourCc("00dc") || !Put32(size)) return Fail(error, "cannot be written");
    // Looked up anew, since BeginSegment may have moved the vector's elements and left `current`
    // dangling. The size recorded leaves out the padding byte.
    segments.back().entries.push_back({position, size});
    const std::uint8_t zero = 0;
    // RIFF chunks start at even offsets, so a picture of odd length is followed by one zero byte.
    if (!Put(jpeg.data(), jpeg.size()) || ((size & 1u) && !Put(&zero, 1))) return Fail(error, "cannot be written");
    ++frames;
    if (size > largest) largest = size;
    return true;
}

bool MjpegAviWriter::Close(std::string* error)
{
    errno = 0;
    if (!file) return true;
    const bool written = EndSegment() && WriteHeaders() && std::fflush(file) == 0;
    // The stream is closed even when writing failed, and a second Close finds no file and returns
    // true.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!written || !closed) return Fail(error, "cannot be written");
    return true;
}

}  // namespace exporting
