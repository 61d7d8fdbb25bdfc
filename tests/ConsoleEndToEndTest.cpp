// The console as a user meets it while sensors come and go: the no-sensor notice and its link, the sensor list and
// the status log, the sensor windows it starts, shows and closes (also a window that cannot start, many windows
// starting at once and a burst of status changes), and the end of the program.
#include "tests/EndToEnd.h"

#include "resources/Captions.h"
#include "resources/resource.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cwctype>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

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
constexpr int kRowHeight = 55;

using Rows = std::vector<std::vector<std::wstring>>;

// The control's window rectangle in its parent's client coordinates.
RECT ControlRect(HWND console, int id)
{
    RECT rect{};
    ::GetWindowRect(driver::Control(console, id), &rect);
    ::MapWindowPoints(HWND_DESKTOP, console, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool Shown(HWND console, int id) { return driver::IsVisible(driver::Control(console, id)); }

// "9:05 PM": the hour of the 12-hour clock without a leading zero, the minute, a blank, AM or PM.
bool IsLogTime(const std::wstring& text)
{
    const std::size_t colon = text.find(L':');
    if (colon != 1 && colon != 2) return false;
    const int hour = std::stoi(text.substr(0, colon));
    if (text[0] == L'0' || hour < 1 || hour > 12) return false;
    if (text.size() != colon + 6 || !std::iswdigit(text[colon + 1]) || !std::iswdigit(text[colon + 2])) return false;
    if (text[colon + 1] > L'5' || text[colon + 3] != L' ') return false;
    const std::wstring marker = text.substr(colon + 4);
    return marker == L"AM" || marker == L"PM";
}

// The gaps, in seconds, between the timed events of a scenario, tried in turn: a test that looks at the program
// between two events starts it again with longer gaps when it was too slow to be looked at in time.
const int kGaps[] = {4, 8, 16, 32};

// The scenario with "@" standing for `gap` seconds and "@N" for N + 1 gaps.
std::string Timed(const std::string& scenario, int gap)
{
    std::string text;
    for (std::size_t i = 0; i < scenario.size(); ++i) {
        if (scenario[i] != '@') {
            text += scenario[i];
            continue;
        }
        int steps = 1;
        if (i + 1 < scenario.size() && std::isdigit(static_cast<unsigned char>(scenario[i + 1]))) {
            steps += scenario[++i] - '0';
        }
        text += std::to_string(steps * gap);
    }
    return text;
}

class ConsoleEndToEndTest : public testing::Test {
protected:
    // Starts the program with the scenario and waits for its console to show.
    void Start(const std::string& scenario, bool separateWriters = false)
    {
        program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", scenario), separateWriters);
        ASSERT_TRUE(program->Started());
        std::vector<HWND> consoles;
        ASSERT_TRUE(program->WaitForShownWindows(kConsole, 1, &consoles));
        console = consoles[0];
    }
    // Ends a program that was too slow for the gaps of its scenario.
    void Stop()
    {
        if (program) CloseConsole();
        program.reset();
    }

    Rows SensorRows() const { return driver::ListRows(driver::Control(console, kSensorList)); }
    Rows LogRows() const { return driver::ListRows(driver::Control(console, kStatusLog)); }
    testing::AssertionResult WaitForLogRows(std::size_t count) const
    {
        Rows seen;
        return e2e::Eventually(
            std::to_string(count) + " status log entries",
            [&] {
                seen = LogRows();
                return seen.size() >= count;
            },
            [&] { return e2e::Describe(seen); });
    }
    std::vector<HWND> VisibleSensorWindows() const { return program->ShownWindows(kSensorWindow); }

    // Looks at the program until, in one look, `state` holds and the status log has `entries` entries. The log is
    // read last: a status change is logged only after all that the console does for it, so such a look shows the
    // state between the `entries`-th logged change and the next one (when the next change starts a window, the
    // scenario logs another change first). False when the log got past `entries` first: the program was slower
    // than the scenario's gaps, or the state was wrong; `seen` says what the last look saw.
    bool WhileLogHas(std::size_t entries, const std::function<bool()>& state, const std::function<std::string()>& seen)
    {
        std::size_t logged = 0;
        bool held = false;
        driver::WaitFor(
            [&] {
                held = state();
                logged = LogRows().size();
                return logged > entries || (held && logged == entries);
            },
            e2e::kHangMs);
        if (held && logged == entries) return true;
        lastLook = seen() + "; " + std::to_string(logged) + " log entries";
        return false;
    }

    // WhileLogHas for two states: no sensor window with `rows` in the sensor list, and one sensor window shown.
    bool WhileLogHasNoWindowAndRows(std::size_t entries, const Rows& rows)
    {
        return WhileLogHas(
            entries, [&] { return program->Windows(kSensorWindow).empty() && SensorRows() == rows; },
            [&] { return e2e::Describe(program->Windows(kSensorWindow)) + ", " + e2e::Describe(SensorRows()); });
    }
    bool WhileLogHasOneShownWindow(std::size_t entries, HWND* shown)
    {
        return WhileLogHas(
            entries,
            [&] {
                const std::vector<HWND> visible = VisibleSensorWindows();
                *shown = visible.size() == 1 ? visible[0] : nullptr;
                return *shown != nullptr;
            },
            [&] { return e2e::Describe(program->Windows(kSensorWindow)); });
    }

    // Closes the console as the user would and returns the exit code.
    DWORD CloseConsole()
    {
        driver::Close(console);
        return program->Wait(e2e::kHangMs);
    }

    std::unique_ptr<e2e::Program> program;
    HWND console = nullptr;
    std::string lastLook;
};

// Where the shell's "open" of a web address ends up under Wine: the browser launcher runs the first program of this
// list, with the address as its last argument. The test's launcher writes the address to a file instead.
class BrowserLauncher {
public:
    explicit BrowserLauncher(const std::string& recordFile)
    {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr);
        std::wstring command = L"/bin/sh -c \"printf %s \\\"$0\\\" > " + driver::Widen(recordFile) + L"\"";
        command.push_back(L'\0');
        command.push_back(L'\0');
        ::RegSetValueExW(key, L"Browsers", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>(command.size() * sizeof(wchar_t)));
    }
    ~BrowserLauncher()
    {
        ::RegDeleteValueW(key, L"Browsers");
        ::RegCloseKey(key);
    }
    BrowserLauncher(const BrowserLauncher&) = delete;
    BrowserLauncher& operator=(const BrowserLauncher&) = delete;

private:
    HKEY key = nullptr;
};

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

    const std::string record = "/tmp/pavoret-e2e-more-info-" + std::to_string(::GetCurrentProcessId()) + ".txt";
    const std::wstring recordPath = e2e::WindowsPath(record);
    ::DeleteFileW(recordPath.c_str());
    {
        BrowserLauncher launcher(record);
        driver::Click(driver::Control(console, kMoreInfo));
        EXPECT_TRUE(e2e::Eventually("the browser launcher to be asked for the address",
                                    [&] { return !ReadFile(recordPath).empty(); }));
    }
    EXPECT_EQ(ReadFile(recordPath), "https://pavoret.example.org/docs");
    ::DeleteFileW(recordPath.c_str());
    EXPECT_TRUE(program->Windows(kSensorWindow).empty());
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, TwoReadySensorsAtStartShowTheirWindowsOnlyOnceTheConsoleIsShown)
{
    program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", "sensor front\nsensor side\n"));
    ASSERT_TRUE(program->Started());
    // Watched from the program's start: no sensor window may be visible before the console is. Each look reads the
    // sensor windows first and the console second, so a console seen shown was shown before any window seen.
    bool shownBeforeConsole = false;
    std::size_t visible = 0;
    EXPECT_TRUE(e2e::Eventually(
        "both sensor windows to show",
        [&] {
            visible = VisibleSensorWindows().size();
            bool consoleShown = false;
            for (HWND window : program->Windows(kConsole)) consoleShown = consoleShown || driver::IsVisible(window);
            if (visible > 0 && !consoleShown) shownBeforeConsole = true;
            return visible == 2;
        },
        [&] { return e2e::Describe(program->Windows(kSensorWindow)); }));
    EXPECT_FALSE(shownBeforeConsole);
    console = program->WaitForWindows(kConsole, 1).at(0);
    EXPECT_EQ(SensorRows(), (Rows{{L"front", L"Connected"}, {L"side", L"Connected"}}));
    e2e::Screenshot(console, "console-with-two-sensors");
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, ASensorThatBecomesReadyLaterGetsAWindowThatShowsItselfAtOnce)
{
    for (int gap : kGaps) {
        SCOPED_TRACE("events " + std::to_string(gap) + " s apart");
        // The repeated NotPowered is logged before the ready report starts the window.
        ASSERT_NO_FATAL_FAILURE(
            Start(Timed("sensor late status=NotPowered\nat @ status late NotPowered\nat @ status late 0\n", gap)));
        if (!WhileLogHasNoWindowAndRows(1, {{L"late", L"NotPowered"}})) {
            Stop();
            continue;
        }
        std::vector<HWND> shown;
        EXPECT_TRUE(program->WaitForShownWindows(kSensorWindow, 1, &shown));
        EXPECT_EQ(SensorRows(), (Rows{{L"late", L"Connected"}}));
        ASSERT_TRUE(WaitForLogRows(3));
        EXPECT_EQ(LogRows().at(2).at(1), L"Connected");
        EXPECT_EQ(CloseConsole(), 0u);
        return;
    }
    FAIL() << "no sensor window and the row NotPowered were never seen before the sensor became ready: "
           << lastLook;
}

