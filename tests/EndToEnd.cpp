/*
 * Watches a program from outside, through its windows and through what the X display really shows
 * of them. Waiting for a condition goes through driver::WaitFor: each poll leaves its findings in
 * captured locals, and after a timeout these become the failure text, put together by the Describe
 * overloads. The checks of controls raise the window, capture the display and count colours inside
 * screen rectangles, which is why places are converted to screen coordinates first. Scenario files
 * and screenshots go to a folder named after the running test.
 */
#include "tests/EndToEnd.h"

#include "resources/Captions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace e2e {

// `seen` is called once, after the time is over, so it may look at the windows afresh or report
// what the last poll stored. It may be empty, as it is by default; the message then ends after the
// awaited text. The time is given in whole seconds, so 60000 reads as "60 s".
testing::AssertionResult Eventually(const std::string& awaited, const std::function<bool()>& condition,
                                    const std::function<std::string()>& seen, DWORD timeoutMs)
{
    if (driver::WaitFor(condition, timeoutMs)) return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "waited " << timeoutMs / 1000 << " s for " << awaited;
    if (seen) failure << "; saw " << seen();
    return failure;
}

std::string Describe(HWND window)
{
    std::ostringstream text;
    text << window;
    // A window can be destroyed between the check that failed and its description; then only the
    // handle is given, since there is no text or place left to ask for.
    if (!::IsWindow(window)) return text.str() + " (gone)";
    RECT rect{};
    ::GetWindowRect(window, &rect);
    text << " \"" << driver::Narrow(driver::Text(window)) << "\" " << (driver::IsVisible(window) ? "shown" : "hidden")
         << " at " << rect.left << "," << rect.top << " " << rect.right - rect.left << "x" << rect.bottom - rect.top;
    return text.str();
}

std::string Describe(const std::vector<HWND>& windows)
{
    std::string text = std::to_string(windows.size()) + (windows.size() == 1 ? " window" : " windows");
    // The colon comes before the first window and semicolons before the later ones, so an empty
    // list gives just "0 windows".
    for (std::size_t i = 0; i < windows.size(); ++i) text += (i ? "; " : ": ") + Describe(windows[i]);
    return text;
}

std::string Describe(const std::vector<std::vector<std::wstring>>& rows)
{
    std::string text = std::to_string(rows.size()) + (rows.size() == 1 ? " row" : " rows");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text += i ? " | " : ": ";
        for (std::size_t j = 0; j < rows[i].size(); ++j) text += (j ? ", " : "") + driver::Narrow(rows[i][j]);
    }
    return text;
}

