// What the "Replay" tab of a replayed sensor's window does, portable: the transport's position as the tab's texts,
// the timeline's place and the speed chosen, the tab's buttons and keys as transport calls, and what a refused
// call or a mistyped frame number makes the tab say. The dialog (ReplayViewer) only moves these to its controls.
//
//   "Frame 120 of 360"                               the frame shown, its place on the timeline
//   "Frame number 4711, 0:04.000 of 0:12.000"        its recorded number and moment
//   "Playing" / "Paused"                             and the play button's "Pause" / "Play"
//
// Keys (the sensor window hands them over unless a text box or a list has the focus): Space plays or pauses, Left
// and Right step one frame back and forward, Home and End go to the first and the last frame.
//
// Thread: the sensor window thread.
#pragma once

#include "panels/ReplayMarkers.h"
#include "runtime/Reference.h"
#include "runtime/Playback.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panels {

// The speeds the tab offers.
constexpr double kReplaySpeeds[] = {0.25, 0.5, 1.0, 2.0, 4.0};
constexpr std::size_t kReplaySpeedCount = sizeof kReplaySpeeds / sizeof kReplaySpeeds[0];
// "0.25x", "1x", ...
std::u16string SpeedText(double speed);

enum class TransportKey { None, PlayPause, StepBack, StepForward, First, Last };
// The transport key of a virtual-key code, None for any other key.
TransportKey TransportKeyOf(unsigned virtualKey);

// "0:04.033", "12:00.000", "1:02:03.456": a time in the run, to the millisecond.
std::u16string RunTimeText(double milliseconds);

struct ReplayDisplay {
    std::u16string frame;
    std::u16string time;
    std::u16string state;
    std::u16string playButton;
    // The timeline's range and place: frames - 1 and the place shown - 1.
    int timelineLast = 0;
    int timelinePlace = 0;
    // Of kReplaySpeeds; -1 for a speed the tab does not offer (one set from elsewhere).
    int speedChoice = -1;
    // Standing still (paused, or a step is under way): the views' badges say so.
    bool paused = false;

    bool operator==(const ReplayDisplay& other) const;
    bool operator!=(const ReplayDisplay& other) const { return !(*this == other); }
};

class ReplayPlayer {
public:
    // Takes a reference of its own to the transport.
    explicit ReplayPlayer(runtime::Playback* transport);

    // The run's folder name, for the tab's heading.
    const std::u16string& RunName() const { return runName; }
    // Reads the session's markers once (ReplayMarkers.h).
    void LoadMarkers();
    const RunMarkers& Markers() const { return markers; }

    // Reads the transport's position; true when the display changed.
    bool Refresh();
    const ReplayDisplay& Display() const { return display; }
    // What the last action said: a refusal or a mistyped frame number; empty when it went well. Cleared by the next
    // action.
    const std::u16string& Message() const { return message; }

    void PlayOrPause();
    void Step(std::int32_t frames);
    void First();
    void Last();
    // A place of the timeline control (0 = the first frame).
    void SeekToPlace(int place);
    // The frame number typed into the tab.
    void SeekToTypedFrameNumber(const std::u16string& typed);
    void SeekToMarker(std::size_t marker);
    void ChooseSpeed(int choice);
    // True when the key was a transport key.
    bool Key(TransportKey key);

private:
    void Did(runtime::ResultCode result, const std::u16string& refusal);
    std::u16string NumberRange();

    runtime::Reference<runtime::Playback> transport;
    std::u16string runName;
    runtime::PlaybackPosition position;
    ReplayDisplay display;
    std::u16string message;
    RunMarkers markers;
};

}  // namespace panels