TEST_F(ConsoleEndToEndTest, NotPoweredClosesTheWindowKeepsTheRowAndReadyAgainOpensANewWindow)
{
    for (int gap : kGaps) {
        SCOPED_TRACE("events " + std::to_string(gap) + " s apart");
        // The repeated NotPowered is logged before the ready report starts the new window.
        ASSERT_NO_FATAL_FAILURE(Start(Timed("sensor front\nat @ status front NotPowered\n"
                                            "at @1 status front NotPowered\nat @1 status front 0\n",
                                            gap)));
        HWND first = nullptr;
        if (!WhileLogHasOneShownWindow(1, &first)) {
            Stop();
            continue;
        }
        EXPECT_TRUE(e2e::Eventually("the first window to close", [&] { return !::IsWindow(first); }));
        if (!WhileLogHasNoWindowAndRows(2, {{L"front", L"NotPowered"}})) {
            Stop();
            continue;
        }
        std::vector<HWND> shown;
        EXPECT_TRUE(program->WaitForShownWindows(kSensorWindow, 1, &shown));
        EXPECT_NE(shown.empty() ? nullptr : shown[0], first);
        EXPECT_EQ(SensorRows(), (Rows{{L"front", L"Connected"}}));
        EXPECT_EQ(CloseConsole(), 0u);
        return;
    }
    FAIL() << "the console was never seen between the sensor's status changes: " << lastLook;
}

