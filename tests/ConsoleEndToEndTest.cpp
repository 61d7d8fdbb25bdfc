// The console as a user meets it while sensors come and go: the no-sensor notice and its link, the sensor list and
// the status log, the sensor windows it starts, shows and closes (also a window that cannot start, many windows
// starting at once and a burst of status changes), and the end of the program.
#include "tests/EndToEnd.h"

#include "resources/Captions.h"
#include "resources/resource.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

namespace {

// Windows are looked up by their caption. Since every sensor window has the same caption, the
// tests tell one from another by its handle, not by its text.
const std::wstring kConsole = kConsoleCaption;
const std::wstring kSensorWindow = kSensorWindowCaption;

// Control ids of dialog 111.
constexpr int kHeading = IDC_CONSOLE_HEADING;
constexpr int kHeaderPicture = IDC_CONSOLE_HEADER_PICTURE;
constexpr int kNotice = IDC_NO_SENSOR_NOTICE;
constexpr int kSensorRequired = IDC_NO_SENSOR_HEADING;
constexpr int kMoreInfo = IDC_MORE_INFO_LINK;
constexpr int kSensorList = IDC_SENSOR_LIST;
constexpr int kSeparator = IDC_SEPARATOR;
constexpr int kStatusHeading = IDC_STATUS_HEADING;
constexpr int kStatusLog = IDC_STATUS_LOG_LIST;
// The height in pixels of one sensor row. The disconnect test expects the list to shrink, and the
// controls below it to move up, by exactly this much for one removed row.
constexpr int kRowHeight = 55;

using Rows = std::vector<std::vector<std::wstring>>;

// The control's window rectangle in its parent's client coordinates.
RECT ControlRect(HWND console, int id)
{
    // GetWindowRect gives screen coordinates. MapWindowPoints then converts the rectangle as two
    // points, its top left and bottom right corners, so the result doesn't depend on where the
    // console stands on the screen.
    RECT rect{};
    ::GetWindowRect(driver::Control(console, id), &rect);
    ::MapWindowPoints(HWND_DESKTOP, console, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool Shown(HWND console, int id) { return driver::IsVisible(driver::Control(console, id)); }

// "9:05 PM": the hour of the 12-hour clock without a leading zero, the minute, a blank, AM or PM.
bool IsLogTime(const std::wstring& text)
{
    // Worked through for "9:05 PM": the colon is at 1, the hour is 9, and the length 7 equals 1 +
    // 6. For "12:30 AM" the colon is at 2 and the length is 8. A text without a colon gives npos,
    // which the next line turns away as well.
    const std::size_t colon = text.find(L':');
    if (colon != 1 && colon != 2) return false;
    const int hour = std::stoi(text.substr(0, colon));
    if (text[0] == L'0' || hour < 1 || hour > 12) return false;
    // After the colon come two digits, a blank and two letters, hence colon + 6. The length is
    // tested first, so the indexing here and below stays inside the text.
    if (text.size() != colon + 6 || !std::iswdigit(text[colon + 1]) || !std::iswdigit(text[colon + 2])) return false;
    if (text[colon + 1] > L'5' || text[colon + 3] != L' ') return false;
    const std::wstring marker = text.substr(colon + 4);
    return marker == L"AM" || marker == L"PM";
}

// Each test describes its sensors and timed events in a scenario text, runs the program on it and
// then observes it from outside through window handles. Start must come before the row and window
// helpers, because they use the program and the console handle it sets. Tests with a successful
// run end with CloseConsole and expect exit code 0.
class ConsoleEndToEndTest : public testing::Test {
protected:
    // Starts the program with the scenario and waits for its console to show.
    void Start(const std::string& scenario, bool separateWriters = false)
    {
        program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", scenario), separateWriters);
        ASSERT_TRUE(program->Started());
        const std::vector<HWND> consoles = program->WaitForWindows(kConsole, 1);
        ASSERT_EQ(consoles.size(), 1u);
        console = consoles[0];
        // Finding the console window is not enough, as it can exist before it is visible. Both
        // steps have to succeed before a test reads the console's controls.
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(console); }, 20000));
    }

