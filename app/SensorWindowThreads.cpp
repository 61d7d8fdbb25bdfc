// Thread: the console thread (see SensorWindowThreads.h).
#include "app/SensorWindowThreads.h"

#include "app/WindowMessages.h"
#include "sensorwindow/KinectWindow.h"

void WaitForAllHandlingSentMessages(const std::vector<HANDLE>& handles)
{
    // One thread after the other: a wait for all of them at once would be limited to 63 handles beside the
    // message queue, and a wait for all that also watches the queue returns only when a message comes as well.
    for (HANDLE handle : handles) {
        for (;;) {
            const DWORD result = ::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE);
            if (result != WAIT_OBJECT_0 + 1) break;
            // Peeking dispatches the messages that other threads have sent to this one and removes nothing.
            MSG message;
            ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
}

SensorWindowThreads::SensorWindowThreads(HINSTANCE moduleHandle, HWND consoleWindow)
    : moduleHandle(moduleHandle), consoleWindow(consoleWindow)
{
}

SensorWindowThreads::~SensorWindowThreads()
{
    for (HANDLE thread : threads) ::CloseHandle(thread);
}

void SensorWindowThreads::CloseEndedThreads()
{
    std::vector<HANDLE> running;
    for (HANDLE thread : threads) {
        if (::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) {
            ::CloseHandle(thread);
        } else {
            running.push_back(thread);
        }
    }
    threads.swap(running);
}

KinectWindow* SensorWindowThreads::Start(runtime::Sensor* sensor)
{
    CloseEndedThreads();
    auto* window = new KinectWindow(moduleHandle, consoleWindow, sensor);

    // The event and the thread are created before the window is handed over; without them the window never runs
    // and is not deleted (its thread would own it).
    HANDLE started = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!started) return nullptr;
    window->startedEvent = started;
    // Suspended until windowThread is stored: from its first instruction the thread owns the window.
    HANDLE thread = ::CreateThread(nullptr, 0, KinectWindow::SensorWindowThread, window, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        window->startedEvent = INVALID_HANDLE_VALUE;
        ::CloseHandle(started);
        return nullptr;
    }
    window->windowThread = thread;
    threads.push_back(thread);
    ::ResumeThread(thread);
    // The window thread sets the event before it sends anything to this thread, so a plain wait cannot deadlock;
    // the window closes the event in its teardown, which comes only after this wait.
    ::WaitForSingleObject(started, INFINITE);
    return window;
}

void SensorWindowThreads::Show(KinectWindow* window, bool show)
{
    // A window whose start-up failed has no dialog, but lives until the console has handled its report.
    if (HWND dialog = window->WindowHandle()) ::PostMessageW(dialog, WM_SHOW_SENSOR_WINDOW, show ? 1 : 0, 0);
}

void SensorWindowThreads::CloseWithoutReport(KinectWindow* window)
{
    if (HWND dialog = window->WindowHandle()) ::SendMessageW(dialog, WM_CLOSE, kCloseWithoutReport, 0);
}

void SensorWindowThreads::CloseAllAndWait(const std::vector<KinectWindow*>& windows)
{
    // First everything that needs the window objects, without giving any other thread's message a chance: a
    // window that ends on its own meanwhile is deleted as soon as its report has been handled.
    std::vector<HWND> dialogs;
    for (KinectWindow* window : windows) {
        window->consoleWindow.store(nullptr);
        if (HWND dialog = window->WindowHandle()) dialogs.push_back(dialog);
    }
    for (HWND dialog : dialogs) ::ShowWindowAsync(dialog, SW_HIDE);
    for (HWND dialog : dialogs) ::PostMessageW(dialog, WM_CLOSE, 0, 0);

    WaitForAllHandlingSentMessages(threads);
    for (HANDLE thread : threads) ::CloseHandle(thread);
    threads.clear();
}