TEST_F(ConsoleEndToEndTest, ADisconnectClosesTheWindowRemovesTheRowAndMovesTheControlsBelowUp)
{
    for (int gap : kGaps) {
        SCOPED_TRACE("events " + std::to_string(gap) + " s apart");
        // The console lists a sensor before it takes its row away or closes its window: the idle sensor's repeated
        // report, logged first, marks the end of the look before the disconnect.
        ASSERT_NO_FATAL_FAILURE(Start(Timed("sensor front\nsensor side\nsensor idle status=NotPowered\n"
                                            "at @ status idle NotPowered\nat @ detach side\n"
                                            "at @1 attach ghost status=Disconnected\n",
                                            gap)));
        RECT list{}, separator{}, status{}, log{};
        if (!WhileLogHas(
                3,
                [&] {
                    list = ControlRect(console, kSensorList);
                    separator = ControlRect(console, kSeparator);
                    status = ControlRect(console, kStatusHeading);
                    log = ControlRect(console, kStatusLog);
                    return VisibleSensorWindows().size() == 2;
                },
                [&] { return e2e::Describe(program->Windows(kSensorWindow)); })) {
            Stop();
            continue;
        }

        EXPECT_TRUE(e2e::Eventually("one sensor window to remain",
                                    [&] { return program->Windows(kSensorWindow).size() == 1; },
                                    [&] { return e2e::Describe(program->Windows(kSensorWindow)); }));
        EXPECT_TRUE(e2e::Eventually("two sensor rows to remain", [&] { return SensorRows().size() == 2; },
                                    [&] { return e2e::Describe(SensorRows()); }));
        EXPECT_EQ(SensorRows(), (Rows{{L"front", L"Connected"}, {L"idle", L"NotPowered"}}));
        EXPECT_EQ(ControlRect(console, kSensorList).bottom, list.bottom - kRowHeight);
        EXPECT_EQ(ControlRect(console, kSeparator).top, separator.top - kRowHeight);
        EXPECT_EQ(ControlRect(console, kStatusHeading).top, status.top - kRowHeight);
        EXPECT_EQ(ControlRect(console, kStatusLog).top, log.top - kRowHeight);
        EXPECT_EQ(ControlRect(console, kStatusLog).bottom, log.bottom);

        // A sensor the console never knew: only logged.
        ASSERT_TRUE(WaitForLogRows(6));
        EXPECT_EQ(LogRows()[5][0], L"ghost");
        EXPECT_EQ(LogRows()[5][1], L"Disconnected");
        EXPECT_EQ(SensorRows().size(), 2u);
        EXPECT_EQ(ControlRect(console, kSensorList).bottom, list.bottom - kRowHeight);
        EXPECT_EQ(program->Windows(kSensorWindow).size(), 1u);
        EXPECT_EQ(CloseConsole(), 0u);
        return;
    }
    FAIL() << "the two sensor windows were never seen before the first sensor left: " << lastLook;
}

