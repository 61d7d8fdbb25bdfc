// The two camera settings dialogs of a sensor window: "Color Settings" (dialog 20001) and "Exposure Settings"
// (dialog 10000). They are modeless pop-ups owned by the sensor window, created hidden at start-up when the sensor
// offers its colour camera settings, shown from the "Camera" menu, and only hidden by "Close" and the caption's close
// button. What they do with their controls is in CameraSettingsLogic.h.
//
// Thread: the sensor window thread.
#pragma once

#include "runtime/Reference.h"
#include "runtime/SensorRuntime.h"
#include "ui/NuiViewer.h"

class CameraSettingsViewer : public NuiViewer {
public:
    virtual ~CameraSettingsViewer() = default;

    // Places the dialog's top-left corner on the top-left corner of the sensor window's client area, without
    // resizing it, then shows it at the front, active.
    void Show() override;
    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override { return templateNumber; }

    // Resets the camera to its defaults, keeping the other dialog's group.
    virtual void ResetGroup() = 0;
    // Shows the camera's values on the dialog's radio buttons and sliders.
    virtual void ShowValues() = 0;
    // Enables the controls that the automatic setting leaves to the user.
    virtual void UpdateEnabling() = 0;
    virtual void SetSliderRanges() = 0;
    virtual void OnCommand(int controlId) = 0;
    virtual void OnSliderMoved(int controlId) = 0;

    // The dialog takes a reference of its own.
    void SetCameraSettings(runtime::CameraSettings* settings);

protected:
    CameraSettingsViewer(NuiViewer* parent, int templateNumber) : NuiViewer(parent), templateNumber(templateNumber) {}

    int templateNumber;
    runtime::CameraSettingsReference cameraSettings;
};

class CameraColorSettingsViewer final : public CameraSettingsViewer {
public:
    explicit CameraColorSettingsViewer(NuiViewer* parent);

    void ResetGroup() override;
    void ShowValues() override;
    void UpdateEnabling() override;
    void SetSliderRanges() override;
    void OnCommand(int controlId) override;
    void OnSliderMoved(int controlId) override;
};

class CameraExposureSettingsViewer final : public CameraSettingsViewer {
public:
    explicit CameraExposureSettingsViewer(NuiViewer* parent);

    void ResetGroup() override;
    void ShowValues() override;
    void UpdateEnabling() override;
    void SetSliderRanges() override;
    void OnCommand(int controlId) override;
    void OnSliderMoved(int controlId) override;
};
