// A sensor and a view for the stream tests. The sensor hands out the frames a test queues, one per get-next call,
// with textures that count their locks, unlocks and references, and records what the streams ask of it; the view
// counts what the streams do to it.
#pragma once

#include "runtime/SensorRuntime.h"
#include "streams/StreamView.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

// Stands in for the sensor side of the streams: a test queues images and skeleton frames, the
// streams fetch them through the runtime interfaces, and counters and lists keep what was asked.
// An image frame carries a texture owned by the test; fetching it makes it the current one, which
// the extended depth call then hands out with an added reference. Releasing a texture lowers its
// count and never deletes it, so a test can still check the balance afterwards. The view does the
// same for the window operations and leaves the rest to StreamView.
class FakeTexture final : public runtime::FrameTexture {
public:
    explicit FakeTexture(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}

    std::uint32_t AddRef() override { return ++references; }
    std::uint32_t Release() override { return --references; }
    // Counts the attempt before deciding, so refused locks are counted too. A failing lockResult
    // is returned as it is; otherwise a level other than 0 gives kFail. In both cases `locked` is
    // left untouched.
    runtime::ResultCode LockRect(std::uint32_t level, runtime::LockedRect* locked, const void*, std::uint32_t) override
    {
        ++locks;
        if (level != 0 || runtime::Failed(lockResult)) return runtime::Failed(lockResult) ? lockResult : runtime::kFail;
        locked->pitch = pitch;
        locked->size = static_cast<std::int32_t>(bytes.size());
        // Points into the texture's own bytes, so the pointer holds only while `bytes` is neither
        // resized nor destroyed.
        locked->bits = bytes.data();
        return runtime::kOk;
    }
    // Accepts an unlock without a successful lock and still counts it, so a test can compare both
    // counters after a failure.
    runtime::ResultCode UnlockRect(std::uint32_t) override
    {
        ++unlocks;
        return runtime::kOk;
    }
    std::int32_t BufferLength() override { return static_cast<std::int32_t>(bytes.size()); }
    std::int32_t Pitch() override { return pitch; }

    std::vector<std::uint8_t> bytes;
    // Any value other than 0 will do for a frame that should be taken; it is not derived from the
    // width of the picture.
    std::int32_t pitch = 1;
    runtime::ResultCode lockResult = runtime::kOk;
    int locks = 0;
    int unlocks = 0;
    // Starts at 1 for the test that owns the texture, so a balanced user brings it back to 1.
    std::int32_t references = 1;
};

