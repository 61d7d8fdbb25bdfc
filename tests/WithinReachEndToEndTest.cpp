// What a user reaches of the sensor window on the X display: an open camera settings dialog stays above its window
// whatever is clicked in the window, and its menu item brings it back to the front from under another window; in a
// window made small, every control of the right column is brought into view with the window's scroll bars, and a
// recording is started and stopped with clicks on the controls so reached.
//
// Clicks here are the user's own (mouse input at a point of the screen, through the platform), because what goes
// wrong follows from the activation such a click makes; the driver's clicks post button messages to a control and
// activate nothing. Every picture is the X server's screen, taken without raising any window first.
#include "resources/Captions.h"
#include "resources/resource.h"
#include "tests/EndToEnd.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::wstring kSensorWindow = kSensorWindowCaption;
const std::wstring kConsole = kConsoleCaption;

// Mouse input at a point of the screen: a move there, with `buttons` (none, or a press or release).
INPUT MouseAt(POINT point, DWORD buttons)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>(point.x * 65535LL / (::GetSystemMetrics(SM_CXSCREEN) - 1));
    input.mi.dy = static_cast<LONG>(point.y * 65535LL / (::GetSystemMetrics(SM_CYSCREEN) - 1));
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons;
    return input;
}

// A press and release of the left mouse button at a point of the screen, as a person's click. The pointer is
// there before the button goes down: under Wine a move takes a round through the X server, and a press sent with
// it could still find the pointer where it was.
void ClickOnScreen(POINT point)
{
    INPUT move = MouseAt(point, 0);
    ASSERT_EQ(1u, ::SendInput(1, &move, sizeof(INPUT)));
    POINT at{};
    ASSERT_TRUE(e2e::Eventually(
        "the mouse pointer to reach " + std::to_string(point.x) + "," + std::to_string(point.y),
        [&] { return ::GetCursorPos(&at) && at.x == point.x && at.y == point.y; },
        [&] { return "it is at " + std::to_string(at.x) + "," + std::to_string(at.y); }));
    INPUT click[2] = {MouseAt(point, MOUSEEVENTF_LEFTDOWN), MouseAt(point, MOUSEEVENTF_LEFTUP)};
    ASSERT_EQ(2u, ::SendInput(2, click, sizeof(INPUT)));
}

POINT Centre(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// The screen as the X display shows it now, no window raised first.
driver::Image Display()
{
    std::string error;
    driver::Image display = driver::CaptureXDisplay(&error);
    EXPECT_GT(display.width, 0) << error;
    return display;
}

// The share of the pixels that are the same in both pictures.
double SameShare(const driver::Image& a, const driver::Image& b)
{
    if (a.pixels.empty() || a.pixels.size() != b.pixels.size()) return 0;
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) same += (a.pixels[i] & 0xFFFFFF) == (b.pixels[i] & 0xFFFFFF);
    return static_cast<double>(same) / a.pixels.size();
}

// The share of the pixels in the colour of a dialog's face.
double FaceShare(const driver::Image& image)
{
    const COLORREF face = ::GetSysColor(COLOR_3DFACE);
    const std::uint32_t pixel = GetRValue(face) << 16 | GetGValue(face) << 8 | GetBValue(face);
    if (image.pixels.empty()) return 0;
    std::size_t count = 0;
    for (std::uint32_t p : image.pixels) count += (p & 0xFFFFFF) == pixel;
    return static_cast<double>(count) / image.pixels.size();
}

// The program's visible top-level windows, from the top of the stacking order down, for failure messages.
std::string Stacking(const e2e::Program& program)
{
    std::string text;
    for (HWND window = ::GetTopWindow(nullptr); window; window = ::GetWindow(window, GW_HWNDNEXT)) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process != program.Id() || !::IsWindowVisible(window)) continue;
        text += (text.empty() ? "" : ", ") + std::string("\"") + driver::Narrow(driver::Text(window)) + "\"";
    }
    return "from the top: " + text;
}

