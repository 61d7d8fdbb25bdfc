// The sensor window's panels: "Audio" (NuiAudioViewer), "Accelerometer" (NuiAccelerometerViewer) and "Sensor
// Settings" (NuiTiltAngleViewer), the accelerometer reader of the timer step, and, through the headers included
// here, the audio capture and the camera settings dialogs.
//
// Thread: the sensor window thread, except the tilt panel's construction (the console thread, while the sensor
// window is built) and its worker (TiltWorker.h).
#pragma once

#include "panels/AudioCapture.h"
#include "panels/CameraSettingsViewer.h"
#include "panels/ReadingLabels.h"
#include "panels/TiltControl.h"
#include "runtime/Reference.h"
#include "runtime/SensorRuntime.h"
#include "ui/NuiViewer.h"

// Tab "Audio" (dialog 144): beam angle, source angle and source confidence.
class NuiAudioViewer final : public NuiViewer {
public:
    explicit NuiAudioViewer(NuiViewer* parent) : NuiViewer(parent) {}
    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override;

    // Rewrites only the labels whose value changed, each with "%.2f".
    void ShowAudioReading(double beamAngle, double sourceAngle, double sourceConfidence);

private:
    panels::ShownValues<double, 3> shown;
};

// Tab "Accelerometer" (dialog 145): the reading in g.
class NuiAccelerometerViewer final : public NuiViewer {
public:
    explicit NuiAccelerometerViewer(NuiViewer* parent) : NuiViewer(parent) {}
    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override;

    // Rewrites only the labels whose value changed, each with "%.2fg".
    void ShowReading(float x, float y, float z);

private:
    panels::ShownValues<float, 3> shown;
};

// Tab "Sensor Settings" (dialog 146): the tilt angle with its slider, and the "Force off" box of the infrared
// emitter, which posts command 40041 to the sensor window.
class NuiTiltAngleViewer final : public NuiViewer {
public:
    // Takes a reference on the sensor and starts the tilt worker (on the console thread, with the sensor window).
    NuiTiltAngleViewer(NuiViewer* parent, runtime::Sensor* sensor) : NuiViewer(parent), tilt(sensor) {}
    // Stops the worker and waits for it (a move in progress is finished first), then releases the sensor.
    ~NuiTiltAngleViewer() = default;

    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override;

private:
    void Initialise(HWND window);
    void SliderReleased();
    void ShowTilt(const panels::TiltDisplay& display);

    panels::TiltControl tilt;
};

// Reads the sensor's accelerometer for the timer step and shows x, y and z on the panel.
class AccelerometerReader {
public:
    // Takes a reference on the sensor (when there is one). The panel is not owned.
    AccelerometerReader(runtime::Sensor* sensor, NuiAccelerometerViewer* panel);

    // False when there is no sensor or the read failed; the panel is then left as it is.
    bool Read();

private:
    runtime::SensorReference sensor;
    NuiAccelerometerViewer* panel;
};