TEST_F(ConsoleEndToEndTest, AWindowTheUserClosedIsNotReopenedUntilTheSensorReportsReadyAgain)
{
    for (int gap : kGaps) {
        SCOPED_TRACE("events " + std::to_string(gap) + " s apart");
        // Another sensor's report is logged before the ready report starts the new window.
        ASSERT_NO_FATAL_FAILURE(
            Start(Timed("sensor front\nat @ attach other status=NotPowered\nat @ status front 0\n", gap)));
        HWND first = nullptr;
        if (!WhileLogHasOneShownWindow(1, &first)) {
            Stop();
            continue;
        }
        driver::Close(first);
        EXPECT_TRUE(e2e::Eventually("the closed window to go", [&] { return !::IsWindow(first); }));
        // Watched until the next report is logged: no window comes back by itself meanwhile. A window seen in a
        // look whose log, read after the windows, still has one entry came back before any report.
        std::vector<HWND> reopened;
        EXPECT_TRUE(e2e::Eventually("the next status report", [&] {
            const std::vector<HWND> windows = program->Windows(kSensorWindow);
            const std::size_t logged = LogRows().size();
            if (logged == 1 && !windows.empty()) reopened = windows;
            return logged > 1;
        }));
        EXPECT_TRUE(reopened.empty()) << "a window came back before the sensor reported ready again: "
                                      << e2e::Describe(reopened);
        EXPECT_EQ(SensorRows().at(0), (std::vector<std::wstring>{L"front", L"Connected"}));

        ASSERT_TRUE(WaitForLogRows(3));
        EXPECT_TRUE(program->WaitForShownWindows(kSensorWindow, 1));
        EXPECT_EQ(CloseConsole(), 0u);
        return;
    }
    FAIL() << "the sensor window was never seen before the sensor reported ready again: " << lastLook;
}

