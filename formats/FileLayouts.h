// The byte layouts of the recorded files, for writing and for reading them back: the recorder writes with these, and
// the exporter and the replaying runtime read with the same definitions (recording/README.md describes the files
// for other readers). All values are little-endian and floats are IEEE 754 single precision, whatever the host.
//
// Portable and stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// A skeleton record holds a block for each of the sensor's six skeleton slots, and each block an entry for each of
// its twenty joints, in the runtime's joint order (recording/SkeletonBlocks.h fills them from the runtime's data).
constexpr int kRecordedSkeletonCount = 6;
constexpr int kRecordedJointCount = 20;
constexpr std::size_t kJointEntrySize = 16;
constexpr std::size_t kSkeletonBlockSize = kRecordedJointCount * kJointEntrySize;        // 320
constexpr std::size_t kSkeletonRecordSize = kRecordedSkeletonCount * kSkeletonBlockSize; // 1920
constexpr std::size_t kTimeStampRecordSize = 40;
constexpr std::size_t kBitmapHeaderSize = 54;
constexpr std::uint32_t kDepthRawWidth = 640;
constexpr std::uint32_t kDepthRawHeight = 480;
constexpr std::size_t kDepthRawValues = kDepthRawWidth * kDepthRawHeight; // 307200
constexpr std::size_t kDepthRawFrameSize = kDepthRawValues * 2;           // 614400
// A raw file holds the frames numbered n with n - (number at which the file was begun) <= this.
constexpr std::int32_t kRawFrameSpan = 200;

// The names of the files in a run's folders.
inline constexpr char16_t kSkeletonFolderName[] = u"Skel";
inline constexpr char16_t kColorFolderName[] = u"Color";
inline constexpr char16_t kDepthFolderName[] = u"Depth";
inline constexpr char16_t kJointPositionFileName[] = u"Joint_Position.binary";
inline constexpr char16_t kJointOrientationFileName[] = u"Joint_Orientation.binary";
inline constexpr char16_t kTimeStampFileName[] = u"liTimeStamp.binary";
inline constexpr char16_t kBackgroundFileName[] = u"BackGround.csv";
// Formats of PrintPath: the folder, then the frame or file number.
inline constexpr char16_t kColorBitmapNameFormat[] = u"%s\\%ld_Color.bmp";
inline constexpr char16_t kDepthBitmapNameFormat[] = u"%s\\%ld_depth.bmp";
inline constexpr char16_t kColorRawNameFormat[] = u"%s\\Color_Raw_%ld.binary";
inline constexpr char16_t kDepthRawNameFormat[] = u"%s\\Depth_Raw_%ld.binary";

// --- Writing ---

// Frame count (1 for a run's first frame), frame number, high and low halves of the time stamp, whole time stamp.
void FillTimeStampRecord(std::int64_t frameCount, std::uint32_t frameNumber, std::int64_t timeStamp,
                         std::uint8_t (&record)[kTimeStampRecordSize]);
// File and information headers of a top-down 32-bit bitmap of width x height pixels.
void FillBitmapHeaders(std::uint32_t width, std::uint32_t height, std::uint8_t (&headers)[kBitmapHeaderSize]);

// --- Reading ---

// One joint entry of a positions block as written: x, y, z and the tracking state (0, 1 or 2; the float read back;
// -1 when the float is none of 0.0, 1.0 and 2.0, which only a damaged record holds).
struct JointEntry {
    float x;
    float y;
    float z;
    std::int32_t state;
};
// Joint `joint` of block `slot` of a positions record of kSkeletonRecordSize bytes.
JointEntry ReadJointEntry(const std::uint8_t* record, int slot, int joint);

// One bone's rotation of an orientations record, in the usual order x, y, z, w (the file holds w, y, z, x).
struct BoneQuaternion {
    float x;
    float y;
    float z;
    float w;
};
BoneQuaternion ReadBoneQuaternion(const std::uint8_t* record, int slot, int joint);

// Writing an entry of a block (a positions or orientations block of kSkeletonBlockSize bytes): a joint's x, y, z and
// its tracking state as a float; a bone's rotation as w, y, z, x.
void FillJointEntry(std::uint8_t* block, int joint, const JointEntry& entry);
void FillBoneEntry(std::uint8_t* block, int joint, const BoneQuaternion& bone);

struct TimeStampRecord {
    std::int64_t frameCount;
    std::uint32_t frameNumber;
    std::int64_t timeStamp;
};
// The record's frame count, frame number and whole time stamp; nullopt when the halves disagree with the whole or
// the frame number does not fit 32 bits (a damaged record).
std::optional<TimeStampRecord> ReadTimeStampRecord(const std::uint8_t* record);

struct BitmapInfo {
    std::uint32_t width;
    std::uint32_t height;
    // Offset of the first pixel row in the file; rows of width x 4 bytes follow, top row first.
    std::uint32_t pixelOffset;
};
// The size of a bitmap written by the recorder (signature "BM", 32 bits a pixel, no compression, top-down); nullopt
// for any other kind of file. `size` is the number of bytes available at `file`, at least the headers.
std::optional<BitmapInfo> ReadBitmapHeaders(const std::uint8_t* file, std::size_t size);

// The frames in the raw file of number `fileNumber` of a run: file 0 holds frames 1 to 200, every later file 201
// (kRawFrameSpan + 1), as the recorder rolls over.
std::int32_t RawFramesInFile(std::int32_t fileNumber);
