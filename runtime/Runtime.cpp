// The process-wide sensor runtime: the one the program's composition root installed (app/Main.cpp installs the
// simulated runtime), or, until one is, a runtime that offers no sensor.
#include "runtime/SensorRuntime.h"

#include <atomic>

namespace runtime {
namespace {

// Nothing attached: every sensor operation and function says so.
class NoSensors final : public SensorRuntime {
public:
    ResultCode SensorCount(std::int32_t* count) override
    {
        if (!count) return kPointer;
        *count = 0;
        return kOk;
    }
    ResultCode OpenSensorByIndex(std::int32_t, Sensor** sensor) override { return NoSensor(sensor); }
    ResultCode OpenSensorById(const char16_t*, Sensor** sensor) override { return NoSensor(sensor); }
    void SetStatusCallback(StatusCallback, void*) override {}
    ResultCode MapDepthPixelToColorPixel(std::int32_t, std::int32_t, const ViewArea*, std::int32_t, std::int32_t,
                                         std::uint16_t, std::int32_t*, std::int32_t*) override
    {
        return kFail;
    }
    ResultCode GetBoneOrientations(const SkeletonData*, BoneOrientation*) override { return kFail; }

private:
    static ResultCode NoSensor(Sensor** sensor)
    {
        if (!sensor) return kPointer;
        *sensor = nullptr;
        return kNoSuchSensor;
    }
};

NoSensors none;
std::atomic<SensorRuntime*> installed{nullptr};

}  // namespace

SensorRuntime& Runtime()
{
    if (SensorRuntime* runtime = installed.load()) return *runtime;
    return none;
}

void InstallRuntime(SensorRuntime* runtime) { installed.store(runtime); }

}  // namespace runtime
