// What the two camera settings dialogs do, apart from the windows themselves: the groups of settings they read in
// one go, the slider arithmetic, the radio buttons, which controls are enabled, the buttons and "Reset". Portable;
// the Win32 dialogs (CameraColorSettingsViewer, CameraExposureSettingsViewer) hand their controls in through
// DialogControls.
//
// Every slider runs from 0 to 100. A position p writes p / 100 x span + minimum; a value shows at
// (value - minimum) / span x 100, truncated toward zero, all in double precision. Because of the truncation a value
// written from a position can show one position lower afterwards (white balance from 29 writes 3802, shown at 28).
//
// Thread: the sensor window thread.
#pragma once

#include "resources/resource.h"
#include "runtime/SensorRuntime.h"

#include <cstdint>

namespace panels {

struct ColorGroup {
    std::int32_t autoWhiteBalance;
    std::int32_t whiteBalance;
    double contrast;
    double hue;
    double saturation;
    double gamma;
    double sharpness;
};

struct ExposureGroup {
    std::int32_t autoExposure;
    double brightness;
    double frameInterval;
    double exposureTime;
    double gain;
    // 0 disabled, 1 fifty hertz, 2 sixty hertz.
    std::int32_t powerLineFrequency;
    // 0 average brightness, 1 centre priority, 2 lowlights priority, 4 centre only.
    std::int32_t backlightCompensation;
};

// Read every field in table order; a setting that cannot be read stays 0. Without settings the group is all 0.
ColorGroup ReadColorGroup(runtime::CameraSettings* settings);
ExposureGroup ReadExposureGroup(runtime::CameraSettings* settings);

// One slider and the setting it drives.
struct SliderSetting {
    int sliderId;
    double minimum;
    double span;
    // White balance is written as a whole number of kelvin, truncated toward zero.
    bool integer;
};

// The span of gamma is the double result of 2.8 - 1.0, one step below 1.8, so that a gamma of 2.8 shows at 100
// (with 1.8 it would show at 99).
constexpr double kGammaSpan = 2.8 - 1.0;

constexpr SliderSetting kColorSliders[] = {
    {IDC_WHITE_BALANCE, 2700.0, 3800.0, true},
    {IDC_CONTRAST, 0.5, 1.5, false},
    {IDC_HUE, -22.0, 44.0, false},
    {IDC_SATURATION, 0.0, 2.0, false},
    {IDC_GAMMA, 1.0, kGammaSpan, false},
    {IDC_SHARPNESS, 0.0, 1.0, false},
};

constexpr SliderSetting kExposureSliders[] = {
    {IDC_BRIGHTNESS, 0.0, 1.0, false},
    {IDC_FRAME_INTERVAL, 0.0, 4000.0, false},
    {IDC_EXPOSURE_TIME, 1.0, 3999.0, false},
    {IDC_GAIN, 1.0, 15.0, false},
};

// The value a slider position stands for (before white balance is truncated).
double SliderValue(const SliderSetting& slider, int position);
// The position that shows a value, truncated toward zero. Values outside the setting's range give positions outside
// 0 to 100, which the slider clamps; a NaN shows at 0.
int SliderPosition(const SliderSetting& slider, double value);

// What the dialogs need of their controls.
class DialogControls {
public:
    virtual void SetSliderRange(int sliderId, int minimum, int maximum) = 0;
    virtual void SetSliderPosition(int sliderId, int position) = 0;
    virtual int SliderPosition(int sliderId) = 0;
    // Checks one radio button of first..last and clears the others.
    virtual void CheckRadio(int first, int last, int checkedId) = 0;
    virtual bool IsChecked(int buttonId) = 0;
    virtual void Enable(int controlId, bool enabled) = 0;
    // Hides the dialog; it is kept.
    virtual void Hide() = 0;

protected:
    ~DialogControls() = default;
};

// The colour dialog. settings may be null (the dialog then writes nothing and shows zeros).
void SetColorSliderRanges(DialogControls& controls);
void ShowColorValues(DialogControls& controls, runtime::CameraSettings* settings);
void UpdateColorEnabling(DialogControls& controls);
void OnColorCommand(DialogControls& controls, runtime::CameraSettings* settings, int controlId);
void OnColorSliderMoved(DialogControls& controls, runtime::CameraSettings* settings, int sliderId);
// Resets the camera to its defaults but keeps the exposure group as it was.
void ResetColorGroup(runtime::CameraSettings* settings);

// The exposure dialog, likewise.
void SetExposureSliderRanges(DialogControls& controls);
void ShowExposureValues(DialogControls& controls, runtime::CameraSettings* settings);
void UpdateExposureEnabling(DialogControls& controls);
void OnExposureCommand(DialogControls& controls, runtime::CameraSettings* settings, int controlId);
void OnExposureSliderMoved(DialogControls& controls, runtime::CameraSettings* settings, int sliderId);
// Resets the camera to its defaults but keeps the colour group as it was.
void ResetExposureGroup(runtime::CameraSettings* settings);

}  // namespace panels
