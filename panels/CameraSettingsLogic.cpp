// Thread: the sensor window thread.
#include "panels/CameraSettingsLogic.h"

#include <cmath>
#include <limits>

namespace panels {
namespace {

// Truncates toward zero; values beyond the 32-bit range go to its ends and a NaN gives 0.
std::int32_t TruncateToInt32(double value)
{
    // The NaN test has to come first: a NaN fails both comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    // Both ends of the 32-bit range are exact as doubles, so these comparisons leave the cast only
    // values it can represent.
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    // The cast drops the fraction: 28.99 gives 28 and -0.5 gives 0.
    return static_cast<std::int32_t>(value);
}

// The table is taken by reference so that its length is deduced. The result points into that
// table, or is null for an id it does not hold, which callers must check.
template <std::size_t Count>
const SliderSetting* FindSlider(const SliderSetting (&sliders)[Count], int sliderId)
{
    for (const SliderSetting& slider : sliders) {
        if (slider.sliderId == sliderId) return &slider;
    }
    return nullptr;
}

// The limits 0 and 100 belong with the factor 100 in SliderValue and SliderPosition; changing one
// without the others would shift what each position means.
template <std::size_t Count>
void SetRanges(DialogControls& controls, const SliderSetting (&sliders)[Count])
{
    for (const SliderSetting& slider : sliders) controls.SetSliderRange(slider.sliderId, 0, 100);
}

// A null slider is skipped, so a FindSlider result can be passed in unchecked.
void ShowPosition(DialogControls& controls, const SliderSetting* slider, double value)
{
    if (slider) controls.SetSliderPosition(slider->sliderId, SliderPosition(*slider, value));
}

// The settings interface's write results are not looked at: a refused value simply leaves the camera as it was,
// and the dialog shows what the user chose.
void WriteColorSetting(runtime::CameraSettings& settings, int sliderId, double value)
{
    // White balance is the one setting here that takes a whole number: position 29 gives 0.29 x
    // 3800 + 2700 = 3802. The others take the double as computed.
    switch (sliderId) {
    case IDC_WHITE_BALANCE: settings.SetWhiteBalance(TruncateToInt32(value)); break;
    case IDC_CONTRAST: settings.SetContrast(value); break;
    case IDC_HUE: settings.SetHue(value); break;
    case IDC_SATURATION: settings.SetSaturation(value); break;
    case IDC_GAMMA: settings.SetGamma(value); break;
    case IDC_SHARPNESS: settings.SetSharpness(value); break;
    default: break;
    }
}

// Counterpart of WriteColorSetting for the exposure sliders; an id that belongs to neither switch
// writes nothing.
void WriteExposureSetting(runtime::CameraSettings& settings, int sliderId, double value)
{
    switch (sliderId) {
    case IDC_BRIGHTNESS: settings.SetBrightness(value); break;
    case IDC_FRAME_INTERVAL: settings.SetFrameInterval(value); break;
    case IDC_EXPOSURE_TIME: settings.SetExposureTime(value); break;
    case IDC_GAIN: settings.SetGain(value); break;
    default: break;
    }
}

// Both ends are included, and every number between them is taken as a control of the set. A new
// control numbered inside such a range is switched along with it.
void EnableRange(DialogControls& controls, int first, int last, bool enabled)
{
    for (int id = first; id <= last; ++id) controls.Enable(id, enabled);
}

}  // namespace

ColorGroup ReadColorGroup(runtime::CameraSettings* settings)
{
    // The braces zero the fields, which have no initialisers of their own; without them the early
    // return below would hand out indeterminate values.
    ColorGroup group{};
    if (!settings) return group;
    // A read that fails leaves its field at 0.
    settings->GetAutoWhiteBalance(&group.autoWhiteBalance);
    settings->GetWhiteBalance(&group.whiteBalance);
    settings->GetContrast(&group.contrast);
    settings->GetHue(&group.hue);
    settings->GetSaturation(&group.saturation);
    settings->GetGamma(&group.gamma);
    settings->GetSharpness(&group.sharpness);
    return group;
}

// Serves both the display and ResetColorGroup, which uses it as the snapshot to write back.
ExposureGroup ReadExposureGroup(runtime::CameraSettings* settings)
{
    ExposureGroup group{};
    if (!settings) return group;
    settings->GetAutoExposure(&group.autoExposure);
    settings->GetBrightness(&group.brightness);
    settings->GetFrameInterval(&group.frameInterval);
    settings->GetExposureTime(&group.exposureTime);
    settings->GetGain(&group.gain);
    settings->GetPowerLineFrequency(&group.powerLineFrequency);
    settings->GetBacklightCompensationMode(&group.backlightCompensation);
    return group;
}

// Dividing by 100.0 keeps the fraction that an integer division would lose. Hue at position 25
// gives 0.25 x 44 - 22 = -11; contrast at 50 gives 0.5 x 1.5 + 0.5 = 1.25.
double SliderValue(const SliderSetting& slider, int position)
{
    const double p = static_cast<double>(position) / 100.0;
    return p * slider.span + slider.minimum;
}

// Inverse of SliderValue up to the truncation: contrast 1.25 gives 0.75 / 1.5 x 100 = 50. A white
// balance of 0, as read without settings, gives about -71.05 and so -71, which the slider shows at
// its lower end. The span must not be 0.
int SliderPosition(const SliderSetting& slider, double value)
{
    return TruncateToInt32((value - slider.minimum) / slider.span * 100.0);
}

// Colour dialog.

void SetColorSliderRanges(DialogControls& controls) { SetRanges(controls, kColorSliders); }

// Only the radio buttons and positions change here. The enabled state depends on the radio button,
// so UpdateColorEnabling belongs after this call.
void ShowColorValues(DialogControls& controls, runtime::CameraSettings* settings)
{
    const ColorGroup group = ReadColorGroup(settings);
    // Anything but 1 shows as off, including the 0 left by a failed read.
    controls.CheckRadio(IDC_AUTO_WHITE_BALANCE_ON, IDC_AUTO_WHITE_BALANCE_OFF,
                        group.autoWhiteBalance == 1 ? IDC_AUTO_WHITE_BALANCE_ON : IDC_AUTO_WHITE_BALANCE_OFF);
    ShowPosition(controls, FindSlider(kColorSliders, IDC_WHITE_BALANCE), group.whiteBalance);
    ShowPosition(controls, FindSlider(kColorSliders, IDC_CONTRAST), group.contrast);
    ShowPosition(controls, FindSlider(kColorSliders, IDC_HUE), group.hue);
    ShowPosition(controls, FindSlider(kColorSliders, IDC_SATURATION), group.saturation);
    ShowPosition(controls, FindSlider(kColorSliders, IDC_GAMMA), group.gamma);
    ShowPosition(controls, FindSlider(kColorSliders, IDC_SHARPNESS), group.sharpness);
}

// The radio button decides, not the camera, so it must already show the current choice when this
// runs.
void UpdateColorEnabling(DialogControls& controls)
{
    // A fixed white balance is set by hand; the automatic one leaves nothing to set.
    const bool manual = !controls.IsChecked(IDC_AUTO_WHITE_BALANCE_ON);
    controls.Enable(IDC_WHITE_BALANCE_LABEL, manual);
    controls.Enable(IDC_WHITE_BALANCE, manual);
}

void OnColorCommand(DialogControls& controls, runtime::CameraSettings* settings, int controlId)
{
    switch (controlId) {
    case IDC_AUTO_WHITE_BALANCE_ON:
    case IDC_AUTO_WHITE_BALANCE_OFF:
        // Writes the same 1 that ShowColorValues tests for. Without settings the camera is left
        // alone, but the enabling below still follows the button.
        if (settings) settings->SetAutoWhiteBalance(controlId == IDC_AUTO_WHITE_BALANCE_ON ? 1 : 0);
        UpdateColorEnabling(controls);
        break;
    case IDC_COLOR_CLOSE: controls.Hide(); break;
    // The order matters: the camera is reset first, the sliders and buttons are then read back
    // from it, and the enabling follows the button just checked.
    case IDC_COLOR_RESET:
        ResetColorGroup(settings);
        ShowColorValues(controls, settings);
        UpdateColorEnabling(controls);
        break;
    default: break;
    }
}

// The position is asked of the control, not passed in. An id outside the colour table is ignored,
// as is a move without settings.
void OnColorSliderMoved(DialogControls& controls, runtime::CameraSettings* settings, int sliderId)
{
    const SliderSetting* slider = FindSlider(kColorSliders, sliderId);
    if (!slider || !settings) return;
    WriteColorSetting(*settings, sliderId, SliderValue(*slider, controls.SliderPosition(sliderId)));
}

// The snapshot must be taken before the reset, which overwrites both groups. The colour settings
// are not written afterwards, so they keep the camera's defaults.
void ResetColorGroup(runtime::CameraSettings* settings)
{
    if (!settings) return;
    // The camera resets everything at once; the other dialog's group is put back as it was.
    const ExposureGroup saved = ReadExposureGroup(settings);
    settings->ResetCameraSettingsToDefault();
    // The saved values go back directly rather than through slider positions, so nothing is lost
    // to truncation. A field added to ExposureGroup needs a line here too, or a colour reset would
    // also reset it.
    settings->SetAutoExposure(saved.autoExposure);
    settings->SetBrightness(saved.brightness);
    settings->SetFrameInterval(saved.frameInterval);
    settings->SetExposureTime(saved.exposureTime);
    settings->SetGain(saved.gain);
    settings->SetPowerLineFrequency(saved.powerLineFrequency);
    settings->SetBacklightCompensationMode(saved.backlightCompensation);
}

// Exposure dialog.

void SetExposureSliderRanges(DialogControls& controls) { SetRanges(controls, kExposureSliders); }

void ShowExposureValues(DialogControls& controls, runtime::CameraSettings* settings)
{
    const ExposureGroup group = ReadExposureGroup(settings);
    controls.CheckRadio(IDC_AUTO_EXPOSURE_ON, IDC_AUTO_EXPOSURE_OFF,
                        group.autoExposure == 1 ? IDC_AUTO_EXPOSURE_ON : IDC_AUTO_EXPOSURE_OFF);

    // Disabled is the fallback for every value other than 1 and 2.
    int powerLine = IDC_POWER_LINE_DISABLED;
    if (group.powerLineFrequency == 1) powerLine = IDC_POWER_LINE_50;
    if (group.powerLineFrequency == 2) powerLine = IDC_POWER_LINE_60;
    controls.CheckRadio(IDC_POWER_LINE_DISABLED, IDC_POWER_LINE_60, powerLine);

    // The modes are 0, 1, 2 and 4, so each is matched by itself; a 3 would show as average
    // brightness.
    int backlight = IDC_BACKLIGHT_AVERAGE;
    if (group.backlightCompensation == 1) backlight = IDC_BACKLIGHT_CENTER_PRIORITY;
    if (group.backlightCompensation == 2) backlight = IDC_BACKLIGHT_LOWLIGHTS;
    if (group.backlightCompensation == 4) backlight = IDC_BACKLIGHT_CENTER_ONLY;
    controls.CheckRadio(IDC_BACKLIGHT_AVERAGE, IDC_BACKLIGHT_CENTER_ONLY, backlight);

    // Without settings the zeros land at or below the low end: exposure time gives -1 / 3999 x
    // 100, truncated to 0, and gain gives -6, which the slider shows at 0.
    ShowPosition(controls, FindSlider(kExposureSliders, IDC_BRIGHTNESS), group.brightness);
    ShowPosition(controls, FindSlider(kExposureSliders, IDC_FRAME_INTERVAL), group.frameInterval);
    ShowPosition(controls, FindSlider(kExposureSliders, IDC_EXPOSURE_TIME), group.exposureTime);
    ShowPosition(controls, FindSlider(kExposureSliders, IDC_GAIN), group.gain);
}

void UpdateExposureEnabling(DialogControls& controls)
{
    // Automatic exposure is steered by brightness, power line frequency and backlight compensation; a fixed one by
    // frame interval, exposure time and gain. The control numbers of each set are consecutive.
    const bool automatic = controls.IsChecked(IDC_AUTO_EXPOSURE_ON);
    // The two calls use opposite conditions, so one set is enabled whenever the other is disabled.
    EnableRange(controls, IDC_BRIGHTNESS_LABEL, IDC_BRIGHTNESS, automatic);
    EnableRange(controls, IDC_FRAME_INTERVAL_LABEL, IDC_GAIN, !automatic);
}

void OnExposureCommand(DialogControls& controls, runtime::CameraSettings* settings, int controlId)
{
    switch (controlId) {
    case IDC_AUTO_EXPOSURE_ON:
    case IDC_AUTO_EXPOSURE_OFF:
        if (settings) settings->SetAutoExposure(controlId == IDC_AUTO_EXPOSURE_ON ? 1 : 0);
        UpdateExposureEnabling(controls);
        break;
    case IDC_POWER_LINE_DISABLED:
    case IDC_POWER_LINE_50:
    case IDC_POWER_LINE_60:
        // Relies on the three buttons being numbered consecutively in this order: disabled gives
        // 0, 50 hertz 1 and 60 hertz 2.
        if (settings) settings->SetPowerLineFrequency(controlId - IDC_POWER_LINE_DISABLED);
        break;
    // Written case by case because the last mode is 4, not 3, so subtracting control numbers as
    // above would not do.
    case IDC_BACKLIGHT_AVERAGE: if (settings) settings->SetBacklightCompensationMode(0); break;
    case IDC_BACKLIGHT_CENTER_PRIORITY: if (settings) settings->SetBacklightCompensationMode(1); break;
    case IDC_BACKLIGHT_LOWLIGHTS: if (settings) settings->SetBacklightCompensationMode(2); break;
    case IDC_BACKLIGHT_CENTER_ONLY: if (settings) settings->SetBacklightCompensationMode(4); break;
    case IDC_EXPOSURE_CLOSE: controls.Hide(); break;
    // Same order as the colour reset: camera, then display, then enabling.
    case IDC_EXPOSURE_RESET:
        ResetExposureGroup(settings);
        ShowExposureValues(controls, settings);
        UpdateExposureEnabling(controls);
        break;
    default: break;
    }
}

// Frame interval at 50 writes 0.5 x 4000 = 2000; exposure time at 100 writes 3999 + 1 = 4000.
void OnExposureSliderMoved(DialogControls& controls, runtime::CameraSettings* settings, int sliderId)
{
    const SliderSetting* slider = FindSlider(kExposureSliders, sliderId);
    if (!slider || !settings) return;
    WriteExposureSetting(*settings, sliderId, SliderValue(*slider, controls.SliderPosition(sliderId)));
}

// Mirror of ResetColorGroup: the colour group is saved before the reset and written back after it,
// while the exposure group keeps the defaults. A new ColorGroup field must be restored here as
// well.
void ResetExposureGroup(runtime::CameraSettings* settings)
{
    if (!settings) return;
    const ColorGroup saved = ReadColorGroup(settings);
    settings->ResetCameraSettingsToDefault();
    settings->SetAutoWhiteBalance(saved.autoWhiteBalance);
    settings->SetWhiteBalance(saved.whiteBalance);
    settings->SetContrast(saved.contrast);
    settings->SetHue(saved.hue);
    settings->SetSaturation(saved.saturation);
    settings->SetGamma(saved.gamma);
    settings->SetSharpness(saved.sharpness);
}

}  // namespace panels