RECT ScreenRect(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// GetClientRect measures from the client area's own corner, so left and top are 0 until
// MapWindowPoints moves the rectangle to the screen. The RECT is passed as two POINTs, its top
// left and bottom right corners, hence the count of 2.
RECT ClientScreenRect(HWND window)
{
    RECT rect{};
    ::GetClientRect(window, &rect);
    ::MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Shared edges count as inside, so a rectangle lies inside itself; one pixel beyond any side is
// enough to fail.
bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string Describe(const RECT& rect)
{
    std::ostringstream text;
    text << rect.left << "," << rect.top << "-" << rect.right << "," << rect.bottom;
    return text.str();
}

bool FindImageViews(HWND window, ImageViews* views)
{
    bool found[2] = {false, false};
    // Only direct children are visited, in z-order, which says nothing about left and right. The
    // view is therefore told by its place: a client origin at x = 0 in the window's client area is
    // the colour view, any other x the depth view. `views` may be half filled when the result is
    // false.
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (driver::ClassName(child) != L"#32770" || !::IsWindowVisible(child)) continue;
        POINT origin{0, 0};
        ::MapWindowPoints(child, window, &origin, 1);
        if (origin.y != 0) continue;
        const bool color = origin.x == 0;
        (color ? views->color : views->depth) = ClientScreenRect(child);
        found[color ? 0 : 1] = true;
    }
    return found[0] && found[1];
}

std::string ControlName(HWND control)
{
    return "control " + std::to_string(::GetDlgCtrlID(control)) + " (" + driver::Narrow(driver::ClassName(control)) +
           " \"" + driver::Narrow(driver::Text(control)) + "\")";
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    // The line break comes first, so the list starts below the sentence it is appended to, and an
    // empty list adds nothing.
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

driver::Image XDisplay(HWND window, Repaint repaint)
{
    std::string error;
    const bool answered = repaint == Repaint::Now ? driver::RaiseAndRepaint(window) : driver::Raise(window);
    // Neither this failure nor the expectation on the width ends the function: the test is marked
    // as failed and the picture is returned all the same, with width 0 if the capture failed.
    // Inside a polled condition the mark stays even when a later poll succeeds.
    if (!answered) ADD_FAILURE() << Describe(window) << " does not answer";
    driver::Image display = driver::CaptureXDisplay(&error);
    EXPECT_GT(display.width, 0) << error;
    return display;
}

std::vector<std::string> MisplacedControls(HWND window, HWND container)
{
    std::vector<std::string> problems;
    const RECT client = ClientScreenRect(window);
    const RECT frame = ClientScreenRect(container);
    for (HWND control = ::GetWindow(container, GW_CHILD); control; control = ::GetWindow(control, GW_HWNDNEXT)) {
        const RECT rect = ScreenRect(control);
        // The window is checked before the panel, so a control that reaches beyond both is
        // reported once, against the window. Being hidden is checked apart from that and can add a
        // second line for the same control.
        if (!Inside(rect, client)) {
            problems.push_back(ControlName(control) + " at " + Describe(rect) +
                               " reaches beyond the window's client area " + Describe(client));
        } else if (!Inside(rect, frame)) {
            problems.push_back(ControlName(control) + " at " + Describe(rect) + " reaches beyond its panel " +
                               Describe(frame));
        }
        if (!::IsWindowVisible(control)) problems.push_back(ControlName(control) + " is hidden");
    }
    return problems;
}

namespace {

// A label whose text is empty or all spaces leaves a rectangle of one colour even when it is drawn
// properly, so the search for blank controls must pass over it. Controls of other classes are
// expected to draw something whatever their text.
bool ShowsSomething(HWND control)
{
    if (driver::ClassName(control) != L"Static") return true;
    return driver::Text(control).find_first_not_of(L' ') != std::wstring::npos;
}

std::vector<std::string> BlankControls(HWND container, const driver::Image& display)
{
    std::vector<std::string> blank;
    for (HWND control = ::GetWindow(container, GW_CHILD); control; control = ::GetWindow(control, GW_HWNDNEXT)) {
        if (!ShowsSomething(control)) continue;
        const RECT rect = ScreenRect(control);
        if (driver::CountColours(display, rect.left, rect.top, rect.right, rect.bottom) < 2) {
            blank.push_back(ControlName(control) + " at " + Describe(rect));
        }
    }
    return blank;
}

}  // namespace

testing::AssertionResult ShowsEveryControl(HWND window, HWND container, const std::string& what, Repaint repaint)
{
    // Lives outside the condition so that the failure text can list the controls still blank in
    // the last picture without taking another one.
    std::vector<std::string> blank;
    return Eventually(
        "the X display to show every control of " + what,
        [&] {
            blank = BlankControls(container, XDisplay(window, repaint));
            return blank.empty();
        },
        [&] { return "nothing drawn of" + Join(blank); });
}

// Puts the drive in front and turns the slashes round: "/tmp/a.txt" becomes "Z:\tmp\a.txt".
std::wstring WindowsPath(const std::string& unixPath)
{
    std::wstring path = L"Z:" + driver::Widen(unixPath);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

std::wstring ProgramPath(bool separateWriters)
{
    return WindowsPath(separateWriters ? PAVORET_SEPARATE_WRITERS_EXE : PAVORET_EXE);
}

std::wstring OutputFolder()
{
    // Null while no test is running, for example in a suite's set-up; the files then go to the
    // common folder itself.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // CreateDirectoryW makes one level at a time, so the common folder has to come before the
    // test's own. Its result is not looked at, because the folder normally exists from the second
    // call on.
    std::string folder = PAVORET_E2E_OUTPUT;
    ::CreateDirectoryW(WindowsPath(folder).c_str(), nullptr);
    if (test) {
        folder += std::string("/") + test->test_suite_name() + "." + test->name();
        ::CreateDirectoryW(WindowsPath(folder).c_str(), nullptr);
    }
    return WindowsPath(folder);
}

std::wstring WriteScenario(const std::string& name, const std::string& text)
{
    const std::wstring path = OutputFolder() + L"\\" + driver::Widen(name);
    // Binary mode keeps the text byte for byte; text mode would write each "\n" as "\r\n".
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    EXPECT_NE(nullptr, file) << "cannot write " << driver::Narrow(path);
    if (file) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return path;
}

Program::Program(const std::wstring& scenario, bool separateWriters, const std::vector<std::wstring>& environment,
                 const std::wstring& arguments)
{
    std::vector<std::wstring> entries = environment;
    // Added after the caller's own entries, so every started program is given its scenario through
    // this variable.
    entries.push_back(L"PAVORET_SIMULATION=" + scenario);
    process = driver::Process::Start(ProgramPath(separateWriters), entries, arguments);
    EXPECT_TRUE(process.Started()) << "cannot start " << driver::Narrow(ProgramPath(separateWriters));
}

Program::~Program()
{
    // A wait of 0 ms only asks for the state: a program that has already ended is left alone, and
    // one still running is killed so that it does not outlive its test.
    if (process.Started() && process.Wait(0) == STILL_ACTIVE) process.Kill();
}

// Hidden windows are closed too, since Windows() does not filter by visibility. The result of the
// wait is dropped: a caller that needs to know whether the program ended must ask Wait() again,
// where STILL_ACTIVE means it did not.
void Program::CloseAll()
{
    for (HWND w : Windows(kSensorWindowCaption)) driver::Close(w);
    for (HWND w : Windows(kConsoleCaption)) driver::Close(w);
    Wait(30000);
}

testing::AssertionResult SetChecked(HWND box)
{
    // A click toggles the box, so one that is already checked must not be clicked.
    if (!driver::IsChecked(box)) driver::Click(box);
    if (driver::WaitFor([&] { return driver::IsChecked(box); }, 5000)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the box " << ControlName(box) << " never became checked";
}

std::vector<HWND> Program::Windows(const std::wstring& caption) const
{
    return process.Started() ? driver::FindWindows(caption, process.Id()) : std::vector<HWND>{};
}

std::vector<HWND> Program::ShownWindows(const std::wstring& caption) const
{
    std::vector<HWND> shown;
    for (HWND window : Windows(caption)) {
        if (driver::IsVisible(window)) shown.push_back(window);
    }
    return shown;
}

// Stops at `count` windows or more, unlike WaitForShownWindows, which wants the exact number.
// After a timeout it returns what the last poll found without any failure, so callers must check
// the size before they index the result.
std::vector<HWND> Program::WaitForWindows(const std::wstring& caption, std::size_t count, DWORD timeoutMs) const
{
    std::vector<HWND> windows;
    driver::WaitFor(
        [&] {
            windows = Windows(caption);
            return windows.size() >= count;
        },
        timeoutMs);
    return windows;
}

testing::AssertionResult Program::WaitForShownWindows(const std::wstring& caption, std::size_t count,
                                                      std::vector<HWND>* shown) const
{
    std::vector<HWND> windows;
    const testing::AssertionResult result = Eventually(
        std::to_string(count) + " shown \"" + driver::Narrow(caption) + "\" windows",
        [&] {
            windows = ShownWindows(caption);
            return windows.size() == count;
        },
        [&] {
            const DWORD code = process.Started() ? process.Wait(0) : 0;
            // Lists the hidden windows with this caption as well, so that the message tells a
            // window that was never created from one that was not shown.
            return Describe(Windows(caption)) +
                   (code == STILL_ACTIVE ? "" : " (the program ended with exit code " + std::to_string(code) + ")");
        });
    // Filled after a failure too, with the windows of the last poll.
    if (shown) *shown = windows;
    return result;
}

namespace {

// A width of 0 stands for a failed capture and `error` then says why. Nothing is written in that
// case, but the empty picture is still returned.
driver::Image Save(const driver::Image& image, const std::string& name, const std::string& error)
{
    EXPECT_GT(image.width, 0) << "no screenshot " << name << ": " << error;
    if (image.width > 0) {
        const std::wstring path = OutputFolder() + L"\\" + driver::Widen(name) + L".png";
        EXPECT_TRUE(driver::SavePng(image, driver::Narrow(path))) << "cannot save " << driver::Narrow(path);
    }
    return image;
}

}  // namespace

driver::Image Screenshot(HWND window, const std::string& name)
{
    std::string error;
    const driver::Image image = driver::CaptureXWindow(window, &error);
    return Save(image, name, error);
}

driver::Image ScreenshotOfDisplay(const std::string& name)
{
    std::string error;
    const driver::Image image = driver::CaptureXDisplay(&error);
    return Save(image, name, error);
}

namespace {

// The program's open menus (pop-up menu windows) with their places, the rightmost (the last opened) first.
std::vector<std::pair<HWND, RECT>> OpenMenus(DWORD process)
{
    std::vector<std::pair<HWND, RECT>> menus;
    for (HWND window = ::GetTopWindow(nullptr); window; window = ::GetWindow(window, GW_HWNDNEXT)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        // "#32768" is the system's window class for pop-up menus.
        if (owner == process && ::IsWindowVisible(window) && driver::ClassName(window) == L"#32768") {
            menus.emplace_back(window, ScreenRect(window));
        }
    }
    // Each place is read once: a menu that moves or closes meanwhile must not change the order under the sort.
    std::sort(menus.begin(), menus.end(), [](const auto& a, const auto& b) { return a.second.left > b.second.left; });
    return menus;
}

// Adds up the differences of the three low bytes and ignores the top one, so the result runs from
// 0 to 765. The subtraction is unsigned and wraps, and the cast brings the sign back: 0x10 against
// 0x12 gives -2, which counts as 2.
int ChannelDistance(std::uint32_t a, std::uint32_t b)
{
    int distance = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        distance += std::abs(static_cast<int>((a >> shift & 0xFF) - (b >> shift & 0xFF)));
    }
    return distance;
}

// The pixels of each row's mark column that stand out from the background of their own line of pixels, as the
// row's far right shows it (a highlighted row has another background than the others).
std::vector<int> MarkPixels(const driver::Image& display, const RECT& menu, int rows)
{
    std::vector<int> marks(static_cast<std::size_t>(rows), 0);
    const int height = menu.bottom - menu.top;
    const int markRight = std::min<int>(menu.left + ::GetSystemMetrics(SM_CXMENUCHECK), display.width);
    const int backgroundX = menu.right - 6;
    // Without a background pixel on the display there is nothing to compare with, so every row
    // reports 0.
    if (backgroundX < 0 || backgroundX >= display.width) return marks;
    for (int y = std::max<int>(menu.top, 0); y < std::min<int>(menu.bottom, display.height); ++y) {
        const std::uint32_t background = display.At(backgroundX, y);
        const auto row = static_cast<std::size_t>((y - menu.top) * rows / height);
        for (int x = std::max<int>(menu.left + 3, 0); x < markRight; ++x) {
            // Adds 1 for a pixel that differs clearly: 31 in each channel makes 93 and counts, 30
            // in each makes 90 and does not.
            marks[row] += ChannelDistance(display.At(x, y), background) > 90;
        }
    }
    return marks;
}

}  // namespace

int MarkedMenuRow(HWND window, int topLevel, int position, int rows, std::string* seen)
{
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    // The menu bar's first menu is selected, then the keys walk to the sub-menu; the menu's loop takes them from the
    // window's queue in this order.
    ::PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
    for (int i = 0; i < topLevel; ++i) ::PostMessageW(window, WM_KEYDOWN, VK_RIGHT, 0);
    // One key more than `position`, because the first Down opens the menu on its first item:
    // position 2 takes three.
    for (int i = 0; i <= position; ++i) ::PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
    ::PostMessageW(window, WM_KEYDOWN, VK_RIGHT, 0);

    int marked = -1;
    std::vector<int> marks;
    std::vector<int> before;
    const bool read = driver::WaitFor(
        [&] {
            const auto menus = OpenMenus(process);
            // The menu and its sub-menu must both be open; the sub-menu lies further right and so
            // comes first in the list.
            if (menus.size() != 2) return false;
            std::string error;
            const driver::Image display = driver::CaptureXDisplay(&error);
            if (display.width == 0) return false;
            // `marks` is still empty at the first picture, so that one never matches and at least
            // two are needed.
            before = std::move(marks);
            marks = MarkPixels(display, menus.front().second, rows);
            // Once the sub-menu has been drawn: the same in two pictures, one mark.
            if (marks != before) return false;
            const long count = std::count_if(marks.begin(), marks.end(), [](int pixels) { return pixels >= 6; });
            if (count != 1) return false;
            marked = static_cast<int>(std::find_if(marks.begin(), marks.end(), [](int pixels) { return pixels >= 6; }) -
                                      marks.begin());
            return true;
        },
        kHangMs);
    // `marks` still holds the counts of the last picture taken, or nothing if none was.
    if (!read && seen) {
        *seen = std::to_string(OpenMenus(process).size()) + " menus open; pixels of a mark in each row:";
        for (int pixels : marks) *seen += " " + std::to_string(pixels);
    }
    // Out of the sub-menu, the menu and the menu bar.
    for (int i = 0; i < 3; ++i) ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
    // The keys are only posted, so the menus are still open for a moment; a following call that
    // found them would count them as its own.
    driver::WaitFor([&] { return OpenMenus(process).empty(); }, kHangMs);
    return read ? marked : -1;
}

}  // namespace e2e
