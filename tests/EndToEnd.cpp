#include "tests/EndToEnd.h"

#include "resources/Captions.h"

#include <cstdio>
#include <sstream>

namespace e2e {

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

RECT ClientScreenRect(HWND window)
{
    RECT rect{};
    ::GetClientRect(window, &rect);
    ::MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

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
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

driver::Image XDisplay(HWND window, Repaint repaint)
{
    std::string error;
    const bool answered = repaint == Repaint::Now ? driver::RaiseAndRepaint(window) : driver::Raise(window);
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
    std::vector<std::string> blank;
    return Eventually(
        "the X display to show every control of " + what,
        [&] {
            blank = BlankControls(container, XDisplay(window, repaint));
            return blank.empty();
        },
        [&] { return "nothing drawn of" + Join(blank); });
}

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
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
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
    entries.push_back(L"PAVORET_SIMULATION=" + scenario);
    process = driver::Process::Start(ProgramPath(separateWriters), entries, arguments);
    EXPECT_TRUE(process.Started()) << "cannot start " << driver::Narrow(ProgramPath(separateWriters));
}

Program::~Program()
{
    if (process.Started() && process.Wait(0) == STILL_ACTIVE) process.Kill();
}

void Program::CloseAll()
{
    for (HWND w : Windows(kSensorWindowCaption)) driver::Close(w);
    for (HWND w : Windows(kConsoleCaption)) driver::Close(w);
    Wait(30000);
}

testing::AssertionResult SetChecked(HWND box)
{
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
            return Describe(Windows(caption)) +
                   (code == STILL_ACTIVE ? "" : " (the program ended with exit code " + std::to_string(code) + ")");
        });
    if (shown) *shown = windows;
    return result;
}

namespace {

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

}  // namespace e2e
