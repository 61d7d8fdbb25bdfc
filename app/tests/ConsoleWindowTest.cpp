// The console in this process against a fake runtime: its lists, its layout as sensors come and go, the no-sensor
// notice, and the registry starting, showing and closing real sensor windows on their own threads.
#include "app/CMainWindow.h"

#include "app/ConsoleListLogic.h"
#include "app/WindowMessages.h"
#include "resources/resource.h"
#include "sensorwindow/KinectWindow.h"
#include "sensorwindow/tests/FakeSensor.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

class FakeRuntime final : public runtime::SensorRuntime {
public:
    FakeSensor& Add(const std::u16string& id, runtime::SensorStatus status)
    {
        sensors.push_back(std::make_unique<FakeSensor>());
        sensors.back()->connectionId = id;
        sensors.back()->status = status;
        return *sensors.back();
    }
    FakeSensor* Find(const char16_t* id)
    {
        for (auto& sensor : sensors) {
            if (sensor->connectionId == id) return sensor.get();
        }
        return nullptr;
    }

    runtime::ResultCode SensorCount(std::int32_t* count) override
    {
        *count = static_cast<std::int32_t>(sensors.size());
        return runtime::kOk;
    }
    runtime::ResultCode OpenSensorByIndex(std::int32_t index, runtime::Sensor** sensor) override
    {
        if (index < 0 || static_cast<std::size_t>(index) >= sensors.size()) return runtime::kNoSuchSensor;
        sensors[static_cast<std::size_t>(index)]->AddRef();
        *sensor = sensors[static_cast<std::size_t>(index)].get();
        return runtime::kOk;
    }
    runtime::ResultCode OpenSensorById(const char16_t* id, runtime::Sensor** sensor) override
    {
        FakeSensor* found = Find(id);
        if (!found) return runtime::kNoSuchSensor;
        found->AddRef();
        *sensor = found;
        return runtime::kOk;
    }
    void SetStatusCallback(runtime::StatusCallback callback, void* userData) override
    {
        statusCallback = callback;
        callbackData = userData;
    }
    runtime::ResultCode MapDepthPixelToColorPixel(std::int32_t, std::int32_t, const runtime::ViewArea*, std::int32_t,
                                                  std::int32_t, std::uint16_t, std::int32_t*,
                                                  std::int32_t*) override
    {
        return runtime::kFail;
    }
    runtime::ResultCode GetBoneOrientations(const runtime::SkeletonData*, runtime::BoneOrientation*) override
    {
        return runtime::kFail;
    }

    std::vector<std::unique_ptr<FakeSensor>> sensors;
    runtime::StatusCallback statusCallback = nullptr;
    void* callbackData = nullptr;
};

// Handles the messages for this thread until `condition` holds; false if it does not within ten seconds.
template <typename Condition>
bool PumpUntil(Condition condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return condition();
}

void PumpFor(DWORD milliseconds)
{
    const DWORD start = ::GetTickCount();
    PumpUntil([&] { return ::GetTickCount() - start >= milliseconds; });
}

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
    void ShowAsRunDoes()
    {
        console->Show();
        console->Registry()->ShowAllWindows();
        console->Registry()->showNewWindows = true;
    }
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

    FakeRuntime fake;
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
    FakeSensor& first = fake.Add(u"SensorA", runtime::kStatusReady);
    FakeSensor& second = fake.Add(u"SensorB", runtime::kStatusReady);
    Open();
    SensorWindowRegistry& registry = *console->Registry();
    ASSERT_NE(registry.Find(u"SensorA")->window, nullptr);
    ASSERT_NE(registry.Find(u"SensorB")->window, nullptr);
    HWND firstWindow = registry.Find(u"SensorA")->window->WindowHandle();
    HWND secondWindow = registry.Find(u"SensorB")->window->WindowHandle();
    // Started, one after the other, and hidden until the console shows itself.
    EXPECT_EQ(first.initializeCalls.load(), 1);
    EXPECT_EQ(second.initializeCalls.load(), 1);
    // Time enough for a window that wrongly showed itself on its posted WM_SHOW_SENSOR_WINDOW (wParam 0).
    PumpFor(200);
    EXPECT_FALSE(::IsWindowVisible(firstWindow));
    EXPECT_FALSE(::IsWindowVisible(secondWindow));

    ShowAsRunDoes();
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
    EXPECT_EQ(console->RunningWindowThreads(), 0u) << "every window thread has ended when WM_CLOSE returns";
    EXPECT_FALSE(::IsWindow(reopenedWindow));
    // Only the registry's references are left; they go with it.
    EXPECT_EQ(first.references.load(), 2u);
    EXPECT_EQ(second.references.load(), 2u);
    console.reset();
    EXPECT_EQ(first.references.load(), 1u);
    EXPECT_EQ(second.references.load(), 1u);
}

