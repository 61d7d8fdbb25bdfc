// A sensor for tests of the sensor window: configurable status, initialise result and camera settings; it records
// what the window asks of it. Frames are never ready; everything else answers as the stub sensor does.
#pragma once

#include "panels/tests/StubSensor.h"
#include "runtime/SensorRuntime.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Test doubles that answer at once with preset results and record the calls made to them.
// FakeSensor hands out its own FakeCameraSettings member, whose setters discard their value and
// whose getters give zero. Both stay owned by the test, so reference counts are only counted and
// never delete anything. Call counters are atomic and the recorded lists sit behind a mutex,
// because the window calls from its own thread while the test reads.
class FakeCameraSettings final : public runtime::CameraSettings {
public:
    std::uint32_t AddRef() override { return ++references; }
    std::uint32_t Release() override { return --references; }
#define FAKE_SETTING(Name, Type)                                                                                     \
    runtime::ResultCode Set##Name(Type) override { return runtime::kOk; }                                           \
    runtime::ResultCode Get##Name(Type* value) override                                                              \
    {                                                                                                                \
        *value = Type{};                                                                                             \
        return runtime::kOk;                                                                                         \
    }
    FAKE_SETTING(AutoWhiteBalance, std::int32_t)
    FAKE_SETTING(WhiteBalance, std::int32_t)
    FAKE_SETTING(Contrast, double)
    FAKE_SETTING(Hue, double)
    FAKE_SETTING(Saturation, double)
    FAKE_SETTING(Gamma, double)
    FAKE_SETTING(Sharpness, double)
    FAKE_SETTING(AutoExposure, std::int32_t)
    FAKE_SETTING(Brightness, double)
    FAKE_SETTING(FrameInterval, double)
    FAKE_SETTING(ExposureTime, double)
    FAKE_SETTING(Gain, double)
    FAKE_SETTING(PowerLineFrequency, std::int32_t)
    FAKE_SETTING(BacklightCompensationMode, std::int32_t)
#undef FAKE_SETTING
    runtime::ResultCode ResetCameraSettingsToDefault() override { return runtime::kOk; }

    // Starts at 1 for the test's own reference, so a count back at 1 shows that everything handed
    // out was released.
    std::atomic<std::uint32_t> references{1};
};

class FakeSensor final : public panels_test::StubSensor {
public:
    // What the sensor answers.
    runtime::SensorStatus status = runtime::kStatusReady;
    // This and the other plain settings have no lock: set them before another thread can read
    // them.
    runtime::ResultCode initializeResult = runtime::kOk;
    // False makes GetColorCameraSettings fail without writing the pointer or adding a reference.
    bool hasCameraSettings = true;
    // The result that comes with the camera settings interface; only 0 offers it.
    runtime::ResultCode cameraSettingsResult = runtime::kOk;
    std::u16string connectionId = u"USB\\FAKE\\1";
    // When set, Initialize and Shutdown wait for these events before they return: a test holds the window thread
    // in its start-up or in its close.
    platform::EventHandle initializeGate = nullptr;
    platform::EventHandle shutdownGate = nullptr;

    // What the window asked.
    std::atomic<int> initializeCalls{0};
    std::atomic<int> shutdownCalls{0};
    // Returns a copy made under the lock, so the caller can go through it while the window thread
    // appends more.
    std::vector<std::int32_t> EmitterCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return emitterCalls;
    }
    std::vector<std::uint32_t> AccelerometerReadTicks()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return accelerometerReads;
    }

    FakeCameraSettings cameraSettings;

    runtime::ResultCode Initialize(std::uint32_t) override
    {
        // Counted before the wait, so a test can see that the call has arrived while the gate
        // still holds it.
        ++initializeCalls;
        if (initializeGate) platform::WaitEventHandle(initializeGate, platform::kInfinite);
        return initializeResult;
    }
    void Shutdown() override
    {
        // Also counted ahead of its gate; the wait has no timeout, so a test that sets a gate must
        // signal it or the calling thread never returns.
        ++shutdownCalls;
        if (shutdownGate) platform::WaitEventHandle(shutdownGate, platform::kInfinite);
    }
    // Handles count up from 1, so each opened stream gets a different one and none is null.
    runtime::ResultCode OpenImageStream(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t,
                                        runtime::EventHandle, runtime::StreamHandle* stream) override
    {
        *stream = reinterpret_cast<runtime::StreamHandle>(static_cast<std::uintptr_t>(++streams));
        return runtime::kOk;
    }
    // The pointer refers to the member's own buffer and holds only until connectionId is changed
    // or the sensor is destroyed.
    const char16_t* ConnectionId() override { return connectionId.c_str(); }
    runtime::SensorStatus Status() override { return status; }
    runtime::ResultCode GetColorCameraSettings(runtime::CameraSettings** settings) override
    {
        if (!hasCameraSettings) return runtime::kFail;
        // The reference is added whatever cameraSettingsResult says, so a caller that gets another
        // result than 0 still has one to release.
        cameraSettings.AddRef();
        *settings = &cameraSettings;
        return cameraSettingsResult;
    }
    runtime::ResultCode SetForceInfraredEmitterOff(std::int32_t off) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        emitterCalls.push_back(off);
        return runtime::kOk;
    }
    runtime::ResultCode GetAccelerometerReading(runtime::Vector4* reading) override
    {
        {
            // The lock covers only the list; the reading is a constant and is written after it is
            // released.
            std::lock_guard<std::mutex> lock(mutex);
            accelerometerReads.push_back(platform::TickCountMs());
        }
        *reading = {0.0f, -1.0f, 0.0f, 0.0f};
        return runtime::kOk;
    }

private:
    // Guards the two lists below, not the configurable fields above.
    std::mutex mutex;
    std::vector<std::int32_t> emitterCalls;
    std::vector<std::uint32_t> accelerometerReads;
    std::atomic<int> streams{0};
};
