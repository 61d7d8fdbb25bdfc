// What a user reaches of the sensor window on the X display: an open camera settings dialog stays above its window
// whatever is clicked in the window, and its menu item brings it back to the front from under another window.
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
#include <memory>
#include <string>
#include <vector>

namespace {

const std::wstring kSensorWindow = kSensorWindowCaption;
const std::wstring kConsole = kConsoleCaption;

// A press and release of the left mouse button at a point of the screen, as a person's click.
void ClickOnScreen(POINT point)
{
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT input[3]{};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dx = static_cast<LONG>(point.x * 65535LL / (width - 1));
    input[0].mi.dy = static_cast<LONG>(point.y * 65535LL / (height - 1));
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].type = INPUT_MOUSE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[2].type = INPUT_MOUSE;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(3u, ::SendInput(3, input, sizeof(INPUT)));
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
            ASSERT_TRUE(e2e::Eventually("the click to select tab " + std::to_string(tab) + " and activate the window",
                                        [&] {
                                            return driver::SelectedTab(tabs) == tab &&
                                                   ::GetForegroundWindow() == window;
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
        ASSERT_TRUE(e2e::Eventually("the console to cover the dialog on the X display",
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

}  // namespace
