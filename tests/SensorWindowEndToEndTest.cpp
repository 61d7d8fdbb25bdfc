// The sensor window as a user meets it: one window for each ready sensor, none for the others, its default size and
// place, the tabs and their panels with every control inside the window and visible on the X display, a repaint
// when it is enlarged, which sensor it shows, and closing.
#include "tests/EndToEnd.h"

#include "resources/resource.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

namespace {

const std::wstring kSensorWindow = L"Kinect Window";
const std::wstring kConsole = L"Pavoret - Console";

// The four tab panels, each told apart by a control only it has.
struct PanelName {
    const char* tab;
    int controlId;
};
const PanelName kPanels[] = {{"Audio", IDC_AUDIO_HEADING},
                             {"Accelerometer", IDC_ACCELEROMETER_HEADING},
                             {"Sensor Settings", IDC_TILT_HEADING},
                             {"Recording", IDC_DRIVE}};

HWND Panel(HWND window, int index) { return ::GetParent(driver::Control(window, kPanels[index].controlId)); }

// The visible child dialogs of the sensor window: the two image views and the panel of the selected tab.
std::vector<HWND> VisibleChildDialogs(HWND window)
{
    std::vector<HWND> visible;
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (driver::ClassName(child) == L"#32770" && ::IsWindowVisible(child)) visible.push_back(child);
    }
    return visible;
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

std::string Text(const RECT& rect)
{
    std::ostringstream text;
    text << rect.left << "," << rect.top << "-" << rect.right << "," << rect.bottom;
    return text.str();
}

std::string Name(HWND control)
{
    return "control " + std::to_string(::GetDlgCtrlID(control)) + " (" + driver::Narrow(driver::ClassName(control)) +
           " \"" + driver::Narrow(driver::Text(control)) + "\")";
}

// A control that a person should see something of: every button, box and slider, and every label with a text.
bool ShowsSomething(HWND control)
{
    if (driver::ClassName(control) != L"Static") return true;
    return driver::Text(control).find_first_not_of(L' ') != std::wstring::npos;
}

// The controls of `container` (a panel or a dialog) that do not lie wholly inside the window's client area and the
// container, or are hidden.
std::vector<std::string> MisplacedControls(HWND window, HWND container)
{
    std::vector<std::string> problems;
    const RECT client = ClientScreenRect(window);
    const RECT frame = ClientScreenRect(container);
    for (HWND control = ::GetWindow(container, GW_CHILD); control; control = ::GetWindow(control, GW_HWNDNEXT)) {
        const RECT rect = ScreenRect(control);
        if (!Inside(rect, client)) {
            problems.push_back(Name(control) + " at " + Text(rect) + " reaches beyond the window's client area " +
                               Text(client));
        } else if (!Inside(rect, frame)) {
            problems.push_back(Name(control) + " at " + Text(rect) + " reaches beyond its panel " + Text(frame));
        }
        if (!::IsWindowVisible(control)) problems.push_back(Name(control) + " is hidden");
    }
    return problems;
}

// The controls of `container` whose rectangle shows a single colour on the X display: nothing of them is drawn.
std::vector<std::string> BlankControls(HWND container, const driver::Image& display)
{
    std::vector<std::string> blank;
    for (HWND control = ::GetWindow(container, GW_CHILD); control; control = ::GetWindow(control, GW_HWNDNEXT)) {
        if (!ShowsSomething(control)) continue;
        const RECT rect = ScreenRect(control);
        if (driver::CountColours(display, rect.left, rect.top, rect.right, rect.bottom) < 2) {
            blank.push_back(Name(control) + " at " + Text(rect));
        }
    }
    return blank;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

// What the X display shows of the window on top: after it has repainted all of itself, or, for checks of what it
// paints by itself, as it is.
enum class Repaint { Now, AsItIs };
driver::Image XDisplay(HWND window, Repaint repaint = Repaint::Now)
{
    std::string error;
    const bool answered = repaint == Repaint::Now ? driver::RaiseAndRepaint(window) : driver::Raise(window);
    if (!answered) ADD_FAILURE() << "the window does not answer";
    driver::Image display = driver::CaptureXDisplay(&error);
    EXPECT_GT(display.width, 0) << error;
    return display;
}

// Waits until the X display shows something of every control of `container` that has something to show.
testing::AssertionResult ShowsEveryControl(HWND window, HWND container, const std::string& what,
                                           Repaint repaint = Repaint::Now)
{
    std::vector<std::string> blank;
    return e2e::Eventually(
        "the X display to show every control of " + what,
        [&] {
            blank = BlankControls(container, XDisplay(window, repaint));
            return blank.empty();
        },
        [&] { return "nothing drawn of" + Join(blank); });
}

// Ends the program as a user would: closes its sensor windows, then the console when there is one.
DWORD CloseProgram(e2e::Program& program)
{
    for (HWND window : program.Windows(kSensorWindow)) driver::Close(window);
    for (HWND window : program.Windows(kConsole)) driver::Close(window);
    return program.Wait(e2e::kHangMs);
}

// Starts the program and waits until its console shows. By then every sensor that was ready at the start has its
// window: the console starts them while it is created, before it is shown.
std::unique_ptr<e2e::Program> StartAndWaitForTheConsole(const std::string& scenario)
{
    auto program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", scenario));
    EXPECT_TRUE(program->WaitForShownWindows(kConsole, 1));
    return program;
}

// One ready sensor and two that are not: the program is started once for the whole suite.
class OneReadySensor : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        program = StartAndWaitForTheConsole("sensor ready-sensor\n"
                                            "sensor unpowered-sensor status=NotPowered\n"
                                            "sensor second-unpowered status=0x8301027F\n")
                      .release();
    }
    static void TearDownTestSuite()
    {
        if (program) {
            EXPECT_EQ(0u, CloseProgram(*program));
        }
        delete program;
        program = nullptr;
    }
    void SetUp() override
    {
        std::vector<HWND> shown;
        ASSERT_TRUE(program->WaitForShownWindows(kSensorWindow, 1, &shown));
        window = shown[0];
        tabs = driver::ChildOfClass(window, L"SysTabControl32");
        ASSERT_NE(nullptr, tabs);
    }

