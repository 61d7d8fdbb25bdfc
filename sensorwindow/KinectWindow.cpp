// The sensor window: construction (console thread), SensorWindowThread with start-up, message loop and teardown
// (sensor window thread), EventThread (event thread) and the writer thread(s).
#include "sensorwindow/KinectWindow.h"

#include "app/WindowMessages.h"
#include "recording/StreamRecordingSources.h"
#include "recording/WriterLoop.h"
#include "resources/resource.h"
#include "sensorwindow/MenuCommands.win32.h"
#include "sensorwindow/WindowLayout.h"

#include <commctrl.h>

namespace {

constexpr LONG kTimerPeriodMs = 20;

// Once per process; a failed attempt is tried again by the next window.
bool InitializeTabControlClass()
{
    static std::atomic<bool> initialized{false};
    if (initialized.load()) return true;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TAB_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    if (!::InitCommonControlsEx(&controls)) return false;
    initialized.store(true);
    return true;
}

void CloseHandleIfValid(HANDLE& handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

bool IsValid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

constexpr int kCameraMenuPosition = 3;

}  // namespace

KinectWindow::KinectWindow(HINSTANCE moduleHandle, HWND consoleWindow, runtime::Sensor* sensor)
    : NuiViewer(nullptr), consoleWindow(consoleWindow), moduleHandle(moduleHandle), sensor(sensor)
{
    if (sensor) sensor->AddRef();

    colorView = new NuiStreamViewer(this);
    depthView = new NuiStreamViewer(this);
    audioPanel = new NuiAudioViewer(this);
    accelerometerPanel = new NuiAccelerometerViewer(this);
    tiltPanel = new NuiTiltAngleViewer(this, sensor);
    recordingPanel = new SaverViewer(this);
    colorSettingsDialog = new CameraColorSettingsViewer(this);
    exposureSettingsDialog = new CameraExposureSettingsViewer(this);

    allViewers = {colorView, depthView, audioPanel, accelerometerPanel, tiltPanel, recordingPanel};
    cameraDialogs = {colorSettingsDialog, exposureSettingsDialog};
    tabPanels = {audioPanel, accelerometerPanel, tiltPanel, recordingPanel};

    colorStream = new NuiColorStream(sensor);
    depthStream = new NuiDepthStream(sensor);
    skeletonStream = new NuiSkeletonStream(sensor);
    audioCapture = new AudioCapture(sensor);
    accelerometerReader = new AccelerometerReader(sensor, accelerometerPanel);
    recorder = new DataSaver(PlatformRecordingFileSystem(), &runtime::Runtime());
    recordingPanel->Panel().runSettings = [this] {
        return ReadRunSettings(this->sensor, *depthStream, *skeletonStream);
    };

    colorStream->AttachViewer(colorView);
    depthStream->AttachViewer(depthView);
    skeletonStream->AttachViewer(colorView);
    skeletonStream->depthViewer = depthView;
    audioCapture->viewer = audioPanel;

    commandContext = new CommandContext;
    commandContext->sensor = sensor;
    if (sensor) sensor->AddRef();
    commandContext->colorView = colorView;
    commandContext->depthView = depthView;
    commandContext->colorStream = colorStream;
    commandContext->depthStream = depthStream;
    commandContext->skeletonStream = skeletonStream;
    commandContext->colorSettingsDialog = colorSettingsDialog;
    commandContext->exposureSettingsDialog = exposureSettingsDialog;
}

KinectWindow::~KinectWindow() = default;

int KinectWindow::DialogId() { return IDD_SENSOR_WINDOW; }

DWORD WINAPI KinectWindow::SensorWindowThread(LPVOID parameter) noexcept
{
    auto* window = static_cast<KinectWindow*>(parameter);
    int result = 0;
    if (window->InitializeSensor() && window->CreateWindows()) {
        window->PrepareMenu();
        window->StartData();
        ::SetEvent(window->startedEvent);
        result = window->RunMessageLoop();
    } else {
        // The dialog goes before the registry is let go, so that it reads the window's final (null) dialog handle.
        window->DestroyAfterFailedStart();
        ::SetEvent(window->startedEvent);
    }

    if (HWND console = window->consoleWindow.load()) {
        const char16_t* id = window->sensor ? window->sensor->ConnectionId() : nullptr;
        ::SendMessageW(console, WM_SENSOR_WINDOW_CLOSED, reinterpret_cast<WPARAM>(id), 0);
    }
    window->TearDown();
    delete window;
    return static_cast<DWORD>(result);
}

bool KinectWindow::InitializeSensor()
{
    if (!sensor) return false;
    if (!InitializeTabControlClass()) return false;
    if (sensor->Status() != runtime::kStatusReady) return false;
    const runtime::ResultCode result = sensor->Initialize(runtime::kInitUseAll);
    if (result == runtime::kInitialisedWithoutEmitterControl) return true;
    if (runtime::Failed(result)) return false;
    sensor->SetForceInfraredEmitterOff(0);
    return true;
}

bool KinectWindow::CreateWindows()
{
    if (!Create()) return false;
    for (NuiViewer* viewer : allViewers) {
        if (!viewer->Create()) return false;
    }
    if (!SetUpCameraDialogs()) return false;
    if (!CreateTabControl()) return false;
    // The image views go last among the window's children. The window thread repaints its children in that order,
    // and the views, invalidated at every frame, would otherwise keep the tab strip and the panel's controls
    // waiting for their paint while the views are busy. No child overlaps another, so nothing else changes.
    for (NuiViewer* view : {static_cast<NuiViewer*>(colorView), static_cast<NuiViewer*>(depthView)}) {
        ::SetWindowPos(view->WindowHandle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // The dialog got its first WM_SIZE before its children existed.
    LayOut();
    return true;
}

bool KinectWindow::SetUpCameraDialogs()
{
    runtime::CameraSettings* settings = nullptr;
    if (sensor->GetColorCameraSettings(&settings) != runtime::kOk || !settings) {
        cameraSettingsAvailable = false;
        return true;
    }
    cameraSettingsAvailable = true;
    for (CameraSettingsViewer* dialog : cameraDialogs) {
        if (!dialog->Create()) {
            settings->Release();
            return false;
        }
        dialog->SetCameraSettings(settings);
        dialog->SetSliderRanges();
        dialog->ShowValues();
        dialog->UpdateEnabling();
    }
    settings->Release();
    return true;
}

bool KinectWindow::CreateTabControl()
{
    if (!tabControl) {
        tabControl = ::CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_CLIPSIBLINGS, CW_USEDEFAULT, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, dialogWindow, nullptr, moduleHandle, nullptr);
        if (tabControl) {
            const wchar_t* const titles[] = {L"Audio", L"Accelerometer", L"Sensor Settings", L"Recording"};
            int index = 0;
            for (const wchar_t* title : titles) {
                TCITEMW item{};
                item.mask = TCIF_TEXT | TCIF_IMAGE;
                item.iImage = -1;
                item.pszText = const_cast<wchar_t*>(title);
                item.cchTextMax = static_cast<int>(wcslen(title)) + 1;
                ::SendMessageW(tabControl, TCM_INSERTITEMW, index++, reinterpret_cast<LPARAM>(&item));
            }
        }
    }
    return tabControl != nullptr;
}

void KinectWindow::PrepareMenu()
{
    HMENU windowMenu = ::GetMenu(dialogWindow);
    if (!windowMenu) return;
    for (const menu::RadioGroup& group : menu::kRadioGroups) {
        ::CheckMenuRadioItem(windowMenu, group.first, group.last, group.defaultItem, MF_BYCOMMAND);
    }
    if (!cameraSettingsAvailable) {
        ::RemoveMenu(windowMenu, kCameraMenuPosition, MF_BYPOSITION);
        ::DrawMenuBar(dialogWindow);
        ::EnableWindow(::GetDlgItem(tiltPanel->WindowHandle(), IDC_FORCE_EMITTER_OFF), FALSE);
    }
}

void KinectWindow::StartData()
{
    // The streams and the audio report failures through what they show; the window goes on regardless.
    colorStream->Start();
    depthStream->Start();
    skeletonStream->Start();
    audioCapture->OpenAudio();

    frameTimer = ::CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (frameTimer) {
        LARGE_INTEGER dueTime{};
        ::SetWaitableTimer(frameTimer, &dueTime, kTimerPeriodMs, nullptr, nullptr, FALSE);
    }
}

int KinectWindow::RunMessageLoop()
{
    stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    eventThread = ::CreateThread(nullptr, 0, EventThread, this, 0, nullptr);
    StartWriterThreads();

    MSG message{};
    int result = 0;
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            result = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) break;
        if (dialogWindow && ::IsDialogMessageW(dialogWindow, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    if (eventThread) {
        ::WaitForSingleObject(eventThread, INFINITE);
        ::CloseHandle(eventThread);
        eventThread = nullptr;
    }
    JoinWriterThreads();
    return result;
}

DWORD WINAPI KinectWindow::EventThread(LPVOID parameter) noexcept
{
    auto* window = static_cast<KinectWindow*>(parameter);
    enum class Source { Stop, Timer, Frame };
    HANDLE handles[5];
    Source sources[5];
    DWORD count = 0;
    // A handle that could not be created is left out, so the wait never fails over and over on it.
    auto add = [&](HANDLE handle, Source source) {
        if (!IsValid(handle)) return;
        handles[count] = handle;
        sources[count] = source;
        ++count;
    };
    add(window->stopEvent, Source::Stop);
    add(window->frameTimer, Source::Timer);
    add(window->colorStream->frameEvent, Source::Frame);
    add(window->depthStream->frameEvent, Source::Frame);
    add(window->skeletonStream->frameEvent, Source::Frame);
    if (count == 0 || sources[0] != Source::Stop) return 0;
    HWND dialog = window->dialogWindow;

    for (;;) {
        // The lowest signalled index is reported, so the stop event goes before the timer and the timer before the
        // frame events.
        const DWORD signalled = ::WaitForMultipleObjects(count, handles, FALSE, INFINITE);
        if (signalled >= WAIT_OBJECT_0 + count) continue;
        switch (sources[signalled - WAIT_OBJECT_0]) {
        case Source::Stop: return 0;
        case Source::Timer: ::SendMessageW(dialog, WM_TIMER_EVENT, 0, 0); break;
        case Source::Frame: ::SendMessageW(dialog, WM_STREAM_EVENT, 0, 0); break;
        }
    }
}

DWORD WINAPI KinectWindow::WriterThread(LPVOID parameter) noexcept
{
    // The recorder and the panel outlive this thread: the window thread joins it before its teardown. Once the stop
    // event is set the loop writes what is still queued, closes the files and returns.
    const auto* job = static_cast<const WriterJob*>(parameter);
    KinectWindow* window = job->window;
    return static_cast<DWORD>(writerLoop(*window->recorder, window->recordingPanel->Panel(), *window->recordingPanel,
                                         job->stopEvent, job->kinds));
}

void KinectWindow::StartWriterThreads()
{
#ifdef PAVORET_SEPARATE_WRITERS
    skeletonWriterStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    colorWriterStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    depthWriterStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writerJobs[0] = {this, kSkeletonWriter, skeletonWriterStopEvent};
    writerJobs[1] = {this, kColorWriter, colorWriterStopEvent};
    writerJobs[2] = {this, kDepthWriter, depthWriterStopEvent};
    skeletonWriterThread = ::CreateThread(nullptr, 0, WriterThread, &writerJobs[0], 0, nullptr);
    colorWriterThread = ::CreateThread(nullptr, 0, WriterThread, &writerJobs[1], 0, nullptr);
    depthWriterThread = ::CreateThread(nullptr, 0, WriterThread, &writerJobs[2], 0, nullptr);
#else
    writerStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writerJobs[0] = {this, kAllWriters, writerStopEvent};
    writerThread = ::CreateThread(nullptr, 0, WriterThread, &writerJobs[0], 0, nullptr);
#endif
}

void KinectWindow::StopWriterThreads()
{
#ifdef PAVORET_SEPARATE_WRITERS
    if (skeletonWriterThread) ::SetEvent(skeletonWriterStopEvent);
    if (colorWriterThread) ::SetEvent(colorWriterStopEvent);
    if (depthWriterThread) ::SetEvent(depthWriterStopEvent);
#else
    if (writerThread) ::SetEvent(writerStopEvent);
#endif
}

void KinectWindow::JoinWriterThreads()
{
    auto join = [](HANDLE& thread, HANDLE& stop) {
        if (thread) {
            ::WaitForSingleObject(thread, INFINITE);
            ::CloseHandle(thread);
            thread = nullptr;
        }
        // Closed only now: the thread waited on it until it ended.
        CloseHandleIfValid(stop);
    };
#ifdef PAVORET_SEPARATE_WRITERS
    join(depthWriterThread, depthWriterStopEvent);
    join(colorWriterThread, colorWriterStopEvent);
    join(skeletonWriterThread, skeletonWriterStopEvent);
#else
    join(writerThread, writerStopEvent);
#endif
}

void KinectWindow::DestroyAfterFailedStart()
{
    // Child dialogs go with the window's dialog and the camera dialogs with their owner; none may outlive the
    // viewers that the teardown deletes.
    if (dialogWindow) {
        ::DestroyWindow(dialogWindow);
        dialogWindow = nullptr;
    }
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

void KinectWindow::TearDown()
{
    CloseHandleIfValid(frameTimer);
    frameTimer = nullptr;

    delete colorStream;
    colorStream = nullptr;
    delete depthStream;
    depthStream = nullptr;
    delete skeletonStream;
    skeletonStream = nullptr;

    delete audioCapture;
    audioCapture = nullptr;

    if (accelerometerReader) accelerometerReader->ReleaseSensor();
    delete accelerometerReader;
    accelerometerReader = nullptr;

    delete colorView;
    colorView = nullptr;
    delete depthView;
    depthView = nullptr;

    delete audioPanel;
    audioPanel = nullptr;
    delete accelerometerPanel;
    accelerometerPanel = nullptr;

    delete tiltPanel;
    tiltPanel = nullptr;

    delete colorSettingsDialog;
    colorSettingsDialog = nullptr;
    delete exposureSettingsDialog;
    exposureSettingsDialog = nullptr;

    if (commandContext && commandContext->sensor) commandContext->sensor->Release();
    delete commandContext;
    commandContext = nullptr;

    delete recordingPanel;
    recordingPanel = nullptr;

    delete recorder;
    recorder = nullptr;

    if (sensor) sensor->Release();
    sensor = nullptr;

    CloseHandleIfValid(startedEvent);
    CloseHandleIfValid(stopEvent);

    allViewers.clear();
    tabPanels.clear();
    cameraDialogs.clear();
    currentPanel = nullptr;
}

INT_PTR KinectWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon()));
        break;
    case WM_SIZE: LayOut(); break;
    case WM_NOTIFY: OnTabNotify(reinterpret_cast<const NMHDR*>(lParam)); break;
    case WM_COMMAND: {
        // The menu's check marks record the toggles, so the command runs with the item's state from before it.
        const menu::PreparedCommand prepared = menu::PrepareCommand(window, LOWORD(wParam));
        if (prepared.execute) menu::ExecuteCommand(wParam, commandContext, prepared.previousState, HIWORD(wParam));
        break;
    }
    case WM_CLOSE: ClosePath(wParam); break;
    case WM_DESTROY: ::PostQuitMessage(0); break;
    case WM_STREAM_EVENT: RecordStreamFrames(); break;
    case WM_TIMER_EVENT: TimerStep(); break;
    case WM_SHOW_SENSOR_WINDOW:
        if (wParam != 0) ShowSensorWindow();
        break;
    default: break;
    }
    return 0;
}

