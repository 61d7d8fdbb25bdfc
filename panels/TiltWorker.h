// The tilt worker: the one thread that sends a new tilt angle to the sensor. Portable (std::thread and the
// platform's events), so it runs under ThreadSanitizer in the native tree.
//
// Setting the elevation angle moves a motor and takes up to about a second, so the sensor window thread never makes
// that call itself. It stores the angle it wants where the worker can read it and calls AngleChanged(); the worker
// wakes, reads the angle as it is at that moment and sends it. The wake-up is an auto-reset event: however many
// times the window thread signals while a call is running, the worker makes one more call afterwards, with the
// latest angle.
//
// Threads: the constructor, AngleChanged, Stop and the destructor run on the thread that owns the worker (the
// console thread for the constructor, while the sensor window is built; the sensor window thread afterwards); Run
// is the worker's body.
#pragma once

#include "platform/Event.h"
#include "runtime/SensorRuntime.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace panels {

class TiltWorker {
public:
    // Starts the worker at once. Neither the sensor nor the angle is owned; both must outlive the worker.
    TiltWorker(runtime::Sensor* sensor, const std::atomic<std::int32_t>& angle);
    // Stops the worker and waits for it.
    ~TiltWorker();
    TiltWorker(const TiltWorker&) = delete;
    TiltWorker& operator=(const TiltWorker&) = delete;

    // A new angle is to be sent.
    void AngleChanged();
    // Ends the worker and waits until it has ended: a set-angle call in progress is finished first, and an angle
    // signalled before is still sent. Safe to call more than once.
    void Stop();

private:
    void Run();

    runtime::Sensor* const sensor;
    const std::atomic<std::int32_t>& angle;
    // Auto-reset: several signals before the worker wakes count as one. It also wakes the worker for a stop, so the
    // two flags say what the wake-up was for.
    platform::Event wakeEvent{false, false};
    std::atomic<bool> anglePending{false};
    std::atomic<bool> stopRequested{false};
    std::thread thread;
};

}  // namespace panels
