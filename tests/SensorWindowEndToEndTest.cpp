// The sensor window as a user meets it: one window for each ready sensor, none for the others, its default size and
// place, the tabs and their panels with every control inside the window and visible on the X display, a repaint
// when it is enlarged, which sensor it shows, and closing.
#include "tests/EndToEnd.h"

#include "resources/Captions.h"
#include "resources/resource.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

namespace {

const std::wstring kSensorWindow = kSensorWindowCaption;
const std::wstring kConsole = kConsoleCaption;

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

// Ends the program as a user would: closes its sensor windows, then the console when there is one.
DWORD CloseProgram(e2e::Program& program)
{
    for (HWND window : program.Windows(kSensorWindow)) driver::Close(window);
    for (HWND window : program.Windows(kConsole)) driver::Close(window);
    return program.Wait(e2e::kHangMs);
}

// Starts the program and waits until its console shows; the sensor windows start after that, one after the other
// in the order in which the sensors were reported.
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
        // The ready sensor comes last: once its window shows, the console has decided about the two before it.
        program = StartAndWaitForTheConsole("sensor unpowered-sensor status=NotPowered\n"
                                            "sensor second-unpowered status=0x8301027F\n"
                                            "sensor ready-sensor\n")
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
    EXPECT_TRUE(e2e::Inside(e2e::ScreenRect(window), monitor.rcWork))
        << "window " << e2e::Describe(e2e::ScreenRect(window)) << ", work area " << e2e::Describe(monitor.rcWork);

    // All four tabs in the strip, none behind scroll arrows.
    const RECT strip = e2e::ClientScreenRect(tabs);
    for (int tab = 0; tab < 4; ++tab) {
        RECT item{};
        ASSERT_TRUE(driver::TabRect(tabs, tab, &item)) << kPanels[tab].tab;
        ::MapWindowPoints(tabs, HWND_DESKTOP, reinterpret_cast<POINT*>(&item), 2);
        EXPECT_TRUE(e2e::Inside(item, strip))
            << kPanels[tab].tab << " tab at " << e2e::Describe(item) << ", strip " << e2e::Describe(strip);
    }
    HWND arrows = driver::ChildOfClass(tabs, L"msctls_updown32");
    EXPECT_FALSE(driver::IsVisible(arrows)) << "the tab strip shows scroll arrows";

    // The sensor's id, as the console lists it.
    HWND id = driver::Control(window, IDC_SENSOR_ID);
    ASSERT_NE(nullptr, id);
    EXPECT_EQ(driver::Text(id), L"Sensor: ready-sensor");
    EXPECT_TRUE(e2e::Inside(e2e::ScreenRect(id), e2e::ClientScreenRect(window))) << e2e::Describe(e2e::ScreenRect(id));
    EXPECT_TRUE(driver::IsVisible(id));

    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(kPanels[tab].tab);
        ASSERT_NO_FATAL_FAILURE(SelectTab(tab));
        HWND panel = Panel(window, tab);
        EXPECT_TRUE(e2e::Inside(e2e::ScreenRect(panel), e2e::ClientScreenRect(window)))
            << "panel at " << e2e::Describe(e2e::ScreenRect(panel));
        const std::vector<std::string> misplaced = e2e::MisplacedControls(window, panel);
        EXPECT_TRUE(misplaced.empty()) << e2e::Join(misplaced);
        EXPECT_TRUE(e2e::ShowsEveryControl(window, panel, std::string("the \"") + kPanels[tab].tab + "\" panel"));
        e2e::Screenshot(window, std::string("default-size-") + std::to_string(tab));
    }
    const driver::Image display = e2e::XDisplay(window);
    for (HWND shown : {tabs, id}) {
        const RECT rect = e2e::ScreenRect(shown);
        EXPECT_GE(driver::CountColours(display, rect.left, rect.top, rect.right, rect.bottom), 2)
            << e2e::ControlName(shown);
    }
}

TEST_F(OneReadySensor, EnlargingTheWindowRepaintsTheTabStripAndThePanelWithoutAClick)
{
    ASSERT_NO_FATAL_FAILURE(SelectTab(3));
    HWND panel = Panel(window, 3);
    const RECT start = e2e::ScreenRect(window);
    // As dragging the frame does: steps smaller than the right column, so that part of it moves to where the old
    // size showed nothing (the platform keeps the pixels of the part that was shown), then on to 1400 x 900.
    const SIZE steps[] = {{start.right - start.left + 120, start.bottom - start.top + 60},
                          {start.right - start.left + 240, start.bottom - start.top + 120},
                          {1400, 900}};
    for (const SIZE& size : steps) {
        const std::string what = std::to_string(size.cx) + " x " + std::to_string(size.cy);
        SCOPED_TRACE("enlarged to " + what);
        const RECT before = e2e::ScreenRect(panel);
        ASSERT_TRUE(driver::Resize(window, size.cx, size.cy));
        ASSERT_TRUE(e2e::Eventually("the panel to move with the window's right edge",
                                    [&] { return e2e::ScreenRect(panel).left > before.left; }));
        // Nothing is clicked and no repaint is asked for: the tab strip and the panel have to paint themselves at
        // their new place.
        EXPECT_TRUE(e2e::ShowsEveryControl(window, panel, "the \"Recording\" panel at " + what, e2e::Repaint::AsItIs));
        std::vector<int> blankTabs;
        EXPECT_TRUE(e2e::Eventually(
            "the X display to show all four tabs at " + what,
            [&] {
                const driver::Image display = e2e::XDisplay(window, e2e::Repaint::AsItIs);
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

    const RECT first = e2e::ScreenRect(windows[0]);
    const RECT second = e2e::ScreenRect(windows[1]);
    EXPECT_FALSE(first.left == second.left && first.top == second.top) << e2e::Describe(windows);
    std::set<std::wstring> ids;
    for (HWND window : windows) {
        EXPECT_EQ(driver::Text(window), L"Kinect Window");
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
        EXPECT_TRUE(e2e::Inside(e2e::ScreenRect(window), monitor.rcWork)) << e2e::Describe(window);
        ids.insert(driver::Text(driver::Control(window, IDC_SENSOR_ID)));
    }
    // The same ids as the console's rows.
    std::set<std::wstring> listed;
    for (const auto& row : driver::ListRows(driver::Control(program->Windows(kConsole).at(0), IDC_SENSOR_LIST))) {
        listed.insert(L"Sensor: " + row.at(0));
    }
    EXPECT_EQ(ids, (std::set<std::wstring>{L"Sensor: front", L"Sensor: side"}));
    EXPECT_EQ(ids, listed);
    // And a person sees both: each window, on top, shows its views, its tab strip, its panel and its sensor's id.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const std::string id = driver::Narrow(driver::Text(driver::Control(windows[i], IDC_SENSOR_ID)));
        EXPECT_TRUE(e2e::ShowsEveryControl(windows[i], windows[i], "the window with \"" + id + "\""));
        e2e::Screenshot(windows[i], "window-" + std::to_string(i + 1));
    }

    driver::Close(windows[0]);
    EXPECT_TRUE(e2e::Eventually("the closed window to go", [&] { return !::IsWindow(windows[0]); }));
    EXPECT_EQ(program->Windows(kSensorWindow), std::vector<HWND>{windows[1]});
    EXPECT_TRUE(driver::IsVisible(windows[1]));
    EXPECT_EQ(0u, CloseProgram(*program));
}

}  // namespace