// Answers at once and keeps no stream state: one image queue serves whichever stream handle asks,
// so a test with two streams must mind who fetches first.
class FakeStreamSensor final : public runtime::Sensor {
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
        // The colour frame's texture, or the extended depth texture of a depth frame.
        FakeTexture* texture;
        // Given out as the near mode of the frame by GetExtendedDepthTexture.
        std::int32_t nearFlag;
    };

    // What the sensor answers.
    std::uint32_t initializationFlags = runtime::kInitUseAll;
    // Set to a failure to make later opens fail; the attempts are still recorded in `opens`.
    runtime::ResultCode openResult = runtime::kOk;
    runtime::ResultCode extendedTextureResult = runtime::kOk;
    std::deque<QueuedImage> images;
    std::deque<runtime::SkeletonFrame> skeletonFrames;

    // What the streams asked.
    std::int32_t references = 1;
    std::vector<OpenCall> opens;
    std::vector<std::uint32_t> streamFlags;
    // Addresses as passed in, not copies of the frames. They serve for counting and comparing; the
    // frame behind one may no longer exist.
    std::vector<const runtime::ImageFrame*> released;
    int imageFetches = 0;
    int skeletonFetches = 0;
    int smoothings = 0;
    int flagReadings = 0;
    // One entry for each enabling call, in order, so the last entry holds the flags now in force.
    std::vector<std::uint32_t> enableFlags;
    int disables = 0;
    std::vector<std::vector<std::uint32_t>> trackedIds;

    // Queues a frame; the texture stays the caller's.
    void QueueImage(FakeTexture* texture, std::uint32_t frameNumber = 0, std::int64_t timeStamp = 0,
                    std::int32_t nearFlag = 0)
    {
        runtime::ImageFrame frame{};
        frame.frameNumber = frameNumber;
        frame.timeStamp = timeStamp;
        frame.texture = texture;
        // The texture is kept beside the frame in its concrete type, because
        // GetExtendedDepthTexture needs it again after the frame has been handed out.
        images.push_back({frame, texture, nearFlag});
    }

    std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++references); }
    std::uint32_t Release() override { return static_cast<std::uint32_t>(--references); }
    runtime::ResultCode Initialize(std::uint32_t) override { return runtime::kOk; }
    void Shutdown() override {}

    runtime::ResultCode OpenImageStream(std::int32_t imageType, std::int32_t resolution, std::uint32_t frameFlags,
                                        std::uint32_t bufferCount, runtime::EventHandle frameEvent,
                                        runtime::StreamHandle* stream) override
    {
        // Recorded before the result is looked at. The handle is the number of attempts so far:
        // the first open gives 1, and a success after one failed attempt gives 2, so a handle is
        // never null and never repeats.
        opens.push_back({imageType, resolution, frameFlags, bufferCount, frameEvent});
        if (runtime::Failed(openResult)) return openResult;
        *stream = reinterpret_cast<runtime::StreamHandle>(static_cast<std::uintptr_t>(opens.size()));
        return openResult;
    }
    runtime::ResultCode SetImageStreamFlags(runtime::StreamHandle, std::uint32_t frameFlags) override
    {
        streamFlags.push_back(frameFlags);
        return runtime::kOk;
    }
    runtime::ResultCode GetNextImageFrame(runtime::StreamHandle, std::uint32_t, runtime::ImageFrame* frame) override
    {
        ++imageFetches;
        // An empty queue leaves both the caller's frame and `current` as they were; the fetch has
        // been counted already.
        if (images.empty()) return runtime::kNoFrameReady;
        // Must be copied before the pop, since the reference from front() ends with the element.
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
        *nearMode = current.nearFlag;
        // The caller receives a reference of its own and has to release it. A successful
        // GetNextImageFrame must come first, because that is what puts a texture into `current`.
        current.texture->AddRef();
        *texture = current.texture;
        return runtime::kOk;
    }

    runtime::ResultCode SetElevationAngle(std::int32_t) override { return runtime::kOk; }
    runtime::ResultCode GetElevationAngle(std::int32_t* degrees) override
    {
        *degrees = 0;
        return runtime::kOk;
    }

    runtime::ResultCode EnableSkeletonTracking(runtime::EventHandle, std::uint32_t flags) override
    {
        enableFlags.push_back(flags);
        return runtime::kOk;
    }
    runtime::ResultCode DisableSkeletonTracking() override
    {
        ++disables;
        return runtime::kOk;
    }
    runtime::ResultCode SetTrackedSkeletons(const std::uint32_t ids[2]) override
    {
        // The two ids are copied, so the caller's array may change afterwards.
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
        // Counts just the calls with null parameters; a call that brings its own parameters
        // succeeds without being counted. The frame is not altered either way.
        if (!parameters) ++smoothings;
        return runtime::kOk;
    }

    runtime::ResultCode GetAudioSource(runtime::AudioSource**) override { return runtime::kFail; }
    const char16_t* ConnectionId() override { return u"FAKE"; }
    runtime::SensorStatus Status() override { return runtime::kStatusReady; }
    std::uint32_t InitializationFlags() override
    {
        ++flagReadings;
        return initializationFlags;
    }
    runtime::ResultCode GetColorCameraSettings(runtime::CameraSettings**) override { return runtime::kFail; }
    runtime::ResultCode SetForceInfraredEmitterOff(std::int32_t) override { return runtime::kOk; }
    runtime::ResultCode GetAccelerometerReading(runtime::Vector4*) override { return runtime::kFail; }

private:
    // The image fetched last. It stays after its release, until the next successful fetch replaces
    // it.
    QueuedImage current{};
};

// Nothing here calls Painted, so after the first request paintDue stays set and `invalidations`
// stays at 1 unless the test calls Painted itself.
class FakeView final : public StreamView {
public:
    void Show() override { ++shows; }
    void Hide() override { ++hides; }
    bool HasWindow() override { return hasWindow; }
    void Invalidate() override { ++invalidations; }

    bool hasWindow = true;
    int shows = 0;
    int hides = 0;
    int invalidations = 0;
};
