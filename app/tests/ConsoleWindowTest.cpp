// The console in this process against a fake runtime: its lists, its layout as sensors come and go, the no-sensor
// notice, and the registry starting, showing and closing real sensor windows on their own threads.
#include "app/CMainWindow.h"

#include "app/ConsoleListLogic.h"
#include "resources/resource.h"
#include "runtime/testing/TestRuntime.h"
#include "sensorwindow/KinectWindow.h"
#include "sensorwindow/tests/RefusingKernelObjects.h"
#include "sensorwindow/tests/WindowThreadTesting.h"
#include "ui/WindowMessages.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using runtime_testing::TestRuntime;
using runtime_testing::TestSensor;

RECT ChildRect(HWND dialog, int id)
{
    RECT rect{};
    HWND control = ::GetDlgItem(dialog, id);
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool HasVisibleStyle(HWND dialog, int id)
{
    return (::GetWindowLongPtrW(::GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

std::vector<std::vector<std::wstring>> Rows(HWND list)
{
    std::vector<std::vector<std::wstring>> rows;
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::wstring> cells;
        for (int column = 0; column < columns; ++column) {
            wchar_t text[260] = {};
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = text;
            item.cchTextMax = 260;
            ::SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
            cells.emplace_back(text);
        }
        rows.push_back(cells);
    }
    return rows;
}

int ColumnWidth(HWND list, int column)
{
    return static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
}

using Row = std::vector<std::wstring>;

// Waits on another thread than the console's, without handling messages: true once `condition` holds, false if it
// does not within 20 seconds, which only a hang takes.
bool WaitElsewhere(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        ::Sleep(10);
    }
    return condition();
}

// Whether the console has painted since `InvalidateRect`; asked from another thread while the console waits.
bool PaintedAfterInvalidating(HWND window)
{
    ::InvalidateRect(window, nullptr, FALSE);
    return WaitElsewhere([&] { return ::GetUpdateRect(window, nullptr, FALSE) == FALSE; });
}

// What another thread saw of the console while the console thread waited for a sensor window.
struct Observations {
    bool windowHeld = false;
    bool answered = false;
    bool painted = false;
    std::wstring lastLogName;
    bool closedTooEarly = false;
};

class ConsoleWindowTest : public testing::Test {
protected:
    void SetUp() override { runtime::InstallRuntime(&fake); }
    void TearDown() override
    {
        if (console && console->ConsoleDialog() && ::IsWindow(console->ConsoleDialog())) Close();
        console.reset();
        runtime::InstallRuntime(nullptr);
    }

    // Creates the console as Run does, without its message loop: the test pumps instead.
    void Open()
    {
        console = std::make_unique<CMainWindow>(::GetModuleHandleW(nullptr));
        ASSERT_TRUE(console->Create());
        dialog = console->ConsoleDialog();
        sensorList = ::GetDlgItem(dialog, IDC_SENSOR_LIST);
        statusLog = ::GetDlgItem(dialog, IDC_STATUS_LOG_LIST);
    }
    void ShowAsRunDoes() { console->ShowWithWindows(); }
    void Report(const char16_t* id, std::uint32_t status)
    {
        ::SendMessageW(dialog, WM_SENSOR_STATUS_CHANGED, reinterpret_cast<WPARAM>(id),
                       static_cast<LPARAM>(runtime::Code(status)));
    }
    void Close()
    {
        ::SendMessageW(dialog, WM_CLOSE, 0, 0);
        MSG message;
        // The quit message that WM_DESTROY posted.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    int Height(int id)
    {
        const RECT rect = ChildRect(dialog, id);
        return rect.bottom - rect.top;
    }

    TestRuntime fake;
    std::unique_ptr<CMainWindow> console;
    HWND dialog = nullptr;
    HWND sensorList = nullptr;
    HWND statusLog = nullptr;
};

TEST_F(ConsoleWindowTest, WithoutSensorsTheNoticeAndTheLinkReplaceTheLists)
{
    Open();
    wchar_t caption[64] = {};
    ::GetWindowTextW(dialog, caption, 64);
    EXPECT_STREQ(caption, L"Pavoret - Console");
    EXPECT_EQ(fake.callbackData, dialog) << "the status callback is registered with the console as user data";
    for (int id : {IDC_MORE_INFO_LINK, IDC_NO_SENSOR_NOTICE, IDC_NO_SENSOR_HEADING, IDC_CONSOLE_HEADING,
                   IDC_CONSOLE_HEADER_PICTURE}) {
        EXPECT_TRUE(HasVisibleStyle(dialog, id)) << id;
    }
    for (int id : {IDC_SENSOR_LIST, IDC_STATUS_LOG_LIST, IDC_SEPARATOR, IDC_STATUS_HEADING}) {
        EXPECT_FALSE(HasVisibleStyle(dialog, id)) << id;
    }
    EXPECT_NE(::SendDlgItemMessageW(dialog, IDC_CONSOLE_HEADER_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);

    // A sensor the registry cannot open is listed but not known, so the notice stays.
    Report(u"Unopenable", 0x8301027F);
    EXPECT_TRUE(HasVisibleStyle(dialog, IDC_MORE_INFO_LINK));
    EXPECT_FALSE(HasVisibleStyle(dialog, IDC_SENSOR_LIST));

    // A sensor in any state but disconnected hides the notice, even without a window.
    fake.Add(u"SensorA", runtime::kStatusNotPowered);
    Report(u"SensorA", 0x8301027F);
    EXPECT_FALSE(HasVisibleStyle(dialog, IDC_MORE_INFO_LINK));
    EXPECT_TRUE(HasVisibleStyle(dialog, IDC_SENSOR_LIST));
    EXPECT_TRUE(HasVisibleStyle(dialog, IDC_STATUS_HEADING));
}

TEST_F(ConsoleWindowTest, StatusReportsUpdateOneRowPerSensorAndLogEveryChange)
{
    fake.Add(u"SensorA", runtime::kStatusNotPowered);
    Open();
    ShowAsRunDoes();
    ASSERT_EQ(Rows(sensorList), (std::vector<Row>{{L"SensorA", L"NotPowered"}}));
    const RECT separatorBefore = ChildRect(dialog, IDC_SEPARATOR);
    const RECT logBefore = ChildRect(dialog, IDC_STATUS_LOG_LIST);
    const int listHeight = Height(IDC_SENSOR_LIST);

    // The same sensor in other letter case, and a status the runtime does not define.
    Report(u"SENSORA", 0x83010015);
    Report(u"SensorA", 0x12345678);
    EXPECT_EQ(Rows(sensorList).size(), 1u);
    EXPECT_EQ(Rows(sensorList)[0][1], L"Error");
    EXPECT_EQ(Height(IDC_SENSOR_LIST), listHeight);

    Report(u"SensorB", 0x83010015);
    EXPECT_EQ(Rows(sensorList).size(), 2u);
    EXPECT_EQ(Height(IDC_SENSOR_LIST), listHeight + kSensorRowHeight);
    EXPECT_EQ(ChildRect(dialog, IDC_SEPARATOR).top, separatorBefore.top + kSensorRowHeight);
    EXPECT_EQ(ChildRect(dialog, IDC_STATUS_LOG_LIST).top, logBefore.top + kSensorRowHeight);

    Report(u"sensorb", 0x83010014);
    EXPECT_EQ(Rows(sensorList).size(), 1u);
    EXPECT_EQ(Height(IDC_SENSOR_LIST), listHeight);
    EXPECT_EQ(ChildRect(dialog, IDC_SEPARATOR).top, separatorBefore.top);
    EXPECT_EQ(ChildRect(dialog, IDC_STATUS_LOG_LIST).top, logBefore.top);
    // The console grew for the second row, so that the log kept a few lines, and keeps that size; the log still ends
    // 20 pixels above the bottom edge.
    RECT client{};
    ::GetClientRect(dialog, &client);
    EXPECT_GE(ChildRect(dialog, IDC_STATUS_LOG_LIST).bottom, logBefore.bottom);
    EXPECT_EQ(ChildRect(dialog, IDC_STATUS_LOG_LIST).bottom, client.bottom - 20);

    // Unknown to the list: only logged.
    Report(u"Nobody", 0x83010014);
    EXPECT_EQ(Rows(sensorList).size(), 1u);
    EXPECT_EQ(Height(IDC_SENSOR_LIST), listHeight);

    const std::vector<Row> log = Rows(statusLog);
    ASSERT_EQ(log.size(), 6u);
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"SensorA", L"NotPowered"}, {L"SENSORA", L"NotReady"},     {L"SensorA", L"Error"},
        {L"SensorB", L"NotReady"},   {L"sensorb", L"Disconnected"}, {L"Nobody", L"Disconnected"},
    };
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i][0], expected[i].first) << i;
        EXPECT_EQ(log[i][1], expected[i].second) << i;
        EXPECT_FALSE(log[i][2].empty()) << i;
    }
}

