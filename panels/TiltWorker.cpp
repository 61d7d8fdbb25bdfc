// Threads: Run is the tilt worker's body; everything else runs on the thread that owns the TiltWorker.
#include "panels/TiltWorker.h"

namespace panels {

TiltWorker::TiltWorker(runtime::Sensor* sensor, const std::atomic<std::int32_t>& angle)
    : sensor(sensor), angle(angle), thread([this] { Run(); })
{
}

TiltWorker::~TiltWorker() { Stop(); }

void TiltWorker::AngleChanged()
{
    anglePending.store(true);
    wakeEvent.Set();
}

void TiltWorker::Stop()
{
    stopRequested.store(true);
    wakeEvent.Set();
    if (thread.joinable()) thread.join();
}

void TiltWorker::Run()
{
    for (;;) {
        // Without its event the worker cannot be woken again; it ends at once.
        if (!wakeEvent.Wait(platform::kInfinite)) return;
        // A pending angle goes before a stop, so a release made just before the window closed still moves the motor.
        if (anglePending.exchange(false) && sensor) {
            // Moving the motor is all there is to do; a failed move is not reported anywhere.
            sensor->SetElevationAngle(angle.load(std::memory_order_relaxed));
        }
        if (stopRequested.load()) return;
    }
}

}  // namespace panels
