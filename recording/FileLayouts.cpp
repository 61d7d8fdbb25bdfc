/*
 * Turns skeleton frames, time stamps and bitmap dimensions into the bytes of the recorded files,
 * in buffers the caller owns. The Fill functions work out the offsets and hand numbers to the
 * Store helpers, which write byte by byte through shifts, so neither the host's byte order nor the
 * buffer's alignment matters.
 */
#include "recording/FileLayouts.h"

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
    std::uint32_t bits;
    // Copies the bit pattern, where a cast would convert the value: 1.0f is stored as 0x3F800000,
    // not as 1.
    std::memcpy(&bits, &value, sizeof bits);
    Store32(at, bits);
}

}  // namespace

void FillPositionBlock(const runtime::SkeletonData& skeleton, std::uint8_t* block)
{
    for (int j = 0; j < runtime::kJointCount; ++j) {
        // Joint 2 starts at byte 32; the block must have room for kSkeletonBlockSize bytes.
        std::uint8_t* entry = block + j * kJointEntrySize;
        StoreFloat(entry, skeleton.joints[j].x);
        StoreFloat(entry + 4, skeleton.joints[j].y);
        StoreFloat(entry + 8, skeleton.joints[j].z);
        StoreFloat(entry + 12, static_cast<float>(skeleton.jointStates[j]));
    }
}

void FillOrientationBlock(const runtime::BoneOrientation (&bones)[runtime::kJointCount], std::uint8_t* block)
{
    for (int j = 0; j < runtime::kJointCount; ++j) {
        const runtime::Vector4& q = bones[j].hierarchical.quaternion;
        std::uint8_t* entry = block + j * kJointEntrySize;
        StoreFloat(entry, q.w);
        StoreFloat(entry + 4, q.y);
        StoreFloat(entry + 8, q.z);
        StoreFloat(entry + 12, q.x);
    }
}

void FillTimeStampRecord(std::int64_t frameCount, std::uint32_t frameNumber, std::int64_t timeStamp,
                         std::uint8_t (&record)[kTimeStampRecordSize])
{
    const auto bits = static_cast<std::uint64_t>(timeStamp);
    // Signed, so that the widening below carries the sign: a time stamp of -1 gives high -1 and
    // low 4294967295, while 2^32 + 5 gives 1 and 5.
    const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32));
    Store64(record, static_cast<std::uint64_t>(frameCount));
    Store64(record + 8, frameNumber);
    Store64(record + 16, static_cast<std::uint64_t>(static_cast<std::int64_t>(high)));
    Store64(record + 24, bits & 0xFFFFFFFFu);
    Store64(record + 32, bits);
}

void FillBitmapHeaders(std::uint32_t width, std::uint32_t height, std::uint8_t (&headers)[kBitmapHeaderSize])
{
    // Fields not set below stay zero, among them the compression field, where zero means
    // uncompressed.
    std::memset(headers, 0, sizeof headers);
    // A 32-bit product: WriteBitmapFile refuses larger images before it calls this. 640 x 480
    // gives 1228800, and a file size of 1228854.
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
