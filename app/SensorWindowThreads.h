// The sensor windows as the registry reaches them on Windows: each one is a KinectWindow on a thread of its own,
// told what to do by window messages (ui/WindowMessages.h).
//
// Thread: the console thread. Its waits for a window's start-up and for the windows' threads at exit go on
// handling the console's messages, sent and posted, so the console keeps answering and painting meanwhile and no
// thread that waits for the console (a window reporting its end, the runtime reporting a status) can deadlock
// against it. What arrives meanwhile may re-enter the registry, which allows for it.
#pragma once

#include "app/SensorWindowRegistry.h"
#include "platform/KernelHandle.win32.h"
#include "sensorwindow/KernelObjects.h"
#include "sensorwindow/KinectWindow.h"

#include <windows.h>

#include <vector>

class SensorWindowThreads final : public SensorWindowControl {
public:
    SensorWindowThreads(HINSTANCE moduleHandle, HWND consoleWindow, KernelObjects& kernel = SystemKernelObjects());
    // Closes the handles of the threads; CloseAllAndWait has waited for them.
    ~SensorWindowThreads();
    SensorWindowThreads(const SensorWindowThreads&) = delete;
    SensorWindowThreads& operator=(const SensorWindowThreads&) = delete;

    Started Start(runtime::Sensor* sensor) override;
    void Show(KinectWindow* window, bool show) override;
    void CloseWithoutReport(KinectWindow* window) override;
    void CloseAllAndWait(const std::vector<KinectWindow*>& windows) override;

    // Where the windows started from now on also send their skeletons; not owned, outlives every window.
    live::SkeletonOscSender* liveSkeletons = nullptr;

    // Window threads started and not yet seen to end.
    std::size_t ThreadCount() const { return started.size(); }
    // Whether a window thread this object started is still running.
    bool AnyThreadRunning() const;

private:
    // Forgets the threads that have ended.
    void CloseEndedThreads();
    // The dialog of the window started last at this address (a deleted window's address may be reused).
    HWND DialogOf(KinectWindow* window) const;

    HINSTANCE moduleHandle;
    HWND consoleWindow;
    KernelObjects& kernel;
    // Every window this object started, also those the registry no longer records (closed by a status change or by
    // the user), whose threads may still be tearing down: none may outlive the console.
    std::vector<StartedWindow> started;
};