    // Selects the tab and waits until its panel alone shows beside the two views.
    void SelectTab(int index)
    {
        // The tab control is laid out once the window has been shown; until then it has no tab rectangles.
        ASSERT_TRUE(e2e::Eventually("tab " + std::to_string(index) + " to be selected", [&] {
            return driver::SelectTab(tabs, index) && driver::WaitFor([&] { return driver::SelectedTab(tabs) == index; },
                                                                     1000);
        }));
        std::vector<HWND> visible;
        ASSERT_TRUE(e2e::Eventually(
            std::string("the \"") + kPanels[index].tab + "\" panel to show beside the two views",
            [&] {
                visible = VisibleChildDialogs(window);
                return visible.size() == 3 && driver::IsVisible(Panel(window, index));
            },
            [&] { return std::to_string(visible.size()) + " visible child dialogs"; }));
    }

    static e2e::Program* program;
    HWND window = nullptr;
    HWND tabs = nullptr;
};

e2e::Program* OneReadySensor::program = nullptr;

TEST_F(OneReadySensor, TheReadySensorGetsAWindowAndTheOthersNone)
{
    // The console is shown, so every window of a sensor ready at the start exists.
    EXPECT_EQ(1u, program->Windows(kSensorWindow).size()) << e2e::Describe(program->Windows(kSensorWindow));
    EXPECT_EQ(4, driver::TabCount(tabs));
    e2e::Screenshot(window, "sensor-window");
}

TEST_F(OneReadySensor, EachTabShowsItsOwnPanelAndOnlyThatOne)
{
    std::set<HWND> panels;
    for (int tab : {1, 2, 3, 0}) {
        ASSERT_NO_FATAL_FAILURE(SelectTab(tab));
        for (HWND child : VisibleChildDialogs(window)) panels.insert(child);
    }
    // Two views plus four different panels.
    EXPECT_EQ(6u, panels.size());
}