    Rows SensorRows() const { return driver::ListRows(driver::Control(console, kSensorList)); }
    Rows LogRows() const { return driver::ListRows(driver::Control(console, kStatusLog)); }
    // Succeeds with count rows or more, so a test that needs an exact number has to compare the
    // size afterwards. The rows are read afresh on each poll.
    bool WaitForLogRows(std::size_t count, DWORD timeoutMs = 20000) const
    {
        return driver::WaitFor([&] { return LogRows().size() >= count; }, timeoutMs);
    }
    // Program::Windows also returns hidden sensor windows. Tests use this filtered list to see
    // what the user sees, and the unfiltered one to show that no window is left at all.
    std::vector<HWND> VisibleSensorWindows() const
    {
        std::vector<HWND> visible;
        for (HWND window : program->Windows(kSensorWindow)) {
            if (driver::IsVisible(window)) visible.push_back(window);
        }
        return visible;
    }

    // Closes the console as the user would and returns the exit code.
    DWORD CloseConsole()
    {
        driver::Close(console);
        // Wait hands back the exit code. Called with a timeout of 0 it serves as a poll, which
        // gives STILL_ACTIVE while the program runs.
        return program->Wait(30000);
    }

    // Empty until Start, or a test that does without Start, creates the program. It is destroyed
    // with the fixture at the latest.
    std::unique_ptr<e2e::Program> program;
    // A window of the other process, so the fixture only refers to it and doesn't destroy it.
    HWND console = nullptr;
};

// Where the shell's "open" of a web address ends up under Wine: the browser launcher runs the first program of this
// list, with the address as its last argument. The test's launcher writes the address to a file instead.
class BrowserLauncher {
public:
    explicit BrowserLauncher(const std::string& recordFile)
    {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr);
        // With "sh -c", the first argument after the command text becomes $0, so the address
        // appended by the browser launcher arrives there. printf %s adds no newline, which lets
        // the test compare the file with the bare address.
        std::wstring command = L"/bin/sh -c \"printf %s \\\"$0\\\" > " + driver::Widen(recordFile) + L"\"";
        // A REG_MULTI_SZ value ends each string with a null and the list with one more. The size
        // of a wstring leaves out its own terminator, so both nulls are added here to be counted
        // in the byte length.
        command.push_back(L'\0');
        command.push_back(L'\0');
        ::RegSetValueExW(key, L"Browsers", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>(command.size() * sizeof(wchar_t)));
    }
    // Takes the test's launcher out of the registry again, so that links opened after this
    // object's lifetime don't run it. The value is deleted while the key is still open.
    ~BrowserLauncher()
    {
        ::RegDeleteValueW(key, L"Browsers");
        ::RegCloseKey(key);
    }
    // A copy would delete the value and close the same key a second time.
    BrowserLauncher(const BrowserLauncher&) = delete;
    BrowserLauncher& operator=(const BrowserLauncher&) = delete;

private:
    HKEY key = nullptr;
};