TEST_F(ConsoleWindowTest, RowsCannotBeSelected)
{
    fake.Add(u"SensorA", runtime::kStatusNotPowered);
    Open();
    Report(u"SensorA", 0x83010015);
    for (HWND list : {sensorList, statusLog}) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        EXPECT_EQ(::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
        EXPECT_EQ(::SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED | LVIS_FOCUSED), 0);
    }
    // Refusing a selection leaves no stale result behind: a later text change of the row still goes through.
    Report(u"SENSORA", 0x8301027F);
    EXPECT_EQ(Rows(sensorList), (std::vector<Row>{{L"SENSORA", L"NotPowered"}}));
}

TEST_F(ConsoleWindowTest, ColumnsFitTheWidthAndTheConsoleCannotGetNarrower)
{
    Open();
    ShowAsRunDoes();
    RECT outer{};
    ::GetWindowRect(dialog, &outer);
    const int initialWidth = outer.right - outer.left;
    MINMAXINFO limits{};
    ::SendMessageW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, initialWidth);
    EXPECT_EQ(limits.ptMinTrackSize.y, 0);

    for (int width : {initialWidth, initialWidth + 300}) {
        ::SetWindowPos(dialog, nullptr, 0, 0, width, 400, SWP_NOMOVE | SWP_NOZORDER);
        RECT client{};
        ::GetClientRect(dialog, &client);
        RECT listClient{};
        ::GetClientRect(sensorList, &listClient);
        EXPECT_EQ(listClient.right, client.right - 50);
        EXPECT_EQ(ColumnWidth(sensorList, 1), 100);
        EXPECT_EQ(ColumnWidth(sensorList, 0), listClient.right - 100);
        RECT logClient{};
        ::GetClientRect(statusLog, &logClient);
        EXPECT_EQ(ColumnWidth(statusLog, 1), 150);
        EXPECT_EQ(ColumnWidth(statusLog, 2), 100 - ::GetSystemMetrics(SM_CXVSCROLL));
        EXPECT_EQ(ColumnWidth(statusLog, 0), logClient.right - 250);
        EXPECT_EQ(ChildRect(dialog, IDC_STATUS_LOG_LIST).bottom, client.bottom - 20);
        const RECT heading = ChildRect(dialog, IDC_CONSOLE_HEADING);
        EXPECT_EQ(heading.right, client.right - 25);
    }

    // Too low for the log: its height is 0, never negative.
    ::SetWindowPos(dialog, nullptr, 0, 0, initialWidth, 120, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(Height(IDC_STATUS_LOG_LIST), 0);
}