void KinectWindow::LayOut()
{
    RECT client;
    if (!dialogWindow || !::GetClientRect(dialogWindow, &client)) return;
    const SensorWindowLayout layout = ComputeSensorWindowLayout({client.left, client.top, client.right, client.bottom});
    auto toRect = [](const LayoutRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; };
    colorView->MoveTo(toRect(layout.colorView));
    depthView->MoveTo(toRect(layout.depthView));
    if (tabControl) {
        const LayoutRect& t = layout.tabControl;
        ::MoveWindow(tabControl, t.left, t.top, t.Width(), t.Height(), TRUE);
    }
    for (NuiViewer* panel : tabPanels) panel->MoveTo(toRect(layout.tabPanels));
}

void KinectWindow::OnTabNotify(const NMHDR* notification)
{
    if (!notification || !tabControl || notification->hwndFrom != tabControl) return;
    if (notification->code != static_cast<UINT>(TCN_SELCHANGE)) return;
    const LRESULT selected = ::SendMessageW(tabControl, TCM_GETCURSEL, 0, 0);
    if (selected < 0 || static_cast<size_t>(selected) >= tabPanels.size()) return;
    if (currentPanel) currentPanel->Hide();
    currentPanel = tabPanels[static_cast<size_t>(selected)];
    currentPanel->Show();
}

