// Thread: the sensor window thread (the tilt panel's constructor: the console thread).
#include "panels/SensorPanels.h"

#include "resources/resource.h"

#include <commctrl.h>

namespace {

void SetLabel(HWND dialog, int id, const std::u16string& text)
{
    ::SetDlgItemTextW(dialog, id, reinterpret_cast<const wchar_t*>(text.c_str()));
}

}  // namespace

// Audio panel.

int NuiAudioViewer::DialogId() { return IDD_AUDIO_PANEL; }

INT_PTR NuiAudioViewer::HandleMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

void NuiAudioViewer::ShowAudioReading(double beamAngle, double sourceAngle, double sourceConfidence)
{
    static constexpr int kLabels[] = {IDC_BEAM_ANGLE, IDC_SOURCE_ANGLE, IDC_SOURCE_CONFIDENCE};
    shown.Update({beamAngle, sourceAngle, sourceConfidence}, [this](std::size_t index, double value) {
        SetLabel(dialogWindow, kLabels[index], panels::FormatTwoDecimals(value, ""));
    });
}

// Accelerometer panel.

int NuiAccelerometerViewer::DialogId() { return IDD_ACCELEROMETER_PANEL; }

INT_PTR NuiAccelerometerViewer::HandleMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

void NuiAccelerometerViewer::ShowReading(float x, float y, float z)
{
    static constexpr int kLabels[] = {IDC_ACCELERATION_X, IDC_ACCELERATION_Y, IDC_ACCELERATION_Z};
    shown.Update({x, y, z}, [this](std::size_t index, float value) {
        SetLabel(dialogWindow, kLabels[index], panels::FormatTwoDecimals(value, "g"));
    });
}

// Tilt panel.

int NuiTiltAngleViewer::DialogId() { return IDD_TILT_PANEL; }

INT_PTR NuiTiltAngleViewer::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: Initialise(window); break;
    case WM_VSCROLL:
        // Only the end of a drag or of a keyboard step sends an angle: the motor cannot follow a drag.
        if (LOWORD(wParam) == TB_ENDTRACK && lParam != 0 &&
            reinterpret_cast<HWND>(lParam) == ::GetDlgItem(window, IDC_TILT_SLIDER)) {
            SliderReleased();
        }
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_FORCE_EMITTER_OFF && HIWORD(wParam) == BN_CLICKED) {
            // The sensor window owns the sensor's commands; the post puts this one in line with its menu commands.
            const bool off = ::IsDlgButtonChecked(window, IDC_FORCE_EMITTER_OFF) == BST_CHECKED;
            HWND sensorWindow = parentViewer ? parentViewer->WindowHandle() : ::GetParent(window);
            ::PostMessageW(sensorWindow, WM_COMMAND, MAKEWPARAM(ID_FORCE_EMITTER_OFF, off ? 1 : 0), 0);
        }
        break;
    default: break;
    }
    return 0;
}

void NuiTiltAngleViewer::Initialise(HWND window)
{
    HWND slider = ::GetDlgItem(window, IDC_TILT_SLIDER);
    if (!slider) return;
    // The base stores the handle only once the dialog exists; the labels are set before that.
    dialogWindow = window;
    ::SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, panels::kTiltSliderMaximum));
    ShowTilt(tilt.Initialise());
}

void NuiTiltAngleViewer::SliderReleased()
{
    HWND slider = ::GetDlgItem(dialogWindow, IDC_TILT_SLIDER);
    const auto position = static_cast<std::int32_t>(::SendMessageW(slider, TBM_GETPOS, 0, 0));
    const panels::TiltDisplay display = tilt.Released(position);
    if (display.labelChanged) SetLabel(dialogWindow, IDC_TILT_ANGLE, display.labelText);
}

void NuiTiltAngleViewer::ShowTilt(const panels::TiltDisplay& display)
{
    if (display.labelChanged) SetLabel(dialogWindow, IDC_TILT_ANGLE, display.labelText);
    ::SendDlgItemMessageW(dialogWindow, IDC_TILT_SLIDER, TBM_SETPOS, TRUE, display.sliderPosition);
}

// Accelerometer reader.

AccelerometerReader::AccelerometerReader(runtime::Sensor* sensor, NuiAccelerometerViewer* panel)
    : sensor(sensor), panel(panel)
{
}

bool AccelerometerReader::Read()
{
    runtime::Vector4 reading{};
    if (!sensor || runtime::Failed(sensor->GetAccelerometerReading(&reading))) return false;
    // The fourth value is not used.
    if (panel) panel->ShowReading(reading.x, reading.y, reading.z);
    return true;
}
