// Thread: the console thread (see SensorWindowThreads.h).
#include "app/SensorWindowThreads.h"

#include "platform/MessageWait.win32.h"
#include "ui/WindowMessages.h"

#include <memory>

SensorWindowThreads::SensorWindowThreads(HINSTANCE moduleHandle, HWND consoleWindow, KernelObjects& kernel)
    : moduleHandle(moduleHandle), consoleWindow(consoleWindow), kernel(kernel)
{
}

SensorWindowThreads::~SensorWindowThreads() = default;

bool SensorWindowThreads::AnyThreadRunning() const
{
    for (const StartedWindow& record : started) {
        if (::WaitForSingleObject(record.thread.Get(), 0) != WAIT_OBJECT_0) return true;
    }
    return false;
}

void SensorWindowThreads::CloseEndedThreads()
{
    std::vector<StartedWindow> running;
    for (StartedWindow& record : started) {
        if (::WaitForSingleObject(record.thread.Get(), 0) != WAIT_OBJECT_0) running.push_back(std::move(record));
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

SensorWindowControl::Started SensorWindowThreads::Start(runtime::Sensor* sensor)
{
    CloseEndedThreads();
    auto created = std::make_unique<KinectWindow>(moduleHandle, consoleWindow, sensor, kernel);
    created->SendSkeletonsTo(liveSkeletons);
    StartedWindow window = StartWindowThread(std::move(created), kernel);
    // Status reports already sent to the console come first, so that a start-up that failed because its sensor
    // stopped being ready meets that report before its failure is judged.
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (!window.thread) return {};
    const Started result{window.window, window.running};
    started.push_back(std::move(window));
    return result;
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
    // The close itself says that no report is wanted, so nothing here reaches into a window object, which may be
    // ending on its own at this moment. Hidden at once, without waiting for each window's thread; the close is
    // queued behind it.
    std::vector<HWND> dialogs;
    for (KinectWindow* window : windows) {
        if (HWND dialog = DialogOf(window)) dialogs.push_back(dialog);
    }
    for (HWND dialog : dialogs) ::ShowWindowAsync(dialog, SW_HIDE);
    for (HWND dialog : dialogs) ::PostMessageW(dialog, WM_CLOSE, kCloseWithoutReport, 0);

    std::vector<HANDLE> threads;
    for (const StartedWindow& record : started) threads.push_back(record.thread.Get());
    platform::WaitForAllHandlingMessages(threads);
    started.clear();
}
