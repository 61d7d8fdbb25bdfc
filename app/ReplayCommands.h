// The program's side of the control interface's replay requests (control/ControlProtocol.h): pause, play, step,
// seek and speed for the replayed sensors a request names ("all": every replayed sensor), and each replayed sensor's
// replay in the status reply. The program's request handler hands a parsed {"cmd":"replay",...} request to Run and
// adds AddStates to what it answers {"cmd":"status"} with.
//
// A request is checked on every sensor it names before any of them acts: a sensor that is not there or is not
// replayed, a frame number or time that one of the runs does not hold, refuse the whole request, so that sensors
// recorded together never part. Then each sensor acts in turn, at once, so that several replays of one session seek
// and play together. A seek's "frame" is a recorded frame number of each run's timeline, as the status gives it.
//
// Portable. Any thread (the control server's): the runtime's enumeration and the transports are safe from any
// thread.
#pragma once

#include "control/ControlProtocol.h"
#include "runtime/SensorRuntime.h"

#include <vector>

namespace app {

class ReplayCommands {
public:
    explicit ReplayCommands(runtime::SensorRuntime& runtime) : runtime(runtime) {}

    // {"ok":true}, or an error that says why nothing was done.
    control::Reply Run(const control::ReplayRequest& request);
    // Each replayed sensor's replay, in the runtime's order, into the entry of `sensors` with its id, or into a new
    // entry at the end when there is none.
    void AddStates(std::vector<control::SensorStatus>& sensors);

private:
    runtime::SensorRuntime& runtime;
};

}  // namespace app
