// The process-wide sensor runtime. The simulated runtime is the program's own default; it is built on first use
// from the scenario that the environment names (runtime/simulated/README.md).
#include "runtime/SensorRuntime.h"

#include "runtime/simulated/SimulatedRuntime.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace runtime {
namespace {

std::atomic<SensorRuntime*> installed{nullptr};
std::once_flag simulatedOnce;
std::unique_ptr<SensorRuntime> simulated;

}  // namespace

SensorRuntime& Runtime()
{
    if (SensorRuntime* runtime = installed.load()) return *runtime;
    std::call_once(simulatedOnce, [] { simulated = simulated::CreateFromEnvironment(); });
    return *simulated;
}

void InstallRuntime(SensorRuntime* runtime) { installed.store(runtime); }

}  // namespace runtime
