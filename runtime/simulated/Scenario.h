// The scenario: which simulated sensors exist, what they can do, and how their statuses change over time.
// The text format is described in README.md in this folder.
#pragma once

#include "runtime/RuntimeTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simulated {

class ReplayRun;

struct SensorOptions {
    std::u16string id;
    runtime::SensorStatus status = runtime::kStatusReady;
    int people = 2;
    std::uint32_t seed = 1;
    bool cameraSettings = true;
    bool audio = true;
    bool skeleton = true;
    runtime::ResultCode initialise = runtime::kOk;
    bool openFails = false;
    // A recorded run that the sensor replays instead of showing the scene (the run's base folder, as written).
    std::u16string replayFolder;
    bool replayLoop = false;
    double replaySpeed = 1.0;
    // Loaded by LoadReplays once the scenario has been parsed.
    std::shared_ptr<const ReplayRun> replay;
    // The scenario line that defined the sensor (or attached it), for messages about it.
    int line = 0;
};

enum class EventKind { Attach, Status, Detach };

struct TimedEvent {
    double seconds = 0;
    EventKind kind = EventKind::Attach;
    SensorOptions sensor;  // Attach: every option; Status: id and status; Detach: id
};

struct Scenario {
    std::vector<SensorOptions> sensors;  // attached at start, in file order
    std::vector<TimedEvent> events;      // in time order (file order among equal times)
};

struct ParseResult {
    bool ok = false;
    Scenario scenario;
    std::string error;  // "file:line: what is wrong" when not ok
};

ParseResult ParseScenario(std::string_view text, std::string_view fileName);

// The scenario without a file: one ready sensor with two people.
Scenario DefaultScenario();

// Status values by their names ("NotPowered", ...); false for an unknown name.
bool StatusFromName(std::string_view name, runtime::SensorStatus* status);

}  // namespace simulated