TEST_F(OneReadySensor, AtTheDefaultSizeTheWholeRightColumnShowsWithinTheWorkArea)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
    EXPECT_TRUE(Inside(ScreenRect(window), monitor.rcWork))
        << "window " << Text(ScreenRect(window)) << ", work area " << Text(monitor.rcWork);

    // All four tabs in the strip, none behind scroll arrows.
    const RECT strip = ClientScreenRect(tabs);
    for (int tab = 0; tab < 4; ++tab) {
        RECT item{};
        ASSERT_TRUE(driver::TabRect(tabs, tab, &item)) << kPanels[tab].tab;
        ::MapWindowPoints(tabs, HWND_DESKTOP, reinterpret_cast<POINT*>(&item), 2);
        EXPECT_TRUE(Inside(item, strip)) << kPanels[tab].tab << " tab at " << Text(item) << ", strip " << Text(strip);
    }
    HWND arrows = driver::ChildOfClass(tabs, L"msctls_updown32");
    EXPECT_FALSE(driver::IsVisible(arrows)) << "the tab strip shows scroll arrows";

    // The sensor's id, as the console lists it.
    HWND id = driver::Control(window, IDC_SENSOR_ID);
    ASSERT_NE(nullptr, id);
    EXPECT_EQ(driver::Text(id), L"Sensor: ready-sensor");
    EXPECT_TRUE(Inside(ScreenRect(id), ClientScreenRect(window))) << Text(ScreenRect(id));
    EXPECT_TRUE(driver::IsVisible(id));

    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(kPanels[tab].tab);
        ASSERT_NO_FATAL_FAILURE(SelectTab(tab));
        HWND panel = Panel(window, tab);
        EXPECT_TRUE(Inside(ScreenRect(panel), ClientScreenRect(window))) << "panel at " << Text(ScreenRect(panel));
        const std::vector<std::string> misplaced = MisplacedControls(window, panel);
        EXPECT_TRUE(misplaced.empty()) << Join(misplaced);
        EXPECT_TRUE(ShowsEveryControl(window, panel, std::string("the \"") + kPanels[tab].tab + "\" panel"));
        e2e::Screenshot(window, std::string("default-size-") + std::to_string(tab));
    }
    const driver::Image display = XDisplay(window);
    for (HWND shown : {tabs, id}) {
        const RECT rect = ScreenRect(shown);
        EXPECT_GE(driver::CountColours(display, rect.left, rect.top, rect.right, rect.bottom), 2) << Name(shown);
    }
}

TEST_F(OneReadySensor, EnlargingTheWindowRepaintsTheTabStripAndThePanelWithoutAClick)
{
    ASSERT_NO_FATAL_FAILURE(SelectTab(3));
    HWND panel = Panel(window, 3);
    const RECT start = ScreenRect(window);
    // As dragging the frame does: steps smaller than the right column, so that part of it moves to where the old
    // size showed nothing (the platform keeps the pixels of the part that was shown), then on to 1400 x 900.
    const SIZE steps[] = {{start.right - start.left + 120, start.bottom - start.top + 60},
                          {start.right - start.left + 240, start.bottom - start.top + 120},
                          {1400, 900}};
    for (const SIZE& size : steps) {
        const std::string what = std::to_string(size.cx) + " x " + std::to_string(size.cy);
        SCOPED_TRACE("enlarged to " + what);
        const RECT before = ScreenRect(panel);
        ASSERT_TRUE(driver::Resize(window, size.cx, size.cy));
        ASSERT_TRUE(e2e::Eventually("the panel to move with the window's right edge",
                                    [&] { return ScreenRect(panel).left > before.left; }));
        // Nothing is clicked and no repaint is asked for: the tab strip and the panel have to paint themselves at
        // their new place.
        EXPECT_TRUE(ShowsEveryControl(window, panel, "the \"Recording\" panel at " + what, Repaint::AsItIs));
        std::vector<int> blankTabs;
        EXPECT_TRUE(e2e::Eventually(
            "the X display to show all four tabs at " + what,
            [&] {
                const driver::Image display = XDisplay(window, Repaint::AsItIs);
                blankTabs.clear();
                for (int tab = 0; tab < 4; ++tab) {
                    RECT item{};
                    driver::TabRect(tabs, tab, &item);
                    ::MapWindowPoints(tabs, HWND_DESKTOP, reinterpret_cast<POINT*>(&item), 2);
                    if (driver::CountColours(display, item.left, item.top, item.right, item.bottom) < 2) {
                        blankTabs.push_back(tab);
                    }
                }
                return blankTabs.empty();
            },
            [&] { return std::to_string(blankTabs.size()) + " blank tabs"; }));
        e2e::Screenshot(window, "enlarged-to-" + std::to_string(size.cx) + "x" + std::to_string(size.cy));
    }
}