// A file that can't be opened gives an empty text, just as an empty file does. Callers can
// therefore poll for a file that another process has yet to create. Binary mode keeps the bytes
// unchanged.
std::string ReadFile(const std::wstring& path)
{
    std::string text;
    if (std::FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[512];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

TEST_F(ConsoleEndToEndTest, WithoutSensorsTheNoticeAndTheLinkShowAndTheLinkOpensTheDocumentation)
{
    Start("# no sensor attached\n");
    EXPECT_EQ(driver::Text(driver::Control(console, kSensorRequired)), L"Kinect Sensor Required");
    EXPECT_EQ(driver::Text(driver::Control(console, kNotice)),
              L"There are current no Kinect Sensors connected.  Please plug in a sensor to begin using this "
              L"application");
    EXPECT_EQ(driver::Text(driver::Control(console, kMoreInfo)), L"<a>More Info.</a>");
    EXPECT_EQ(driver::Text(driver::Control(console, kHeading)), L"Pavoret Connected Devices");
    for (int id : {kNotice, kSensorRequired, kMoreInfo, kHeading, kHeaderPicture}) EXPECT_TRUE(Shown(console, id)) << id;
    for (int id : {kSensorList, kStatusLog, kSeparator, kStatusHeading}) EXPECT_FALSE(Shown(console, id)) << id;
    e2e::Screenshot(console, "console-without-sensors");

    // The process id keeps test processes that run at the same time from sharing a record file.
    // The shell gets the Unix path, while the Win32 calls and ReadFile get the Windows form of it.
    const std::string record = "/tmp/pavoret-e2e-more-info-" + std::to_string(::GetCurrentProcessId()) + ".txt";
    const std::wstring recordPath = e2e::WindowsPath(record);
    ::DeleteFileW(recordPath.c_str());
    {
        // The launcher has to live until the address has been recorded, so the wait is inside its
        // block. The shell creates the file before printf fills it, which is why the wait asks for
        // content and not for existence.
        BrowserLauncher launcher(record);
        driver::Click(driver::Control(console, kMoreInfo));
        EXPECT_TRUE(driver::WaitFor([&] { return !ReadFile(recordPath).empty(); }, 20000));
    }
    EXPECT_EQ(ReadFile(recordPath), "https://pavoret.example.org/docs");
    ::DeleteFileW(recordPath.c_str());
    EXPECT_TRUE(program->Windows(kSensorWindow).empty());
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, TwoReadySensorsAtStartShowTheirWindowsOnlyOnceTheConsoleIsShown)
{
    // Start would return only after the console is visible, and a sensor window shown too early
    // would go unseen. The program is therefore created directly and polled from here on.
    program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", "sensor front\nsensor side\n"));
    ASSERT_TRUE(program->Started());
    // Watched from the program's start: no sensor window may be visible before the console is.
    bool shownBeforeConsole = false;
    const bool bothShown = driver::WaitFor(
        [&] {
            bool consoleShown = false;
            for (HWND window : program->Windows(kConsole)) consoleShown = consoleShown || driver::IsVisible(window);
            const std::size_t visible = VisibleSensorWindows().size();
            // The flag stays set once a poll has seen a sensor window without a visible console.
            // The later polls, in which both are visible, can't cover it up.
            if (visible > 0 && !consoleShown) shownBeforeConsole = true;
            return visible == 2;
        },
        30000);
    EXPECT_TRUE(bothShown);
    EXPECT_FALSE(shownBeforeConsole);
    // Start was not used, so the handle is fetched here for SensorRows, the screenshot and
    // CloseConsole.
    console = program->WaitForWindows(kConsole, 1).at(0);
    EXPECT_EQ(SensorRows(), (Rows{{L"front", L"Connected"}, {L"side", L"Connected"}}));
    e2e::Screenshot(console, "console-with-two-sensors");
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, ASensorThatBecomesReadyLaterGetsAWindowThatShowsItselfAtOnce)
{
    Start("sensor late status=NotPowered\nat 6 status late 0\n");
    EXPECT_EQ(SensorRows(), (Rows{{L"late", L"NotPowered"}}));
    // One row means that only the status at start has been reported. A second row would mean that
    // the event at 6 had already happened, and the checks of the state before it would prove
    // nothing.
    ASSERT_EQ(LogRows().size(), 1u) << "the program started too slowly for this scenario";
    EXPECT_TRUE(program->Windows(kSensorWindow).empty());

    EXPECT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 1; }, 30000));
    EXPECT_EQ(SensorRows(), (Rows{{L"late", L"Connected"}}));
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, NotPoweredClosesTheWindowKeepsTheRowAndReadyAgainOpensANewWindow)
{
    Start("sensor front\nat 6 status front NotPowered\nat 10 status front 0\n");
    ASSERT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 1; }, 20000));
    // The handle is kept to follow this very window. Counting windows could not tell the old one
    // from the one opened when the sensor is ready again.
    const HWND first = VisibleSensorWindows().at(0);
    ASSERT_EQ(LogRows().size(), 1u) << "the program started too slowly for this scenario";

    EXPECT_TRUE(driver::WaitFor([&] { return !::IsWindow(first); }, 30000));
    EXPECT_EQ(SensorRows(), (Rows{{L"front", L"NotPowered"}}));
    EXPECT_TRUE(program->Windows(kSensorWindow).empty());

    EXPECT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 1; }, 30000));
    EXPECT_EQ(SensorRows(), (Rows{{L"front", L"Connected"}}));
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, ADisconnectClosesTheWindowRemovesTheRowAndMovesTheControlsBelowUp)
{
    Start("sensor front\nsensor side\nat 6 detach side\nat 8 attach ghost status=Disconnected\n");
    ASSERT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 2; }, 20000));
    ASSERT_EQ(LogRows().size(), 2u) << "the program started too slowly for this scenario";
    // Taken while both rows are present, as the reference for the layout after the detach. With a
    // row height of 55, the bottom of the list and the three tops below it must each drop by 55,
    // while the bottom of the log stays, so the log grows by 55.
    const RECT list = ControlRect(console, kSensorList);
    const RECT separator = ControlRect(console, kSeparator);
    const RECT status = ControlRect(console, kStatusHeading);
    const RECT log = ControlRect(console, kStatusLog);

    EXPECT_TRUE(driver::WaitFor([&] { return program->Windows(kSensorWindow).size() == 1; }, 30000));
    // The window's end and the row's removal are waited for separately, as one may be seen before
    // the other.
    EXPECT_TRUE(driver::WaitFor([&] { return SensorRows().size() == 1; }, 10000));
    EXPECT_EQ(SensorRows(), (Rows{{L"front", L"Connected"}}));
    EXPECT_EQ(ControlRect(console, kSensorList).bottom, list.bottom - kRowHeight);
    EXPECT_EQ(ControlRect(console, kSeparator).top, separator.top - kRowHeight);
    EXPECT_EQ(ControlRect(console, kStatusHeading).top, status.top - kRowHeight);
    EXPECT_EQ(ControlRect(console, kStatusLog).top, log.top - kRowHeight);
    EXPECT_EQ(ControlRect(console, kStatusLog).bottom, log.bottom);

    // A sensor the console never knew: only logged.
    ASSERT_TRUE(WaitForLogRows(4));
    // Rows 0 and 1 are the two sensors at start and row 2 is the detach of "side", so "ghost" is
    // at index 3.
    EXPECT_EQ(LogRows()[3][0], L"ghost");
    EXPECT_EQ(LogRows()[3][1], L"Disconnected");
    EXPECT_EQ(SensorRows().size(), 1u);
    EXPECT_EQ(ControlRect(console, kSensorList).bottom, list.bottom - kRowHeight);
    EXPECT_EQ(program->Windows(kSensorWindow).size(), 1u);
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, AWindowTheUserClosedIsNotReopenedUntilTheSensorReportsReadyAgain)
{
    Start("sensor front\nat 8 status front 0\n");
    ASSERT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 1; }, 20000));
    const HWND first = VisibleSensorWindows().at(0);
    ASSERT_EQ(LogRows().size(), 1u) << "the program started too slowly for this scenario";
    driver::Close(first);
    EXPECT_TRUE(driver::WaitFor([&] { return !::IsWindow(first); }, 20000));
    // Time in which a wrongly reopened window would have appeared.
    ::Sleep(1500);
    EXPECT_TRUE(program->Windows(kSensorWindow).empty());
    // Closing the window is no change of the sensor's status, so its row stays as it was.
    EXPECT_EQ(SensorRows(), (Rows{{L"front", L"Connected"}}));

    // The second log row is the ready report at 8. Waiting for it first ties the new window to
    // that report.
    ASSERT_TRUE(WaitForLogRows(2, 30000));
    EXPECT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 1; }, 20000));
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, EveryStatusChangeIsLoggedAndNamesDifferingInCaseShareARow)
{
    // The log keeps the spelling of each report, while the sensor list matches names without
    // regard to case and so ends with one row. None of the three statuses is ready, hence no
    // sensor window.
    Start("sensor Front status=NotPowered\nat 5 attach FRONT status=NotReady\nat 7 status Front 0x12345678\n");
    ASSERT_TRUE(WaitForLogRows(3, 30000));
    const Rows log = LogRows();
    // The exact count also keeps the loop below within the three expected entries.
    ASSERT_EQ(log.size(), 3u);
    const std::pair<const wchar_t*, const wchar_t*> expected[] = {
        {L"Front", L"NotPowered"}, {L"FRONT", L"NotReady"}, {L"Front", L"Error"}};
    for (std::size_t i = 0; i < log.size(); ++i) {
        ASSERT_EQ(log[i].size(), 3u);
        EXPECT_EQ(log[i][0], expected[i].first) << i;
        EXPECT_EQ(log[i][1], expected[i].second) << i;
        EXPECT_TRUE(IsLogTime(log[i][2])) << driver::Narrow(log[i][2]);
    }
    EXPECT_EQ(SensorRows(), (Rows{{L"Front", L"Error"}}));
    EXPECT_TRUE(program->Windows(kSensorWindow).empty());
    e2e::Screenshot(console, "console-status-log");
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, ClosingTheConsoleHidesTheWindowsAtOnceAndEndsOnlyAfterAllOfThem)
{
    for (bool separateWriters : {false, true}) {
        SCOPED_TRACE(separateWriters ? "separate writers" : "one writer");
        Start("sensor a\nsensor b\nsensor c\n", separateWriters);
        ASSERT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 3; }, 30000));
        // The handles are collected before the close, so each window can be followed until it is
        // gone, even when a lookup by caption would no longer find it.
        const std::vector<HWND> windows = program->Windows(kSensorWindow);
        driver::Close(console);

        bool windowOutlivedConsole = false;
        bool allHidden = false;
        const bool ended = driver::WaitFor(
            [&] {
                // The console is sampled before the windows. If it was already gone and a window
                // is still alive afterwards, that window has certainly outlived it; the reverse
                // order could raise a false alarm.
                const bool consoleAlive = ::IsWindow(console) != FALSE;
                // Starts true and is cleared by a window that is both alive and visible, so after
                // the loop it says that none is showing. A destroyed window doesn't clear it.
                // allHidden keeps the result once it was true in a poll.
                bool anyHidden = true;
                for (HWND window : windows) {
                    const bool alive = ::IsWindow(window) != FALSE;
                    if (alive && !consoleAlive) windowOutlivedConsole = true;
                    if (alive && driver::IsVisible(window)) anyHidden = false;
                }
                allHidden = allHidden || anyHidden;
                return program->Wait(0) != STILL_ACTIVE;
            },
            30000);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(allHidden);
        EXPECT_FALSE(windowOutlivedConsole);
        EXPECT_EQ(program->Wait(0), 0u);
        // The assignment in Start builds the new program before it destroys the old one. Resetting
        // here ends the first run completely before the second begins.
        program.reset();
    }
}

