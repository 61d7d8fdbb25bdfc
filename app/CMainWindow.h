// The console: dialog 111, "Pavoret - Console". It lists the attached sensors and logs their status changes,
// shows a notice with the "More Info." link while no sensor is known, and hands every status change to the
// sensor window registry, which starts and closes the sensor windows.
//
// Thread: the console thread (the program's main thread) runs all of it except SensorStatusCallback and
// SensorNoticeCallback, which run on a thread of the sensor runtime and only send WM_SENSOR_STATUS_CHANGED and
// WM_SENSOR_NOTICE.
#pragma once

#include "app/ConsoleListControls.h"
#include "app/SensorWindowRegistry.h"
#include "app/SensorWindowThreads.h"
#include "live/SkeletonOsc.h"
#include "platform/GdiObject.win32.h"
#include "runtime/SensorRuntime.h"
#include "ui/NuiViewer.h"

#include <windows.h>

#include <cstdint>
#include <memory>

class CMainWindow final : public NuiViewer {
public:
    explicit CMainWindow(HINSTANCE moduleHandle);
    // Deletes the registry (releasing its sensors), then the sensor list, then the status log.
    ~CMainWindow();

    // Creates and shows the console, shows the sensor windows started meanwhile and runs the console's message
    // loop; returns the quit message's exit code.
    int Run();
    // Shows the console, then starts the windows of the sensors found ready at start-up, which show themselves as
    // they come; Run does this once the console exists.
    void ShowWithWindows();

    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override;

    // Before Run: every sensor window also sends its skeletons to `sender` (which outlives the console), and the
    // log says so, naming `target`, and tells when messages had to be dropped.
    void SendSkeletonsTo(live::SkeletonOscSender* sender, std::wstring target);

    // Registered with the runtime, with the console dialog as user data.
    static void SensorStatusCallback(runtime::SensorStatus status, const char16_t* sensorName,
                                     const char16_t* uniqueDeviceName, void* userData);
    // Registered with the runtime beside it; sends WM_SENSOR_NOTICE.
    static void SensorNoticeCallback(const char16_t* sensorName, const char16_t* text, void* userData);

    // For tests in the console's process.
    HWND ConsoleDialog() const { return consoleDialog; }
    SensorWindowRegistry* Registry() const { return registry.get(); }
    bool AnyWindowThreadRunning() const { return windowThreads && windowThreads->AnyThreadRunning(); }

private:
    void Initialize();
    void EnumerateSensors();
    void HandleSensorStatus(const char16_t* sensorName, runtime::SensorStatus status);
    void LayoutControls();
    void FitHeadingsToText();
    void KeepLogEntriesVisible();
    void UpdateNoSensorPanel();
    void OpenMoreInfo(const NMHDR* notification);
    void PaintSeparator();
    void ResizeListColumns();
    void CloseConsole();
    // A close that waited for a starting window: the console goes once the registry has closed every window.
    void FinishDeferredClose();

    HINSTANCE moduleHandle;
    // The dialog handle from WM_INITDIALOG on; the viewer's own copy is set only when Create returns.
    HWND consoleDialog = nullptr;
    std::unique_ptr<SensorWindowThreads> windowThreads;
    std::unique_ptr<SensorWindowRegistry> registry;
    std::unique_ptr<SensorListControl> sensorList;
    std::unique_ptr<StatusLogListControl> statusLog;
    // The header's picture, shown by its static control, which does not delete it; kept until the dialog is gone.
    platform::UniqueBitmap headerPicture;
    // The console's outer width when it was created: the user cannot make it narrower.
    std::int32_t minTrackWidth = 0;
    wchar_t moreInfoTarget[256] = {};
    bool closing = false;
    bool closeDeferred = false;
    live::SkeletonOscSender* liveSkeletons = nullptr;
    std::wstring liveTarget;
    // The dropped messages the log has told of.
    std::uint64_t droppedLogged = 0;
};
