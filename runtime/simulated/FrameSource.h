// Where a simulated sensor's frames come from: the animated scene (SceneSource.h) or a recorded run
// (ReplaySource.h). The sensor keeps the contract, the streams' buffers and the producer that waits for the next
// frame; its source says when each stream's frames fall due, fills them, and answers what depends on what the
// sensor sees (smoothing, the microphone array, a tilt that no motor changes). A source that the program can pause,
// step and seek offers its transport; the sensor hands it on to the program as the contract's Playback.
//
// Threads: the schedule (Start, Offers, Open, NextDueMs, EndMs, Take) and the transport are called with the sensor's
// mutex held; Fill
// on the thread that produces (the sensor's producer thread, or AdvanceTo's caller with a manual clock), outside
// that mutex and one frame at a time; Smooth, Hear and Listen on the program's threads, at any time, so a source
// guards what they share itself.
#pragma once

#include "runtime/Playback.h"
#include "runtime/RuntimeTypes.h"
#include "runtime/simulated/ImageFormats.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace simulated {

class CameraState;

enum class StreamKind { Skeleton = 0, Color = 1, Depth = 2 };

// The microphone array's samples: mono, 16-bit, at this rate.
constexpr int kAudioSampleRate = 16000;

// One frame that a stream is to deliver: when it falls due and what it is called.
struct FrameTicket {
    double dueMs = 0;  // of the sensor's clock
    std::uint32_t frameNumber = 0;
    std::int64_t timeStamp = 0;
    // The source's own note of which frame it is (a replay: the frame of the run).
    std::size_t item = 0;
};

// A claimed frame with what the program had chosen when it was claimed.
struct FrameRequest {
    StreamKind kind = StreamKind::Skeleton;
    FrameTicket ticket;
    // Colour and depth: the stream's format and flags; depth: whether player indices were asked for.
    ImageFormat format{};
    std::uint32_t streamFlags = 0;
    bool players = false;
    // Skeleton: the tracking flags and the two tracking IDs the program chose.
    std::uint32_t trackingFlags = 0;
    std::uint32_t chosen[2] = {0, 0};
    bool emitterOff = false;
    float tiltDegrees = 0;
    const CameraState* camera = nullptr;
};

// Where a frame goes, sized by the sensor for the request's format: colour the picture (format.bytesPerPixel a
// pixel); depth the packed picture and the extended pixels; skeleton the frame.
struct FrameBuffers {
    std::uint8_t* image = nullptr;
    runtime::DepthPixel* extended = nullptr;
    runtime::SkeletonFrame* skeleton = nullptr;
};

// What the program asks of a source it can pause, step and seek (a replay, runtime/Playback.h).
struct TransportCommand {
    enum class Action { Play, Pause, Step, SeekToFrame, SeekToFrameNumber, SeekToTime, Speed };
    Action action = Action::Pause;
    // Step: frames forward (negative: back).
    std::int32_t frames = 0;
    // SeekToFrame: a place on the timeline, 1 = the first; SeekToFrameNumber: a recorded frame number.
    std::uint32_t frame = 0;
    double timeMs = 0;
    double speed = 1.0;
};

// A source's transport. Called with the sensor's mutex held, like the schedule; `sensorMs` is the sensor's present.
class SourceTransport {
public:
    // kOk, or kInvalidArgument for a frame, time or speed outside the run's; `seeked` is set when the streams' next
    // frames are the sought ones, so that the frames waiting in their buffers must go.
    virtual runtime::ResultCode Apply(const TransportCommand& command, double sensorMs, bool* seeked) = 0;
    virtual runtime::PlaybackPosition Position(double sensorMs) const = 0;
    virtual runtime::ResultCode GetFrame(std::uint32_t frame, runtime::PlaybackFrame* info) const = 0;
    virtual runtime::ResultCode FindFrameNumber(std::uint32_t frameNumber, runtime::PlaybackFrame* info) const = 0;
    virtual const std::u16string& Folder() const = 0;

protected:
    ~SourceTransport() = default;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The sensor was initialised, at `sensorMs` of its clock.
    virtual void Start(double sensorMs) = 0;
    // Whether an image stream of this format can be opened. A source that refuses one says why, once, in the log.
    virtual bool Offers(StreamKind kind, const ImageFormat& format) = 0;
    // A stream opens (or opens again, in `format`; null for the skeleton stream) at `sensorMs`.
    virtual void Open(StreamKind kind, const ImageFormat* format, double sensorMs) = 0;
    // When the open stream's next frame falls due; nothing when no frame is to come.
    virtual std::optional<double> NextDueMs(StreamKind kind) const = 0;
    // When the source runs out and the sensor leaves; nothing for a source that goes on for ever.
    virtual std::optional<double> EndMs() const = 0;
    // The stream's next frame, due by `nowMs`; the stream moves on to the one after it. A producer that is late
    // shows in the schedule as the source decides (frames left out, or the rest of the source delayed).
    virtual FrameTicket Take(StreamKind kind, double nowMs) = 0;
    // Fills a taken frame; false when it cannot be had (the frame is then left out).
    virtual bool Fill(const FrameRequest& request, const FrameBuffers& out) = 0;

    // Smooths a skeleton frame of this source in place.
    virtual void Smooth(runtime::SkeletonFrame& frame, const runtime::SmoothParameters& parameters) = 0;
    // Where the sound comes from at `sensorMs`, seen at `tiltDegrees`: radians and confidence (0 in silence).
    virtual void Hear(double sensorMs, float tiltDegrees, double* angle, double* confidence) = 0;
    // Microphone samples (at kAudioSampleRate) from sample `first` of the sensor's clock on.
    virtual void Listen(std::uint64_t first, std::int16_t* out, std::size_t count) = 0;
    // The tilt the frames were taken at, when no motor can change it (a recording); nothing when the motor turns
    // the camera.
    virtual std::optional<float> FixedTilt() const = 0;
    // The source's transport, when it can be paused, stepped and sought; null for one that goes on by itself.
    virtual SourceTransport* Transport() { return nullptr; }
};

}  // namespace simulated
