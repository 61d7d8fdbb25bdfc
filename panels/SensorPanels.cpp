#include "panels/SensorPanels.h"

#include "resources/resource.h"

int NuiAudioViewer::DialogId() { return IDD_AUDIO_PANEL; }
int NuiAccelerometerViewer::DialogId() { return IDD_ACCELEROMETER_PANEL; }
int NuiTiltAngleViewer::DialogId() { return IDD_TILT_PANEL; }
CameraColorSettingsViewer::CameraColorSettingsViewer(NuiViewer* parent)
    : CameraSettingsViewer(parent, IDD_COLOR_SETTINGS)
{
}
CameraExposureSettingsViewer::CameraExposureSettingsViewer(NuiViewer* parent)
    : CameraSettingsViewer(parent, IDD_EXPOSURE_SETTINGS)
{
}
