// A sensor that does nothing and succeeds, for the panels' tests to override what they need. It counts its
// references so that tests can check that every holder gives its reference back.
#pragma once

#include "runtime/SensorRuntime.h"

#include <atomic>

namespace panels_test {

// Each call answers at once with a fixed result, and the reference count is the only state that
// changes. Calls that would hand out a stream, texture, audio source or camera settings return
// kFail, and the frame calls return kNoFrameReady. None of these write to their out parameters, so
// a caller must check the result before using them. A test derives from this class and overrides
// just the calls it is about.
class StubSensor : public runtime::Sensor {
public:
    // Virtual, so that deleting a derived fake through a StubSensor pointer also destroys the
    // derived part.
    virtual ~StubSensor() = default;

    std::uint32_t AddRef() override { return ++references; }
    // Reaching zero does not delete the object: its lifetime belongs to the test, which can still
    // read the count after the last holder has gone.
    std::uint32_t Release() override { return --references; }
    runtime::ResultCode Initialize(std::uint32_t) override { return runtime::kOk; }
    void Shutdown() override {}
    runtime::ResultCode OpenImageStream(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t,
                                        runtime::EventHandle, runtime::StreamHandle*) override
    {
        return runtime::kFail;
    }
    runtime::ResultCode SetImageStreamFlags(runtime::StreamHandle, std::uint32_t) override { return runtime::kOk; }
    runtime::ResultCode GetNextImageFrame(runtime::StreamHandle, std::uint32_t, runtime::ImageFrame*) override
    {
        return runtime::kNoFrameReady;
    }
    runtime::ResultCode ReleaseImageFrame(runtime::StreamHandle, const runtime::ImageFrame*) override
    {
        return runtime::kOk;
    }
    runtime::ResultCode GetExtendedDepthTexture(runtime::StreamHandle, const runtime::ImageFrame*, std::int32_t*,
                                                runtime::FrameTexture**) override
    {
        return runtime::kFail;
    }
    runtime::ResultCode SetElevationAngle(std::int32_t) override { return runtime::kOk; }
    // Unlike the failing calls, this one succeeds and therefore fills in its result; degrees must
    // not be null.
    runtime::ResultCode GetElevationAngle(std::int32_t* degrees) override
    {
        *degrees = 0;
        return runtime::kOk;
    }
    runtime::ResultCode EnableSkeletonTracking(runtime::EventHandle, std::uint32_t) override { return runtime::kOk; }
    runtime::ResultCode DisableSkeletonTracking() override { return runtime::kOk; }
    runtime::ResultCode SetTrackedSkeletons(const std::uint32_t[2]) override { return runtime::kOk; }
    runtime::ResultCode GetNextSkeletonFrame(std::uint32_t, runtime::SkeletonFrame*) override
    {
        return runtime::kNoFrameReady;
    }
    runtime::ResultCode SmoothSkeletonFrame(runtime::SkeletonFrame*, const runtime::SmoothParameters*) override
    {
        return runtime::kOk;
    }
    runtime::ResultCode GetAudioSource(runtime::AudioSource**) override { return runtime::kFail; }
    // A string literal lives as long as the program, so callers may keep the pointer.
    const char16_t* ConnectionId() override { return u"USB\\STUB\\1"; }
    runtime::SensorStatus Status() override { return runtime::kStatusReady; }
    std::uint32_t InitializationFlags() override { return runtime::kInitUseAll; }
    runtime::ResultCode GetColorCameraSettings(runtime::CameraSettings**) override { return runtime::kFail; }
    runtime::ResultCode SetForceInfraredEmitterOff(std::int32_t) override { return runtime::kOk; }
    // The reading never varies, so code that shows only changes has nothing new after the first
    // one.
    runtime::ResultCode GetAccelerometerReading(runtime::Vector4* reading) override
    {
        *reading = {0.0f, -1.0f, 0.0f, 0.0f};
        return runtime::kOk;
    }

    // Starts at 1 for the test's own reference. A holder that calls AddRef makes it 2, and it must
    // be back at 1 once that holder is gone.
    std::atomic<std::uint32_t> references{1};
};

}  // namespace panels_test