class WithinReach : public testing::Test {
protected:
    void Start(const std::string& scenario)
    {
        program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", scenario));
        std::vector<HWND> shown;
        ASSERT_TRUE(program->WaitForShownWindows(kSensorWindow, 1, &shown));
        window = shown[0];
        tabs = driver::ChildOfClass(window, WC_TABCONTROLW);
        ASSERT_NE(nullptr, tabs);
        std::vector<HWND> consoles;
        ASSERT_TRUE(program->WaitForShownWindows(kConsole, 1, &consoles));
        console = consoles[0];
        // The console goes below the sensor window, so that only the window and its dialogs meet on the display.
        ::SetWindowPos(console, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    void TearDown() override
    {
        if (!program) return;
        for (HWND sensorWindow : program->Windows(kSensorWindow)) driver::Close(sensorWindow);
        for (HWND each : program->Windows(kConsole)) driver::Close(each);
        EXPECT_EQ(0u, program->Wait(e2e::kHangMs));
    }

    // The share of what the X display shows of the dialog's client area that is as `reference`.
    static double ShownAs(HWND dialog, const driver::Image& reference)
    {
        return SameShare(driver::Crop(Display(), e2e::ClientScreenRect(dialog)), reference);
    }

    std::unique_ptr<e2e::Program> program;
    HWND window = nullptr;
    HWND tabs = nullptr;
    HWND console = nullptr;
};

struct CameraDialog {
    const char* name;
    int command;
    const wchar_t* caption;
    // A label of the dialog: a click on it activates the dialog and changes nothing else.
    int label;
    int close;
};
const CameraDialog kCameraDialogs[] = {
    {"colour", ID_CAMERA_COLOR, kColorSettingsCaption, IDC_AUTO_WHITE_BALANCE_LABEL, IDC_COLOR_CLOSE},
    {"exposure", ID_CAMERA_EXPOSURE, kExposureSettingsCaption, IDC_AUTO_EXPOSURE_LABEL, IDC_EXPOSURE_CLOSE},
};

TEST_F(WithinReach, ACameraDialogStaysAboveItsWindowAfterTabClicksAndItsMenuItemBringsItToTheFront)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor camera\n"));
    for (const CameraDialog& each : kCameraDialogs) {
        const std::string name = each.name;
        SCOPED_TRACE(name);
        driver::SendCommand(window, each.command);
        std::vector<HWND> shown;
        ASSERT_TRUE(program->WaitForShownWindows(each.caption, 1, &shown));
        HWND dialog = shown[0];

        // What the dialog looks like on the display: its face, the same in two pictures one after the other.
        driver::Image reference;
        driver::Image previous;
        ASSERT_TRUE(e2e::Eventually(
            "the " + name + " dialog to show on the X display",
            [&] {
                previous = std::move(reference);
                reference = driver::Crop(Display(), e2e::ClientScreenRect(dialog));
                return FaceShare(reference) > 0.5 && SameShare(reference, previous) == 1.0;
            },
            [&] {
                return std::to_string(FaceShare(reference)) + " of it in the dialog's face; " + Stacking(*program);
            }));
        e2e::ScreenshotOfDisplay("opened-" + name);

        // Each click on a tab activates the window, right after a click on the dialog activated the dialog.
        for (int tab : {1, 2, 3, 0}) {
            SCOPED_TRACE("tab " + std::to_string(tab));
            ASSERT_NO_FATAL_FAILURE(ClickOnScreen(Centre(e2e::ScreenRect(driver::Control(dialog, each.label)))));
            ASSERT_TRUE(e2e::Eventually("the dialog to be the active window",
                                        [&] { return ::GetForegroundWindow() == dialog; }));
            RECT item{};
            ASSERT_TRUE(driver::TabRect(tabs, tab, &item));
            ::MapWindowPoints(tabs, HWND_DESKTOP, reinterpret_cast<POINT*>(&item), 2);
            ASSERT_NO_FATAL_FAILURE(ClickOnScreen(Centre(item)));
            ASSERT_TRUE(e2e::Eventually(
                "the click to select tab " + std::to_string(tab) + " and activate the window",
                [&] { return driver::SelectedTab(tabs) == tab && ::GetForegroundWindow() == window; },
                [&] {
                    return "tab " + std::to_string(driver::SelectedTab(tabs)) + " selected, the active window " +
                           e2e::Describe(::GetForegroundWindow());
                }));
            double share = 0;
            EXPECT_TRUE(e2e::Eventually(
                "the dialog to show above its window on the X display",
                [&] { return (share = ShownAs(dialog, reference)) > 0.97; },
                [&] { return std::to_string(share) + " of its client area as it was; " + Stacking(*program); }));
        }
        e2e::ScreenshotOfDisplay("tabs-clicked-" + name);

        // Covered by another window, the dialog comes to the front again, active, when its menu item is chosen.
        const RECT at = e2e::ScreenRect(dialog);
        ::SetWindowPos(console, HWND_TOP, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        double share = 1;
        ASSERT_TRUE(e2e::Eventually(
            "the console to cover the dialog on the X display",
            [&] { return (share = ShownAs(dialog, reference)) < 0.9; },
            [&] { return std::to_string(share) + " of the dialog still shows"; }));
        driver::SendCommand(window, each.command);
        EXPECT_TRUE(e2e::Eventually(
            "the menu item to bring the dialog to the front, active",
            [&] { return (share = ShownAs(dialog, reference)) > 0.97 && ::GetForegroundWindow() == dialog; },
            [&] { return std::to_string(share) + " of its client area as it was; " + Stacking(*program); }));
        e2e::ScreenshotOfDisplay("chosen-again-" + name);

        driver::Click(driver::Control(dialog, each.close));
        ASSERT_TRUE(e2e::Eventually("the dialog to close", [&] { return !driver::IsVisible(dialog); }));
        ::SetWindowPos(console, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

// A control shows something when it is not a label without text.
bool ShowsSomething(HWND control)
{
    return driver::ClassName(control) != L"Static" ||
           driver::Text(control).find_first_not_of(L' ') != std::wstring::npos;
}

// The sensor window made small: its right column, reached with the scroll bars as a user reaches it.
class SmallWindow {
public:
    SmallWindow(HWND window, HWND tabs) : window(window), tabs(tabs) {}

    // Clicks the window's scroll bar arrows until the control lies wholly inside the client area. A failure says
    // why: no bar on the side the control lies, or a bar that does not move the window's content.
    testing::AssertionResult ScrollIntoView(HWND control)
    {
        for (int click = 0; click < 100; ++click) {
            const RECT r = e2e::ScreenRect(control);
            const RECT c = e2e::ClientScreenRect(window);
            if (e2e::Inside(r, c)) return testing::AssertionSuccess();
            const LONG style = ::GetWindowLongW(window, GWL_STYLE);
            const int vertical = ::GetSystemMetrics(SM_CXVSCROLL);
            const int horizontal = ::GetSystemMetrics(SM_CYHSCROLL);
            POINT arrow{};
            LONG bar = 0;
            if (r.bottom > c.bottom && r.top > c.top) {
                arrow = {c.right + vertical / 2, c.bottom - vertical / 2};
                bar = WS_VSCROLL;
            } else if (r.top < c.top) {
                arrow = {c.right + vertical / 2, c.top + vertical / 2};
                bar = WS_VSCROLL;
            } else if (r.right > c.right && r.left > c.left) {
                arrow = {c.right - horizontal / 2, c.bottom + horizontal / 2};
                bar = WS_HSCROLL;
            } else {
                arrow = {c.left + horizontal / 2, c.bottom + horizontal / 2};
                bar = WS_HSCROLL;
            }
            if ((style & bar) == 0) {
                return testing::AssertionFailure()
                       << e2e::ControlName(control) << " at " << e2e::Describe(r) << " lies beyond the client area "
                       << e2e::Describe(c) << ", and the window has no "
                       << (bar == WS_VSCROLL ? "vertical" : "horizontal") << " scroll bar";
            }
            if (!driver::Raise(window)) return testing::AssertionFailure() << "the window does not answer";
            ClickOnScreen(arrow);
            shown = false;
            const testing::AssertionResult moved = e2e::Eventually(
                "a click on the scroll bar at " + std::to_string(arrow.x) + "," + std::to_string(arrow.y) +
                    " to move " + e2e::ControlName(control) + " from " + e2e::Describe(r),
                [&] {
                    const RECT now = e2e::ScreenRect(control);
                    return now.left != r.left || now.top != r.top;
                });
            if (!moved) return moved;
        }
        return testing::AssertionFailure() << e2e::ControlName(control) << " never came into view";
    }

    // Brought into view, the control shows something on the X display.
    testing::AssertionResult Reach(HWND control)
    {
        const testing::AssertionResult inView = ScrollIntoView(control);
        if (!inView || !ShowsSomething(control)) return inView;
        const RECT r = e2e::ScreenRect(control);
        return e2e::Eventually("the X display to show " + e2e::ControlName(control) + " at " + e2e::Describe(r), [&] {
            if (!shown) display = e2e::XDisplay(window);
            shown = true;
            if (driver::CountColours(display, r.left, r.top, r.right, r.bottom) >= 2) return true;
            shown = false;
            return false;
        });
    }

    // Reaches the control and clicks its middle, as a user.
    testing::AssertionResult ClickOn(HWND control)
    {
        const testing::AssertionResult reached = Reach(control);
        if (reached) ClickOnScreen(Centre(e2e::ScreenRect(control)));
        return reached;
    }

    testing::AssertionResult SelectTab(int index)
    {
        const testing::AssertionResult reached = Reach(tabs);
        if (!reached) return reached;
        RECT item{};
        if (!driver::TabRect(tabs, index, &item)) return testing::AssertionFailure() << "no tab " << index;
        ::MapWindowPoints(tabs, HWND_DESKTOP, reinterpret_cast<POINT*>(&item), 2);
        ClickOnScreen(Centre(item));
        return e2e::Eventually("a click to select tab " + std::to_string(index),
                               [&] { return driver::SelectedTab(tabs) == index; });
    }

private:
    HWND window;
    HWND tabs;
    // The X display's picture since the last scroll, if one was taken.
    driver::Image display;
    bool shown = false;
};

// The depth view at the top of the right column: a child dialog of 320 x 240 pixels without controls.
HWND DepthView(HWND window)
{
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const RECT r = e2e::ScreenRect(child);
        if (driver::ClassName(child) == L"#32770" && ::IsWindowVisible(child) && !::GetWindow(child, GW_CHILD) &&
            r.right - r.left == 320 && r.bottom - r.top == 240) {
            return child;
        }
    }
    return nullptr;
}

// The tab panels, each told apart by a control only it has.
const int kPanelControls[] = {IDC_AUDIO_HEADING, IDC_ACCELEROMETER_HEADING, IDC_TILT_HEADING, IDC_DRIVE};

TEST_F(WithinReach, InASmallWindowTheScrollBarsReachEveryControlOfTheRightColumnAndStopEndsARecording)
{
    ASSERT_NO_FATAL_FAILURE(Start("sensor small\n"));
    const std::filesystem::path runs = L"C:\\KinectData\\e2e-within-reach";
    std::error_code ignored;
    std::filesystem::remove_all(runs, ignored);
    for (const SIZE size : {SIZE{960, 540}, SIZE{700, 450}}) {
        const std::string name = std::to_string(size.cx) + "x" + std::to_string(size.cy);
        SCOPED_TRACE(name);
        ASSERT_TRUE(driver::Resize(window, size.cx, size.cy));
        const RECT outer = e2e::ScreenRect(window);
        ASSERT_EQ(size.cx, outer.right - outer.left);
        ASSERT_EQ(size.cy, outer.bottom - outer.top);
        SmallWindow small(window, tabs);

        HWND depthView = DepthView(window);
        ASSERT_NE(nullptr, depthView);
        EXPECT_TRUE(small.Reach(depthView));
        EXPECT_TRUE(small.Reach(driver::Control(window, IDC_SENSOR_ID)));
        for (int tab = 0; tab < 4; ++tab) {
            SCOPED_TRACE("tab " + std::to_string(tab));
            ASSERT_TRUE(small.SelectTab(tab));
            HWND panel = ::GetParent(driver::Control(window, kPanelControls[tab]));
            for (HWND control = ::GetWindow(panel, GW_CHILD); control; control = ::GetWindow(control, GW_HWNDNEXT)) {
                EXPECT_TRUE(small.Reach(control));
            }
            e2e::Screenshot(window, name + "-tab-" + std::to_string(tab));
        }

        // A recording of skeletons, started and stopped with clicks on the controls reached.
        HWND panel = ::GetParent(driver::Control(window, IDC_DRIVE));
        driver::SetText(driver::Control(panel, IDC_FOLDER), L"e2e-within-reach");
        driver::SetText(driver::Control(panel, IDC_SUBFOLDER), driver::Widen(name));
        HWND skeleton = driver::Control(panel, IDC_RECORD_SKELETON);
        if (!driver::IsChecked(skeleton)) {
            ASSERT_TRUE(small.ClickOn(skeleton));
            ASSERT_TRUE(e2e::Eventually("the skeleton box to be checked", [&] { return driver::IsChecked(skeleton); }));
        }
        HWND message = driver::Control(panel, IDC_RECORDING_MESSAGE);
        ASSERT_TRUE(small.ClickOn(driver::Control(panel, IDC_CAPTURE)));
        ASSERT_TRUE(e2e::Eventually(
            "the run to start", [&] { return driver::Text(message).find(L"Recording into ") == 0; },
            [&] { return "the panel says " + driver::Narrow(driver::Text(message)); }));
        HWND writer = driver::Control(panel, IDC_SKELETON_WRITER);
        ASSERT_TRUE(small.ClickOn(driver::Control(panel, IDC_STOP)));
        EXPECT_TRUE(e2e::Eventually(
            "Stop to end the run", [&] { return driver::Text(writer) == L"DONE! "; },
            [&] { return "the skeleton writer says " + driver::Narrow(driver::Text(writer)); }));
        e2e::Screenshot(window, name + "-stopped");
    }
    std::filesystem::remove_all(runs, ignored);
}

}  // namespace