TEST_F(ConsoleEndToEndTest, TheConsoleCannotGetNarrowerThanAtStartAndTheLogNeverGetsANegativeHeight)
{
    Start("sensor front status=NotPowered\n");
    RECT outer{};
    ::GetWindowRect(console, &outer);
    // The console fills this in when asked for its size limits. The smallest width it allows must
    // equal its width at start. The timeout keeps a console that hangs from blocking the test.
    MINMAXINFO limits{};
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(console, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits), SMTO_ABORTIFHUNG, 5000,
                          &ignored);
    EXPECT_EQ(limits.ptMinTrackSize.x, outer.right - outer.left);

    // These outer heights leave no room for the log below the other controls. Its top and bottom
    // must then coincide, rather than cross and give a negative height.
    for (int height : {200, 150, 100}) {
        ::SetWindowPos(console, nullptr, 0, 0, outer.right - outer.left, height, SWP_NOMOVE | SWP_NOZORDER);
        const RECT log = ControlRect(console, kStatusLog);
        EXPECT_EQ(log.bottom - log.top, 0) << height;
    }
    ::SetWindowPos(console, nullptr, 0, 0, outer.right - outer.left + 200, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    ::GetClientRect(console, &client);
    // After widening by 200, the heading must reach to 25 pixels from the right edge of the client
    // area, and the log to 20 pixels from its bottom edge, so both follow the new size.
    EXPECT_EQ(ControlRect(console, kHeading).right, client.right - 25);
    EXPECT_EQ(ControlRect(console, kStatusLog).bottom, client.bottom - 20);
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, AWindowThatCannotStartIsLoggedInTheConsole)
{
    Start("sensor good\nsensor bad initialise=0x80004005\n");
    ASSERT_TRUE(driver::WaitFor([&] { return LogRows().size() >= 3; }, 30000))
        << "log rows: " << LogRows().size();
    // Rows 0 and 1 are the statuses of both sensors at start. Row 2 is the failure, logged under
    // the sensor's name with "Window failed" in place of a status.
    const Rows log = LogRows();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0][0], L"good");
    EXPECT_EQ(log[1][0], L"bad");
    EXPECT_EQ(log[1][1], L"Connected");
    EXPECT_EQ(log[2][0], L"bad");
    EXPECT_EQ(log[2][1], L"Window failed");
    EXPECT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 1; }, 30000));
    // Counts hidden windows too, so the failed start must not have left one behind. The one
    // visible window shows that the failure didn't hold up the good sensor.
    EXPECT_EQ(program->Windows(kSensorWindow).size(), 1u);
    e2e::Screenshot(console, "console-window-failed");
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, WhileManyWindowsStartTheConsoleAnswersAndACloseIsServedBetweenTwoStarts)
{
    constexpr int kSensors = 16;
    std::string scenario;
    for (int i = 0; i < kSensors; ++i) scenario += "sensor s" + std::to_string(100 + i) + "\n";
    Start(scenario);
    // The console shows before the windows start, and answers while they start one after the other.
    EXPECT_EQ(SensorRows().size(), static_cast<std::size_t>(kSensors));
    // Collects every handle seen in any poll. Windows may already be closing while others would
    // still start, so the number present at one moment would not tell how many were started.
    std::set<HWND> seen;
    ASSERT_TRUE(driver::WaitFor(
        [&] {
            for (HWND window : program->Windows(kSensorWindow)) seen.insert(window);
            return !seen.empty();
        },
        60000));
    driver::Close(console);
    const bool ended = driver::WaitFor(
        [&] {
            for (HWND window : program->Windows(kSensorWindow)) seen.insert(window);
            return program->Wait(0) != STILL_ACTIVE;
        },
        120000);
    ASSERT_TRUE(ended) << "the program did not end after its console was closed";
    EXPECT_EQ(program->Wait(0), 0u);
    // With 16 sensors, at most 15 different windows may have been seen. Had the close waited
    // behind all the starts, the set could have reached 16.
    EXPECT_LT(seen.size(), static_cast<std::size_t>(kSensors)) << "every window started before the close was served";
}

