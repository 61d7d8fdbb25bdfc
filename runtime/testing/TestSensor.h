// A sensor for tests, and the frame textures it hands out. It answers every operation of the runtime contract as
// a ready sensor would, with answers a test can change (status, initialise result, stream opening, camera
// settings, audio source, tilt motor, accelerometer), hands out the frames a test queues, and records what it was
// asked: counts and the arguments of each kind of call, and a log of the commands ("open 1 2", "flags 20 1",
// "tracking 0", "emitter off 1") in the order they came.
//
// Thread-safe where a sensor window's threads reach it while the test reads: the references, the initialise and
// shutdown counts, the log, the emitter, accelerometer and tilt calls. The frame queues and the other records are
// for tests that run the streams on their own thread.
#pragma once

#include "platform/Event.h"
#include "runtime/SensorRuntime.h"
#include "runtime/testing/TestCameraSettings.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace runtime_testing {

// The pixels of one frame; it counts its locks, unlocks and references.
class TestTexture final : public runtime::FrameTexture {
public:
    explicit TestTexture(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}

    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++references); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--references); }
    runtime::ResultCode LockRect(std::uint32_t level, runtime::LockedRect* locked, const void*, std::uint32_t) override
    {
        ++locks;
        if (runtime::Failed(lockResult)) return lockResult;
        if (level != 0) return runtime::kFail;
        locked->pitch = pitch;
        locked->size = static_cast<std::int32_t>(bytes.size());
        locked->bits = bytes.data();
        return runtime::kOk;
    }
    runtime::ResultCode UnlockRect(std::uint32_t) override
    {
        ++unlocks;
        return runtime::kOk;
    }
    std::int32_t BufferLength() override { return static_cast<std::int32_t>(bytes.size()); }
    std::int32_t Pitch() override { return pitch; }

    std::vector<std::uint8_t> bytes;
    std::int32_t pitch = 1;
    runtime::ResultCode lockResult = runtime::kOk;
    int locks = 0;
    int unlocks = 0;
    std::int32_t references = 1;
};

class TestSensor : public runtime::Sensor {
public:
    struct OpenCall {
        std::int32_t imageType;
        std::int32_t resolution;
        std::uint32_t frameFlags;
        std::uint32_t bufferCount;
        platform::EventHandle event;
    };
    struct QueuedImage {
        runtime::ImageFrame frame;
        // The colour frame's texture, or the extended depth texture of a depth frame; the test's.
        TestTexture* texture;
        std::int32_t nearFlag;
    };
    // The handles OpenImageStream gives: one per kind of stream, so a reopened stream keeps its handle.
    static constexpr std::uintptr_t kColorStream = 10;
    static constexpr std::uintptr_t kDepthStream = 20;

    virtual ~TestSensor() = default;

    // --- What the sensor answers. ---
    runtime::SensorStatus status = runtime::kStatusReady;
    runtime::ResultCode initializeResult = runtime::kOk;
    std::uint32_t initializationFlags = runtime::kInitUseAll;
    std::u16string connectionId = u"USB\\FAKE\\1";
    runtime::ResultCode openResult = runtime::kOk;
    runtime::ResultCode extendedTextureResult = runtime::kOk;
    // The camera settings are handed out, with this result; only 0 offers them.
    bool hasCameraSettings = true;
    runtime::ResultCode cameraSettingsResult = runtime::kOk;
    TestCameraSettings cameraSettings;
    // Handed out (with a reference) when set; otherwise the sensor has no audio.
    runtime::AudioSource* audioSource = nullptr;
    runtime::ResultCode audioSourceResult = runtime::kOk;
    std::int32_t elevationAngle = 0;
    runtime::ResultCode elevationResult = runtime::kOk;
    runtime::Vector4 acceleration{0.0f, -1.0f, 0.0f, 0.0f};
    runtime::ResultCode accelerometerResult = runtime::kOk;
    // When set, Initialize and Shutdown wait for these events before they return: a test holds the window thread
    // in its start-up or in its close.
    platform::EventHandle initializeGate = nullptr;
    platform::EventHandle shutdownGate = nullptr;
    std::deque<QueuedImage> images;
    std::deque<runtime::SkeletonFrame> skeletonFrames;
    // Where the command log goes instead of the sensor's own, for a test that interleaves it with other fakes' logs
    // (one thread only).
    std::vector<std::string>* sharedLog = nullptr;

