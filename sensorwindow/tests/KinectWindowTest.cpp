// The sensor window on its own thread, as the console starts it, against a fake sensor.
#include "sensorwindow/KinectWindow.h"

#include "platform/Event.h"
#include "resources/resource.h"
#include "runtime/testing/TestRuntime.h"
#include "runtime/testing/TestSensor.h"
#include "sensorwindow/WindowLayout.h"
#include "sensorwindow/tests/RefusingKernelObjects.h"
#include "sensorwindow/tests/WindowThreadTesting.h"
#include "ui/WindowMessages.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using runtime_testing::TestSensor;

// The windows' recorders ask for the process's runtime: a test one, so that the simulated runtime's threads never
// come and go while a test counts threads.
class TestRuntimeEnvironment final : public testing::Environment {
public:
    void SetUp() override { runtime::InstallRuntime(&runtime); }
    void TearDown() override { runtime::InstallRuntime(nullptr); }

private:
    runtime_testing::TestRuntime runtime;
};
testing::Environment* const testRuntime = testing::AddGlobalTestEnvironment(new TestRuntimeEnvironment);

// Stands in for the console: a window on the test thread that collects WM_SENSOR_WINDOW_CLOSED.
class FakeConsole {
public:
    FakeConsole() : window(CreateMessageWindow(L"FakeConsole", Proc, this)) {}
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

// A started window that a test ends before its sensor and console go, also when an assertion returns early.
struct RunningWindow : StartedWindow {
    explicit RunningWindow(StartedWindow started) : StartedWindow(std::move(started)) {}
    RunningWindow(RunningWindow&&) = default;
    ~RunningWindow()
    {
        if (!thread || ::WaitForSingleObject(thread.Get(), 0) == WAIT_OBJECT_0) return;
        if (dialog) ::PostMessageW(dialog, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitPumping(thread.Get())) << "the window did not end";
    }
};

// Refuses the creation of one window on the hooked thread: a dialog by its place among the dialogs the thread
// creates (1 the sensor window's own, 2 to 7 the views and panels, 8 and 9 the camera dialogs), or the tab control.
struct RefusedCreation {
    int dialogNumber = 0;
    bool tabControl = false;
};
RefusedCreation refused;
int dialogsCreated = 0;

LRESULT CALLBACK RefuseCreation(int code, WPARAM wParam, LPARAM lParam) noexcept
{
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
        const wchar_t* className = create->lpszClass;
        const bool isDialog = IS_INTRESOURCE(className) ? LOWORD(reinterpret_cast<ULONG_PTR>(className)) == 0x8002
                                                        : std::wstring(className) == L"#32770";
        const bool isTabControl = !IS_INTRESOURCE(className) && std::wstring(className) == WC_TABCONTROLW;
        if (isDialog && ++dialogsCreated == refused.dialogNumber) return 1;
        if (isTabControl && refused.tabControl) return 1;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Starts the window as the registry does; with `refuse`, one of the windows its thread creates is refused, and
// with `kernel`, what that refuses.
RunningWindow StartWindow(FakeConsole& console, TestSensor& sensor, const RefusedCreation* refuse = nullptr,
                          RefusingKernelObjects* kernel = nullptr)
{
    // The window makes objects of its own until it ends, so this one lives on.
    static RefusingKernelObjects refusingNothing;
    RefusingKernelObjects& objects = kernel ? *kernel : refusingNothing;
    HHOOK hook = nullptr;
    if (refuse) {
        refused = *refuse;
        dialogsCreated = 0;
        objects.onWindowThread = [&](HANDLE thread) {
            hook = ::SetWindowsHookExW(WH_CBT, RefuseCreation, nullptr, ::GetThreadId(thread));
            EXPECT_NE(hook, nullptr);
        };
    }
    RunningWindow running(StartWindowThread(
        std::make_unique<KinectWindow>(::GetModuleHandleW(nullptr), console.window, &sensor, objects), objects));
    objects.onWindowThread = nullptr;
    if (hook) ::UnhookWindowsHookEx(hook);
    EXPECT_TRUE(running.thread);
    return running;
}

bool EndWindow(RunningWindow& running, WPARAM closeParameter)
{
    if (running.dialog) ::PostMessageW(running.dialog, WM_CLOSE, closeParameter, 0);
    return WaitPumping(running.thread.Get());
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
    TestSensor sensor;
    {
        // The first window of the process makes the platform start threads of its own that stay; count after them.
        TestSensor warmUp;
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
    TestSensor sensor;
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
        // The panels are 240 high, or higher where a panel's controls reach further down (the recording panel's);
        // all four share one rectangle, and every control of every panel lies inside it.
        const RECT first = RectInParent(Panel(running.dialog, kPanelControls[0]));
        const int panelHeight = first.bottom - first.top;
        EXPECT_GE(panelHeight, 240);
        const SensorWindowLayout layout =
            ComputeSensorWindowLayout({client.left, client.top, client.right, client.bottom}, panelHeight);
        EXPECT_TRUE(SameRect(RectInParent(tabs), layout.tabControl)) << size.cx << "x" << size.cy;
        for (int control : kPanelControls) {
            HWND panel = Panel(running.dialog, control);
            EXPECT_TRUE(SameRect(RectInParent(panel), layout.tabPanels))
                << "panel with control " << control << " at " << size.cx << "x" << size.cy;
            RECT inside;
            ::GetClientRect(panel, &inside);
            for (HWND child = ::GetWindow(panel, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
                const RECT r = RectInParent(child);
                EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= inside.right && r.bottom <= inside.bottom)
                    << "control " << ::GetDlgCtrlID(child) << " of the panel with control " << control;
            }
        }
    }

    ASSERT_TRUE(EndWindow(running, kCloseWithoutReport));
    EXPECT_TRUE(console.closedIds.empty()) << "a close by the console is not reported back";
}

TEST(SensorWindow, FirstTimerStepComesAtOnceThenEvery20Milliseconds)
{
    FakeConsole console;
    TestSensor sensor;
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
    RefusedCreation refused;
    int initializeCalls;
    // Once the sensor was initialised, it is shut down again.
    int shutdownCalls;
};

class FailedStart : public testing::TestWithParam<FailedStartCase> {};

TEST_P(FailedStart, ReportsTheCloseAndLeavesNothingBehind)
{
    const FailedStartCase& c = GetParam();
    FakeConsole console;
    TestSensor sensor;
    sensor.status = c.status;
    sensor.initializeResult = c.initializeResult;
    const int threadsBefore = ThreadsOfThisProcess();
    RunningWindow running = StartWindow(console, sensor, &c.refused);
    EXPECT_EQ(running.dialog, nullptr);
    EXPECT_FALSE(running.running);
    EXPECT_TRUE(WaitPumping(running.thread.Get())) << "the window thread of a failed start never ended";
    const int threadsAfter = ThreadsOfThisProcess();

    EXPECT_EQ(console.closedIds, std::vector<std::u16string>{u"USB\\FAKE\\1"});
    EXPECT_EQ(sensor.initializeCalls.load(), c.initializeCalls);
    EXPECT_EQ(sensor.shutdownCalls.load(), c.shutdownCalls);
    // The emitter option is set only by an initialise that succeeded.
    EXPECT_EQ(sensor.EmitterCalls(), c.shutdownCalls == 1 ? std::vector<std::int32_t>{0} : std::vector<std::int32_t>{});
    EXPECT_EQ(sensor.references.load(), 1u);
    EXPECT_EQ(sensor.cameraSettings.references.load(), 1u);
    EXPECT_TRUE(OwnWindows(L"Kinect Window").empty()) << "no dialog outlives a failed start";
    EXPECT_EQ(threadsAfter, threadsBefore);
}

constexpr RefusedCreation kNothingRefused{};

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedStart,
    testing::Values(
        FailedStartCase{"NotPowered", runtime::kStatusNotPowered, runtime::kOk, kNothingRefused, 0, 0},
        FailedStartCase{"Initializing", runtime::kStatusInitializing, runtime::kOk, kNothingRefused, 0, 0},
        FailedStartCase{"InitializeFails", runtime::kStatusReady, runtime::kFail, kNothingRefused, 1, 0},
        FailedStartCase{"DeviceInUse", runtime::kStatusReady, runtime::kDeviceInUse, kNothingRefused, 1, 0},
        FailedStartCase{"WindowDialog", runtime::kStatusReady, runtime::kOk, {1, false}, 1, 1},
        FailedStartCase{"ColorView", runtime::kStatusReady, runtime::kOk, {2, false}, 1, 1},
        FailedStartCase{"RecordingPanel", runtime::kStatusReady, runtime::kOk, {7, false}, 1, 1},
        FailedStartCase{"ColorSettingsDialog", runtime::kStatusReady, runtime::kOk, {8, false}, 1, 1},
        FailedStartCase{"ExposureSettingsDialog", runtime::kStatusReady, runtime::kOk, {9, false}, 1, 1},
        FailedStartCase{"TabControl", runtime::kStatusReady, runtime::kOk, {0, true}, 1, 1}),
    [](const testing::TestParamInfo<FailedStartCase>& info) { return std::string(info.param.name); });

std::wstring ControlText(HWND dialog, int id)
{
    wchar_t text[256] = {};
    ::GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

struct RefusedObjectCase {
    const char* name;
    KernelObjectUse use;
    int nth;
    bool writers;
};

class RefusedObject : public testing::TestWithParam<RefusedObjectCase> {};

// The window runs without what it could not make; it says so where that costs the user something, and its close
// waits for no thread that does not exist.
TEST_P(RefusedObject, TheWindowRunsWithoutItAndClosesAllTheSame)
{
    const RefusedObjectCase& c = GetParam();
    FakeConsole console;
    TestSensor sensor;
    RefusingKernelObjects kernel;
    kernel.Refuse(c.use, c.nth);
    const int threadsBefore = ThreadsOfThisProcess();
    RunningWindow running = StartWindow(console, sensor, nullptr, &kernel);
    ASSERT_TRUE(running.running);
    HWND recording = Panel(running.dialog, IDC_DRIVE);
    ASSERT_NE(recording, nullptr);
    const std::wstring unavailable = L"The writer could not be started: this window records nothing.";
    if (c.writers) {
        EXPECT_TRUE(PumpUntil([&] { return ControlText(recording, IDC_RECORDING_MESSAGE) == unavailable; }))
            << "the panel shows " << testing::PrintToString(ControlText(recording, IDC_RECORDING_MESSAGE));
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(recording, IDC_CAPTURE)));
    } else {
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(recording, IDC_CAPTURE)));
        EXPECT_NE(ControlText(recording, IDC_RECORDING_MESSAGE), unavailable);
    }
    EXPECT_GE(kernel.Asked(c.use), c.nth);

    ASSERT_TRUE(EndWindow(running, 0)) << "the close waited for a thread that never ran";
    const int threadsAfter = ThreadsOfThisProcess();
    EXPECT_EQ(console.closedIds.size(), 1u);
    EXPECT_EQ(sensor.shutdownCalls.load(), 1);
    EXPECT_EQ(sensor.references.load(), 1u);
    EXPECT_EQ(threadsAfter, threadsBefore);
}