TEST_F(ConsoleEndToEndTest, ASensorThatGoesDisconnectedAndComesBackReadyGetsOneWindowAgain)
{
    // Unplugged and plugged in again, once slowly and then ten times at once.
    std::string scenario = "sensor b1\nat 4 status b1 Disconnected\nat 6 status b1 0\n";
    // Each pair ends with ready, so whatever the console does in between, the sensor must finish
    // with one window.
    for (int i = 0; i < 10; ++i) scenario += "at 9 status b1 Disconnected\nat 9 status b1 0\n";
    scenario += "at 9 attach last status=NotPowered\n";
    Start(scenario);
    ASSERT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 1; }, 20000));
    const HWND first = VisibleSensorWindows().at(0);
    ASSERT_EQ(LogRows().size(), 1u) << "the program started too slowly for this scenario";

    EXPECT_TRUE(driver::WaitFor([&] { return !::IsWindow(first); }, 30000)) << "the unplugged sensor kept its window";
    EXPECT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 1; }, 30000))
        << "the sensor plugged in again got no window";
    // The row of "last" is the second one and comes from the final report of the scenario. Its
    // presence shows that the burst before it has been taken in.
    ASSERT_TRUE(driver::WaitFor([&] { return SensorRows().size() == 2; }, 30000));
    EXPECT_EQ(SensorRows(), (Rows{{L"b1", L"Connected"}, {L"last", L"NotPowered"}}));
    std::vector<HWND> windows;
    EXPECT_TRUE(driver::WaitFor(
        [&] {
            // Checks the unfiltered list, so a hidden window left over from the burst would keep
            // the condition from holding. The list is declared outside for the failure message.
            windows = program->Windows(kSensorWindow);
            return windows.size() == 1 && driver::IsVisible(windows[0]);
        },
        60000))
        << "sensor windows after the burst: " << windows.size();
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, AfterABurstOfStatusChangesTheWindowsMatchTheLastStatuses)
{
    // A thousand reports at once: both sensors flip between ready and not powered; "up" ends ready, "down" ends not
    // powered.
    constexpr int kFlips = 250;
    // Both sensors start ready, so the first report for "down" repeats the status it already has.
    // It is logged all the same and counts in the total below.
    std::string scenario = "sensor up\nsensor down\n";
    for (int i = 0; i < kFlips; ++i) {
        scenario += "at 4 status up NotPowered\nat 4 status up 0\n";
        scenario += "at 4 status down 0\nat 4 status down NotPowered\n";
    }
    // Reported after the burst: its row says that the console has had every report.
    scenario += "at 4 attach last status=NotPowered\n";
    Start(scenario);
    ASSERT_TRUE(driver::WaitFor([&] { return SensorRows().size() == 3; }, 120000))
        << "sensor rows: " << SensorRows().size();
    EXPECT_EQ(SensorRows(), (Rows{{L"up", L"Connected"}, {L"down", L"NotPowered"}, {L"last", L"NotPowered"}}));
    // Every report is logged once, in order. A window whose start-up met a sensor that had just lost its power may be
    // logged as failed too; the reports after it decide.
    Rows statuses;
    for (const auto& row : LogRows()) {
        if (row.at(1) != L"Window failed") statuses.push_back(row);
    }
    // Two statuses at start, four reports in each of the 250 rounds and one for "last" make 2 +
    // 1000 + 1 = 1003 rows.
    ASSERT_EQ(statuses.size(), 3 + 4 * kFlips);
    for (int i = 0; i < kFlips; ++i) {
        // The rows of round i begin after the two from the start: round 0 at 2 and round 249 at
        // 998. The first two of the four belong to "up", not powered and then ready. The other two
        // belong to "down" and are covered by the count.
        const std::size_t at = 2 + 4 * static_cast<std::size_t>(i);
        EXPECT_EQ(statuses[at][1], L"NotPowered") << at;
        EXPECT_EQ(statuses[at + 1][1], L"Connected") << at;
    }
    // The windows follow the reports one start at a time; they end as the last reports say.
    std::vector<HWND> visible;
    EXPECT_TRUE(driver::WaitFor(
        [&] {
            visible = VisibleSensorWindows();
            // The one visible window must also be the only one, so that "down" keeps neither a
            // visible nor a hidden window after its last report.
            return visible.size() == 1 && program->Windows(kSensorWindow).size() == 1;
        },
        120000))
        << "sensor windows: " << program->Windows(kSensorWindow).size() << ", visible: " << visible.size();
    EXPECT_EQ(CloseConsole(), 0u);
}

}  // namespace