TEST(LogTimeTest, TwelveHourClockWithoutLeadingZero)
{
    struct Case {
        int hour;
        int minute;
        const wchar_t* text;
    };
    const Case cases[] = {{21, 5, L"9:05 PM"}, {9, 5, L"9:05 AM"}, {12, 0, L"12:00 PM"}, {0, 30, L"12:30 AM"},
                          {23, 59, L"11:59 PM"}};
    for (const Case& c : cases) {
        std::tm time{};
        time.tm_year = 126;
        time.tm_mday = 22;
        time.tm_hour = c.hour;
        time.tm_min = c.minute;
        wchar_t text[260];
        FormatLogTime(time, text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(ConsoleWindowTest, ReadySensorsGetWindowsThatShowWithTheConsoleAndCloseWithIt)
{
    TestSensor& first = fake.Add(u"SensorA", runtime::kStatusReady);
    TestSensor& second = fake.Add(u"SensorB", runtime::kStatusReady);
    Open();
    SensorWindowRegistry& registry = *console->Registry();
    // Known, and no window before the console shows itself.
    ASSERT_NE(registry.Find(u"SensorA"), nullptr);
    ASSERT_NE(registry.Find(u"SensorB"), nullptr);
    EXPECT_EQ(registry.Find(u"SensorA")->window, nullptr);
    EXPECT_EQ(first.initializeCalls.load(), 0);

    // Then started one after the other, each showing itself once it runs.
    ShowAsRunDoes();
    ASSERT_NE(registry.Find(u"SensorA")->window, nullptr);
    ASSERT_NE(registry.Find(u"SensorB")->window, nullptr);
    EXPECT_EQ(first.initializeCalls.load(), 1);
    EXPECT_EQ(second.initializeCalls.load(), 1);
    HWND firstWindow = registry.Find(u"SensorA")->window->WindowHandle();
    HWND secondWindow = registry.Find(u"SensorB")->window->WindowHandle();
    EXPECT_TRUE(PumpUntil([&] { return ::IsWindowVisible(firstWindow) && ::IsWindowVisible(secondWindow); }));

    // Not powered: the window goes without a report, the entry stays; ready again: a new window shows at once.
    Report(u"SensorA", 0x8301027F);
    EXPECT_FALSE(::IsWindow(firstWindow));
    EXPECT_EQ(registry.Find(u"SensorA")->window, nullptr);
    first.status = runtime::kStatusReady;
    Report(u"SensorA", 0);
    ASSERT_NE(registry.Find(u"SensorA")->window, nullptr);
    KinectWindow* reopened = registry.Find(u"SensorA")->window;
    HWND reopenedWindow = reopened->WindowHandle();
    EXPECT_TRUE(PumpUntil([&] { return ::IsWindowVisible(reopenedWindow) != FALSE; }));
    // Ready once more: the running window stays.
    Report(u"SensorA", 0);
    EXPECT_EQ(registry.Find(u"SensorA")->window, reopened);
    EXPECT_EQ(first.initializeCalls.load(), 2);

    // Closed by the user: reported back, and not reopened.
    ::PostMessageW(secondWindow, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return registry.Find(u"SensorB")->window == nullptr; }));
    EXPECT_EQ(second.initializeCalls.load(), 1);

    Close();
    EXPECT_FALSE(console->AnyWindowThreadRunning()) << "every window thread has ended when WM_CLOSE returns";
    EXPECT_FALSE(::IsWindow(reopenedWindow));
    // Only the registry's references are left; they go with it.
    EXPECT_EQ(first.references.load(), 2u);
    EXPECT_EQ(second.references.load(), 2u);
    console.reset();
    EXPECT_EQ(first.references.load(), 1u);
    EXPECT_EQ(second.references.load(), 1u);
}


TEST_F(ConsoleWindowTest, ClosingWaitsForTheWindowsWhileTheConsoleKeepsPaintingAnsweringAndSayingWhy)
{
    TestSensor& sensor = fake.Add(u"SensorA", runtime::kStatusReady);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The window's close waits here, as a window that writes out a long queue does.
    sensor.shutdownGate = release;
    Open();
    ShowAsRunDoes();
    ASSERT_TRUE(PumpUntil([&] {
        const SensorEntry* entry = console->Registry()->Find(u"SensorA");
        return entry && entry->window && ::IsWindowVisible(entry->window->WindowHandle());
    }));

    Observations seen;
    std::thread observer([&] {
        seen.windowHeld = WaitElsewhere([&] { return sensor.shutdownCalls.load() == 1; });
        DWORD_PTR result = 0;
        seen.answered = ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_BLOCK, 20000, &result) != 0;
        seen.painted = PaintedAfterInvalidating(dialog);
        WaitElsewhere([&] {
            const std::vector<Row> log = Rows(statusLog);
            seen.lastLogName = log.empty() ? L"" : log.back()[0];
            return seen.lastLogName == L"Writing recorded frames to disk...";
        });
        // A second close while the first waits changes nothing.
        ::SendMessageTimeoutW(dialog, WM_CLOSE, 0, 0, SMTO_BLOCK, 20000, &result);
        seen.closedTooEarly = !::IsWindow(dialog) || sensor.shutdownCalls.load() != 1;
        ::SetEvent(release);
    });
    Close();
    observer.join();
    ::CloseHandle(release);

    EXPECT_TRUE(seen.windowHeld) << "the window never reached its close";
    EXPECT_TRUE(seen.answered) << "the console did not answer while it waited";
    EXPECT_TRUE(seen.painted) << "the console did not paint while it waited";
    EXPECT_EQ(seen.lastLogName, L"Writing recorded frames to disk...");
    EXPECT_FALSE(seen.closedTooEarly) << "a second close ended the console before its window";
    EXPECT_FALSE(::IsWindow(dialog));
    EXPECT_FALSE(console->AnyWindowThreadRunning());
    EXPECT_EQ(sensor.shutdownCalls.load(), 1);
}