TEST(ConsoleResourcesTest, PicturesAndTheDocumentationAddressAreInTheProgram)
{
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    auto* sensor = static_cast<HBITMAP>(
        ::LoadImageW(module, MAKEINTRESOURCEW(IDB_SENSOR), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(sensor, nullptr);
    BITMAP picture{};
    ASSERT_NE(::GetObjectW(sensor, sizeof(picture), &picture), 0);
    EXPECT_EQ(picture.bmWidth, 99);
    EXPECT_EQ(picture.bmHeight, 32);
    EXPECT_EQ(picture.bmBitsPixel, 24);
    ::DeleteObject(sensor);

    auto* header = static_cast<HBITMAP>(
        ::LoadImageW(module, MAKEINTRESOURCEW(IDB_CONSOLE_HEADER), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    EXPECT_NE(header, nullptr);
    ::DeleteObject(header);

    wchar_t address[256] = {};
    ASSERT_GT(::LoadStringW(module, IDS_MORE_INFO_TARGET, address, 256), 0);
    EXPECT_EQ(std::wstring(address).rfind(L"https://", 0), 0u) << address;
}

// Threads that end when told, one of which first sends a message to the waiting thread, as a sensor window that
// ends on its own reports to the console.
TEST(WaitForAllTest, WaitsForMoreThan64ThreadsWhileHandlingTheirSentMessages)
{
    struct Shared {
        HANDLE release;
        HWND receiver;
        std::atomic<int> ended{0};
    };
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept -> LRESULT {
        if (message == WM_SENSOR_WINDOW_CLOSED) return 42;
        return ::DefWindowProcW(window, message, wParam, lParam);
    };
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"WaitForAllTest";
    ::RegisterClassW(&windowClass);
    Shared shared{::CreateEventW(nullptr, TRUE, FALSE, nullptr),
                  ::CreateWindowExW(0, L"WaitForAllTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    windowClass.hInstance, nullptr)};

    constexpr int kThreads = 130;
    std::vector<HANDLE> threads;
    for (int i = 0; i < kThreads; ++i) {
        auto body = [](LPVOID parameter) noexcept -> DWORD {
            auto* state = static_cast<Shared*>(parameter);
            ::WaitForSingleObject(state->release, INFINITE);
            ++state->ended;
            return 0;
        };
        threads.push_back(::CreateThread(nullptr, 0, body, &shared, 0, nullptr));
    }
    // The last one reports before it lets the others go: the wait must answer it, or all would wait forever.
    auto reporter = [](LPVOID parameter) noexcept -> DWORD {
        auto* state = static_cast<Shared*>(parameter);
        const LRESULT answer = ::SendMessageW(state->receiver, WM_SENSOR_WINDOW_CLOSED, 0, 0);
        ::SetEvent(state->release);
        ++state->ended;
        return answer == 42 ? 0 : 1;
    };
    HANDLE reporting = ::CreateThread(nullptr, 0, reporter, &shared, 0, nullptr);
    threads.insert(threads.begin() + 70, reporting);

    WaitForAllHandlingSentMessages(threads);
    EXPECT_EQ(shared.ended.load(), kThreads + 1);
    DWORD reporterResult = 1;
    ::GetExitCodeThread(reporting, &reporterResult);
    EXPECT_EQ(reporterResult, 0u);
    for (HANDLE thread : threads) ::CloseHandle(thread);
    ::DestroyWindow(shared.receiver);
    ::CloseHandle(shared.release);
}

}  // namespace
