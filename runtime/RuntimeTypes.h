// Values and records of the sensor runtime contract: result codes, sensor statuses, stream and tracking codes, and
// the frame records whose byte layouts the streams, the viewers and the recorder read directly.
//
// All records are little-endian, as the runtime fills them. Text is UTF-16 (char16_t) on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

// 32-bit result codes; negative means failure.
using ResultCode = std::int32_t;

constexpr ResultCode Code(std::uint32_t bits) { return static_cast<ResultCode>(bits); }
constexpr bool Failed(ResultCode result) { return result < 0; }
constexpr bool Succeeded(ResultCode result) { return result >= 0; }

constexpr ResultCode kOk = 0;
constexpr ResultCode kFalse = 1;
constexpr ResultCode kFail = Code(0x80004005);
constexpr ResultCode kNoInterface = Code(0x80004002);
constexpr ResultCode kPointer = Code(0x80004003);
constexpr ResultCode kNotImplemented = Code(0x80004001);
constexpr ResultCode kInvalidArgument = Code(0x80070057);
constexpr ResultCode kAccessDenied = Code(0x80070005);
constexpr ResultCode kOutOfMemory = Code(0x8007000E);

// Sensor results.
constexpr ResultCode kDeviceNotConnected = Code(0x8007048F);
constexpr ResultCode kDeviceNotReady = Code(0x80070015);
constexpr ResultCode kDeviceInUse = Code(0x830100AA);
// Initialise succeeded but the infrared emitter option cannot be changed; the sensor is usable.
constexpr ResultCode kInitialisedWithoutEmitterControl = Code(0x83010009);
constexpr ResultCode kNoFrameReady = Code(0x83010010);
constexpr ResultCode kStreamNotOpen = Code(0x83010011);
constexpr ResultCode kSkeletonTrackingDisabled = Code(0x83010012);
constexpr ResultCode kFeatureNotInitialised = Code(0x83010013);
constexpr ResultCode kNoSuchSensor = Code(0x83010016);

// Sensor statuses as the runtime reports them.
using SensorStatus = std::int32_t;
constexpr SensorStatus kStatusReady = 0;
constexpr SensorStatus kStatusInitializing = Code(0x03010001);
constexpr SensorStatus kStatusNotGenuine = Code(0x83010006);
constexpr SensorStatus kStatusInsufficientBandwidth = Code(0x83010007);
constexpr SensorStatus kStatusNotSupported = Code(0x83010008);
constexpr SensorStatus kStatusDisconnected = Code(0x83010014);
constexpr SensorStatus kStatusNotReady = Code(0x83010015);
constexpr SensorStatus kStatusNotPowered = Code(0x8301027F);

// Initialisation flags.
constexpr std::uint32_t kInitUseDepthAndPlayerIndex = 0x00000001;
constexpr std::uint32_t kInitUseColor = 0x00000002;
constexpr std::uint32_t kInitUseSkeleton = 0x00000008;
constexpr std::uint32_t kInitUseAudio = 0x10000000;
constexpr std::uint32_t kInitUseAll = 0x1000000B;

// Image types.
constexpr std::int32_t kImageDepthAndPlayerIndex = 0;
constexpr std::int32_t kImageColor = 1;
constexpr std::int32_t kImageColorYuv = 2;
constexpr std::int32_t kImageColorRawYuv = 3;
constexpr std::int32_t kImageDepth = 4;
constexpr std::int32_t kImageColorInfrared = 5;
constexpr std::int32_t kImageColorRawBayer = 6;

// Image resolutions.
constexpr std::int32_t kResolution80x60 = 0;
constexpr std::int32_t kResolution320x240 = 1;
constexpr std::int32_t kResolution640x480 = 2;
constexpr std::int32_t kResolution1280x960 = 3;

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// Pixel size of a resolution code; 0 x 0 for unknown codes.
constexpr Size ResolutionSize(std::int32_t resolution)
{
    switch (resolution) {
    case kResolution80x60: return {80, 60};
    case kResolution320x240: return {320, 240};
    case kResolution640x480: return {640, 480};
    case kResolution1280x960: return {1280, 960};
    default: return {0, 0};
    }
}

// Image stream frame flags.
constexpr std::uint32_t kStreamFlagNearMode = 0x00020000;

// Skeleton tracking flags.
constexpr std::uint32_t kTrackingAppChoosesSkeletons = 0x2;
constexpr std::uint32_t kTrackingSeated = 0x4;
constexpr std::uint32_t kTrackingNearRange = 0x8;

// Skeleton and joint tracking states.
constexpr std::int32_t kSkeletonNotTracked = 0;
constexpr std::int32_t kSkeletonPositionOnly = 1;
constexpr std::int32_t kSkeletonTracked = 2;
constexpr std::int32_t kJointNotTracked = 0;
constexpr std::int32_t kJointInferred = 1;
constexpr std::int32_t kJointTracked = 2;

constexpr int kSkeletonCount = 6;
constexpr int kJointCount = 20;