TEST_F(ConsoleWindowTest, WhileAWindowStartsTheConsolePaintsAndACloseIsServedOnceThatWindowHasStarted)
{
    TestSensor& first = fake.Add(u"SensorA", runtime::kStatusReady);
    TestSensor& second = fake.Add(u"SensorB", runtime::kStatusReady);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first window's start-up waits here.
    first.initializeGate = release;

    Observations seen;
    std::thread observer([&] {
        seen.windowHeld = WaitElsewhere([&] { return first.initializeCalls.load() == 1; });
        // Registered with the runtime before the first window started.
        HWND dialog = static_cast<HWND>(fake.callbackData);
        DWORD_PTR result = 0;
        seen.answered = ::SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_BLOCK, 20000, &result) != 0;
        seen.painted = ::IsWindowVisible(dialog) && PaintedAfterInvalidating(dialog);
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
        seen.closedTooEarly = !::IsWindow(dialog);
        ::SetEvent(release);
    });
    // The dialog handle for the observer exists as soon as the console does.
    Open();
    ShowAsRunDoes();
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(dialog); })) << "the close request was never served";
    observer.join();
    ::CloseHandle(release);

    EXPECT_TRUE(seen.windowHeld) << "the first window's start-up never began";
    EXPECT_TRUE(seen.answered) << "the console did not answer while a window started";
    EXPECT_TRUE(seen.painted) << "the console was not shown and painting while a window started";
    EXPECT_FALSE(seen.closedTooEarly);
    EXPECT_EQ(first.initializeCalls.load(), 1);
    EXPECT_EQ(first.shutdownCalls.load(), 1) << "the window being started ran and was closed";
    EXPECT_EQ(second.initializeCalls.load(), 0) << "no window starts once the console is closing";
    EXPECT_FALSE(console->AnyWindowThreadRunning());
}


