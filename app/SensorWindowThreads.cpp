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
    for (const StartedWindow& record : started) ::CloseHandle(record.thread);
}

void SensorWindowThreads::CloseEndedThreads()
{
    std::vector<StartedWindow> running;
    for (const StartedWindow& record : started) {
        if (::WaitForSingleObject(record.thread, 0) == WAIT_OBJECT_0) {
            ::CloseHandle(record.thread);
        } else {
            running.push_back(record);
        }
    }
    started.swap(running);
}

HWND SensorWindowThreads::DialogOf(KinectWindow* window) const
{
    for (auto record = started.rbegin(); record != started.rend(); ++record) {
        if (record->window == window) return record->dialog;
    }
    return nullptr;
}

KinectWindow* SensorWindowThreads::Start(runtime::Sensor* sensor)
{
    CloseEndedThreads();
    auto* window = new KinectWindow(moduleHandle, consoleWindow, sensor);

    // The event and the thread are created before the window is handed over; without them the window never runs
    // and is not deleted (its thread would own it).
    HANDLE startedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!startedEvent) return nullptr;
    window->startedEvent = startedEvent;
    // Suspended until windowThread is stored: from its first instruction the thread owns the window.
    HANDLE thread = ::CreateThread(nullptr, 0, KinectWindow::SensorWindowThread, window, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        window->startedEvent = INVALID_HANDLE_VALUE;
        ::CloseHandle(startedEvent);
        return nullptr;
    }
    window->windowThread = thread;
    ::ResumeThread(thread);
    // The window thread sets the event before it sends anything to this thread, so a plain wait cannot deadlock;
    // the window closes the event in its teardown, which comes only after this wait. A window whose start-up
    // failed lives on until the console has handled its WM_SENSOR_WINDOW_CLOSED.
    ::WaitForSingleObject(startedEvent, INFINITE);
    started.push_back({window, thread, window->WindowHandle()});
    return window;
}

void SensorWindowThreads::Show(KinectWindow* window, bool show)
{
    if (HWND dialog = DialogOf(window)) ::PostMessageW(dialog, WM_SHOW_SENSOR_WINDOW, show ? 1 : 0, 0);
}

void SensorWindowThreads::CloseWithoutReport(KinectWindow* window)
{
    if (HWND dialog = DialogOf(window)) ::SendMessageW(dialog, WM_CLOSE, kCloseWithoutReport, 0);
}

void SensorWindowThreads::CloseAllAndWait(const std::vector<KinectWindow*>& windows)
{
    // First what needs the window objects, without letting any other thread's message in: a window that ends on
    // its own meanwhile is deleted as soon as its report has been handled. It then finds its report unwanted or
    // already on its way; either way it ends.
    std::vector<HWND> dialogs;
    for (KinectWindow* window : windows) {
        window->consoleWindow.store(nullptr);
        if (HWND dialog = DialogOf(window)) dialogs.push_back(dialog);
    }
    // Hidden at once, without waiting for each window's thread; the close that follows is queued behind it.
    for (HWND dialog : dialogs) ::ShowWindowAsync(dialog, SW_HIDE);
    for (HWND dialog : dialogs) ::PostMessageW(dialog, WM_CLOSE, 0, 0);

    std::vector<HANDLE> threads;
    for (const StartedWindow& record : started) threads.push_back(record.thread);
    WaitForAllHandlingSentMessages(threads);
    for (HANDLE thread : threads) ::CloseHandle(thread);
    started.clear();
}
