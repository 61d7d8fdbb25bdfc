// Entry point (console thread): opens one sensor window per ready sensor and ends when the last window has closed.
#include "app/WindowMessages.h"
#include "runtime/SensorRuntime.h"
#include "sensorwindow/KinectWindow.h"

#include <windows.h>

namespace {

// Touched only by the thread that runs wWinMain, which also owns the console window and so runs
// ConsoleProc; it needs no lock.
int openWindows = 0;

LRESULT CALLBACK ConsoleProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_SENSOR_WINDOW_CLOSED) {
        // With three windows open the count goes 2, 1, 0, and the third report posts the quit
        // message that ends the loop in wWinMain.
        if (--openWindows <= 0) ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ConsoleProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"PavoretSensorWindows";
    ::RegisterClassW(&windowClass);
    // A message-only window: never visible, it just gives the sensor windows a handle to report
    // their end to.
    HWND console = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     instance, nullptr);

    runtime::SensorRuntime& sensors = runtime::Runtime();
    std::int32_t count = 0;
    // A failed count is treated as no sensors, so the loop is skipped and the program ends at the
    // check below it.
    if (runtime::Failed(sensors.SensorCount(&count))) count = 0;
    for (std::int32_t index = 0; index < count; ++index) {
        runtime::Sensor* sensor = nullptr;
        if (runtime::Failed(sensors.OpenSensorByIndex(index, &sensor)) || !sensor) continue;
        if (sensor->Status() == runtime::kStatusReady) {
            auto* window = new KinectWindow(instance, console, sensor);
            // Manual-reset and initially unsignalled, and made before the thread so that the event
            // exists when the thread starts.
            window->startedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HANDLE started = window->startedEvent;
            window->windowThread = ::CreateThread(nullptr, 0, KinectWindow::SensorWindowThread, window, 0, nullptr);
            if (window->windowThread) {
                ++openWindows;
                ::WaitForSingleObject(started, INFINITE);
                // The window is deleted only after the console has handled its WM_SENSOR_WINDOW_CLOSED, which this
                // thread has not fetched yet.
                if (HWND dialog = window->WindowHandle()) ::PostMessageW(dialog, WM_SHOW_SENSOR_WINDOW, 1, 0);
                ::CloseHandle(window->windowThread);
            }
        }
        // Balances the open above for sensors that were not ready too.
        sensor->Release();
    }
    // Without a window nothing would ever post the quit message, and GetMessageW would block
    // forever.
    if (openWindows == 0) return 0;

    MSG message;
    // Ends on WM_QUIT (0) and also on an error (-1).
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