TEST(SensorWindowEndToEndTest, AFailedInitialiseGivesNoWindowAndOneWithoutEmitterControlStillRuns)
{
    std::unique_ptr<e2e::Program> program = StartAndWaitForTheConsole("sensor broken initialise=0x80004005\n"
                                                                      "sensor warned initialise=0x83010009\n");
    std::vector<HWND> shown;
    ASSERT_TRUE(program->WaitForShownWindows(kSensorWindow, 1, &shown));
    EXPECT_EQ(1u, program->Windows(kSensorWindow).size()) << e2e::Describe(program->Windows(kSensorWindow));
    EXPECT_EQ(driver::Text(driver::Control(shown[0], IDC_SENSOR_ID)), L"Sensor: warned");
    // It runs: its timer step keeps the accelerometer's reading coming.
    HWND reading = driver::Control(shown[0], IDC_ACCELERATION_Y);
    ASSERT_NE(nullptr, reading);
    EXPECT_TRUE(e2e::Eventually("an accelerometer reading", [&] { return !driver::Text(reading).empty(); }));
    EXPECT_TRUE(::IsWindow(shown[0]));
    EXPECT_EQ(0u, CloseProgram(*program));
}

TEST(SensorWindowEndToEndTest, TwoSensorsGetTwoWindowsApartEachNamingItsSensorAndClosingOneLeavesTheOther)
{
    std::unique_ptr<e2e::Program> program = StartAndWaitForTheConsole("sensor front\nsensor side\n");
    std::vector<HWND> windows;
    ASSERT_TRUE(program->WaitForShownWindows(kSensorWindow, 2, &windows));

    const RECT first = ScreenRect(windows[0]);
    const RECT second = ScreenRect(windows[1]);
    EXPECT_FALSE(first.left == second.left && first.top == second.top) << e2e::Describe(windows);
    std::set<std::wstring> ids;
    for (HWND window : windows) {
        EXPECT_EQ(driver::Text(window), L"Kinect Window");
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
        EXPECT_TRUE(Inside(ScreenRect(window), monitor.rcWork)) << e2e::Describe(window);
        ids.insert(driver::Text(driver::Control(window, IDC_SENSOR_ID)));
    }
    // The same ids as the console's rows.
    std::set<std::wstring> listed;
    for (const auto& row : driver::ListRows(driver::Control(program->Windows(kConsole).at(0), IDC_SENSOR_LIST))) {
        listed.insert(L"Sensor: " + row.at(0));
    }
    EXPECT_EQ(ids, (std::set<std::wstring>{L"Sensor: front", L"Sensor: side"}));
    EXPECT_EQ(ids, listed);

    driver::Close(windows[0]);
    EXPECT_TRUE(e2e::Eventually("the closed window to go", [&] { return !::IsWindow(windows[0]); }));
    EXPECT_EQ(program->Windows(kSensorWindow), std::vector<HWND>{windows[1]});
    EXPECT_TRUE(driver::IsVisible(windows[1]));
    EXPECT_EQ(0u, CloseProgram(*program));
}

}  // namespace
