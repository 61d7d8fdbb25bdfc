// The scenario: which simulated sensors exist, what they can do, and how their statuses change over time.
// The text format is described in README.md in this folder.
#pragma once

#include "runtime/RuntimeTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace simulated {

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
