// Placeholder panels of the sensor window, until the panels land: each creates its dialog and nothing more.
// Thread: the sensor window thread.
#pragma once

#include "runtime/SensorRuntime.h"
#include "sensorwindow/NuiViewer.h"

class NuiAudioViewer final : public NuiViewer {
public:
    explicit NuiAudioViewer(NuiViewer* parent) : NuiViewer(parent) {}
    INT_PTR HandleMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    int DialogId() override;
};

class NuiAccelerometerViewer final : public NuiViewer {
public:
    explicit NuiAccelerometerViewer(NuiViewer* parent) : NuiViewer(parent) {}
    INT_PTR HandleMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    int DialogId() override;
    void ShowReading(float, float, float) {}
};

class NuiTiltAngleViewer final : public NuiViewer {
public:
    NuiTiltAngleViewer(NuiViewer* parent, runtime::Sensor*) : NuiViewer(parent) {}
    INT_PTR HandleMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    int DialogId() override;
};

class CameraSettingsViewer : public NuiViewer {
public:
    CameraSettingsViewer(NuiViewer* parent, int templateNumber) : NuiViewer(parent), templateNumber(templateNumber) {}
    virtual ~CameraSettingsViewer()
    {
        if (cameraSettings) cameraSettings->Release();
    }
    INT_PTR HandleMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    int DialogId() override { return templateNumber; }
    void SetCameraSettings(runtime::CameraSettings* settings)
    {
        if (settings) settings->AddRef();
        if (cameraSettings) cameraSettings->Release();
        cameraSettings = settings;
    }
    virtual void SetSliderRanges() {}
    virtual void ShowValues() {}
    virtual void UpdateEnabling() {}

protected:
    int templateNumber;
    runtime::CameraSettings* cameraSettings = nullptr;
};

class CameraColorSettingsViewer final : public CameraSettingsViewer {
public:
    explicit CameraColorSettingsViewer(NuiViewer* parent);
};

class CameraExposureSettingsViewer final : public CameraSettingsViewer {
public:
    explicit CameraExposureSettingsViewer(NuiViewer* parent);
};

class AudioCapture {
public:
    explicit AudioCapture(runtime::Sensor*) {}
    runtime::ResultCode OpenAudio() { return runtime::kNotImplemented; }
    void ReadAudio() {}
    NuiAudioViewer* viewer = nullptr;
};

class AccelerometerReader {
public:
    AccelerometerReader(runtime::Sensor* sensor, NuiAccelerometerViewer* panel) : sensor(sensor), panel(panel)
    {
        if (sensor) sensor->AddRef();
    }
    ~AccelerometerReader() { ReleaseSensor(); }
    void ReleaseSensor()
    {
        if (sensor) sensor->Release();
        sensor = nullptr;
    }
    // Reads the sensor's accelerometer and shows x, y and z on the panel; false when the read failed.
    bool Read()
    {
        runtime::Vector4 reading{};
        if (!sensor || runtime::Failed(sensor->GetAccelerometerReading(&reading))) return false;
        if (panel) panel->ShowReading(reading.x, reading.y, reading.z);
        return true;
    }

private:
    runtime::Sensor* sensor;
    NuiAccelerometerViewer* panel;
};