const RefusedObjectCase kRefusedObjects[] = {
    {"WriterStopEvent", KernelObjectUse::WriterStopEvent, 1, true},
    {"WriterThread", KernelObjectUse::WriterThread, 1, true},
#ifdef PAVORET_SEPARATE_WRITERS
    // The first two writers run already and must end again.
    {"ThirdWriterThread", KernelObjectUse::WriterThread, 3, true},
#endif
    {"StopEvent", KernelObjectUse::StopEvent, 1, false},
    {"EventThread", KernelObjectUse::EventThread, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedObject, testing::ValuesIn(kRefusedObjects),
                         [](const testing::TestParamInfo<RefusedObjectCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SensorWindow, InitialiseWithoutEmitterControlStillRunsAndLeavesTheEmitterAlone)
{
    FakeConsole console;
    TestSensor sensor;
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
    struct Case {
        const char* name;
        bool handedOut;
        runtime::ResultCode result;
        bool offered;
    };
    // Only a result of exactly 0 offers the interface; whatever was handed out is given back in every case.
    const Case cases[] = {
        {"offered", true, runtime::kOk, true},
        {"refused", false, runtime::kFail, false},
        {"handed out with a positive result", true, runtime::kFalse, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole console;
        TestSensor sensor;
        sensor.hasCameraSettings = c.handedOut;
        sensor.cameraSettingsResult = c.result;
        RunningWindow running = StartWindow(console, sensor);
        ASSERT_NE(running.dialog, nullptr);

        // Menus belong to the window thread; reading them from here is fine within one process.
        const std::vector<std::wstring> expected =
            c.offered
                ? std::vector<std::wstring>{L"Color Stream", L"Depth Stream", L"Skeleton Stream", L"Camera", L"Views"}
                : std::vector<std::wstring>{L"Color Stream", L"Depth Stream", L"Skeleton Stream", L"Views"};
        EXPECT_EQ(TopLevelMenus(running.dialog), expected);
        HWND forceOff = ::GetDlgItem(Panel(running.dialog, IDC_TILT_HEADING), IDC_FORCE_EMITTER_OFF);
        EXPECT_EQ(::IsWindowEnabled(forceOff) != FALSE, c.offered);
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
