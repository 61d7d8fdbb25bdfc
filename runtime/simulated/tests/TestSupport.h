// Helpers shared by the simulated runtime's tests.
#pragma once

#include "runtime/Reference.h"
#include "runtime/simulated/SimulatedRuntime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace simulated::testing {

// A counted reference to a runtime interface, as the program holds one.
template <typename T>
using Ref = runtime::Reference<T>;

// With the manual clock, tests move time through AdvanceTo, which makes frame times exact and
// repeatable.
inline std::unique_ptr<SimulatedRuntime> ManualRuntime(const std::string& scenario)
{
    RuntimeOptions options;
    options.manualClock = true;
    return CreateFromScenarioText(scenario, "test.scenario", options);
}

inline Ref<runtime::Sensor> OpenFirst(SimulatedRuntime& runtime)
{
    Ref<runtime::Sensor> sensor;
    EXPECT_EQ(runtime.OpenSensorByIndex(0, sensor.Put()), runtime::kOk);
    return sensor;
}

}  // namespace simulated::testing
