// The sensor runtime contract: every runtime function and sensor operation the program uses.
//
// Interfaces are reference counted: whoever receives an interface from an out parameter owns one reference and
// releases it with Release(). Operations return 32-bit result codes (RuntimeTypes.h), negative meaning failure.
//
// Threads: a sensor's operations come from its window thread, except SetElevationAngle (the tilt worker),
// GetBoneOrientations (the writer thread) and the console thread's enumeration and opening. Implementations must
// allow exactly that; the status callback runs on a thread of the runtime's own.
#pragma once

#include "platform/Event.h"
#include "runtime/RuntimeTypes.h"

#include <cstdint>

namespace runtime {

using platform::EventHandle;

// A runtime stream handle; InvalidStream() (all bits set) until a stream is opened.
using StreamHandle = void*;
inline StreamHandle InvalidStream() { return reinterpret_cast<StreamHandle>(~static_cast<std::uintptr_t>(0)); }

class Unknown {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~Unknown() = default;
};

// A 16-byte interface identifier, laid out as the platform's GUID.
struct InterfaceId {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

inline bool SameInterface(const InterfaceId& a, const InterfaceId& b)
{
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3;
}

// The pixels of one image frame.
class FrameTexture : public Unknown {
public:
    // Level 0 only. Fills the pitch, the size in bytes and the first byte; pitch 0 means no data.
    virtual ResultCode LockRect(std::uint32_t level, LockedRect* locked, const void* rect, std::uint32_t flags) = 0;
    virtual ResultCode UnlockRect(std::uint32_t level) = 0;
    virtual std::int32_t BufferLength() = 0;
    virtual std::int32_t Pitch() = 0;
};

// The colour camera's settings. Reads fill their out value; writes outside a setting's range fail.
class CameraSettings : public Unknown {
public:
    virtual ResultCode SetAutoWhiteBalance(std::int32_t enabled) = 0;
    virtual ResultCode GetAutoWhiteBalance(std::int32_t* enabled) = 0;
    virtual ResultCode SetWhiteBalance(std::int32_t kelvin) = 0;
    virtual ResultCode GetWhiteBalance(std::int32_t* kelvin) = 0;
    virtual ResultCode SetContrast(double value) = 0;
    virtual ResultCode GetContrast(double* value) = 0;
    virtual ResultCode SetHue(double value) = 0;
    virtual ResultCode GetHue(double* value) = 0;
    virtual ResultCode SetSaturation(double value) = 0;
    virtual ResultCode GetSaturation(double* value) = 0;
    virtual ResultCode SetGamma(double value) = 0;
    virtual ResultCode GetGamma(double* value) = 0;
    virtual ResultCode SetSharpness(double value) = 0;
    virtual ResultCode GetSharpness(double* value) = 0;
    virtual ResultCode SetAutoExposure(std::int32_t enabled) = 0;
    virtual ResultCode GetAutoExposure(std::int32_t* enabled) = 0;
    virtual ResultCode SetBrightness(double value) = 0;
    virtual ResultCode GetBrightness(double* value) = 0;
    virtual ResultCode SetFrameInterval(double value) = 0;
    virtual ResultCode GetFrameInterval(double* value) = 0;
    virtual ResultCode SetExposureTime(double value) = 0;
    virtual ResultCode GetExposureTime(double* value) = 0;
    virtual ResultCode SetGain(double value) = 0;
    virtual ResultCode GetGain(double* value) = 0;
    // 0 disabled, 1 fifty hertz, 2 sixty hertz.
    virtual ResultCode SetPowerLineFrequency(std::int32_t value) = 0;
    virtual ResultCode GetPowerLineFrequency(std::int32_t* value) = 0;
    // 0 average brightness, 1 centre priority, 2 lowlights priority, 4 centre only.
    virtual ResultCode SetBacklightCompensationMode(std::int32_t value) = 0;
    virtual ResultCode GetBacklightCompensationMode(std::int32_t* value) = 0;
    virtual ResultCode ResetCameraSettingsToDefault() = 0;
};

// The microphone array. On Windows it also answers QueryInterface for the media object and property store
// interfaces of the voice-capture processing.
class AudioSource : public Unknown {
public:
    virtual ResultCode QueryInterface(const InterfaceId& id, void** object) = 0;
    // Beam angle in radians.
    virtual ResultCode GetBeam(double* angle) = 0;
    // Angle of the strongest sound source in radians, and the confidence of that estimate (0 to 1).
    virtual ResultCode GetPosition(double* angle, double* confidence) = 0;
};

// What the audio source hands out through QueryInterface: the voice-capture processing's media object (the
// platform's IMediaObject) and its property store (IPropertyStore), each with a reference for the caller.
constexpr InterfaceId kMediaObjectInterface = {
    0xD8AD0F58, 0x5494, 0x4102, {0x97, 0xC5, 0xEC, 0x79, 0x8E, 0x59, 0xBC, 0xF4}};
constexpr InterfaceId kPropertyStoreInterface = {
    0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};

class Sensor : public Unknown {
public:
    virtual ResultCode Initialize(std::uint32_t flags) = 0;
    virtual void Shutdown() = 0;

