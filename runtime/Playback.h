// The playback of a sensor whose frames come from a recorded run (a replayed sensor), its transport: play, pause,
// step, seek and speed. An extension of our own to the contract, beside its operations: such a sensor hands it out
// through Sensor::QueryInterface(kPlaybackInterface), a live sensor answers kNoInterface, so the program offers a
// transport exactly where there is one.
//
// The run's timeline is its frames of one kind: the skeleton frames, or, in a run without them, the colour frames,
// else the depth frames. A place on it counts from 1 (the run's first frame of that kind) to `frames`; the frame
// shown is the last frame of the timeline that the sensor has delivered, at its recorded moment.
//
// - Seeking makes the target frame the next one the sensor delivers, with its recorded frame number, time stamp and
//   bytes; the other streams go on from their frames of the same moment. Frames delivered before the seek that the
//   program has not taken yet are dropped, so nothing from before the seek comes after it. A paused sensor delivers
//   the target frame (so its views show it) and stays paused; a playing one plays on from it.
// - Pausing stops the replay's clock: the streams deliver nothing more until Play or a step.
// - Stepping forward delivers the next `frames` frames of the timeline (with the other streams' frames of their
//   moments) at their recorded pace and pauses after the last; stepping back seeks to the frame that many places
//   before the one shown and pauses there. A step never goes past the run's first or last frame, except into the
//   next or the previous pass of a run that loops.
//
// Threads: any of the program's threads, at any time; each operation is done when it returns. A transport keeps its
// sensor alive while it is held.
#pragma once

#include "runtime/SensorRuntime.h"

#include <cstdint>

namespace runtime {

// The speeds a transport takes: recorded time runs this many times as fast as the sensor's.
constexpr double kMinPlaybackSpeed = 0.01;
constexpr double kMaxPlaybackSpeed = 100.0;

struct PlaybackFrame {
    // The place on the timeline, 1 = the first.
    std::uint32_t frame = 0;
    std::uint32_t frameNumber = 0;
    std::int64_t timeStamp = 0;
    // Milliseconds from the run's first frame to this frame's moment.
    double timeMs = 0;
};

// The kind of the frames the timeline counts.
enum class PlaybackTimeline : std::int32_t { Skeleton = 0, Color = 1, Depth = 2 };

struct PlaybackPosition {
    // The frame shown (frame 0 before the replay's first frame has come).
    PlaybackFrame shown;
    // Frames on the timeline, and the length of one pass through the run in milliseconds.
    std::uint32_t frames = 0;
    PlaybackTimeline timeline = PlaybackTimeline::Skeleton;
    double lengthMs = 0;
    // Times the run has been played through before (a run that loops).
    std::uint64_t pass = 0;
    // False while paused and while a step is under way.
    bool playing = false;
    double speed = 1.0;
};

class Playback : public Unknown {
public:
    virtual ResultCode Play() = 0;
    virtual ResultCode Pause() = 0;
    // Forward (frames > 0) or back (frames < 0); kInvalidArgument for 0.
    virtual ResultCode Step(std::int32_t frames) = 0;
    // To the timeline's frame with this recorded number, or when the run skipped that number, the first one after
    // it; kInvalidArgument when the number lies outside the run's.
    virtual ResultCode SeekToFrameNumber(std::uint32_t frameNumber) = 0;
    // To a place on the timeline (1 = the first); kInvalidArgument outside 1 to `frames`.
    virtual ResultCode SeekToFrame(std::uint32_t frame) = 0;
    // To the frame shown at `timeMs` from the run's first frame (the last one at or before it); kInvalidArgument
    // outside 0 to the run's length.
    virtual ResultCode SeekToTime(double timeMs) = 0;
    // kInvalidArgument outside kMinPlaybackSpeed to kMaxPlaybackSpeed.
    virtual ResultCode SetSpeed(double speed) = 0;
    virtual ResultCode GetPosition(PlaybackPosition* position) = 0;
    // The timeline's frame at place `frame`; kInvalidArgument outside 1 to `frames`.
    virtual ResultCode GetFrame(std::uint32_t frame, PlaybackFrame* info) = 0;
    // Where the frame with this recorded number lies (the first one after it when the run skipped the number);
    // kInvalidArgument when the number lies outside the run's.
    virtual ResultCode FindFrameNumber(std::uint32_t frameNumber, PlaybackFrame* info) = 0;
    // The run's base folder (the one that holds Skel, Color and Depth), owned by the transport.
    virtual const char16_t* RunFolder() = 0;

protected:
    ~Playback() = default;
};

constexpr InterfaceId kPlaybackInterface = {
    0x5C1D7A2E, 0x0B4F, 0x4E8A, {0x9A, 0x61, 0x2F, 0xD3, 0x47, 0x8C, 0x11, 0xE5}};

}  // namespace runtime