    // Queues a frame; the texture stays the caller's.
    void QueueImage(TestTexture* texture, std::uint32_t frameNumber = 0, std::int64_t timeStamp = 0,
                    std::int32_t nearFlag = 0)
    {
        runtime::ImageFrame frame{};
        frame.frameNumber = frameNumber;
        frame.timeStamp = timeStamp;
        frame.texture = texture;
        images.push_back({frame, texture, nearFlag});
    }

    // --- What the sensor was asked. ---
    // The one its creator holds to begin with.
    std::atomic<std::uint32_t> references{1};
    std::atomic<int> initializeCalls{0};
    std::atomic<int> shutdownCalls{0};
    std::vector<OpenCall> opens;
    std::vector<std::uint32_t> streamFlags;
    std::vector<const runtime::ImageFrame*> released;
    int imageFetches = 0;
    int skeletonFetches = 0;
    // Smoothings with the runtime's default parameters.
    int smoothings = 0;
    int flagReadings = 0;
    std::vector<std::uint32_t> enableFlags;
    int disables = 0;
    std::vector<std::vector<std::uint32_t>> trackedIds;

    std::vector<std::int32_t> EmitterCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return emitterCalls;
    }
    // The tick count of every accelerometer read.
    std::vector<std::uint32_t> AccelerometerReadTicks()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return accelerometerReads;
    }
    std::vector<std::int32_t> ElevationCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return elevationCalls;
    }
    // Waits until `count` set-angle calls have begun (the tilt worker is a thread of its own), or gives up after a
    // time only a hang takes; returns the calls seen.
    std::vector<std::int32_t> WaitForElevationCalls(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, kPatience, [&] { return elevationCalls.size() >= count; });
        return elevationCalls;
    }
    // Holds every set-angle call from now on inside the sensor until LetElevation.
    void HoldElevation()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdingElevation = true;
    }
    void LetElevation()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdingElevation = false;
        changed.notify_all();
    }
    std::vector<std::string> TakeLog()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }
    // Waits until `count` commands are logged (posted commands arrive after the sender returns), or gives up after a
    // time only a hang takes, then takes them.
    std::vector<std::string> TakeLog(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, kPatience, [&] { return log.size() >= count; });
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    // --- The operations. ---
    std::uint32_t AddRef() override { return ++references; }
    std::uint32_t Release() override { return --references; }
    runtime::ResultCode Initialize(std::uint32_t) override
    {
        ++initializeCalls;
        if (initializeGate) platform::WaitEventHandle(initializeGate, platform::kInfinite);
        return initializeResult;
    }
    void Shutdown() override
    {
        ++shutdownCalls;
        if (shutdownGate) platform::WaitEventHandle(shutdownGate, platform::kInfinite);
    }
    runtime::ResultCode OpenImageStream(std::int32_t imageType, std::int32_t resolution, std::uint32_t frameFlags,
                                        std::uint32_t bufferCount, runtime::EventHandle frameEvent,
                                        runtime::StreamHandle* stream) override
    {
        opens.push_back({imageType, resolution, frameFlags, bufferCount, frameEvent});
        Record("open " + std::to_string(imageType) + " " + std::to_string(resolution));
        if (runtime::Failed(openResult)) return openResult;
        const bool depth = imageType == runtime::kImageDepth || imageType == runtime::kImageDepthAndPlayerIndex;
        *stream = reinterpret_cast<runtime::StreamHandle>(depth ? kDepthStream : kColorStream);
        return openResult;
    }
    runtime::ResultCode SetImageStreamFlags(runtime::StreamHandle stream, std::uint32_t frameFlags) override
    {
        streamFlags.push_back(frameFlags);
        Record("flags " + std::to_string(reinterpret_cast<std::uintptr_t>(stream)) + " " + std::to_string(frameFlags));
        return runtime::kOk;
    }
    runtime::ResultCode GetNextImageFrame(runtime::StreamHandle, std::uint32_t, runtime::ImageFrame* frame) override
    {
        ++imageFetches;
        if (images.empty()) return runtime::kNoFrameReady;
        current = images.front();
        images.pop_front();
        *frame = current.frame;
        return runtime::kOk;
    }
    runtime::ResultCode ReleaseImageFrame(runtime::StreamHandle, const runtime::ImageFrame* frame) override
    {
        released.push_back(frame);
        return runtime::kOk;
    }
    runtime::ResultCode GetExtendedDepthTexture(runtime::StreamHandle, const runtime::ImageFrame*,
                                                std::int32_t* nearMode, runtime::FrameTexture** texture) override
    {
        if (runtime::Failed(extendedTextureResult)) return extendedTextureResult;
        if (!current.texture) return runtime::kFail;
        *nearMode = current.nearFlag;
        current.texture->AddRef();
        *texture = current.texture;
        return runtime::kOk;
    }
    runtime::ResultCode SetElevationAngle(std::int32_t degrees) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        elevationCalls.push_back(degrees);
        changed.notify_all();
        changed.wait(lock, [this] { return !holdingElevation; });
        return runtime::kOk;
    }
    runtime::ResultCode GetElevationAngle(std::int32_t* degrees) override
    {
        *degrees = elevationAngle;
        return elevationResult;
    }
    runtime::ResultCode EnableSkeletonTracking(runtime::EventHandle, std::uint32_t flags) override
    {
        enableFlags.push_back(flags);
        Record("tracking " + std::to_string(flags));
        return runtime::kOk;
    }
    runtime::ResultCode DisableSkeletonTracking() override
    {
        ++disables;
        return runtime::kOk;
    }
    runtime::ResultCode SetTrackedSkeletons(const std::uint32_t ids[2]) override
    {
        trackedIds.push_back({ids[0], ids[1]});
        return runtime::kOk;
    }
    runtime::ResultCode GetNextSkeletonFrame(std::uint32_t, runtime::SkeletonFrame* frame) override
    {
        ++skeletonFetches;
        if (skeletonFrames.empty()) return runtime::kNoFrameReady;
        *frame = skeletonFrames.front();
        skeletonFrames.pop_front();
        return runtime::kOk;
    }
    runtime::ResultCode SmoothSkeletonFrame(runtime::SkeletonFrame*, const runtime::SmoothParameters* parameters) override
    {
        if (!parameters) ++smoothings;
        return runtime::kOk;
    }
    runtime::ResultCode GetAudioSource(runtime::AudioSource** source) override
    {
        if (!audioSource) return runtime::kFail;
        if (runtime::Failed(audioSourceResult)) return audioSourceResult;
        audioSource->AddRef();
        *source = audioSource;
        return runtime::kOk;
    }
    const char16_t* ConnectionId() override { return connectionId.c_str(); }
    runtime::SensorStatus Status() override { return status; }
    std::uint32_t InitializationFlags() override
    {
        ++flagReadings;
        return initializationFlags;
    }
    runtime::ResultCode GetColorCameraSettings(runtime::CameraSettings** settings) override
    {
        if (!hasCameraSettings) return runtime::kFail;
        cameraSettings.AddRef();
        *settings = &cameraSettings;
        return cameraSettingsResult;
    }
    runtime::ResultCode SetForceInfraredEmitterOff(std::int32_t off) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            emitterCalls.push_back(off);
        }
        Record("emitter off " + std::to_string(off));
        return runtime::kOk;
    }
    runtime::ResultCode GetAccelerometerReading(runtime::Vector4* reading) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            accelerometerReads.push_back(platform::TickCountMs());
        }
        *reading = acceleration;
        return accelerometerResult;
    }

private:
    static constexpr std::chrono::seconds kPatience{60};

    void Record(std::string call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        (sharedLog ? *sharedLog : log).push_back(std::move(call));
        changed.notify_all();
    }

    QueuedImage current{};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    std::vector<std::int32_t> emitterCalls;
    std::vector<std::uint32_t> accelerometerReads;
    std::vector<std::int32_t> elevationCalls;
    bool holdingElevation = false;
};

}  // namespace runtime_testing
