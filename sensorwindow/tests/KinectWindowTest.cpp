// The sensor window on its own thread, as the console starts it, against a fake sensor.
#include "sensorwindow/KinectWindow.h"

#include "app/WindowMessages.h"
#include "resources/resource.h"
#include "sensorwindow/WindowLayout.h"
#include "sensorwindow/tests/FakeSensor.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for the console: a window on the test thread that collects WM_SENSOR_WINDOW_CLOSED.
class FakeConsole {
public:
    FakeConsole()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"FakeConsole";
        ::RegisterClassW(&windowClass);
        window = ::CreateWindowExW(0, L"FakeConsole", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   windowClass.hInstance, nullptr);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~FakeConsole() { ::DestroyWindow(window); }

    HWND window;
    std::vector<std::u16string> closedIds;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        if (message == WM_SENSOR_WINDOW_CLOSED) {
            auto* console = reinterpret_cast<FakeConsole*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
            const auto* id = reinterpret_cast<const char16_t*>(wParam);
            console->closedIds.push_back(id ? id : u"(null)");
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
};

// Waits for the handle while handling the messages sent to this thread.
bool WaitPumping(HANDLE handle, DWORD timeoutMs)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        const DWORD result = ::MsgWaitForMultipleObjects(1, &handle, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
        if (result == WAIT_OBJECT_0) return true;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
}

void PumpFor(DWORD milliseconds)
{
    HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitPumping(never, milliseconds);
    ::CloseHandle(never);
}

int ThreadsOfThisProcess()
{
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

struct RunningWindow {
    KinectWindow* window = nullptr; // valid until the thread has ended
    HANDLE thread = nullptr;
    HWND dialog = nullptr;
};

RunningWindow StartWindow(FakeConsole& console, FakeSensor& sensor)
{
    RunningWindow running;
    running.window = new KinectWindow(::GetModuleHandleW(nullptr), console.window, &sensor);
    running.window->startedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE started = running.window->startedEvent;
    running.thread = ::CreateThread(nullptr, 0, KinectWindow::SensorWindowThread, running.window, 0, nullptr);
    running.window->windowThread = running.thread;
    EXPECT_EQ(::WaitForSingleObject(started, 10000), WAIT_OBJECT_0);
    // A failed start-up sends WM_SENSOR_WINDOW_CLOSED next, so the window object is still alive here.
    running.dialog = running.window->WindowHandle();
    return running;
}

bool EndWindow(RunningWindow& running, WPARAM closeParameter)
{
    if (running.dialog) ::PostMessageW(running.dialog, WM_CLOSE, closeParameter, 0);
    const bool ended = WaitPumping(running.thread, 10000);
    ::CloseHandle(running.thread);
    return ended;
}

// The tab panels are child dialogs, told apart by a control only each of them has.
HWND Panel(HWND dialog, int controlId)
{
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::GetDlgItem(child, controlId)) return child;
    }
    return nullptr;
}

HWND TabControl(HWND dialog) { return ::FindWindowExW(dialog, nullptr, WC_TABCONTROLW, nullptr); }

RECT RectInParent(HWND child)
{
    RECT rect;
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool SameRect(const RECT& rect, const LayoutRect& expected)
{
    return rect.left == expected.left && rect.top == expected.top && rect.right == expected.right &&
           rect.bottom == expected.bottom;
}

const int kPanelControls[] = {IDC_AUDIO_HEADING, IDC_ACCELEROMETER_HEADING, IDC_TILT_HEADING, IDC_DRIVE};

std::vector<bool> PanelVisibility(HWND dialog)
{
    std::vector<bool> visible;
    for (int control : kPanelControls) visible.push_back(::IsWindowVisible(Panel(dialog, control)) != FALSE);
    return visible;
}

void SelectTab(HWND dialog, int index)
{
    HWND tabs = TabControl(dialog);
    ::SendMessageW(tabs, TCM_SETCURSEL, index, 0);
    NMHDR notification{tabs, 0, static_cast<UINT>(TCN_SELCHANGE)};
    ::SendMessageW(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notification));
}

