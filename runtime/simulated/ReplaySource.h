// A recorded run as a sensor's frame source (README.md in this folder, "Replay"): each open stream delivers the
// run's frames of its resolution at their recorded moments on the replay's own clock (ReplayClock.h), read from the
// run's files. The run's tilt holds whatever the motor is asked, its skeletons come smoothed as they were recorded,
// and it is silent.
//
// Threads as in FrameSource.h: the clock and the streams' places belong to the schedule (the sensor's mutex), the
// reader and its scratch to the producing thread.
#pragma once

#include "runtime/simulated/FrameSource.h"
#include "runtime/simulated/Replay.h"
#include "runtime/simulated/ReplayClock.h"
#include "runtime/simulated/Reports.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simulated {

class ReplaySource final : public FrameSource, private SourceTransport {
public:
    // `notes` says, once each, what the user should know about this sensor's replay.
    ReplaySource(std::shared_ptr<const ReplayRun> run, double speed, bool loop, std::unique_ptr<SensorNotes> notes);

    void Start(double sensorMs) override;
    bool Offers(StreamKind kind, const ImageFormat& format) override;
    void Open(StreamKind kind, const ImageFormat* format, double sensorMs) override;
    std::optional<double> NextDueMs(StreamKind kind) const override;
    std::optional<double> EndMs() const override;
    FrameTicket Take(StreamKind kind, double nowMs) override;
    bool Fill(const FrameRequest& request, const FrameBuffers& out) override;
    void Smooth(runtime::SkeletonFrame& frame, const runtime::SmoothParameters& parameters) override;
    void Hear(double sensorMs, float tiltDegrees, double* angle, double* confidence) override;
    void Listen(std::uint64_t first, std::int16_t* out, std::size_t count) override;
    std::optional<float> FixedTilt() const override;
    SourceTransport* Transport() override { return this; }

private:
    // SourceTransport
    runtime::ResultCode Apply(const TransportCommand& command, double sensorMs, bool* seeked) override;
    runtime::PlaybackPosition Position(double sensorMs) const override;
    runtime::ResultCode GetFrame(std::uint32_t frame, runtime::PlaybackFrame* info) const override;
    runtime::ResultCode FindFrameNumber(std::uint32_t frameNumber, runtime::PlaybackFrame* info) const override;
    const std::u16string& Folder() const override;

    // One stream's place in the run and the resolution it delivers.
    struct Place {
        ReplayCursor cursor;
        std::int32_t resolution = kAnyResolution;
    };

    // What the user is told, once each.
    enum Topic : unsigned {
        kColorFormat,
        kDepthFormat,
        kColorResolutionChange,
        kDepthResolutionChange,
        kSkeletonRead,
        kColorRead,
        kDepthRead,
    };

    // A timeline frame counted on through the passes: pass x frames + place; -1 before the first.
    using TimelineIndex = std::int64_t;
    TimelineIndex ShownAt(double sensorMs) const;
    runtime::PlaybackFrame InfoOf(std::size_t place) const;
    // Every stream goes on from the timeline frame `index`: the timeline's own stream from that frame, the others
    // from their frames of its moment; the replay plays on from there or stays there.
    void SeekTo(double sensorMs, TimelineIndex index, bool playing);
    void Step(double sensorMs, std::int32_t frames, bool* seeked);
    void NoteResolutionChange(StreamKind kind, const Place& place);
    bool ReadPicture(const FrameRequest& request, const FrameBuffers& out, std::string* error);

    const std::shared_ptr<const ReplayRun> run;
    const std::unique_ptr<SensorNotes> notes;
    ReplayClock clock;
    Place places[3];
    // The clock's stop is a moment sought or stepped to: the other streams deliver their frames of that moment too,
    // those up to half a frame later than the timeline's. A pause stops where it is and delivers nothing more.
    bool stopAtMoment = false;

    // The producing thread's.
    RecordedRunReader reader;
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint16_t> depthScratch;
};

}  // namespace simulated
