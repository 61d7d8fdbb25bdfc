// Placeholder recording panel and recorder, until recording lands.
// Thread: the sensor window thread.
#pragma once

#include "sensorwindow/NuiViewer.h"

class SaverViewer final : public NuiViewer {
public:
    explicit SaverViewer(NuiViewer* parent) : NuiViewer(parent) {}
    INT_PTR HandleMessage(HWND window, UINT message, WPARAM, LPARAM) override
    {
        if (message == WM_INITDIALOG) dialogWindow = window;
        return 0;
    }
    int DialogId() override;
};

class DataSaver {};
