// The program's side of the control interface's replay requests: pause, play, step, seek and speed for the replayed
// sensors it names ("all": every replayed sensor), and each replayed sensor's place for "status". The control
// interface's parser turns a request line into a ReplayCommand and calls Run; its status reply adds States().
//
// A command is checked on every sensor it names before any of them acts: a sensor that is not there or is not
// replayed, a frame number or time that one of the runs does not hold, refuse the whole command, so that sensors
// recorded together never part. Then each sensor acts in turn, at once, so that several replays of one session seek
// and play together.
//
// Portable. Any thread (the control interface's): the runtime's enumeration and the transports are safe from any
// thread.
#pragma once

#include "runtime/ReplayTransport.h"
#include "runtime/SensorRuntime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct ReplayCommand {
    enum class Action { Pause, Play, Step, Seek, Speed };
    Action action = Action::Pause;
    // Every replayed sensor, or those named (their connection ids, as the console lists them).
    bool allSensors = true;
    std::vector<std::u16string> sensors;
    // Step: frames forward (negative: back), not 0.
    std::int32_t frames = 1;
    // Seek: a recorded frame number of each run's timeline, or a time from each run's first frame; one of them.
    std::optional<std::uint32_t> frameNumber;
    std::optional<double> timeMs;
    double speed = 1.0;
};

struct ReplayCommandResult {
    bool ok = false;
    // Why nothing was done (UTF-8), when not ok.
    std::string error;
};

struct ReplaySensorState {
    std::u16string id;
    // The frame shown: its recorded number (0 before the first) and its place on the timeline.
    std::uint32_t frameNumber = 0;
    std::uint32_t frame = 0;
    std::uint32_t frames = 0;
    bool playing = false;
    double speed = 1.0;
};

class ReplayCommands {
public:
    explicit ReplayCommands(runtime::SensorRuntime& runtime) : runtime(runtime) {}

    ReplayCommandResult Run(const ReplayCommand& command);
    // Every replayed sensor, in the runtime's order.
    std::vector<ReplaySensorState> States();

private:
    runtime::SensorRuntime& runtime;
};

}  // namespace app