// Stands in for the console's dialog on the test thread: the sensor windows' reports go to the registry.
class ReportReceiver {
public:
    explicit ReportReceiver(SensorWindowRegistry*& registry)
        : window(CreateMessageWindow(L"ReportReceiver", Proc, this)), registry(registry)
    {
    }
    ~ReportReceiver() { ::DestroyWindow(window); }
    ReportReceiver(const ReportReceiver&) = delete;
    ReportReceiver& operator=(const ReportReceiver&) = delete;

    HWND window;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        auto* self = reinterpret_cast<ReportReceiver*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_SENSOR_WINDOW_CLOSED && self && self->registry) {
            self->registry->OnWindowClosed(reinterpret_cast<const char16_t*>(wParam),
                                           reinterpret_cast<KinectWindow*>(lParam));
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    SensorWindowRegistry*& registry;
};

// Passes the sensor windows' reports on to the receiver, holding each until the test lets it go, so that a report
// comes as late as that of a window that first writes out a long queue. The window waits in its report meanwhile.
class LateReports {
public:
    explicit LateReports(HWND receiver) : receiver(receiver)
    {
        thread = std::thread([this] { Run(); });
        WaitElsewhere([this] { return relay.load() != nullptr; });
    }
    ~LateReports()
    {
        ::SetEvent(release);
        ::PostMessageW(relay.load(), WM_QUIT, 0, 0);
        ::PostThreadMessageW(threadId.load(), WM_QUIT, 0, 0);
        thread.join();
        for (HANDLE event : {held, release, delivered}) ::CloseHandle(event);
    }
    LateReports(const LateReports&) = delete;
    LateReports& operator=(const LateReports&) = delete;

