// Helpers shared by the simulated runtime's tests.
#pragma once

#include "runtime/simulated/SimulatedRuntime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace simulated::testing {

// Reference-counted interface pointer for the tests.
template <typename T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller already owns, without AddRef; the destructor releases it.
    explicit Ref(T* p) : pointer(p) {}
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // The source is left null, so the reference is released once.
    Ref(Ref&& other) noexcept : pointer(other.pointer) { other.pointer = nullptr; }
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            Reset();
            pointer = other.pointer;
            other.pointer = nullptr;
        }
        return *this;
    }
    T* operator->() const { return pointer; }
    T* Get() const { return pointer; }
    // Releases what was held first, because the callee overwrites the pointer.
    T** Out()
    {
        Reset();
        return &pointer;
    }
    void Reset()
    {
        if (pointer) pointer->Release();
        pointer = nullptr;
    }
    explicit operator bool() const { return pointer != nullptr; }

private:
    T* pointer = nullptr;
};

// With the manual clock, tests move time through AdvanceTo, which makes frame times exact and
// repeatable.
inline std::unique_ptr<SimulatedRuntime> ManualRuntime(const std::string& scenario)
{
    RuntimeOptions options;
    options.manualClock = true;
    return CreateFromScenarioText(scenario, "test.scenario", options);
}

// EXPECT is used because ASSERT needs a void function; a failed open is reported and may return a
// null reference.
inline Ref<runtime::Sensor> OpenFirst(SimulatedRuntime& runtime)
{
    Ref<runtime::Sensor> sensor;
    EXPECT_EQ(runtime.OpenSensorByIndex(0, sensor.Out()), runtime::kOk);
    return sensor;
}

}  // namespace simulated::testing
