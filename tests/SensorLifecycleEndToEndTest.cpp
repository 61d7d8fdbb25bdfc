// Sensor windows coming and going as the console sees them through many status changes: a window that cannot
// start is logged, many windows start while the console keeps answering and a close is served between two starts,
// and after a burst of status changes the windows match the sensors' last statuses.
#include "tests/EndToEnd.h"

#include "resources/Captions.h"
#include "resources/resource.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

const std::wstring kConsole = kConsoleCaption;
const std::wstring kSensorWindow = kSensorWindowCaption;
constexpr int kSensorList = IDC_SENSOR_LIST;
constexpr int kStatusLog = IDC_STATUS_LOG_LIST;

using Rows = std::vector<std::vector<std::wstring>>;

class SensorLifecycleEndToEndTest : public testing::Test {
protected:
    void Start(const std::string& scenario)
    {
        program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", scenario));
        ASSERT_TRUE(program->Started());
        const std::vector<HWND> consoles = program->WaitForWindows(kConsole, 1);
        ASSERT_EQ(consoles.size(), 1u);
        console = consoles[0];
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(console); }, 60000));
    }
    Rows LogRows() const { return driver::ListRows(driver::Control(console, kStatusLog)); }
    Rows SensorRows() const { return driver::ListRows(driver::Control(console, kSensorList)); }
    std::vector<HWND> VisibleSensorWindows() const
    {
        std::vector<HWND> visible;
        for (HWND window : program->Windows(kSensorWindow)) {
            if (driver::IsVisible(window)) visible.push_back(window);
        }
        return visible;
    }
    DWORD CloseConsole()
    {
        driver::Close(console);
        return program->Wait(60000);
    }

    std::unique_ptr<e2e::Program> program;
    HWND console = nullptr;
};

TEST_F(SensorLifecycleEndToEndTest, AWindowThatCannotStartIsLoggedInTheConsole)
{
    Start("sensor good\nsensor bad initialise=0x80004005\n");
    ASSERT_TRUE(driver::WaitFor([&] { return LogRows().size() >= 3; }, 30000))
        << "log rows: " << LogRows().size();
    const Rows log = LogRows();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0][0], L"good");
    EXPECT_EQ(log[1][0], L"bad");
    EXPECT_EQ(log[1][1], L"Connected");
    EXPECT_EQ(log[2][0], L"bad");
    EXPECT_EQ(log[2][1], L"Window failed");
    EXPECT_TRUE(driver::WaitFor([&] { return VisibleSensorWindows().size() == 1; }, 30000));
    EXPECT_EQ(program->Windows(kSensorWindow).size(), 1u);
    e2e::Screenshot(console, "console-window-failed");
    EXPECT_EQ(CloseConsole(), 0u);
}

TEST_F(SensorLifecycleEndToEndTest, WhileManyWindowsStartTheConsoleAnswersAndACloseIsServedBetweenTwoStarts)
{
    constexpr int kSensors = 16;
    std::string scenario;
    for (int i = 0; i < kSensors; ++i) scenario += "sensor s" + std::to_string(100 + i) + "\n";
    Start(scenario);
    // The console shows before the windows start, and answers while they start one after the other.
    EXPECT_EQ(SensorRows().size(), static_cast<std::size_t>(kSensors));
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
    EXPECT_LT(seen.size(), static_cast<std::size_t>(kSensors)) << "every window started before the close was served";
}

TEST_F(SensorLifecycleEndToEndTest, AfterABurstOfStatusChangesTheWindowsMatchTheLastStatuses)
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
    ASSERT_TRUE(driver::WaitFor([&] { return SensorRows().size() == 3; }, 120000))
        << "sensor rows: " << SensorRows().size();
    EXPECT_EQ(SensorRows(), (Rows{{L"up", L"Connected"}, {L"down", L"NotPowered"}, {L"last", L"NotPowered"}}));
    EXPECT_EQ(LogRows().size(), 3 + 4 * kFlips);
    // The windows follow the reports one start at a time; they end as the last reports say.
    std::vector<HWND> visible;
    EXPECT_TRUE(driver::WaitFor(
        [&] {
            visible = VisibleSensorWindows();
            return visible.size() == 1 && program->Windows(kSensorWindow).size() == 1;
        },
        120000))
        << "sensor windows: " << program->Windows(kSensorWindow).size() << ", visible: " << visible.size();
    EXPECT_EQ(CloseConsole(), 0u);
}

}  // namespace
