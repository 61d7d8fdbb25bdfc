// The sensor window: construction (console thread), SensorWindowThread with start-up, message loop and teardown
// (sensor window thread), EventThread (event thread) and the writer thread(s).
#include "sensorwindow/KinectWindow.h"

#include "formats/Text.h"

#include "platform/MessageWait.win32.h"
#include "recording/WriterLoop.h"
#include "resources/resource.h"
#include "sensorwindow/MenuCommands.win32.h"
#include "sensorwindow/StreamRecordingSources.h"
#include "sensorwindow/WindowLayout.h"
#include "sensorwindow/WindowPlacement.win32.h"
#include "ui/OwnedPopups.h"
#include "ui/WindowMessages.h"

#include <commctrl.h>

#include <atomic>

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

}  // namespace

KinectWindow::KinectWindow(HINSTANCE moduleHandle, HWND consoleWindow, runtime::Sensor* sensor, KernelObjects& kernel)
    : NuiViewer(nullptr), moduleHandle(moduleHandle), consoleWindow(consoleWindow), kernel(kernel), sensor(sensor)
{
    colorView = std::make_unique<NuiStreamViewer>(this);
    depthView = std::make_unique<NuiStreamViewer>(this);
    audioPanel = std::make_unique<NuiAudioViewer>(this);
    accelerometerPanel = std::make_unique<NuiAccelerometerViewer>(this);
    tiltPanel = std::make_unique<NuiTiltAngleViewer>(this, sensor);
    recordingPanel = std::make_unique<SaverViewer>(this);
    colorSettingsDialog = std::make_unique<CameraColorSettingsViewer>(this);
    exposureSettingsDialog = std::make_unique<CameraExposureSettingsViewer>(this);

    allViewers = {colorView.get(), depthView.get(), audioPanel.get(), accelerometerPanel.get(), tiltPanel.get(),
                  recordingPanel.get()};
    cameraDialogs = {colorSettingsDialog.get(), exposureSettingsDialog.get()};
    tabPanels = {audioPanel.get(), accelerometerPanel.get(), tiltPanel.get(), recordingPanel.get()};
    // A live sensor has no transport; a replayed one gets its "Replay" tab after the others.
    runtime::Reference<runtime::Playback> transport;
    if (sensor && sensor->QueryInterface(runtime::kPlaybackInterface, reinterpret_cast<void**>(transport.Put())) ==
                      runtime::kOk &&
        transport) {
        replayPanel = std::make_unique<ReplayViewer>(this, transport.Get());
        allViewers.push_back(replayPanel.get());
        tabPanels.push_back(replayPanel.get());
    }

    colorStream = std::make_unique<NuiColorStream>(sensor);
    depthStream = std::make_unique<NuiDepthStream>(sensor);
    skeletonStream = std::make_unique<NuiSkeletonStream>(sensor);
    audioCapture = std::make_unique<AudioCapture>(sensor);
    accelerometerReader = std::make_unique<AccelerometerReader>(sensor, accelerometerPanel.get());
    recorder = std::make_unique<DataSaver>(PlatformRecordingFileSystem(), &runtime::Runtime());
    recordingPanel->Panel().runSettings = [this] {
        return ReadRunSettings(this->sensor.Get(), *depthStream, *skeletonStream);
    };

    colorStream->AttachViewer(colorView.get());
    depthStream->AttachViewer(depthView.get());
    skeletonStream->AttachViewer(colorView.get());
    skeletonStream->depthViewer = depthView.get();
    audioCapture->viewer = audioPanel.get();

    commandContext = std::make_unique<CommandContext>(CommandContext{
        this->sensor.Share(), colorView.get(), depthView.get(), colorStream.get(), depthStream.get(),
        skeletonStream.get(), colorSettingsDialog.get(), exposureSettingsDialog.get()});
}

void KinectWindow::SendSkeletonsTo(live::SkeletonOscSender* sender)
{
    skeletonStream->frameSink = nullptr;
    skeletonFeed.reset();
    if (!sender) return;
    const char16_t* id = sensor ? sensor->ConnectionId() : nullptr;
    std::string error;
    // Without a socket of its own the window sends nothing; the others still do.
    skeletonFeed = sender->NewFeed(id ? Utf8FromUtf16(id) : std::string(), &error);
    skeletonStream->frameSink = skeletonFeed.get();
}

