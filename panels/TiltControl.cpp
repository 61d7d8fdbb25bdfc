// Thread: the sensor window thread (the constructor: the console thread).
#include "panels/TiltControl.h"

#include "panels/ReadingLabels.h"

#include <cstdio>

namespace panels {
std::u16string FormatTiltAngle(std::int32_t degrees)
{
    char number[kLabelBufferSize] = {};
    const int length = std::snprintf(number, sizeof number, "%d", static_cast<int>(degrees));
    std::u16string text(number, number + (length > 0 ? length : 0));
    text += u'\u00B0';
    return text;
}

// The worker is built after the sensor reference is taken (member order), so it never sees a sensor it may lose.
TiltControl::TiltControl(runtime::Sensor* sensor) : sensor(sensor), worker(this->sensor.Get(), shownAngle) {}

TiltControl::~TiltControl()
{
    // The worker may be inside a set-angle call: it must have ended before the sensor reference goes.
    worker.Stop();
    sensor.Reset();
}

TiltDisplay TiltControl::Initialise()
{
    std::int32_t degrees = 0;
    if (!sensor || runtime::Failed(sensor->GetElevationAngle(&degrees))) return {TiltSliderPosition(0), false, {}};
    return Show(ClampTiltAngle(degrees));
}

TiltDisplay TiltControl::Released(std::int32_t position)
{
    TiltDisplay display = Show(TiltAngleAtPosition(position));
    worker.AngleChanged();
    return display;
}

TiltDisplay TiltControl::Show(std::int32_t degrees)
{
    TiltDisplay display{TiltSliderPosition(degrees), false, {}};
    if (degrees != shownAngle.load(std::memory_order_relaxed)) {
        shownAngle.store(degrees, std::memory_order_relaxed);
        display.labelChanged = true;
        display.labelText = FormatTiltAngle(degrees);
    }
    return display;
}

}  // namespace panels
