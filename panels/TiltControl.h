// The tilt panel's logic: the angle it shows, the slider arithmetic and the worker that sends the chosen angle to
// the sensor. Portable; the Win32 panel (NuiTiltAngleViewer) only moves its controls as this says.
//
// The slider runs from position 0 at the top (+27 degrees) to 54 at the bottom (-27 degrees).
//
// Threads: everything here runs on the sensor window thread, except the construction (the console thread, while
// the sensor window is built) and the worker (TiltWorker.h), which reads the shown angle.
#pragma once

#include "panels/TiltWorker.h"
#include "runtime/Reference.h"
#include "runtime/SensorRuntime.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

namespace panels {

constexpr std::int32_t kTiltLimit = 27;
constexpr std::int32_t kTiltSliderMaximum = 2 * kTiltLimit;
// The shown angle before anything was shown.
constexpr std::int32_t kNoTiltAngleShown = std::numeric_limits<std::int32_t>::max();

constexpr std::int32_t ClampTiltAngle(std::int32_t degrees)
{
    return degrees < -kTiltLimit ? -kTiltLimit : (degrees > kTiltLimit ? kTiltLimit : degrees);
}

// Slider position of an angle; angles beyond the motor's range go to the slider's ends.
constexpr std::int32_t TiltSliderPosition(std::int32_t degrees) { return kTiltLimit - ClampTiltAngle(degrees); }

// Angle at a slider position, within -27..27 whatever the position.
constexpr std::int32_t TiltAngleAtPosition(std::int32_t position)
{
    const std::int64_t degrees = std::int64_t{kTiltLimit} - position;
    return degrees < -kTiltLimit ? -kTiltLimit
                                 : (degrees > kTiltLimit ? kTiltLimit : static_cast<std::int32_t>(degrees));
}

// "%d°": the angle and the degree sign.
std::u16string FormatTiltAngle(std::int32_t degrees);

// What the panel is to do with its controls after a step.
struct TiltDisplay {
    std::int32_t sliderPosition;
    // Set when the angle label is to show labelText.
    bool labelChanged;
    std::u16string labelText;
};

class TiltControl {
public:
    // Takes a reference on the sensor (when there is one) and starts the worker.
    explicit TiltControl(runtime::Sensor* sensor);
    // Stops the worker and waits for it (a set-angle call in progress is finished first), then releases the sensor.
    ~TiltControl();
    TiltControl(const TiltControl&) = delete;
    TiltControl& operator=(const TiltControl&) = delete;

    // The dialog is initialised: reads the sensor's angle and says where the slider goes. A failed read leaves the
    // label alone and puts the slider in the middle (0 degrees).
    TiltDisplay Initialise();
    // The slider was released at position: the new angle is shown (when it changed) and sent to the sensor, also when
    // it did not change.
    TiltDisplay Released(std::int32_t position);

    std::int32_t ShownAngle() const { return shownAngle.load(std::memory_order_relaxed); }

private:
    // Stores the angle as shown and reports whether the label must change.
    TiltDisplay Show(std::int32_t degrees);

    runtime::SensorReference sensor;
    // Written only on the window thread; the worker reads it whole when it wakes.
    std::atomic<std::int32_t> shownAngle{kNoTiltAngleShown};
    TiltWorker worker;
};

}  // namespace panels