TEST_F(ConsoleEndToEndTest, EveryStatusChangeIsLoggedAndNamesDifferingInCaseShareARow)
{
    Start("sensor Front status=NotPowered\nat 2 attach FRONT status=NotReady\nat 3 status Front 0x12345678\n");
    ASSERT_TRUE(WaitForLogRows(3));
    const Rows log = LogRows();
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

// The runs of pixel rows of `image` inside `rect` (screen coordinates) that hold dark pixels: one for each line of
// text, each as its first and last row.
std::vector<std::pair<int, int>> InkLines(const driver::Image& image, const RECT& rect)
{
    std::vector<std::pair<int, int>> lines;
    for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, image.height); ++y) {
        bool ink = false;
        for (int x = std::max<int>(rect.left, 0); x < std::min<int>(rect.right, image.width) && !ink; ++x) {
            const std::uint32_t p = image.At(x, y);
            ink = ((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128;
        }
        if (!ink) continue;
        if (!lines.empty() && lines.back().second == y - 1) {
            lines.back().second = y;
        } else {
            lines.push_back({y, y});
        }
    }
    return lines;
}

RECT ScreenRect(HWND control)
{
    RECT rect{};
    ::GetWindowRect(control, &rect);
    return rect;
}

TEST_F(ConsoleEndToEndTest, WithFourSensorsTheHeadingStaysOnOneLineAndTheLogShowsItsNewestEntries)
{
    Start("sensor alpha status=NotPowered\nsensor beta status=NotPowered\n"
          "sensor gamma status=NotPowered\nsensor delta status=NotPowered\n");
    ASSERT_TRUE(WaitForLogRows(4));
    HWND heading = driver::Control(console, kHeading);
    HWND log = driver::Control(console, kStatusLog);

    // The heading's text in the console's heading font, measured here: the same fonts stand in for it.
    HFONT font = ::CreateFontW(25, 0, 0, 0, FW_MEDIUM, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"Segoe UI");
    HDC screen = ::GetDC(nullptr);
    const HGDIOBJ previous = ::SelectObject(screen, font);
    SIZE text{};
    const std::wstring title = L"Pavoret Connected Devices";
    ::GetTextExtentPoint32W(screen, title.c_str(), static_cast<int>(title.size()), &text);
    ::SelectObject(screen, previous);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(font);
    RECT client{};
    ::GetClientRect(heading, &client);
    EXPECT_GE(client.right, text.cx) << "the heading is narrower than its text";
    EXPECT_GE(client.bottom, text.cy);

    // Four rows of the log fit, and the newest is among those shown.
    DWORD_PTR perPage = 0, top = 0;
    ::SendMessageTimeoutW(log, LVM_GETCOUNTPERPAGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &perPage);
    ::SendMessageTimeoutW(log, LVM_GETTOPINDEX, 0, 0, SMTO_ABORTIFHUNG, 5000, &top);
    EXPECT_GE(perPage, 3u);
    EXPECT_GE(top + perPage, LogRows().size()) << "the newest entry is scrolled out of view";

    // And so the X display shows them: the heading's text on one line, three or more lines of the log.
    std::vector<std::pair<int, int>> headingLines, logLines;
    EXPECT_TRUE(e2e::Eventually(
        "the X display to show the heading on one line and three log entries",
        [&] {
            driver::RaiseAndRepaint(console);
            const driver::Image display = driver::CaptureXDisplay();
            headingLines = InkLines(display, ScreenRect(heading));
            logLines = InkLines(display, ScreenRect(log));
            return !headingLines.empty() && headingLines.back().second - headingLines.front().first < text.cy &&
                   logLines.size() >= 3;
        },
        [&] {
            return std::to_string(headingLines.size()) + " runs of text rows in the heading, " +
                   std::to_string(logLines.size()) + " in the log";
        }));
    e2e::Screenshot(console, "console-with-four-sensors");
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, ClosingTheConsoleHidesTheWindowsAtOnceAndEndsOnlyAfterAllOfThem)
{
    for (bool separateWriters : {false, true}) {
        SCOPED_TRACE(separateWriters ? "separate writers" : "one writer");
        Start("sensor a\nsensor b\nsensor c\n", separateWriters);
        std::vector<HWND> windows;
        ASSERT_TRUE(program->WaitForShownWindows(kSensorWindow, 3, &windows));
        driver::Close(console);

        bool windowOutlivedConsole = false;
        bool allHidden = false;
        const bool ended = driver::WaitFor(
            [&] {
                const bool consoleAlive = ::IsWindow(console) != FALSE;
                bool anyHidden = true;
                for (HWND window : windows) {
                    const bool alive = ::IsWindow(window) != FALSE;
                    if (alive && !consoleAlive) windowOutlivedConsole = true;
                    if (alive && driver::IsVisible(window)) anyHidden = false;
                }
                allHidden = allHidden || anyHidden;
                return program->Wait(0) != STILL_ACTIVE;
            },
            e2e::kHangMs);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(allHidden);
        EXPECT_FALSE(windowOutlivedConsole);
        EXPECT_EQ(program->Wait(0), 0u);
        program.reset();
    }
}

TEST_F(ConsoleEndToEndTest, TheConsoleCannotGetNarrowerThanAtStartAndTheLogNeverGetsANegativeHeight)
{
    Start("sensor front status=NotPowered\n");
    RECT outer{};
    ::GetWindowRect(console, &outer);
    MINMAXINFO limits{};
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(console, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits), SMTO_ABORTIFHUNG, 5000,
                          &ignored);
    EXPECT_EQ(limits.ptMinTrackSize.x, outer.right - outer.left);

    for (int height : {200, 150, 100}) {
        ::SetWindowPos(console, nullptr, 0, 0, outer.right - outer.left, height, SWP_NOMOVE | SWP_NOZORDER);
        const RECT log = ControlRect(console, kStatusLog);
        EXPECT_EQ(log.bottom - log.top, 0) << height;
    }
    ::SetWindowPos(console, nullptr, 0, 0, outer.right - outer.left + 200, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    ::GetClientRect(console, &client);
    EXPECT_EQ(ControlRect(console, kHeading).right, client.right - 25);
    EXPECT_EQ(ControlRect(console, kStatusLog).bottom, client.bottom - 20);
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(ConsoleEndToEndTest, AWindowThatCannotStartIsLoggedInTheConsole)
{
    Start("sensor good\nsensor bad initialise=0x80004005\n");
    ASSERT_TRUE(WaitForLogRows(3));
    const Rows log = LogRows();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0][0], L"good");
    EXPECT_EQ(log[1][0], L"bad");
    EXPECT_EQ(log[1][1], L"Connected");
    EXPECT_EQ(log[2][0], L"bad");
    EXPECT_EQ(log[2][1], L"Window failed");
    EXPECT_TRUE(program->WaitForShownWindows(kSensorWindow, 1));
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
    std::set<HWND> seen;
    ASSERT_TRUE(e2e::Eventually("a sensor window", [&] {
        for (HWND window : program->Windows(kSensorWindow)) seen.insert(window);
        return !seen.empty();
    }));
    driver::Close(console);
    ASSERT_TRUE(e2e::Eventually(
        "the program to end after its console was closed",
        [&] {
            for (HWND window : program->Windows(kSensorWindow)) seen.insert(window);
            return program->Wait(0) != STILL_ACTIVE;
        },
        [&] { return std::to_string(seen.size()) + " sensor windows seen"; }, 2 * e2e::kHangMs));
    EXPECT_EQ(program->Wait(0), 0u);
    EXPECT_LT(seen.size(), static_cast<std::size_t>(kSensors)) << "every window started before the close was served";
}