TEST(SensorWindow, ReadySensorGetsAHiddenWindowThatShowsOnRequestAndReportsItsClose)
{
    FakeConsole console;
    FakeSensor sensor;
    {
        // The first window of the process makes the platform start threads of its own that stay; count after them.
        FakeSensor warmUp;
        RunningWindow first = StartWindow(console, warmUp);
        ASSERT_TRUE(EndWindow(first, 0));
        console.closedIds.clear();
    }
    const int threadsBefore = ThreadsOfThisProcess();
    RunningWindow running = StartWindow(console, sensor);
    ASSERT_NE(running.dialog, nullptr);

    wchar_t caption[64] = {};
    ::GetWindowTextW(running.dialog, caption, 64);
    EXPECT_STREQ(caption, L"Kinect Window");
    EXPECT_EQ(sensor.initializeCalls.load(), 1);
    EXPECT_EQ(sensor.EmitterCalls(), std::vector<std::int32_t>{0});

    ::PostMessageW(running.dialog, WM_SHOW_SENSOR_WINDOW, 0, 0);
    PumpFor(200);
    EXPECT_FALSE(::IsWindowVisible(running.dialog));

    ::PostMessageW(running.dialog, WM_SHOW_SENSOR_WINDOW, 1, 0);
    const std::vector<bool> firstPanelOnly{true, false, false, false};
    for (int i = 0; i < 100 && PanelVisibility(running.dialog) != firstPanelOnly; ++i) PumpFor(20);
    EXPECT_TRUE(::IsWindowVisible(running.dialog));
    EXPECT_EQ(PanelVisibility(running.dialog), firstPanelOnly);

    ASSERT_TRUE(EndWindow(running, 0));
    EXPECT_EQ(console.closedIds, std::vector<std::u16string>{u"USB\\FAKE\\1"});
    EXPECT_EQ(sensor.shutdownCalls.load(), 1);
    EXPECT_EQ(sensor.references.load(), 1u) << "every reference the window took is given back";
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore) << "the event and writer threads ended before the window thread";
}

TEST(SensorWindow, TabsSwitchOnePanelAtATimeAndTheLayoutPlacesTheRightColumn)
{
    FakeConsole console;
    FakeSensor sensor;
    RunningWindow running = StartWindow(console, sensor);
    ASSERT_NE(running.dialog, nullptr);
    ::PostMessageW(running.dialog, WM_SHOW_SENSOR_WINDOW, 1, 0);
    for (int i = 0; i < 100 && !::IsWindowVisible(running.dialog); ++i) PumpFor(20);

    HWND tabs = TabControl(running.dialog);
    ASSERT_NE(tabs, nullptr);
    const wchar_t* const titles[] = {L"Audio", L"Accelerometer", L"Sensor Settings", L"Recording"};
    ASSERT_EQ(::SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 4);
    for (int i = 0; i < 4; ++i) {
        wchar_t text[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        ::SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(text, titles[i]);
    }

    SelectTab(running.dialog, 2);
    EXPECT_EQ(PanelVisibility(running.dialog), (std::vector<bool>{false, false, true, false}));
    SelectTab(running.dialog, 3);
    EXPECT_EQ(PanelVisibility(running.dialog), (std::vector<bool>{false, false, false, true}));
    SelectTab(running.dialog, 0);
    EXPECT_EQ(PanelVisibility(running.dialog), (std::vector<bool>{true, false, false, false}));

    for (const SIZE size : {SIZE{1000, 600}, SIZE{600, 300}}) {
        RECT frame{0, 0, size.cx, size.cy};
        ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongW(running.dialog, GWL_STYLE)), TRUE,
                             static_cast<DWORD>(::GetWindowLongW(running.dialog, GWL_EXSTYLE)));
        ::SetWindowPos(running.dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                       SWP_NOMOVE | SWP_NOZORDER);
        RECT client;
        ::GetClientRect(running.dialog, &client);
        const SensorWindowLayout layout =
            ComputeSensorWindowLayout({client.left, client.top, client.right, client.bottom});
        EXPECT_TRUE(SameRect(RectInParent(tabs), layout.tabControl)) << size.cx << "x" << size.cy;
        for (int control : kPanelControls) {
            EXPECT_TRUE(SameRect(RectInParent(Panel(running.dialog, control)), layout.tabPanels))
                << "panel with control " << control << " at " << size.cx << "x" << size.cy;
        }
    }

    ASSERT_TRUE(EndWindow(running, kCloseWithoutReport));
    EXPECT_TRUE(console.closedIds.empty()) << "a close by the console is not reported back";
}

TEST(SensorWindow, FirstTimerStepComesAtOnceThenEvery20Milliseconds)
{
    FakeConsole console;
    FakeSensor sensor;
    RunningWindow running = StartWindow(console, sensor);
    ASSERT_NE(running.dialog, nullptr);
    const DWORD started = ::GetTickCount();
    PumpFor(1000);
    const std::vector<std::uint32_t> reads = sensor.AccelerometerReadTicks();
    ASSERT_TRUE(EndWindow(running, 0));

    ASSERT_FALSE(reads.empty());
    EXPECT_LT(reads.front() - started, 200u);
    std::size_t inFirstSecond = 0;
    for (std::uint32_t tick : reads) inFirstSecond += tick - started < 1000 ? 1 : 0;
    // 50 a second; timers are coarse on some systems and a busy machine skips some.
    EXPECT_GE(inFirstSecond, 25u);
    EXPECT_LE(inFirstSecond, 55u);
}