    HWND Window() const { return relay.load(); }
    // True once a window waits in its report.
    bool WaitHeld() { return ::WaitForSingleObject(held, 20000) == WAIT_OBJECT_0; }
    // Lets the held report (and every later one) go on, and handles it on this thread.
    bool Deliver()
    {
        ::SetEvent(release);
        return PumpUntil([&] { return ::WaitForSingleObject(delivered, 0) == WAIT_OBJECT_0; });
    }

private:
    void Run()
    {
        threadId.store(::GetCurrentThreadId());
        HWND window = CreateMessageWindow(L"LateReports", Proc, this);
        relay.store(window);
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
        ::DestroyWindow(window);
    }
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        auto* self = reinterpret_cast<LateReports*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message != WM_SENSOR_WINDOW_CLOSED || !self) return ::DefWindowProcW(window, message, wParam, lParam);
        ::SetEvent(self->held);
        ::WaitForSingleObject(self->release, INFINITE);
        ::SendMessageW(self->receiver, WM_SENSOR_WINDOW_CLOSED, wParam, lParam);
        ::SetEvent(self->delivered);
        return 0;
    }

    HWND receiver;
    HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE delivered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<HWND> relay{nullptr};
    std::atomic<DWORD> threadId{0};
    std::thread thread;
};

// Closes the window on its own if closing the windows has not ended long after it should have, so that a test of
// that close fails instead of hanging.
class CloseWatchdog {
public:
    explicit CloseWatchdog(HWND window)
        : thread([this, window] {
              if (::WaitForSingleObject(done, 60000) == WAIT_TIMEOUT) {
                  fired = true;
                  ::PostMessageW(window, WM_CLOSE, 0, 0);
              }
          })
    {
    }
    // True if the close had to be helped.
    bool Finish()
    {
        ::SetEvent(done);
        thread.join();
        ::CloseHandle(done);
        return fired;
    }

private:
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> fired{false};
    std::thread thread;
};

