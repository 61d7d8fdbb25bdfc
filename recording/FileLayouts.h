// The byte layouts of the recorded files (recording/README.md describes them for readers). All values are
// little-endian and floats are IEEE 754 single precision, whatever the host.
//
// Portable and stateless; the writers call these on their own thread.
#pragma once

#include "runtime/RuntimeTypes.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t kJointEntrySize = 16;
constexpr std::size_t kSkeletonBlockSize = runtime::kJointCount * kJointEntrySize;        // 320
constexpr std::size_t kSkeletonRecordSize = runtime::kSkeletonCount * kSkeletonBlockSize; // 1920
constexpr std::size_t kTimeStampRecordSize = 40;
constexpr std::size_t kBitmapHeaderSize = 54;
constexpr std::uint32_t kDepthRawWidth = 640;
constexpr std::uint32_t kDepthRawHeight = 480;
constexpr std::size_t kDepthRawValues = kDepthRawWidth * kDepthRawHeight; // 307200
constexpr std::size_t kDepthRawFrameSize = kDepthRawValues * 2;           // 614400
// A raw file holds the frames numbered n with n - (number at which the file was begun) <= this.
constexpr std::int32_t kRawFrameSpan = 200;

// Block `slot` of a positions record: x, y, z of each joint and its tracking state as a float.
void FillPositionBlock(const runtime::SkeletonData& skeleton, std::uint8_t* block);
// Block `slot` of an orientations record: each bone's hierarchical rotation as w, y, z, x.
void FillOrientationBlock(const runtime::BoneOrientation (&bones)[runtime::kJointCount], std::uint8_t* block);
// Frame count (1 for a run's first frame), frame number, high and low halves of the time stamp, whole time stamp.
void FillTimeStampRecord(std::int64_t frameCount, std::uint32_t frameNumber, std::int64_t timeStamp,
                         std::uint8_t (&record)[kTimeStampRecordSize]);
// File and information headers of a top-down 32-bit bitmap of width x height pixels.
void FillBitmapHeaders(std::uint32_t width, std::uint32_t height, std::uint8_t (&headers)[kBitmapHeaderSize]);