KinectWindow::~KinectWindow()
{
    // No other thread reaches these members any more: the message loop joined the event and writer threads, and the
    // tilt worker ends with its panel below. The order matters where one member points at another: the streams
    // clear their views' pictures, and the audio capture and the accelerometer reader report to their panels, so
    // each goes before what it points at. The command context and the lists only point at members.
    frameTimer.Reset();
    colorStream.reset();
    depthStream.reset();
    skeletonStream.reset();
    audioCapture.reset();
    accelerometerReader.reset();
    colorView.reset();
    depthView.reset();
    audioPanel.reset();
    accelerometerPanel.reset();
    tiltPanel.reset();
    replayPanel.reset();
    colorSettingsDialog.reset();
    exposureSettingsDialog.reset();
    commandContext.reset();
    recordingPanel.reset();
    recorder.reset();
    sensor.Reset();
    stopEvent.Reset();
    allViewers.clear();
    tabPanels.clear();
    cameraDialogs.clear();
    currentPanel = nullptr;
}

int KinectWindow::DialogId() { return IDD_SENSOR_WINDOW; }

DWORD WINAPI KinectWindow::SensorWindowThread(LPVOID parameter) noexcept
{
    const std::unique_ptr<KinectWindow> window(static_cast<KinectWindow*>(parameter));
    WindowStart* start = std::exchange(window->start, nullptr);
    int result = 0;
    if (window->InitializeSensor() && window->CreateWindows()) {
        window->PrepareMenu();
        window->StartData();
        start->dialog = window->dialogWindow;
        start->running = true;
        ::SetEvent(start->startedEvent);
        result = window->RunMessageLoop();
    } else {
        window->DestroyAfterFailedStart();
        ::SetEvent(start->startedEvent);
    }

    // The window stays alive while the console handles the report, so the console may compare the pointer with the
    // windows it knows: no other window can have its address yet.
    if (window->consoleWindow) {
        const char16_t* id = window->sensor ? window->sensor->ConnectionId() : nullptr;
        ::SendMessageW(window->consoleWindow, WM_SENSOR_WINDOW_CLOSED, reinterpret_cast<WPARAM>(id),
                       reinterpret_cast<LPARAM>(window.get()));
    }
    return static_cast<DWORD>(result);
}

