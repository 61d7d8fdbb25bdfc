// The sensor window as a user meets it: one window for each ready sensor, none for the others, the tabs, and
// closing.
#include "tests/EndToEnd.h"

#include "resources/Captions.h"

#include <gtest/gtest.h>

#include <set>

namespace {

const std::wstring kSensorWindow = kSensorWindowCaption;
const std::wstring kConsole = kConsoleCaption;

// The visible child dialogs of the sensor window: the two image views and the panel of the selected tab.
std::vector<HWND> VisibleChildDialogs(HWND window)
{
    std::vector<HWND> visible;
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[64] = {};
        ::GetClassNameW(child, name, 64);
        if (std::wstring(name) == L"#32770" && ::IsWindowVisible(child)) visible.push_back(child);
    }
    return visible;
}

// Ends the program as a user would: closes its sensor windows, then the console when there is one.
DWORD CloseProgram(e2e::Program& program)
{
    for (HWND window : program.Windows(kSensorWindow)) driver::Close(window);
    for (HWND window : program.Windows(kConsole)) driver::Close(window);
    return program.Wait(20000);
}

TEST(SensorWindowEndToEndTest, AReadySensorGetsAWindowAndASensorThatIsNotReadyNone)
{
    e2e::Program program(e2e::WriteScenario("scenario.txt", "sensor ready-sensor\n"
                                                            "sensor unpowered-sensor status=NotPowered\n"
                                                            "sensor second-unpowered status=0x8301027F\n"));
    const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
    ASSERT_EQ(1u, windows.size());
    ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(windows[0]); }, 10000));
    // A second window would have started right after the first.
    ::Sleep(1500);
    EXPECT_EQ(1u, program.Windows(kSensorWindow).size());

    HWND tabs = driver::ChildOfClass(windows[0], L"SysTabControl32");
    ASSERT_NE(nullptr, tabs);
    EXPECT_EQ(4, driver::TabCount(tabs));
    e2e::Screenshot(windows[0], "sensor-window");
    EXPECT_EQ(0u, CloseProgram(program));
}

TEST(SensorWindowEndToEndTest, AnInitialiseResultWithoutEmitterControlStillGivesARunningWindow)
{
    e2e::Program program(e2e::WriteScenario("scenario.txt", "sensor warned initialise=0x83010009\n"));
    const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
    ASSERT_EQ(1u, windows.size());
    EXPECT_TRUE(driver::WaitFor([&] { return driver::IsVisible(windows[0]); }, 10000));
    ::Sleep(500);
    EXPECT_TRUE(::IsWindow(windows[0]));
    EXPECT_EQ(0u, CloseProgram(program));
}

TEST(SensorWindowEndToEndTest, AFailedInitialiseGivesNoWindowAndTheProgramGoesOn)
{
    e2e::Program program(e2e::WriteScenario("scenario.txt", "sensor broken initialise=0x80004005\n"
                                                            "sensor working\n"));
    const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
    ASSERT_EQ(1u, windows.size());
    ::Sleep(1500);
    EXPECT_EQ(1u, program.Windows(kSensorWindow).size());
    EXPECT_EQ(0u, CloseProgram(program));
}

TEST(SensorWindowEndToEndTest, EachTabShowsItsOwnPanelAndOnlyThatOne)
{
    e2e::Program program(e2e::WriteScenario("scenario.txt", "sensor tabs\n"));
    const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
    ASSERT_EQ(1u, windows.size());
    ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(windows[0]); }, 10000));
    HWND tabs = driver::ChildOfClass(windows[0], L"SysTabControl32");
    ASSERT_NE(nullptr, tabs);

    std::set<HWND> panels;
    for (int tab : {1, 2, 3, 0}) {
        // The tab control is laid out once the window has been shown; until then it has no tab rectangles.
        ASSERT_TRUE(driver::WaitFor([&] { return driver::SelectTab(tabs, tab); }, 5000)) << "tab " << tab;
        ASSERT_TRUE(driver::WaitFor([&] { return driver::SelectedTab(tabs) == tab; }, 5000)) << "tab " << tab;
        std::vector<HWND> visible;
        // The views stay; the panel changes with the tab.
        EXPECT_TRUE(driver::WaitFor(
            [&] {
                visible = VisibleChildDialogs(windows[0]);
                return visible.size() == 3;
            },
            5000))
            << "tab " << tab << ": " << visible.size() << " visible child dialogs";
        for (HWND child : visible) panels.insert(child);
    }
    // Two views plus four different panels.
    EXPECT_EQ(6u, panels.size());
    EXPECT_EQ(0u, CloseProgram(program));
}

TEST(SensorWindowEndToEndTest, ClosingTheWindowEndsItsThreadsAndTheWindowGoes)
{
    e2e::Program program(e2e::WriteScenario("scenario.txt", "sensor closing\n"));
    const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
    ASSERT_EQ(1u, windows.size());
    driver::Close(windows[0]);
    EXPECT_TRUE(driver::WaitFor([&] { return !::IsWindow(windows[0]); }, 10000));
    EXPECT_EQ(0u, CloseProgram(program));
}

}  // namespace
