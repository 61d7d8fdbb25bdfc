// One simulated sensor: the runtime contract of one sensor, its streams' buffers and events, skeleton tracking,
// motor, emitter, accelerometer, camera settings and microphone array. Its frames come from its frame source
// (FrameSource.h), which says when they fall due and fills them; the sensor does not know which source it has.
//
// Threads: the program calls in from its window thread, its tilt worker (SetElevationAngle), its writer thread
// and its console thread; the sensor's own producer thread waits until the next frame falls due, has the source fill
// it outside the lock and hands it over under `mutex`. With a manual clock there is no producer thread and the
// runtime's AdvanceTo produces the frames.
#pragma once

#include "runtime/Reference.h"
#include "runtime/SensorRuntime.h"
#include "runtime/simulated/CameraSettings.h"
#include "runtime/simulated/Clock.h"
#include "runtime/simulated/FrameSource.h"
#include "runtime/simulated/ImageFormats.h"
#include "runtime/simulated/Reports.h"
#include "runtime/simulated/Scenario.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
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
    // `source` makes the frames; `reports` takes what the sensor tells the runtime of its own accord (a source that
    // has run out).
    SimSensor(const SensorOptions& options, std::unique_ptr<FrameSource> source, std::shared_ptr<Clock> clock,
              double attachedAtMs, std::shared_ptr<SensorReports> reports);

    // Runtime side.
    void Detach();
    void ChangeStatus(runtime::SensorStatus status);
    void Produce();  // makes every frame that is due by the clock's present time
    bool Connected() const;
    const std::u16string& Id() const { return id; }
    const SensorOptions& Options() const { return options; }
    CameraState& Camera() { return camera; }

    // The microphone array (Audio.cpp, AudioMediaObjectWin32.cpp): where the sound comes from now, the seconds of
    // the sensor's clock (0 before it starts), and the samples of the sensor's clock from `first` on.
    void Hear(double* angle, double* confidence);
    double ClockSeconds() const;
    void Listen(std::uint64_t first, std::int16_t* out, std::size_t count);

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
    // The transport of a source that has one (runtime/Playback.h); kNoInterface otherwise.
    runtime::ResultCode QueryInterface(const runtime::InterfaceId& id, void** object) override;

    // What the transport asks of its sensor: the source's transport under the lock, at the sensor's present; a seek
    // drops the frames waiting in the streams' buffers and being made, so that the sought ones come next.
    runtime::ResultCode ApplyTransport(const TransportCommand& command);
    runtime::ResultCode TransportPosition(runtime::PlaybackPosition* position);

private:
    ~SimSensor();

    struct Slot {
        runtime::Reference<Texture> image;     // the pool's reference
        runtime::Reference<Texture> extended;  // depth streams: the depth-with-player-index pixels
        runtime::ImageFrame record{};
        bool nearMode = false;
        enum class State { Free, Rendering, Ready, Taken } state = State::Free;
        bool Reusable() const
        {
            return state == State::Free && image->Unshared() && (!extended || extended->Unshared());
        }
    };

    struct ImageStream {
        StreamKind kind = StreamKind::Color;
        bool open = false;
        ImageFormat format{};
        std::uint32_t flags = 0;
        std::size_t buffers = 2;
        runtime::EventHandle event = nullptr;
        std::uint64_t generation = 0;  // changes with every open, so frames of an older format are not delivered
        std::vector<std::unique_ptr<Slot>> slots;
        std::deque<Slot*> ready;
    };

    struct SkeletonStream {
        bool enabled = false;
        std::uint32_t flags = 0;
        runtime::EventHandle event = nullptr;
        std::uint32_t chosen[2] = {0, 0};
        std::uint64_t generation = 0;
        std::deque<runtime::SkeletonFrame> ready;
    };

    // What one round of the producer makes: claimed under the lock, filled outside it, handed over under it. A
    // round either makes a frame or ends the sensor's run, when its source has run out.
    struct Job {
        bool end = false;
        ImageStream* stream = nullptr;  // colour and depth
        Slot* slot = nullptr;
        std::uint64_t generation = 0;
        FrameRequest request;
        runtime::SkeletonFrame skeleton;
    };

    // The motor moves at a constant speed from one angle to the next, in real time; a source whose frames were taken
    // at a fixed tilt holds it there.
    struct Motor {
        float from = 0;
        float to = 0;
        std::chrono::steady_clock::time_point start{};
        double durationMs = 0;
        bool fixed = false;
    };

    runtime::ResultCode CheckConnected() const;  // with mutex held
    ImageStream* StreamOf(runtime::StreamHandle handle);
    double SensorMs() const;
    void StartProducer();
    void StopProducer();
    void ProducerLoop();
    void ResetStreams();  // with mutex held
    void DropWaitingLocked();
    bool ProduceOne(double sensorMs);
    // With mutex held: the stream whose frame falls due first (and when), or none; `end` when the source's end
    // comes before any frame (frames due at the same moment go first).
    bool EarliestLocked(double* dueMs, std::optional<StreamKind>* kind, bool* end) const;
    bool ClaimLocked(double now, Job& job);
    bool ClaimSlotLocked(Job& job);
    FrameBuffers SizeBuffers(Job& job);
    void Deliver(Job& job, bool filled);
    float TiltDegreesLocked() const;
    float TiltDegrees() const;

    std::atomic<std::uint32_t> refs{1};
    const SensorOptions options;
    const std::u16string id;
    const std::unique_ptr<FrameSource> source;
    const std::shared_ptr<Clock> clock;
    const double startMs;
    const std::shared_ptr<SensorReports> reports;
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
    bool sourceEnded = false;  // the source ran out and the sensor left

    // Used only by the thread that produces (the producer thread, or AdvanceTo's caller with a manual clock).
    std::mutex produceMutex;
};

}  // namespace simulated
