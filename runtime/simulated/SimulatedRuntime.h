// The simulated sensor runtime: the program's embedded default runtime (see README.md in this folder).
#pragma once

#include "runtime/SensorRuntime.h"

#include <memory>

namespace simulated {

// Name of the environment variable that names the scenario file.
constexpr const char* kScenarioVariable = "PAVORET_SIMULATION";

// Builds the runtime from the scenario file named by PAVORET_SIMULATION; without the variable, one ready sensor
// with two people in view. A scenario that cannot be read or parsed is reported on standard error and gives a
// runtime without sensors.
std::unique_ptr<runtime::SensorRuntime> CreateFromEnvironment();

}  // namespace simulated