struct FailedStartCase {
    const char* name;
    runtime::SensorStatus status;
    runtime::ResultCode initializeResult;
    int initializeCalls;
};

class FailedStart : public testing::TestWithParam<FailedStartCase> {};

TEST_P(FailedStart, ReportsTheCloseWithoutWindowOrShutdown)
{
    const FailedStartCase& c = GetParam();
    FakeConsole console;
    FakeSensor sensor;
    sensor.status = c.status;
    sensor.initializeResult = c.initializeResult;
    const int threadsBefore = ThreadsOfThisProcess();
    RunningWindow running = StartWindow(console, sensor);
    EXPECT_TRUE(WaitPumping(running.thread, 10000));
    ::CloseHandle(running.thread);

    EXPECT_EQ(console.closedIds, std::vector<std::u16string>{u"USB\\FAKE\\1"});
    EXPECT_EQ(sensor.initializeCalls.load(), c.initializeCalls);
    EXPECT_EQ(sensor.shutdownCalls.load(), 0);
    EXPECT_TRUE(sensor.EmitterCalls().empty());
    EXPECT_EQ(sensor.references.load(), 1u);
    EXPECT_EQ(::FindWindowW(nullptr, L"Kinect Window"), nullptr) << "no dialog outlives a failed start";
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStart,
    testing::Values(FailedStartCase{"NotPowered", runtime::kStatusNotPowered, runtime::kOk, 0},
                    FailedStartCase{"Initializing", runtime::kStatusInitializing, runtime::kOk, 0},
                    FailedStartCase{"InitializeFails", runtime::kStatusReady, runtime::kFail, 1},
                    FailedStartCase{"DeviceInUse", runtime::kStatusReady, runtime::kDeviceInUse, 1}),
    [](const testing::TestParamInfo<FailedStartCase>& info) { return std::string(info.param.name); });

TEST(SensorWindow, InitialiseWithoutEmitterControlStillRunsAndLeavesTheEmitterAlone)
{
    FakeConsole console;
    FakeSensor sensor;
    sensor.initializeResult = runtime::kInitialisedWithoutEmitterControl;
    RunningWindow running = StartWindow(console, sensor);
    ASSERT_NE(running.dialog, nullptr);
    EXPECT_TRUE(sensor.EmitterCalls().empty());
    ASSERT_TRUE(EndWindow(running, 0));
    EXPECT_EQ(console.closedIds.size(), 1u);
}

std::vector<std::wstring> TopLevelMenus(HWND dialog)
{
    std::vector<std::wstring> names;
    HMENU menu = ::GetMenu(dialog);
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        names.push_back(text);
    }
    return names;
}

TEST(SensorWindow, CameraMenuAndEmitterBoxFollowTheCameraSettingsInterface)
{
    for (bool hasCameraSettings : {true, false}) {
        FakeConsole console;
        FakeSensor sensor;
        sensor.hasCameraSettings = hasCameraSettings;
        RunningWindow running = StartWindow(console, sensor);
        ASSERT_NE(running.dialog, nullptr);

        // Menus belong to the window thread; reading them from here is fine within one process.
        const std::vector<std::wstring> expected =
            hasCameraSettings
                ? std::vector<std::wstring>{L"Color Stream", L"Depth Stream", L"Skeleton Stream", L"Camera", L"Views"}
                : std::vector<std::wstring>{L"Color Stream", L"Depth Stream", L"Skeleton Stream", L"Views"};
        EXPECT_EQ(TopLevelMenus(running.dialog), expected);
        HWND forceOff = ::GetDlgItem(Panel(running.dialog, IDC_TILT_HEADING), IDC_FORCE_EMITTER_OFF);
        EXPECT_EQ(::IsWindowEnabled(forceOff) != FALSE, hasCameraSettings);
        HMENU menu = ::GetMenu(running.dialog);
        for (UINT item : {ID_COLOR_RGB_640, ID_DEPTH_RANGE_DEFAULT, ID_DEPTH_640X480, ID_DEPTH_CLAMP,
                          ID_TRACKING_DEFAULT, ID_CHOOSER_DEFAULT}) {
            EXPECT_EQ(::GetMenuState(menu, item, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED)) << item;
        }
        EXPECT_EQ(::GetMenuState(menu, ID_COLOR_PAUSE, MF_BYCOMMAND) & MF_CHECKED, 0u);

        ASSERT_TRUE(EndWindow(running, 0));
        EXPECT_EQ(sensor.cameraSettings.references.load(), 1u);
    }
}

}  // namespace