// Joint numbers. The bones the viewers draw and the orientation hierarchy both follow this numbering.
enum Joint : int {
    kJointHipCenter = 0,
    kJointSpine = 1,
    kJointShoulderCenter = 2,
    kJointHead = 3,
    kJointShoulderLeft = 4,
    kJointElbowLeft = 5,
    kJointWristLeft = 6,
    kJointHandLeft = 7,
    kJointShoulderRight = 8,
    kJointElbowRight = 9,
    kJointWristRight = 10,
    kJointHandRight = 11,
    kJointHipLeft = 12,
    kJointKneeLeft = 13,
    kJointAnkleLeft = 14,
    kJointFootLeft = 15,
    kJointHipRight = 16,
    kJointKneeRight = 17,
    kJointAnkleRight = 18,
    kJointFootRight = 19,
};

// Parent of each joint in the skeleton hierarchy; the hip centre is its own root.
constexpr int kJointParent[kJointCount] = {0, 0, 1, 2, 2, 4, 5, 6, 2, 8, 9, 10, 0, 12, 13, 14, 0, 16, 17, 18};

struct Vector4 {
    float x;
    float y;
    float z;
    float w;
};

struct Matrix4 {
    float m[4][4];
};

// One person in a skeleton frame: 436 bytes.
struct SkeletonData {
    std::int32_t trackingState;            // 0
    std::uint32_t trackingId;              // 4
    std::uint32_t enrollmentIndex;         // 8
    std::uint32_t userIndex;               // 12
    Vector4 position;                      // 16, metres; z is the distance from the sensor
    Vector4 joints[kJointCount];           // 32
    std::int32_t jointStates[kJointCount]; // 352
    std::uint32_t qualityFlags;            // 432
};

// One skeleton frame: 2664 bytes.
struct SkeletonFrame {
    std::int64_t timeStamp;                 // 0, milliseconds since the sensor started
    std::uint32_t frameNumber;              // 8
    std::uint32_t flags;                    // 12
    Vector4 floorClipPlane;                 // 16
    Vector4 normalToGravity;                // 32
    SkeletonData skeletons[kSkeletonCount]; // 48
};

// The rotation of one bone: 168 bytes. The bone ends at endJoint and starts at its parent joint.
struct BoneRotation {
    Matrix4 matrix;
    Vector4 quaternion; // x, y, z, w
};

struct BoneOrientation {
    std::uint32_t endJoint;       // 0
    std::uint32_t startJoint;     // 4
    BoneRotation hierarchical;    // 8: relative to the parent bone; its quaternion lies at bytes 72 to 87
    BoneRotation absolute;        // 88: relative to the camera
};

static_assert(sizeof(SkeletonData) == 436, "skeleton record layout");
static_assert(offsetof(SkeletonData, position) == 16, "skeleton record layout");
static_assert(offsetof(SkeletonData, joints) == 32, "skeleton record layout");
static_assert(offsetof(SkeletonData, jointStates) == 352, "skeleton record layout");
static_assert(sizeof(SkeletonFrame) == 2664, "skeleton frame layout");
static_assert(offsetof(SkeletonFrame, frameNumber) == 8, "skeleton frame layout");
static_assert(offsetof(SkeletonFrame, skeletons) == 48, "skeleton frame layout");
static_assert(sizeof(BoneOrientation) == 168, "bone orientation layout");
static_assert(offsetof(BoneOrientation, hierarchical) + offsetof(BoneRotation, quaternion) == 72,
              "bone orientation layout");

// Smoothing parameters; the runtime's defaults apply when none are given.
struct SmoothParameters {
    float smoothing;
    float correction;
    float prediction;
    float jitterRadius;
    float maxDeviationRadius;
};

constexpr SmoothParameters kDefaultSmoothing = {0.5f, 0.5f, 0.5f, 0.05f, 0.04f};

// The part of the colour picture that a depth-to-colour mapping refers to.
struct ViewArea {
    std::int32_t zoom;
    std::int32_t centerX;
    std::int32_t centerY;
};

// Filled by a frame texture's lock: pitch 0 means there is no data.
struct LockedRect {
    std::int32_t pitch;
    std::int32_t size;
    std::uint8_t* bits;
};

class FrameTexture;

// One image frame as the get-next-frame operation fills it. The texture sits at byte 20, right after the 20 bytes
// of time stamp, number, type and resolution, so the record is packed to 4 bytes.
#pragma pack(push, 4)
struct ImageFrame {
    std::int64_t timeStamp;       // 0, milliseconds since the sensor started
    std::uint32_t frameNumber;    // 8
    std::int32_t imageType;       // 12
    std::int32_t resolution;      // 16
    FrameTexture* texture;        // 20; owned by the runtime until the frame is released
    std::uint32_t frameFlags;     // 20 + pointer size
    ViewArea viewArea;
};
#pragma pack(pop)

static_assert(offsetof(ImageFrame, frameNumber) == 8, "image frame layout");
static_assert(offsetof(ImageFrame, texture) == 20, "image frame layout");

// One pixel of the extended depth texture.
struct DepthPixel {
    std::uint16_t playerIndex; // 0 = no player, 1 to 6 = a player
    std::uint16_t depth;       // millimetres; 0 = nothing measured
};
static_assert(sizeof(DepthPixel) == 4, "extended depth pixel");

// Packed depth as the depth-to-colour mapping takes it: millimetres shifted left by 3, player index below.
constexpr std::uint16_t PackDepth(std::uint16_t millimetres, std::uint16_t player = 0)
{
    return static_cast<std::uint16_t>((millimetres << 3) | (player & 7));
}

}  // namespace runtime