TEST_F(ConsoleEndToEndTest, ASensorThatGoesDisconnectedAndComesBackReadyGetsOneWindowAgain)
{
    for (int gap : kGaps) {
        SCOPED_TRACE("events " + std::to_string(gap) + " s apart");
        // Unplugged and plugged in again, once slowly and then ten times at once.
        std::string scenario = "sensor b1\nat @ status b1 Disconnected\nat @1 status b1 0\n";
        for (int i = 0; i < 10; ++i) scenario += "at @2 status b1 Disconnected\nat @2 status b1 0\n";
        scenario += "at @2 attach last status=NotPowered\n";
        ASSERT_NO_FATAL_FAILURE(Start(Timed(scenario, gap)));
        HWND first = nullptr;
        if (!WhileLogHasOneShownWindow(1, &first)) {
            Stop();
            continue;
        }

        EXPECT_TRUE(e2e::Eventually("the unplugged sensor's window to close", [&] { return !::IsWindow(first); }));
        EXPECT_TRUE(e2e::Eventually("a window for the sensor plugged in again",
                                    [&] { return VisibleSensorWindows().size() == 1; },
                                    [&] { return e2e::Describe(program->Windows(kSensorWindow)); }));
        EXPECT_TRUE(e2e::Eventually("the last sensor's row", [&] { return SensorRows().size() == 2; },
                                    [&] { return e2e::Describe(SensorRows()); }));
        EXPECT_EQ(SensorRows(), (Rows{{L"b1", L"Connected"}, {L"last", L"NotPowered"}}));
        std::vector<HWND> windows;
        EXPECT_TRUE(e2e::Eventually(
            "one shown sensor window after the burst",
            [&] {
                windows = program->Windows(kSensorWindow);
                return windows.size() == 1 && driver::IsVisible(windows[0]);
            },
            [&] { return e2e::Describe(windows); }));
        EXPECT_EQ(CloseConsole(), 0u);
        return;
    }
    FAIL() << "the first sensor window was never seen before the sensor was unplugged: " << lastLook;
}

