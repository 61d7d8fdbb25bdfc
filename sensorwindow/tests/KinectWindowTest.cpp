// The sensor window on its own thread, as the console starts it, against a fake sensor.
#include "sensorwindow/KinectWindow.h"

#include "app/WindowMessages.h"
#include "platform/Event.h"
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

// Long enough that only a hang reaches it; the waits below end as soon as their condition holds.
constexpr DWORD kHangMs = 60000;

// Waits for the handle while handling the messages sent to this thread.
bool WaitPumping(HANDLE handle, DWORD timeoutMs = kHangMs)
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

// Handles this thread's messages until `condition` holds; false only if it still does not after kHangMs.
template <typename Condition>
bool PumpUntil(Condition condition)
{
    HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const DWORD start = ::GetTickCount();
    bool held = condition();
    while (!held && ::GetTickCount() - start < kHangMs) {
        WaitPumping(never, 10);
        held = condition();
    }
    ::CloseHandle(never);
    return held;
}

int ThreadsOfThisProcess()
{
    // GoogleTest starts a watcher thread of its own the first time a thread holds per-thread state of its (a trace,
    // or a failed assertion). Starting it for this thread here, before any count, keeps a failure between two
    // counts from looking like a thread that the window left behind.
    { SCOPED_TRACE("counting this process's threads"); }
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

// This process's top-level windows with that caption. Other test programs run beside this one and show windows
// with the same captions, so the desktop as a whole says nothing about this process.
std::vector<HWND> OwnWindows(const wchar_t* caption)
{
    struct Search {
        const wchar_t* caption;
        std::vector<HWND> found;
    } search{caption, {}};
    ::EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(parameter);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            wchar_t text[64] = {};
            ::GetWindowTextW(window, text, 64);
            if (process == ::GetCurrentProcessId() && std::wstring(text) == wanted->caption) {
                wanted->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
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
    EXPECT_EQ(::WaitForSingleObject(started, kHangMs), WAIT_OBJECT_0) << "the window thread never ended its start-up";
    // A failed start-up sends WM_SENSOR_WINDOW_CLOSED next, so the window object is still alive here.
    running.dialog = running.window->WindowHandle();
    return running;
}

bool EndWindow(RunningWindow& running, WPARAM closeParameter)
{
    if (running.dialog) ::PostMessageW(running.dialog, WM_CLOSE, closeParameter, 0);
    const bool ended = WaitPumping(running.thread);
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

    // Sent, so the window has handled it when the call returns.
    ::SendMessageW(running.dialog, WM_SHOW_SENSOR_WINDOW, 0, 0);
    EXPECT_FALSE(::IsWindowVisible(running.dialog));

    ::PostMessageW(running.dialog, WM_SHOW_SENSOR_WINDOW, 1, 0);
    const std::vector<bool> firstPanelOnly{true, false, false, false};
    EXPECT_TRUE(PumpUntil([&] { return PanelVisibility(running.dialog) == firstPanelOnly; }))
        << "the first panel alone never showed";
    EXPECT_TRUE(::IsWindowVisible(running.dialog));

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
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(running.dialog) != FALSE; })) << "the window never showed";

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
    const std::uint32_t started = platform::TickCountMs();
    // Fifty periods: judged by the timer's own ticks, so a slow or busy machine only makes the wait longer.
    constexpr std::size_t kPeriods = 50;
    std::vector<std::uint32_t> reads;
    const bool enough = PumpUntil([&] {
        reads = sensor.AccelerometerReadTicks();
        return reads.size() > kPeriods;
    });
    ASSERT_TRUE(EndWindow(running, 0));
    ASSERT_TRUE(enough) << "timer steps seen: " << reads.size() << " of " << kPeriods + 1;

    // The timer is due at once and the start-up event is set first, so the first step can come before `started`
    // was read: the difference is signed.
    const std::int64_t firstDelay = static_cast<std::int32_t>(reads.front() - started);
    const std::int64_t span = static_cast<std::int32_t>(reads[kPeriods] - reads.front());
    // An auto-reset timer fires at most once a period however busy the machine is; a late step is merged into the
    // next. Timers step at up to 15.6 ms on Windows, so a few periods come early.
    EXPECT_GE(span, static_cast<std::int64_t>(kPeriods * 20 * 3 / 4)) << kPeriods << " steps after the first";
    // At once: the first step does not wait for anything like the fifty periods that follow it.
    EXPECT_LT(firstDelay, span) << "first step " << firstDelay << " ms after the start, then " << kPeriods
                                << " periods in " << span << " ms";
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
    EXPECT_TRUE(WaitPumping(running.thread)) << "the window thread of a failed start never ended";
    ::CloseHandle(running.thread);
    const int threadsAfter = ThreadsOfThisProcess();

    EXPECT_EQ(console.closedIds, std::vector<std::u16string>{u"USB\\FAKE\\1"});
    EXPECT_EQ(sensor.initializeCalls.load(), c.initializeCalls);
    EXPECT_EQ(sensor.shutdownCalls.load(), 0);
    EXPECT_TRUE(sensor.EmitterCalls().empty());
    EXPECT_EQ(sensor.references.load(), 1u);
    EXPECT_TRUE(OwnWindows(L"Kinect Window").empty()) << "no dialog outlives a failed start";
    EXPECT_EQ(threadsAfter, threadsBefore);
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