void KinectWindow::ShowSensorWindow()
{
    Show();
    if (tabControl) {
        ::ShowWindow(tabControl, SW_SHOW);
        ::UpdateWindow(tabControl);
    }
    colorView->Show();
    depthView->Show();
    if (!tabPanels.empty()) {
        currentPanel = tabPanels.front();
        currentPanel->Show();
    }
    ::SetForegroundWindow(dialogWindow);
}

void KinectWindow::RecordStreamFrames()
{
    skeletonStream->HandleFrameEvent();
    colorStream->HandleFrameEvent();
    depthStream->HandleFrameEvent();
    if (closing) return;
    StreamRecordingSources sources(*colorStream, *depthStream, *skeletonStream);
    ::RecordStreamFrames(recordingPanel->Panel(), *recorder, sources);
}

void KinectWindow::TimerStep()
{
    audioCapture->ReadAudio();
    accelerometerReader->Read();
}

void KinectWindow::ClosePath(WPARAM wParam)
{
    if (wParam == kCloseWithoutReport) consoleWindow.store(nullptr);
    closing = true;
    if (IsValid(stopEvent)) ::SetEvent(stopEvent);
    StopWriterThreads();
    if (sensor) sensor->Shutdown();
    // The stop events are set first, so the event and writer threads end after at most one more pass; once the
    // dialog is gone their sends to it fail at once instead of waiting for this thread.
    if (dialogWindow) {
        HWND dialog = dialogWindow;
        dialogWindow = nullptr;
        ::DestroyWindow(dialog);
    }
}