TEST_F(ConsoleEndToEndTest, AfterABurstOfStatusChangesTheWindowsMatchTheLastStatuses)
{
    // A thousand reports at once: both sensors flip between ready and not powered; "up" ends ready, "down" ends not
    // powered.
    constexpr int kFlips = 250;
    std::string scenario = "sensor up\nsensor down\n";
    for (int i = 0; i < kFlips; ++i) {
        scenario += "at 4 status up NotPowered\nat 4 status up 0\n";
        scenario += "at 4 status down 0\nat 4 status down NotPowered\n";
    }
    // Reported after the burst: its row says that the console has had every report.
    scenario += "at 4 attach last status=NotPowered\n";
    Start(scenario);
    ASSERT_TRUE(e2e::Eventually(
        "the row of the sensor reported after the burst", [&] { return SensorRows().size() == 3; },
        [&] { return e2e::Describe(SensorRows()); }, 2 * e2e::kHangMs));
    EXPECT_EQ(SensorRows(), (Rows{{L"up", L"Connected"}, {L"down", L"NotPowered"}, {L"last", L"NotPowered"}}));
    // Every report is logged once, in order. A window whose start-up met a sensor that had just lost its power may be
    // logged as failed too; the reports after it decide.
    Rows statuses;
    for (const auto& row : LogRows()) {
        if (row.at(1) != L"Window failed") statuses.push_back(row);
    }
    ASSERT_EQ(statuses.size(), 3 + 4 * kFlips);
    for (int i = 0; i < kFlips; ++i) {
        const std::size_t at = 2 + 4 * static_cast<std::size_t>(i);
        EXPECT_EQ(statuses[at][1], L"NotPowered") << at;
        EXPECT_EQ(statuses[at + 1][1], L"Connected") << at;
    }
    // The windows follow the reports one start at a time; they end as the last reports say.
    EXPECT_TRUE(e2e::Eventually(
        "one sensor window, shown",
        [&] { return VisibleSensorWindows().size() == 1 && program->Windows(kSensorWindow).size() == 1; },
        [&] { return e2e::Describe(program->Windows(kSensorWindow)); }, 2 * e2e::kHangMs));
    EXPECT_EQ(CloseConsole(), 0u);
}

}  // namespace
