// What every end-to-end test needs: the programs' paths, scenario files for the simulated runtime, a started
// program that is ended again when the test is over, waits that say what they waited for, and screenshots as the X
// display shows them, kept under the build tree.
#pragma once

#include "tools/Driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// Long enough that only a hung program reaches it: a busy two-core machine takes seconds for what takes a fraction
// of one elsewhere. Every wait ends as soon as its condition holds.
constexpr DWORD kHangMs = 60000;

// Polls `condition` until it holds. If it still does not after `timeoutMs`, the result is a failure that names
// what was awaited and what `seen` describes at that moment:
//   ASSERT_TRUE(e2e::Eventually("the console to show", [&] { ... }, [&] { return Describe(windows); }));
testing::AssertionResult Eventually(const std::string& awaited, const std::function<bool()>& condition,
                                    const std::function<std::string()>& seen = {}, DWORD timeoutMs = kHangMs);

// Descriptions for failure messages: windows with their state and place, and list rows.
std::string Describe(HWND window);
std::string Describe(const std::vector<HWND>& windows);
std::string Describe(const std::vector<std::vector<std::wstring>>& rows);

// The Windows path of a file of the build tree (the tests see it through Wine's drive Z:).
std::wstring WindowsPath(const std::string& unixPath);
std::wstring ProgramPath(bool separateWriters = false);
// A folder for this test's screenshots and files, under the build tree; created on first use.
std::wstring OutputFolder();

// Writes `text` to a scenario file in the output folder and returns its path.
std::wstring WriteScenario(const std::string& name, const std::string& text);

// The program under test, started with a scenario; killed when the object goes if it has not ended by then.
class Program {
public:
    explicit Program(const std::wstring& scenario, bool separateWriters = false,
                     const std::vector<std::wstring>& environment = {}, const std::wstring& arguments = L"");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return process.Started(); }
    DWORD Id() const { return process.Id(); }
    // The program's top-level windows with this caption.
    std::vector<HWND> Windows(const std::wstring& caption) const;
    // Those of them that are visible.
    std::vector<HWND> ShownWindows(const std::wstring& caption) const;
    // Waits until the program has `count` windows with this caption (and returns them), or the time is over.
    std::vector<HWND> WaitForWindows(const std::wstring& caption, std::size_t count, DWORD timeoutMs = kHangMs) const;
    // Waits until the program shows exactly `count` windows with this caption and puts them in `shown`.
    testing::AssertionResult WaitForShownWindows(const std::wstring& caption, std::size_t count,
                                                 std::vector<HWND>* shown = nullptr) const;
    // Exit code, or STILL_ACTIVE when it has not ended within the time.
    DWORD Wait(DWORD timeoutMs) { return process.Wait(timeoutMs); }
    // Closes every sensor window and the console, as a user ends the program, and gives it 30 s to end.
    void CloseAll();

private:
    driver::Process process;
};

// Checks a check box by clicking it unless it is checked, and waits until it is.
testing::AssertionResult SetChecked(HWND box);

// Rectangles on the screen, for checks of what lies inside what.
RECT ScreenRect(HWND window);
RECT ClientScreenRect(HWND window);
bool Inside(const RECT& inner, const RECT& outer);
std::string Describe(const RECT& rect);
// The client areas on the screen of a sensor window's two image views: the visible child dialogs at the top of its
// client area, the colour view at its left edge and the depth view to its right. False until both are there.
struct ImageViews {
    RECT color{};
    RECT depth{};
};
bool FindImageViews(HWND window, ImageViews* views);
// "control 1044 (Button "Force off")".
std::string ControlName(HWND control);
std::string Join(const std::vector<std::string>& lines);

// What the X display shows with the window on top: after the window has repainted all of itself (Now), or as it is,
// for checks of what the program paints by itself (AsItIs).
enum class Repaint { Now, AsItIs };
driver::Image XDisplay(HWND window, Repaint repaint = Repaint::Now);
// The controls of `container` (a panel or a dialog) that do not lie wholly inside the client area of `window` (the
// top-level window that holds it) and inside the container, or that are hidden.
std::vector<std::string> MisplacedControls(HWND window, HWND container);
// Waits until the X display shows something of every control of `container` that has something to show: every
// button, box and slider, and every label with a text (a rectangle of a single colour shows nothing).
testing::AssertionResult ShowsEveryControl(HWND window, HWND container, const std::string& what,
                                           Repaint repaint = Repaint::Now);

// Saves what the X display shows of the window as NAME.png in the output folder and returns the picture (the
// window's whole rectangle, frame included, as driver::CaptureXWindow takes it); a failure when it cannot be read.
driver::Image Screenshot(HWND window, const std::string& name);
// The same for the whole X display.
driver::Image ScreenshotOfDisplay(const std::string& name);

// The row of a sub-menu of the window's menu bar that shows a check or radio mark, as the X display shows it. The
// menu is opened with the keyboard, as a user would: the `topLevel`-th menu of the bar, then its item at
// `position`, a sub-menu of `rows` items, which is read from the screen and closed again. -1 when the sub-menu did
// not open, or when not exactly one of its rows shows a mark; `seen` then says what there was.
int MarkedMenuRow(HWND window, int topLevel, int position, int rows, std::string* seen);

}  // namespace e2e