bool KinectWindow::InitializeSensor()
{
    if (!sensor) return false;
    if (!InitializeTabControlClass()) return false;
    if (sensor->Status() != runtime::kStatusReady) return false;
    const runtime::ResultCode result = sensor->Initialize(runtime::kInitUseAll);
    // This failure code still leaves a usable sensor, only without the emitter option.
    if (runtime::Failed(result) && result != runtime::kInitialisedWithoutEmitterControl) return false;
    sensorInitialized = true;
    if (result != runtime::kInitialisedWithoutEmitterControl) sensor->SetForceInfraredEmitterOff(0);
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
    for (NuiViewer* view : {static_cast<NuiViewer*>(colorView.get()), static_cast<NuiViewer*>(depthView.get())}) {
        ::SetWindowPos(view->WindowHandle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // The panels' controls never move, so their height is measured once.
    tabPanelHeight = MeasureTabPanelHeight(tabPanels);
    SetUpSensorWindowPlacement(dialogWindow, tabControl, sensor->ConnectionId(), tabPanelHeight);
    // The dialog got its first WM_SIZE before its children existed.
    LayOut();
    return true;
}

bool KinectWindow::SetUpCameraDialogs()
{
    // Whatever the result, an interface handed out is this reference's, and goes with it.
    runtime::CameraSettingsReference settings;
    const runtime::ResultCode result = sensor->GetColorCameraSettings(settings.Put());
    cameraSettingsAvailable = result == runtime::kOk && settings;
    if (!cameraSettingsAvailable) return true;
    for (CameraSettingsViewer* dialog : cameraDialogs) {
        if (!dialog->Create()) return false;
        dialog->SetCameraSettings(settings.Get());
        dialog->SetSliderRanges();
        dialog->ShowValues();
        dialog->UpdateEnabling();
    }
    return true;
}

bool KinectWindow::CreateTabControl()
{
    if (!tabControl) {
        tabControl = ::CreateWindowExW(0, WC_TABCONTROLW, L"", WS_CHILD | WS_CLIPSIBLINGS, CW_USEDEFAULT, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, dialogWindow, nullptr, moduleHandle, nullptr);
        if (tabControl) {
            const wchar_t* const titles[] = {L"Audio", L"Accelerometer", L"Sensor Settings", L"Recording", L"Replay"};
            int index = 0;
            for (const wchar_t* title : titles) {
                if (index == static_cast<int>(tabPanels.size())) break;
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
    if (!::GetMenu(dialogWindow)) return;
    menu::CheckDefaultItems(dialogWindow);
    if (!cameraSettingsAvailable) {
        menu::RemoveCameraMenu(dialogWindow);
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

    frameTimer.Reset(::CreateWaitableTimerW(nullptr, FALSE, nullptr));
    if (frameTimer) {
        LARGE_INTEGER dueTime{};
        ::SetWaitableTimer(frameTimer.Get(), &dueTime, kTimerPeriodMs, nullptr, nullptr, FALSE);
    }
}

int KinectWindow::RunMessageLoop()
{
    StartEventThread();
    if (!StartWriterThreads()) ShowWriterUnavailable();

    MSG message{};
    int result = 0;
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            result = static_cast<int>(message.wParam);
            break;
        }
        if (got == -1) break;
        if (TakeTransportKey(message)) continue;
        if (dialogWindow && ::IsDialogMessageW(dialogWindow, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }

    if (eventThread) ::WaitForSingleObject(eventThread.Get(), INFINITE);
    eventThread.Reset();
    JoinWriterThreads();
    return result;
}

bool KinectWindow::StartEventThread()
{
    stopEvent = kernel.MakeEvent(KernelObjectUse::StopEvent);
    // Without its stop event the thread could never be ended, so it is not started; the window then runs without
    // timer steps and frames.
    if (!stopEvent) return false;
    EventSources& sources = eventSources;
    sources = EventSources{};
    sources.dialog = dialogWindow;
    // A handle that could not be created is left out, so the wait never fails over and over on it. The stop event
    // comes first: the wait reports the lowest signalled index.
    auto add = [&](HANDLE handle, bool isFrame) {
        if (!platform::KernelHandleTraits::IsValid(handle)) return;
        sources.handles[sources.count] = handle;
        sources.isFrame[sources.count] = isFrame;
        ++sources.count;
    };
    add(stopEvent.Get(), false);
    add(frameTimer.Get(), false);
    add(colorStream->frameEvent, true);
    add(depthStream->frameEvent, true);
    add(skeletonStream->frameEvent, true);
    eventThread = kernel.StartThread(KernelObjectUse::EventThread, EventThread, &eventSources, false);
    return static_cast<bool>(eventThread);
}

DWORD WINAPI KinectWindow::EventThread(LPVOID parameter) noexcept
{
    const auto* sources = static_cast<const EventSources*>(parameter);
    for (;;) {
        const DWORD signalled = ::WaitForMultipleObjects(sources->count, sources->handles, FALSE, INFINITE);
        if (signalled >= WAIT_OBJECT_0 + sources->count) continue;
        const DWORD index = signalled - WAIT_OBJECT_0;
        if (index == 0) return 0;
        ::SendMessageW(sources->dialog, sources->isFrame[index] ? WM_STREAM_EVENT : WM_TIMER_EVENT, 0, 0);
    }
}

DWORD WINAPI KinectWindow::WriterThread(LPVOID parameter) noexcept
{
    // The recorder and the panel outlive this thread: the window thread joins it before its teardown. Once the stop
    // event is set the loop writes what is still queued, closes the files and returns.
    const auto* writer = static_cast<const Writer*>(parameter);
    KinectWindow* window = writer->window;
    return static_cast<DWORD>(writerLoop(*window->recorder, window->recordingPanel->Panel(),
                                         *window->recordingPanel, writer->stopEvent.Get(), writer->kinds));
}

bool KinectWindow::StartWriterThreads()
{
#ifdef PAVORET_SEPARATE_WRITERS
    const unsigned kinds[kWriterCount] = {kSkeletonWriter, kColorWriter, kDepthWriter};
#else
    const unsigned kinds[kWriterCount] = {kAllWriters};
#endif
    for (int i = 0; i < kWriterCount; ++i) {
        Writer& writer = writers[i];
        writer.window = this;
        writer.kinds = kinds[i];
        // A writer without its stop event could never be ended; one that could not start would leave its frames
        // queued for good. Either way no writer runs, and the ones already started end again at once.
        writer.stopEvent = kernel.MakeEvent(KernelObjectUse::WriterStopEvent);
        if (writer.stopEvent) {
            writer.thread = kernel.StartThread(KernelObjectUse::WriterThread, WriterThread, &writer, false);
        }
        if (!writer.thread) {
            StopWriterThreads();
            JoinWriterThreads();
            return false;
        }
    }
    writersRunning = true;
    return true;
}

void KinectWindow::StopWriterThreads()
{
    for (Writer& writer : writers) {
        if (writer.thread) ::SetEvent(writer.stopEvent.Get());
    }
}

void KinectWindow::JoinWriterThreads()
{
    for (int i = kWriterCount - 1; i >= 0; --i) {
        Writer& writer = writers[i];
        if (writer.thread) ::WaitForSingleObject(writer.thread.Get(), INFINITE);
        writer.thread.Reset();
        // Closed only now: the thread waited on it until it ended.
        writer.stopEvent.Reset();
    }
}

void KinectWindow::ShowWriterUnavailable()
{
    // Nothing would take the frames off the queues, so no run may start.
    recordingPanel->Panel().ShowMessage(u"The writer could not be started: this window records nothing.");
    ::EnableWindow(::GetDlgItem(recordingPanel->WindowHandle(), IDC_CAPTURE), FALSE);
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
    if (sensorInitialized) sensor->Shutdown();
    sensorInitialized = false;
}

INT_PTR KinectWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon()));
        break;
    case WM_SIZE: LayOut(); break;
    // The window's own scroll bars (a control's have lParam set), and the wheel, which the children pass up.
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
        if ((message == WM_MOUSEWHEEL || lParam == 0) && scroller.OnScroll(window, message, wParam)) LayOut();
        break;
    case WM_WINDOWPOSCHANGED:
        if ((reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_NOZORDER) == 0) KeepCameraDialogsAbove();
        break;
    case WM_NOTIFY: OnTabNotify(reinterpret_cast<const NMHDR*>(lParam)); break;
    case WM_COMMAND: {
        // The menu's check marks record the toggles, so the command runs with the item's state from before it.
        const menu::PreparedCommand prepared = menu::PrepareCommand(window, LOWORD(wParam));
        if (prepared.execute) {
            menu::ExecuteCommand(wParam, commandContext.get(), prepared.previousState, HIWORD(wParam));
            menu::CheckDeliveredFormat(window, LOWORD(wParam), commandContext.get());
        }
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
    SensorWindowLayout layout;
    if (!dialogWindow || !scroller.Arrange(dialogWindow, tabPanelHeight, &layout)) return;
    auto toRect = [](const LayoutRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; };
    colorView->MoveTo(toRect(layout.colorView));
    depthView->MoveTo(toRect(layout.depthView));
    if (tabControl) {
        const LayoutRect& t = layout.tabControl;
        ::MoveWindow(tabControl, t.left, t.top, t.Width(), t.Height(), TRUE);
    }
    for (NuiViewer* panel : tabPanels) panel->MoveTo(toRect(layout.tabPanels));
    FinishSensorWindowLayout(dialogWindow, layout);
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
        // A replayed sensor opens on its "Replay" tab, the transport being what its user came for.
        currentPanel = replayPanel ? replayPanel.get() : tabPanels.front();
        if (replayPanel && tabControl) ::SendMessageW(tabControl, TCM_SETCURSEL, tabPanels.size() - 1, 0);
        currentPanel->Show();
    }
    ::SetForegroundWindow(dialogWindow);
}

void KinectWindow::KeepCameraDialogsAbove()
{
    std::vector<HWND> dialogs;
    for (CameraSettingsViewer* dialog : cameraDialogs) dialogs.push_back(dialog->WindowHandle());
    KeepPopupsAbove(dialogWindow, dialogs);
}

void KinectWindow::RecordStreamFrames()
{
    skeletonStream->HandleFrameEvent();
    colorStream->HandleFrameEvent();
    depthStream->HandleFrameEvent();
    if (closing || !writersRunning) return;
    StreamRecordingSources sources(*colorStream, *depthStream, *skeletonStream);
    ::RecordStreamFrames(recordingPanel->Panel(), *recorder, sources);
    // A replay may be paused and sought before "Capture": the run's first frames must be the sought ones, not frames
    // kept from before the seek, so a replayed sensor's frames are not kept while nothing records.
    if (replayPanel && !recordingPanel->Panel().recording) {
        sources.ConsumeSkeletonFrame();
        sources.ConsumeColorImage();
        sources.ConsumeDepthImage();
    }
}

void KinectWindow::TimerStep()
{
    // An activation under Wine restacks the window over its dialogs a moment later, and nothing tells the window.
    KeepCameraDialogsAbove();
    audioCapture->ReadAudio();
    accelerometerReader->Read();
    if (replayPanel) {
        // The transport may also be driven from elsewhere (the control interface).
        replayPanel->Refresh();
        ShowReplayState();
    }
}

void KinectWindow::ShowReplayState()
{
    colorView->SetReplayPaused(replayPanel->Paused());
    depthView->SetReplayPaused(replayPanel->Paused());
}

bool KinectWindow::TakeTransportKey(const MSG& message)
{
    if (!replayPanel || !dialogWindow || (message.message != WM_KEYDOWN && message.message != WM_KEYUP)) return false;
    if (panels::TransportKeyOf(static_cast<unsigned>(message.wParam)) == panels::TransportKey::None) return false;
    if (message.hwnd != dialogWindow && !::IsChild(dialogWindow, message.hwnd)) return false;
    if (HWND focus = ::GetFocus()) {
        wchar_t name[32] = {};
        ::GetClassNameW(focus, name, 32);
        for (const wchar_t* typing : {L"Edit", L"ComboBox", L"ComboLBox"}) {
            if (::lstrcmpiW(name, typing) == 0) return false;
        }
    }
    // The key's release goes too, so that a focused button does not take it for a click.
    if (message.message == WM_KEYDOWN && replayPanel->Key(static_cast<unsigned>(message.wParam))) ShowReplayState();
    return true;
}

void KinectWindow::ClosePath(WPARAM wParam)
{
    if (wParam == kCloseWithoutReport) consoleWindow = nullptr;
    closing = true;
    if (stopEvent) ::SetEvent(stopEvent.Get());
    StopWriterThreads();
    if (sensorInitialized) sensor->Shutdown();
    sensorInitialized = false;
    // The stop events are set first, so the event and writer threads end after at most one more pass; once the
    // dialog is gone their sends to it fail at once instead of waiting for this thread.
    if (dialogWindow) {
        HWND dialog = dialogWindow;
        dialogWindow = nullptr;
        ::DestroyWindow(dialog);
    }
}

StartedWindow StartWindowThread(std::unique_ptr<KinectWindow> window, KernelObjects& kernel)
{
    // Every way out before the thread runs destroys the window with what it holds (its sensor references, the tilt
    // worker).
    const platform::UniqueHandle startedEvent = kernel.MakeEvent(KernelObjectUse::StartedEvent);
    if (!startedEvent) return {};
    WindowStart start;
    start.startedEvent = startedEvent.Get();
    window->start = &start;
    // Suspended until windowThread is stored: from its first instruction the thread owns the window.
    StartedWindow started;
    started.thread =
        kernel.StartThread(KernelObjectUse::WindowThread, KinectWindow::SensorWindowThread, window.get(), true);
    if (!started.thread) return {};
    window->windowThread = platform::BorrowedHandle(started.thread.Get());
    started.window = window.release();
    ::ResumeThread(started.thread.Get());
    // The window writes `start` before it sets the event and sends nothing to this thread before that.
    platform::WaitHandlingMessages(startedEvent.Get());
    started.dialog = start.dialog;
    started.running = start.running;
    return started;
}
