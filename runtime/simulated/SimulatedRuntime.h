// The simulated sensor runtime: the program's embedded default runtime (see README.md in this folder).
#pragma once

#include "runtime/SensorRuntime.h"
#include "runtime/simulated/Scenario.h"

#include <memory>
#include <string>
#include <string_view>

namespace simulated {

// Name of the environment variable that names the scenario file.
constexpr const char* kScenarioVariable = "PAVORET_SIMULATION";

struct RuntimeOptions {
    // With a manual clock time stands still until AdvanceTo moves it: no threads are started, and frames and
    // status events happen inside AdvanceTo on the caller's thread (tests).
    bool manualClock = false;
};

class SimulatedRuntime : public runtime::SensorRuntime {
public:
    // Milliseconds since the runtime started.
    virtual double NowMs() const = 0;
    // Manual clock only: moves the clock forward to `milliseconds`, delivers the scenario's events due by then and
    // renders every frame due by then (only the latest of each stream when the step is long).
    virtual void AdvanceTo(double milliseconds) = 0;
};

std::unique_ptr<SimulatedRuntime> CreateRuntime(const Scenario& scenario, const RuntimeOptions& options = {});

// Parses the scenario text; when it is malformed, writes the error to standard error and returns a runtime
// without sensors.
std::unique_ptr<SimulatedRuntime> CreateFromScenarioText(std::string_view text, std::string_view fileName,
                                                         const RuntimeOptions& options = {});

// Builds the runtime from the scenario file named by PAVORET_SIMULATION; without the variable, one ready sensor
// with two people in view. A scenario that cannot be read or parsed is reported on standard error and gives a
// runtime without sensors.
std::unique_ptr<runtime::SensorRuntime> CreateFromEnvironment();

}  // namespace simulated
