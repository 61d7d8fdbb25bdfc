// One simulated sensor: its streams, skeleton tracking, motor, emitter, camera settings and microphone array. Its
// frames show the animated scene, or, for a sensor with a replay run, a recorded run (SimulatedSensorReplay.cpp).
//
// Threads: the program calls in from its window thread, its tilt worker (SetElevationAngle), its writer thread
// and its console thread; the sensor's own producer thread renders (or reads) the frames that are due and hands
// them over under `mutex`. With a manual clock there is no producer thread and the runtime's AdvanceTo produces the
// frames.
#pragma once

#include "runtime/SensorRuntime.h"
#include "runtime/simulated/CameraSettings.h"
#include "runtime/simulated/Clock.h"
#include "runtime/simulated/ImageFormats.h"
#include "runtime/simulated/Render.h"
#include "runtime/simulated/Replay.h"
#include "runtime/simulated/Reports.h"
#include "runtime/simulated/Scenario.h"
#include "runtime/simulated/Scene.h"
#include "runtime/simulated/Skeleton.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simulated {

// Initialisation flag for depth without player index; a sensor without skeleton support offers this instead of
// kInitUseDepthAndPlayerIndex.
constexpr std::uint32_t kInitUseDepth = 0x00000020;

// A frame texture: reference counted, deleted with its last reference.
class Texture final : public runtime::FrameTexture {
public:
    Texture(std::size_t bytes, std::int32_t pitch) : data(bytes), pitch(pitch) {}
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override
    {
        std::uint32_t left = --refs;
        if (left == 0) delete this;
        return left;
    }
    runtime::ResultCode LockRect(std::uint32_t level, runtime::LockedRect* locked, const void* rect,
                                 std::uint32_t flags) override;
    runtime::ResultCode UnlockRect(std::uint32_t level) override;
    std::int32_t BufferLength() override { return static_cast<std::int32_t>(data.size()); }
    std::int32_t Pitch() override { return pitch; }

    bool Unshared() const { return refs.load() == 1; }
    void Resize(std::size_t bytes, std::int32_t newPitch)
    {
        data.resize(bytes);
        pitch = newPitch;
    }
    std::uint8_t* Bytes() { return data.data(); }

private:
    ~Texture() = default;
    std::atomic<std::uint32_t> refs{1};
    std::vector<std::uint8_t> data;
    std::int32_t pitch;
};

class SimSensor final : public runtime::Sensor {
public:
    // `reports` takes what the sensor tells the runtime of its own accord (a replay that has ended).
    SimSensor(const SensorOptions& options, std::shared_ptr<Clock> clock, double attachedAtMs,
              std::shared_ptr<SensorReports> reports);

    // Runtime side.
    void Detach();
    void ChangeStatus(runtime::SensorStatus status);
    void Produce();  // renders every frame that is due by the clock's present time
    bool Connected() const;
    const std::u16string& Id() const { return id; }
    const SensorOptions& Options() const { return options; }
    // Scene time in seconds of the sensor's clock now.
    double SceneSeconds() const;
    const Scene& SceneOf() const { return scene; }
    CameraState& Camera() { return camera; }
    float TiltDegrees() const;
    // A replayed run has no sound.
    bool Silent() const { return replay != nullptr; }

    // Unknown
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override;

    // Sensor
    runtime::ResultCode Initialize(std::uint32_t flags) override;
    void Shutdown() override;
    runtime::ResultCode OpenImageStream(std::int32_t imageType, std::int32_t resolution, std::uint32_t frameFlags,
                                        std::uint32_t bufferCount, runtime::EventHandle frameEvent,
                                        runtime::StreamHandle* stream) override;
    runtime::ResultCode SetImageStreamFlags(runtime::StreamHandle stream, std::uint32_t frameFlags) override;
    runtime::ResultCode GetNextImageFrame(runtime::StreamHandle stream, std::uint32_t waitMs,
                                          runtime::ImageFrame* frame) override;
    runtime::ResultCode ReleaseImageFrame(runtime::StreamHandle stream, const runtime::ImageFrame* frame) override;
    runtime::ResultCode GetExtendedDepthTexture(runtime::StreamHandle stream, const runtime::ImageFrame* frame,
                                                std::int32_t* nearMode, runtime::FrameTexture** texture) override;
    runtime::ResultCode SetElevationAngle(std::int32_t degrees) override;
    runtime::ResultCode GetElevationAngle(std::int32_t* degrees) override;
    runtime::ResultCode EnableSkeletonTracking(runtime::EventHandle frameEvent, std::uint32_t flags) override;
    runtime::ResultCode DisableSkeletonTracking() override;
    runtime::ResultCode SetTrackedSkeletons(const std::uint32_t trackingIds[2]) override;
    runtime::ResultCode GetNextSkeletonFrame(std::uint32_t waitMs, runtime::SkeletonFrame* frame) override;
    runtime::ResultCode SmoothSkeletonFrame(runtime::SkeletonFrame* frame,
                                            const runtime::SmoothParameters* parameters) override;
    runtime::ResultCode GetAudioSource(runtime::AudioSource** source) override;
    const char16_t* ConnectionId() override { return id.c_str(); }
    runtime::SensorStatus Status() override;
    std::uint32_t InitializationFlags() override;
    runtime::ResultCode GetColorCameraSettings(runtime::CameraSettings** settings) override;
    runtime::ResultCode SetForceInfraredEmitterOff(std::int32_t off) override;
    runtime::ResultCode GetAccelerometerReading(runtime::Vector4* reading) override;

private:
    ~SimSensor();

