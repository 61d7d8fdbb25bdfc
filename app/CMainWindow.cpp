// Thread: the console thread, except SensorStatusCallback (a runtime thread; see CMainWindow.h).
#include "app/CMainWindow.h"

#include "app/ConsoleLayout.h"
#include "app/ConsoleListLogic.h"
#include "platform/PaintScope.win32.h"
#include "resources/resource.h"
#include "ui/WindowMessages.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

namespace {

// Made by the first console and kept for the life of the process: controls 133, 137 and 141.
platform::UniqueFont headingFont;

// Status log lines that are not sensor statuses.
constexpr const wchar_t* kWindowFailedText = L"Window failed";
constexpr const wchar_t* kWritingOutText = L"Writing recorded frames to disk...";
// The console's look at the count of skeleton messages dropped.
constexpr UINT_PTR kLiveSkeletonTimer = 1;

const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

LayoutRect ControlRect(HWND console, HWND control)
{
    RECT rect{};
    ::GetClientRect(control, &rect);
    ::MapWindowPoints(control, console, reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

void Place(HWND control, const LayoutRect& rect)
{
    ::MoveWindow(control, rect.left, rect.top, rect.Width(), rect.Height(), TRUE);
}

// Resizes a control to its client size plus `extraHeight`, keeping its position.
void GrowClientHeight(HWND control, int extraHeight)
{
    RECT client{};
    if (!::GetClientRect(control, &client)) return;
    ::SetWindowPos(control, nullptr, 0, 0, client.right, client.bottom + extraHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int ClientWidth(HWND control)
{
    RECT client{};
    ::GetClientRect(control, &client);
    return client.right;
}

}  // namespace

CMainWindow::CMainWindow(HINSTANCE moduleHandle) : NuiViewer(nullptr), moduleHandle(moduleHandle)
{
    if (!headingFont) {
        headingFont.Reset(::CreateFontW(25, 0, 0, 0, FW_MEDIUM, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"Segoe UI"));
    }
}

CMainWindow::~CMainWindow()
{
    registry.reset();
    windowThreads.reset();
    sensorList.reset();
    statusLog.reset();
}

int CMainWindow::DialogId() { return IDD_CONSOLE; }

void CMainWindow::SendSkeletonsTo(live::SkeletonOscSender* sender, std::wstring target)
{
    liveSkeletons = sender;
    liveTarget = std::move(target);
}

int CMainWindow::Run()
{
    if (!Create()) {
        // Nothing could show the program: end it instead of waiting for messages that never come, after any
        // window that an initialisation already started.
        if (registry) registry->CloseAllWindows();
        return 1;
    }
    ShowWithWindows();

    MSG message{};
    for (;;) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return 1;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

void CMainWindow::ShowWithWindows()
{
    Show();
    if (!registry) return;
    registry->ShowAllWindows();
    registry->showNewWindows = true;
    // The windows of the sensors found at start-up start only now, with the console shown and answering while they
    // start one after the other.
    registry->ResumeWindowStarts();
    FinishDeferredClose();
}

void CMainWindow::SensorStatusCallback(runtime::SensorStatus status, const char16_t* sensorName, const char16_t*,
                                       void* userData)
{
    // Sent, so the name stays valid while the console handles it.
    if (userData) {
        ::SendMessageW(static_cast<HWND>(userData), WM_SENSOR_STATUS_CHANGED, reinterpret_cast<WPARAM>(sensorName),
                       static_cast<LPARAM>(status));
    }
}

void CMainWindow::SensorNoticeCallback(const char16_t* sensorName, const char16_t* text, void* userData)
{
    if (userData) {
        ::SendMessageW(static_cast<HWND>(userData), WM_SENSOR_NOTICE, reinterpret_cast<WPARAM>(sensorName),
                       reinterpret_cast<LPARAM>(text));
    }
}

INT_PTR CMainWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        consoleDialog = window;
        runtime::Runtime().SetStatusCallback(SensorStatusCallback, consoleDialog);
        Initialize();
        // Once the log exists; notes that came before wait in the runtime.
        runtime::Runtime().SetNoticeCallback(SensorNoticeCallback, consoleDialog);
        return 0;
    case WM_SIZE:
        LayoutControls();
        ResizeListColumns();
        return 0;
    case WM_PAINT: PaintSeparator(); return 0;
    case WM_CLOSE: CloseConsole(); return 0;
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize.x = minTrackWidth;
        limits->ptMinTrackSize.y = 0;
        return 0;
    }
    case WM_NOTIFY: {
        const auto* notification = reinterpret_cast<const NMHDR*>(lParam);
        switch (LOWORD(wParam)) {
        case IDC_SENSOR_LIST: return sensorList ? sensorList->HandleListNotify(notification, window) : 0;
        case IDC_STATUS_LOG_LIST: return statusLog ? statusLog->HandleListNotify(notification, window) : 0;
        case IDC_MORE_INFO_LINK: OpenMoreInfo(notification); return 0;
        default: return 0;
        }
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: return reinterpret_cast<INT_PTR>(::GetStockObject(WHITE_BRUSH));
    case WM_SENSOR_STATUS_CHANGED: {
        if (!wParam) return 0;
        // The runtime's name is valid only while the runtime waits for this message. With a copy the runtime goes on
        // at once, so the reports after this one come in while a window starts, and the windows then follow them.
        const std::u16string name(reinterpret_cast<const char16_t*>(wParam));
        if (::InSendMessage()) ::ReplyMessage(0);
        HandleSensorStatus(name.c_str(), static_cast<runtime::SensorStatus>(lParam));
        FinishDeferredClose();
        return 0;
    }
    case WM_TIMER:
        if (wParam == kLiveSkeletonTimer && liveSkeletons && statusLog && liveSkeletons->Dropped() > droppedLogged) {
            droppedLogged = liveSkeletons->Dropped();
            const std::wstring note = std::to_wstring(droppedLogged) +
                                      L" skeleton messages dropped so far: the network could not take them at once";
            statusLog->AddLogNote(L"OSC", note.c_str());
        }
        return 0;
    case WM_SENSOR_NOTICE:
        if (statusLog && wParam && lParam) {
            statusLog->AddLogNote(Wide(reinterpret_cast<const char16_t*>(wParam)),
                                  Wide(reinterpret_cast<const char16_t*>(lParam)));
        }
        return 0;
    case WM_SENSOR_WINDOW_CLOSED:
        if (registry) {
            registry->OnWindowClosed(reinterpret_cast<const char16_t*>(wParam), reinterpret_cast<KinectWindow*>(lParam));
        }
        return 0;
    default: return 0;
    }
}

void CMainWindow::Initialize()
{
    ::SendMessageW(consoleDialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon()));
    RECT outer{};
    ::GetWindowRect(consoleDialog, &outer);
    minTrackWidth = outer.right - outer.left;
    ::LoadStringW(moduleHandle, IDS_MORE_INFO_TARGET, moreInfoTarget, 256);

    for (int heading : {IDC_CONSOLE_HEADING, IDC_NO_SENSOR_HEADING, IDC_STATUS_HEADING}) {
        ::SendDlgItemMessageW(consoleDialog, heading, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont.Get()), FALSE);
    }
    FitHeadingsToText();
    headerPicture.Reset(static_cast<HBITMAP>(
        ::LoadImageW(moduleHandle, MAKEINTRESOURCEW(IDB_CONSOLE_HEADER), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
    ::SendDlgItemMessageW(consoleDialog, IDC_CONSOLE_HEADER_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                          reinterpret_cast<LPARAM>(headerPicture.Get()));

    sensorList = std::make_unique<SensorListControl>(::GetDlgItem(consoleDialog, IDC_SENSOR_LIST));
    statusLog = std::make_unique<StatusLogListControl>(::GetDlgItem(consoleDialog, IDC_STATUS_LOG_LIST));

    windowThreads = std::make_unique<SensorWindowThreads>(moduleHandle, consoleDialog);
    windowThreads->liveSkeletons = liveSkeletons;
    if (liveSkeletons) {
        statusLog->AddLogNote(L"OSC", (L"sending every tracked skeleton to " + liveTarget).c_str());
        // Sending never waits for the console: the log looks at the count every ten seconds.
        ::SetTimer(consoleDialog, kLiveSkeletonTimer, 10000, nullptr);
    }
    registry = std::make_unique<SensorWindowRegistry>(runtime::Runtime(), *windowThreads);
    registry->onWindowStartFailed = [this](const char16_t* connectionId) {
        if (statusLog) statusLog->AddLogRow(Wide(connectionId), kWindowFailedText);
    };
    // Run lets the windows start once the console is shown.
    registry->HoldWindowStarts();

    EnumerateSensors();
    LayoutControls();
    KeepLogEntriesVisible();
    UpdateNoSensorPanel();
}

void CMainWindow::EnumerateSensors()
{
    runtime::SensorRuntime& sensors = runtime::Runtime();
    std::int32_t count = 0;
    if (runtime::Failed(sensors.SensorCount(&count))) return;
    for (std::int32_t index = 0; index < count; ++index) {
        // The registry opens a reference of its own by connection id.
        runtime::SensorReference sensor;
        if (runtime::Failed(sensors.OpenSensorByIndex(index, sensor.Put())) || !sensor) continue;
        HandleSensorStatus(sensor->ConnectionId(), sensor->Status());
    }
}

void CMainWindow::HandleSensorStatus(const char16_t* sensorName, runtime::SensorStatus status)
{
    if (!sensorName || !registry || !sensorList || !statusLog) return;
    // The lists first: the registry may start a window, and the reports handled while it starts come after this one.
    const bool disconnected = status == runtime::kStatusDisconnected;
    if (disconnected) {
        sensorList->RemoveRow(Wide(sensorName));
    } else {
        const wchar_t* const values[] = {Wide(sensorName), SensorStatusText(status)};
        if (sensorList->SetRow(values, 2, false)) GrowClientHeight(sensorList->ListView(), kSensorRowHeight);
    }
    statusLog->AddLogEntry(Wide(sensorName), status);
    LayoutControls();
    UpdateNoSensorPanel();
    if (disconnected) {
        registry->OnSensorDisconnected(sensorName);
    } else {
        registry->OnSensorStatus(sensorName, status);
    }
    UpdateNoSensorPanel();
}

void CMainWindow::LayoutControls()
{
    if (!consoleDialog) return;
    RECT client{};
    ::GetClientRect(consoleDialog, &client);
    HWND heading = ::GetDlgItem(consoleDialog, IDC_CONSOLE_HEADING);
    HWND list = ::GetDlgItem(consoleDialog, IDC_SENSOR_LIST);
    HWND separator = ::GetDlgItem(consoleDialog, IDC_SEPARATOR);
    HWND statusHeading = ::GetDlgItem(consoleDialog, IDC_STATUS_HEADING);
    HWND log = ::GetDlgItem(consoleDialog, IDC_STATUS_LOG_LIST);
    if (!heading || !list || !separator || !statusHeading || !log) return;

    const ConsoleControlRects current{ControlRect(consoleDialog, heading), ControlRect(consoleDialog, list),
                                      ControlRect(consoleDialog, separator),
                                      ControlRect(consoleDialog, statusHeading), ControlRect(consoleDialog, log)};
    const ConsoleControlRects next =
        ComputeConsoleLayout({client.left, client.top, client.right, client.bottom}, current);
    Place(heading, next.heading);
    Place(list, next.sensorList);
    Place(separator, next.separator);
    Place(statusHeading, next.statusHeading);
    Place(log, next.statusLog);
}

void CMainWindow::FitHeadingsToText()
{
    // The dialog's sizes are in units of its own small font; in the large heading font the texts need more room.
    for (int id : {IDC_CONSOLE_HEADING, IDC_NO_SENSOR_HEADING, IDC_STATUS_HEADING}) {
        HWND heading = ::GetDlgItem(consoleDialog, id);
        if (!heading) continue;
        SIZE extent{};
        {
            const platform::WindowDc context(heading);
            if (!context) continue;
            wchar_t text[128] = {};
            const int length = ::GetWindowTextW(heading, text, 128);
            const platform::SelectedObject font(context.Get(), headingFont.Get());
            ::GetTextExtentPoint32W(context.Get(), text, length, &extent);
        }
        // A blank's width to spare, so that no rounding of the text's width wraps its last word.
        const LayoutRect fitted = FitToText(ControlRect(consoleDialog, heading), extent.cx + extent.cy / 4, extent.cy);
        ::SetWindowPos(heading, nullptr, 0, 0, fitted.Width(), fitted.Height(),
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CMainWindow::KeepLogEntriesVisible()
{
    HWND log = ::GetDlgItem(consoleDialog, IDC_STATUS_LOG_LIST);
    if (!log) return;
    // Every sensor row takes room from the log below it; the console grows instead, so that a few entries show.
    constexpr int kLogLines = 4;
    RECT outer{}, client{}, logOuter{}, logClient{};
    ::GetWindowRect(consoleDialog, &outer);
    ::GetClientRect(consoleDialog, &client);
    ::GetWindowRect(log, &logOuter);
    ::GetClientRect(log, &logClient);
    const DWORD needed = ListView_ApproximateViewRect(log, -1, -1, kLogLines);
    const int minimumHeight = HIWORD(needed) + (logOuter.bottom - logOuter.top) - logClient.bottom;
    const LayoutRect logRect = ControlRect(consoleDialog, log);
    ConsoleControlRects laidOut{};
    laidOut.statusLog = logRect;
    const int growth = ConsoleGrowthForLog({client.left, client.top, client.right, client.bottom}, laidOut,
                                           minimumHeight);
    if (growth > 0) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        ::GetMonitorInfoW(::MonitorFromWindow(consoleDialog, MONITOR_DEFAULTTONEAREST), &monitor);
        const int height = std::min<int>(outer.bottom - outer.top + growth, monitor.rcWork.bottom - outer.top);
        if (height > outer.bottom - outer.top) {
            ::SetWindowPos(consoleDialog, nullptr, 0, 0, outer.right - outer.left, height,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    const int rows = ListView_GetItemCount(log);
    if (rows > 0) ListView_EnsureVisible(log, rows - 1, FALSE);
}

void CMainWindow::ResizeListColumns()
{
    if (sensorList) sensorList->ResizeColumns(ClientWidth(sensorList->ListView()));
    if (statusLog) statusLog->ResizeColumns(ClientWidth(statusLog->ListView()));
}

void CMainWindow::UpdateNoSensorPanel()
{
    if (!consoleDialog) return;
    const bool noSensor = !registry || registry->SensorCount() == 0;
    for (int id : {IDC_MORE_INFO_LINK, IDC_NO_SENSOR_NOTICE, IDC_NO_SENSOR_HEADING}) {
        ::ShowWindow(::GetDlgItem(consoleDialog, id), noSensor ? SW_SHOW : SW_HIDE);
    }
    for (int id : {IDC_SENSOR_LIST, IDC_STATUS_LOG_LIST, IDC_SEPARATOR, IDC_STATUS_HEADING}) {
        ::ShowWindow(::GetDlgItem(consoleDialog, id), noSensor ? SW_HIDE : SW_SHOW);
    }
}

void CMainWindow::OpenMoreInfo(const NMHDR* notification)
{
    if (!notification || notification->idFrom != IDC_MORE_INFO_LINK) return;
    if (notification->code != static_cast<UINT>(NM_CLICK) && notification->code != static_cast<UINT>(NM_RETURN)) {
        return;
    }
    if (reinterpret_cast<const NMLINK*>(notification)->item.iLink != 0) return;
    ::ShellExecuteW(nullptr, nullptr, moreInfoTarget, nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainWindow::PaintSeparator()
{
    // The paint validates the console; the line is drawn into the separator control's own device context, which
    // goes back before the paint ends.
    const platform::PaintScope paint(consoleDialog);
    HWND separator = ::GetDlgItem(consoleDialog, IDC_SEPARATOR);
    const platform::WindowDc context(separator);
    if (!context) return;
    RECT rect{};
    ::GetClientRect(separator, &rect);
    ::FillRect(context.Get(), &rect, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::MoveToEx(context.Get(), 0, 0, nullptr);
    ::LineTo(context.Get(), rect.right, 0);
}

void CMainWindow::CloseConsole()
{
    // The waits below handle the console's messages, and a second WM_CLOSE may be one of them.
    if (closing) return;
    closing = true;
    if (!registry) {
        ::DestroyWindow(consoleDialog);
        return;
    }
    // Closing windows write out what they have queued first, which can take long.
    if (windowThreads && windowThreads->AnyThreadRunning() && statusLog) {
        statusLog->AddLogRow(kWritingOutText, L"");
        ::ShowWindow(statusLog->ListView(), SW_SHOW);
        ::ShowWindow(::GetDlgItem(consoleDialog, IDC_STATUS_HEADING), SW_SHOW);
    }
    // Returns when every sensor window thread has ended, unless a window is starting: the close then follows once it
    // has started (FinishDeferredClose).
    if (registry->CloseAllWindows()) {
        ::DestroyWindow(consoleDialog);
    } else {
        closeDeferred = true;
    }
}

void CMainWindow::FinishDeferredClose()
{
    if (!closeDeferred || !registry || !registry->Closed()) return;
    closeDeferred = false;
    ::DestroyWindow(consoleDialog);
}