// The user closes a window that reports only after a long wait; meanwhile the sensor loses power and comes back,
// and a new window starts. The old window's late report must leave the new one in the registry.
TEST(SensorWindowRegistryRaceTest, ALateCloseReportLeavesTheSensorsNewWindowInPlace)
{
    TestRuntime fake;
    runtime::InstallRuntime(&fake);
    TestSensor& sensor = fake.Add(u"SensorA", runtime::kStatusReady);
    SensorWindowRegistry* registryForReports = nullptr;
    ReportReceiver receiver(registryForReports);
    {
        LateReports late(receiver.window);
        SensorWindowThreads threads(::GetModuleHandleW(nullptr), late.Window());
        SensorWindowRegistry registry(fake, threads);
        registryForReports = &registry;

        registry.OnSensorStatus(u"SensorA", runtime::kStatusReady);
        ASSERT_NE(registry.Find(u"SensorA")->window, nullptr);
        ::PostMessageW(registry.Find(u"SensorA")->window->WindowHandle(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(late.WaitHeld()) << "the closed window never reported";

        sensor.status = runtime::kStatusNotPowered;
        registry.OnSensorStatus(u"SensorA", runtime::kStatusNotPowered);
        sensor.status = runtime::kStatusReady;
        registry.OnSensorStatus(u"SensorA", runtime::kStatusReady);
        KinectWindow* second = registry.Find(u"SensorA")->window;
        ASSERT_NE(second, nullptr);
        HWND secondDialog = second->WindowHandle();

        ASSERT_TRUE(late.Deliver());
        EXPECT_EQ(registry.Find(u"SensorA")->window, second) << "the first window's late report took the second";

        // The sensor loses power again: its window closes.
        sensor.status = runtime::kStatusNotPowered;
        registry.OnSensorStatus(u"SensorA", runtime::kStatusNotPowered);
        EXPECT_FALSE(::IsWindow(secondDialog)) << "the second window was not closed";

        // The console's close ends without anyone closing a window by hand.
        CloseWatchdog watchdog(secondDialog);
        registry.CloseAllWindows();
        EXPECT_FALSE(watchdog.Finish()) << "closing waited for a window that nobody had told to close";
        EXPECT_EQ(threads.ThreadCount(), 0u);
        registryForReports = nullptr;
    }
    EXPECT_EQ(sensor.references.load(), 1u);
    runtime::InstallRuntime(nullptr);
}

TEST_F(ConsoleWindowTest, AWindowThatFailsToStartIsLogged)
{
    TestSensor& sensor = fake.Add(u"SensorA", runtime::kStatusReady);
    sensor.initializeResult = runtime::kDeviceInUse;
    Open();
    ShowAsRunDoes();
    EXPECT_EQ(console->Registry()->Find(u"SensorA")->window, nullptr);
    const std::vector<Row> log = Rows(statusLog);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0][0], L"SensorA");
    EXPECT_EQ(log[0][1], L"Connected");
    EXPECT_EQ(log[1][0], L"SensorA");
    EXPECT_EQ(log[1][1], L"Window failed");
    EXPECT_FALSE(log[1][2].empty());
}

// No thread for the window, or no event to wait for its start-up: the window built for it goes again at once,
// with everything it holds.
TEST(SensorWindowThreadsTest, AWindowThatGetsNoThreadIsDestroyedWithWhatItHolds)
{
    // The window's recorder asks for the process's runtime; without this one the simulated runtime would start, and
    // its thread come and go while the threads are counted.
    TestRuntime runtime;
    runtime::InstallRuntime(&runtime);
    for (KernelObjectUse refused : {KernelObjectUse::StartedEvent, KernelObjectUse::WindowThread}) {
        TestSensor sensor;
        RefusingKernelObjects kernel;
        kernel.Refuse(refused);
        const int threadsBefore = ThreadsOfThisProcess();
        {
            SensorWindowThreads threads(::GetModuleHandleW(nullptr), nullptr, kernel);
            const SensorWindowControl::Started started = threads.Start(&sensor);
            EXPECT_EQ(started.window, nullptr);
            EXPECT_FALSE(started.running);
            EXPECT_EQ(threads.ThreadCount(), 0u);
            EXPECT_EQ(sensor.references.load(), 1u) << "the window still holds its sensor references";
            EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore) << "the window's tilt worker outlived it";
        }
        EXPECT_EQ(kernel.Asked(refused), 1);
    }
    runtime::InstallRuntime(nullptr);
}

TEST(ConsoleResourcesTest, PicturesAndTheDocumentationAddressAreInTheProgram)
{
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    const platform::UniqueBitmap sensor(static_cast<HBITMAP>(
        ::LoadImageW(module, MAKEINTRESOURCEW(IDB_SENSOR), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    ASSERT_TRUE(sensor);
    BITMAP picture{};
    ASSERT_NE(::GetObjectW(sensor.Get(), sizeof(picture), &picture), 0);
    EXPECT_EQ(picture.bmWidth, 99);
    EXPECT_EQ(picture.bmHeight, 32);
    EXPECT_EQ(picture.bmBitsPixel, 24);

    const platform::UniqueBitmap header(static_cast<HBITMAP>(
        ::LoadImageW(module, MAKEINTRESOURCEW(IDB_CONSOLE_HEADER), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    EXPECT_TRUE(header);

    wchar_t address[256] = {};
    ASSERT_GT(::LoadStringW(module, IDS_MORE_INFO_TARGET, address, 256), 0);
    EXPECT_EQ(std::wstring(address).rfind(L"https://", 0), 0u) << address;
}

}  // namespace