    virtual ResultCode OpenImageStream(std::int32_t imageType, std::int32_t resolution, std::uint32_t frameFlags,
                                       std::uint32_t bufferCount, EventHandle frameEvent, StreamHandle* stream) = 0;
    virtual ResultCode SetImageStreamFlags(StreamHandle stream, std::uint32_t frameFlags) = 0;
    virtual ResultCode GetNextImageFrame(StreamHandle stream, std::uint32_t waitMs, ImageFrame* frame) = 0;
    virtual ResultCode ReleaseImageFrame(StreamHandle stream, const ImageFrame* frame) = 0;
    // The frame's pixels as depth with player index (DepthPixel), and whether the frame was taken in near range.
    virtual ResultCode GetExtendedDepthTexture(StreamHandle stream, const ImageFrame* frame, std::int32_t* nearMode,
                                               FrameTexture** texture) = 0;

    virtual ResultCode SetElevationAngle(std::int32_t degrees) = 0;
    virtual ResultCode GetElevationAngle(std::int32_t* degrees) = 0;

    virtual ResultCode EnableSkeletonTracking(EventHandle frameEvent, std::uint32_t flags) = 0;
    virtual ResultCode DisableSkeletonTracking() = 0;
    virtual ResultCode SetTrackedSkeletons(const std::uint32_t trackingIds[2]) = 0;
    virtual ResultCode GetNextSkeletonFrame(std::uint32_t waitMs, SkeletonFrame* frame) = 0;
    // Smooths the frame in place; null parameters mean the runtime's defaults.
    virtual ResultCode SmoothSkeletonFrame(SkeletonFrame* frame, const SmoothParameters* parameters) = 0;

    virtual ResultCode GetAudioSource(AudioSource** source) = 0;
    // Owned by the sensor and valid while it lives.
    virtual const char16_t* ConnectionId() = 0;
    virtual SensorStatus Status() = 0;
    virtual std::uint32_t InitializationFlags() = 0;
    // Only a result of exactly 0 offers the interface.
    virtual ResultCode GetColorCameraSettings(CameraSettings** settings) = 0;
    virtual ResultCode SetForceInfraredEmitterOff(std::int32_t off) = 0;
    // x, y, z and w in g.
    virtual ResultCode GetAccelerometerReading(Vector4* reading) = 0;

    // Interfaces of our own beyond the operations above that some sensors offer (a replayed sensor's playback,
    // Playback.h), with a reference for the caller; a sensor that has none answers kNoInterface.
    virtual ResultCode QueryInterface(const InterfaceId& id, void** object)
    {
        (void)id;
        if (!object) return kPointer;
        *object = nullptr;
        return kNoInterface;
    }

protected:
    ~Sensor() = default;
};

// Runs on a thread of the runtime whenever a sensor's status changes.
using StatusCallback = void (*)(SensorStatus status, const char16_t* connectionId, const char16_t* deviceName,
                                void* userData);
// Runs on a thread of the runtime (the status callback's) when it has something to tell the user about a sensor
// that no status says, such as a replayed recording's damage: one line of text, valid for the length of the call.
using NoticeCallback = void (*)(const char16_t* connectionId, const char16_t* text, void* userData);

// The runtime's functions.
class SensorRuntime {
public:
    virtual ~SensorRuntime() = default;

    virtual ResultCode SensorCount(std::int32_t* count) = 0;
    virtual ResultCode OpenSensorByIndex(std::int32_t index, Sensor** sensor) = 0;
    virtual ResultCode OpenSensorById(const char16_t* connectionId, Sensor** sensor) = 0;
    virtual void SetStatusCallback(StatusCallback callback, void* userData) = 0;
    // A runtime without such notes has nothing to call; notes that come before a callback is set wait for it.
    virtual void SetNoticeCallback(NoticeCallback callback, void* userData)
    {
        (void)callback;
        (void)userData;
    }
    virtual ResultCode MapDepthPixelToColorPixel(std::int32_t colorResolution, std::int32_t depthResolution,
                                                 const ViewArea* viewArea, std::int32_t depthX, std::int32_t depthY,
                                                 std::uint16_t packedDepth, std::int32_t* colorX,
                                                 std::int32_t* colorY) = 0;
    // Fills 20 records, one per joint in joint order.
    virtual ResultCode GetBoneOrientations(const SkeletonData* skeleton, BoneOrientation* orientations) = 0;
};

// The process's runtime: the one installed last, or, while none is, a runtime that offers no sensor.
SensorRuntime& Runtime();
// Installs a runtime for the process (the program's entry point, tests), or none with null; the caller keeps it
// alive while it is installed and while anything it handed out is still in use.
void InstallRuntime(SensorRuntime* runtime);

}  // namespace runtime
