/*
 * Puts numbers into the recorded files' byte layouts and takes them out again, one byte at a time,
 * so that the host's byte order never matters. The fill functions and the read functions use the
 * same fixed offsets, so an offset changed on one side must change on the other. Reading a time
 * stamp record or bitmap headers also checks the contents and gives nullopt for a mismatch, while
 * joint and bone entries are read without a check of the record's size.
 */
#include "formats/FileLayouts.h"

#include <cstring>

namespace {

void Store16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void Store32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Store64(std::uint8_t* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void StoreFloat(std::uint8_t* at, float value)
{
    // The float's bits are copied with memcpy, since reading a float through an integer pointer
    // would be undefined behaviour.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Store32(at, bits);
}

std::uint16_t Load16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

std::uint32_t Load32(const std::uint8_t* at)
{
    std::uint32_t value = 0;
    // Starts with the highest byte, so the bytes 10 27 00 00 (hex) build up to 0x2710, which is
    // 10000.
    for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

std::uint64_t Load64(const std::uint8_t* at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

float LoadFloat(const std::uint8_t* at)
{
    const std::uint32_t bits = Load32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const std::uint8_t* Entry(const std::uint8_t* record, int slot, int joint)
{
    // Slot 1, joint 2 lies at 320 + 32 = 352. Neither number is checked here: slot must be 0 to 5
    // and joint 0 to 19.
    return record + static_cast<std::size_t>(slot) * kSkeletonBlockSize + static_cast<std::size_t>(joint) * kJointEntrySize;
}

}  // namespace

void FillJointEntry(std::uint8_t* block, int joint, const JointEntry& entry)
{
    std::uint8_t* at = block + static_cast<std::size_t>(joint) * kJointEntrySize;
    StoreFloat(at, entry.x);
    StoreFloat(at + 4, entry.y);
    StoreFloat(at + 8, entry.z);
    StoreFloat(at + 12, static_cast<float>(entry.state));
}

void FillBoneEntry(std::uint8_t* block, int joint, const BoneQuaternion& bone)
{
    std::uint8_t* at = block + static_cast<std::size_t>(joint) * kJointEntrySize;
    StoreFloat(at, bone.w);
    StoreFloat(at + 4, bone.y);
    StoreFloat(at + 8, bone.z);
    StoreFloat(at + 12, bone.x);
}

void FillTimeStampRecord(std::int64_t frameCount, std::uint32_t frameNumber, std::int64_t timeStamp,
                         std::uint8_t (&record)[kTimeStampRecordSize])
{
    const auto bits = static_cast<std::uint64_t>(timeStamp);
    // The high half keeps its sign and is widened to 64 bits below. A time stamp of 4294967301
    // gives the halves 1 and 5; a time stamp of -1 gives -1 and 0xFFFFFFFF.
    const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
    Store64(record, static_cast<std::uint64_t>(frameCount));
    // Widened to 64 bits, so the upper four bytes are zero; ReadTimeStampRecord takes anything
    // else there for damage.
    Store64(record + 8, frameNumber);
    Store64(record + 16, static_cast<std::uint64_t>(static_cast<std::int64_t>(high)));
    Store64(record + 24, bits & 0xFFFFFFFFu);
    Store64(record + 32, bits);
}

void FillBitmapHeaders(std::uint32_t width, std::uint32_t height, std::uint8_t (&headers)[kBitmapHeaderSize])
{
    // Fields that are not set below stay zero, among them the compression at offset 30, which
    // ReadBitmapHeaders requires to be zero.
    std::memset(headers, 0, sizeof headers);
    // Taken in 32 bits, so the picture and its headers must stay below 4 GiB. A 640 x 480 picture
    // gives 1228800 bytes and a file size of 1228854.
    const std::uint32_t imageSize = width * height * 4;
    headers[0] = 'B';
    headers[1] = 'M';
    Store32(headers + 2, imageSize + static_cast<std::uint32_t>(kBitmapHeaderSize));
    Store32(headers + 10, static_cast<std::uint32_t>(kBitmapHeaderSize));
    Store32(headers + 14, 40);
    Store32(headers + 18, width);
    // Negative: the first row in the file is the top row.
    Store32(headers + 22, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)));
    Store16(headers + 26, 1);
    Store16(headers + 28, 32);
    Store32(headers + 34, imageSize);
}

JointEntry ReadJointEntry(const std::uint8_t* record, int slot, int joint)
{
    const std::uint8_t* entry = Entry(record, slot, joint);
    // Converting any other float (a NaN, a huge value) to an integer would be undefined.
    const float state = LoadFloat(entry + 12);
    const std::int32_t known = state == 0.0f ? 0 : state == 1.0f ? 1 : state == 2.0f ? 2 : -1;
    return {LoadFloat(entry), LoadFloat(entry + 4), LoadFloat(entry + 8), known};
}

BoneQuaternion ReadBoneQuaternion(const std::uint8_t* record, int slot, int joint)
{
    const std::uint8_t* entry = Entry(record, slot, joint);
    // Undoes the order of FillBoneEntry: x comes from offset 12 and w from offset 0.
    return {LoadFloat(entry + 12), LoadFloat(entry + 4), LoadFloat(entry + 8), LoadFloat(entry)};
}

std::optional<TimeStampRecord> ReadTimeStampRecord(const std::uint8_t* record)
{
    const std::uint64_t number = Load64(record + 8);
    const std::uint64_t whole = Load64(record + 32);
    const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(whole >> 32));
    if (number > 0xFFFFFFFFu) return std::nullopt;
    // Repeats the sign extension done when writing, so that a negative time stamp compares equal
    // too.
    if (Load64(record + 16) != static_cast<std::uint64_t>(static_cast<std::int64_t>(high))) return std::nullopt;
    if (Load64(record + 24) != (whole & 0xFFFFFFFFu)) return std::nullopt;
    return TimeStampRecord{static_cast<std::int64_t>(Load64(record)), static_cast<std::uint32_t>(number),
                           static_cast<std::int64_t>(whole)};
}

std::optional<BitmapInfo> ReadBitmapHeaders(const std::uint8_t* file, std::size_t size)
{
    // The size is tested before any field is loaded, as the loads below reach up to offset 33.
    if (!file || size < kBitmapHeaderSize || file[0] != 'B' || file[1] != 'M') return std::nullopt;
    const std::uint32_t offset = Load32(file + 10);
    const auto width = static_cast<std::int32_t>(Load32(file + 18));
    const auto height = static_cast<std::int32_t>(Load32(file + 22));
    if (Load32(file + 14) < 40 || Load16(file + 26) != 1 || Load16(file + 28) != 32 || Load32(file + 30) != 0) {
        return std::nullopt;
    }
    // Top-down only, and a size whose pixels fit a 32-bit file.
    if (width <= 0 || height >= 0 || height == INT32_MIN || offset < kBitmapHeaderSize) return std::nullopt;
    // Height is negative here and its negation fits, since INT32_MIN was refused above; the
    // product is taken in 64 bits so the limit can be tested.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(-height) * 4;
    if (pixels + offset > 0xFFFFFFFFu) return std::nullopt;
    return BitmapInfo{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(-height), offset};
}

// File 0 begins at number 0 but its first frame is 1, so it ends with frame 200. File 1 begins
// with frame 201 itself and ends with 401, one frame more.
std::int32_t RawFramesInFile(std::int32_t fileNumber) { return fileNumber == 0 ? kRawFrameSpan : kRawFrameSpan + 1; }