    struct Slot {
        Texture* image = nullptr;     // one reference held by the pool
        Texture* extended = nullptr;  // depth streams: the depth-with-player-index pixels
        runtime::ImageFrame record{};
        bool nearMode = false;
        enum class State { Free, Rendering, Ready, Taken } state = State::Free;
        bool Reusable() const
        {
            return state == State::Free && image->Unshared() && (extended == nullptr || extended->Unshared());
        }
    };

    struct ImageStream {
        bool depthKind = false;
        bool open = false;
        ImageFormat format{};
        std::uint32_t flags = 0;
        std::size_t buffers = 2;
        runtime::EventHandle event = nullptr;
        double nextDueMs = 0;
        std::uint32_t frameNumber = 0;
        std::uint64_t generation = 0;  // changes with every open, so frames of an older format are not delivered
        ReplayCursor cursor;           // replay: the next recorded frame
        std::vector<std::unique_ptr<Slot>> slots;
        std::deque<Slot*> ready;
    };

    struct SkeletonStream {
        bool enabled = false;
        std::uint32_t flags = 0;
        runtime::EventHandle event = nullptr;
        std::uint32_t chosen[2] = {0, 0};
        double nextDueMs = 0;
        std::uint32_t frameNumber = 0;
        std::uint64_t generation = 0;
        ReplayCursor cursor;
        std::deque<runtime::SkeletonFrame> ready;
    };

    // What one round of the producer makes: claimed under the lock, filled outside it, handed over under it.
    struct Job {
        enum class Kind { None, Color, Depth, Skeleton, ReplayEnd } kind = Kind::None;
        ImageStream* stream = nullptr;
        Slot* slot = nullptr;
        double frameMs = 0;
        std::uint64_t generation = 0;
        ImageFormat format{};
        std::uint32_t streamFlags = 0;
        std::uint32_t trackingFlags = 0;
        std::uint32_t frameNumber = 0;
        std::int64_t timeStamp = 0;
        std::uint32_t chosen[2] = {0, 0};
        bool emitter = false;
        bool players = false;
        float tiltDegrees = 0;
        std::size_t recorded = 0;  // replay: the frame of the run
        runtime::SkeletonFrame skeleton;
    };

    // The motor moves at a constant speed from one angle to the next, in real time.
    struct Motor {
        float from = 0;
        float to = 0;
        std::chrono::steady_clock::time_point start{};
        double durationMs = 0;
    };

    runtime::ResultCode CheckConnected() const;  // with mutex held
    ImageStream* StreamOf(runtime::StreamHandle handle);
    double SensorMs() const;
    double NextPeriodAfter(double sensorMs, double periodMs) const;
    void StartProducer();
    void StopProducer();
    void ProducerLoop();
    void ResetStreams();  // with mutex held
    bool ProduceOne(double sensorMs);
    // With mutex held: the earliest of what is scheduled (frames, and a replay's end), or Kind::None.
    Job::Kind EarliestLocked(double* dueMs) const;
    bool ClaimLocked(double now, Job& job);
    bool ClaimSlotLocked(Job& job);
    bool RenderScene(Job& job);
    void Deliver(Job& job, bool filled);
    const ScenePose& PoseAt(double sensorMs);
    float TiltDegreesLocked() const;

    // Replay (SimulatedSensorReplay.cpp); the *Locked ones with mutex held.
    static ReplayKind ReplayKindOf(Job::Kind kind);
    void StartReplayLocked();
    double ReplayDueLocked(ReplayKind kind, const ReplayCursor& cursor) const;
    ReplayCursor SeekReplayLocked(ReplayKind kind, std::int32_t resolution) const;
    void ClaimReplayLocked(double now, Job& job);
    bool ReadRecorded(Job& job);
    // Once per kind of trouble and sensor, in the console's log.
    enum Notice {
        kNoticeColorFormat,
        kNoticeDepthFormat,
        kNoticeColorResolutionChange,
        kNoticeDepthResolutionChange,
        kNoticeSkeletonRead,
        kNoticeColorRead,
        kNoticeDepthRead,
    };
    void NoticeOnce(Notice topic, const std::string& text);

    std::atomic<std::uint32_t> refs{1};
    const SensorOptions options;
    const std::u16string id;
    const std::shared_ptr<Clock> clock;
    const double startMs;
    const std::shared_ptr<const ReplayRun> replay;
    const std::shared_ptr<SensorReports> reports;
    const Scene scene;
    CameraState camera;

    mutable std::mutex mutex;
    std::condition_variable wake;       // the producer: something changed
    std::condition_variable delivered;  // waiting readers: a frame arrived
    std::condition_variable motorStop;  // SetElevationAngle: shut down or disconnected
    bool connected = true;
    runtime::SensorStatus status;
    bool initialised = false;
    std::uint32_t flags = 0;
    bool emitterOff = false;
    ImageStream color;
    ImageStream depth;
    SkeletonStream skeleton;
    Motor motor;
    std::uint32_t motorSession = 0;
    std::uint64_t accelerometerReads = 0;
    std::thread producer;
    bool stopProducer = false;
    // Replay: when the run's first frame falls due (sensor milliseconds), and when the run ends without looping.
    double replayStartMs = 0;
    double replayEndMs = 0;
    bool replayEnded = false;
    std::atomic<std::uint32_t> noticed{0};  // NoticeOnce's topics, one bit each

    // Used only by the thread that produces (the producer thread, or AdvanceTo's caller with a manual clock).
    std::mutex produceMutex;
    Renderer colorRenderer;
    Renderer depthRenderer;
    SkeletonTracker tracker;
    ScenePose pose;
    double poseMs = -1;
    ColorLookup lookup;
    std::uint32_t lookupVersion = 0;
    std::vector<std::uint8_t> scratch;
    std::unique_ptr<RecordedRunReader> reader;
    std::vector<std::uint16_t> depthScratch;

    std::mutex smoothMutex;
    SkeletonSmoother smoother;
};

}  // namespace simulated
