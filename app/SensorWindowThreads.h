// The sensor windows as the registry reaches them on Windows: each one is a KinectWindow on a thread of its own,
// told what to do by window messages (app/WindowMessages.h).
//
// Thread: the console thread. The wait at exit handles the messages that other threads send to the console
// meanwhile (a window ending on its own reports WM_SENSOR_WINDOW_CLOSED by a synchronous send, the runtime its
// status changes), so it cannot deadlock against a thread that waits for the console; the wait for a start-up
// need not, because a starting window sends nothing before it is started.
#pragma once

#include "app/SensorWindowRegistry.h"

#include <windows.h>

#include <vector>

class SensorWindowThreads final : public SensorWindowControl {
public:
    SensorWindowThreads(HINSTANCE moduleHandle, HWND consoleWindow);
    // Closes the handles of threads that have ended; CloseAllAndWait has waited for the rest.
    ~SensorWindowThreads();
    SensorWindowThreads(const SensorWindowThreads&) = delete;
    SensorWindowThreads& operator=(const SensorWindowThreads&) = delete;

    KinectWindow* Start(runtime::Sensor* sensor) override;
    void Show(KinectWindow* window, bool show) override;
    void CloseWithoutReport(KinectWindow* window) override;
    void CloseAllAndWait(const std::vector<KinectWindow*>& windows) override;

    // Window threads started and not yet seen to end.
    std::size_t ThreadCount() const { return started.size(); }

private:
    struct StartedWindow {
        KinectWindow* window;
        HANDLE thread;
        // Read once the start-up is over; from then on only the window's close path changes the window's own copy,
        // on its thread, so the console never reads that field again.
        HWND dialog;
    };

    // Forgets the threads that have ended.
    void CloseEndedThreads();
    // The dialog of the window started last at this address (a deleted window's address may be reused).
    HWND DialogOf(KinectWindow* window) const;

    HINSTANCE moduleHandle;
    HWND consoleWindow;
    // Every window this object started, also those the registry no longer records (closed by a status change or by
    // the user), whose threads may still be tearing down: none may outlive the console.
    std::vector<StartedWindow> started;
};

// Waits until every handle is signalled, however many, while dispatching the messages sent to this thread (posted
// ones stay queued).
void WaitForAllHandlingSentMessages(const std::vector<HANDLE>& handles);
