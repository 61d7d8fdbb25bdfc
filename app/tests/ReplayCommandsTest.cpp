// The control interface's replay requests on a runtime with two replayed sensors and a live one, the runtime's clock
// moved by hand: the requests come as the control interface parses them from their lines, act on every sensor they
// name, together, and one that any of them cannot take changes none of them; the status tells each replay's place.
#include "app/ReplayCommands.h"

#include "control/ControlProtocol.h"

#include "formats/FileLayouts.h"
#include "platform/Event.h"
#include "runtime/Reference.h"
#include "runtime/simulated/SimulatedRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace runtime;
namespace fs = std::filesystem;

constexpr double kPeriod = 1000.0 / 30.0;

// Skeleton frames only, numbered from `first`, one frame interval apart: the time-stamp file with every record and
// positions and orientations of nobody.
void WriteRun(const fs::path& folder, int frames, std::uint32_t first)
{
    fs::create_directories(folder / "Skel");
    std::ofstream stamps(folder / "Skel" / "liTimeStamp.binary", std::ios::binary);
    for (int k = 0; k < frames; ++k) {
        std::uint8_t record[kTimeStampRecordSize];
        FillTimeStampRecord(k + 1, first + static_cast<std::uint32_t>(k), std::llround(2000 + k * kPeriod), record);
        stamps.write(reinterpret_cast<const char*>(record), sizeof record);
    }
    const std::vector<char> nobody(kSkeletonRecordSize * static_cast<std::size_t>(frames), 0);
    for (const char* name : {"Joint_Position.binary", "Joint_Orientation.binary"}) {
        std::ofstream(folder / "Skel" / name, std::ios::binary).write(nobody.data(), static_cast<std::streamsize>(nobody.size()));
    }
}

class ReplayCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = fs::temp_directory_path() / "pavoret-replay-commands-test";
        fs::remove_all(base);
        WriteRun(base / "front", 60, 100);
        WriteRun(base / "side", 90, 7000);
        simulated::RuntimeOptions options;
        options.manualClock = true;
        simulation = simulated::CreateFromScenarioText("sensor front replay=\"" + (base / "front").string() +
                                                           "\" loop=yes\nsensor live\nsensor side replay=\"" +
                                                           (base / "side").string() + "\" loop=yes\n",
                                                       "test.scenario", options);
        for (const char16_t* id : {u"front", u"live", u"side"}) {
            SensorReference sensor;
            ASSERT_EQ(kOk, simulation->OpenSensorById(id, sensor.Put()));
            ASSERT_EQ(kOk, sensor->Initialize(kInitUseAll));
            events.push_back(std::make_unique<platform::Event>(true, false));
            ASSERT_EQ(kOk, sensor->EnableSkeletonTracking(events.back()->Get(), 0));
            sensors.push_back(std::move(sensor));
        }
        commands = std::make_unique<app::ReplayCommands>(*simulation);
        Advance(500);
    }
    void TearDown() override
    {
        for (SensorReference& sensor : sensors) sensor->Shutdown();
        sensors.clear();
        simulation.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // Moves the clock on, taking every skeleton frame as the program would.
    void Advance(double milliseconds)
    {
        for (const double until = now + milliseconds; now < until; now += 5) {
            simulation->AdvanceTo(now);
            for (SensorReference& sensor : sensors) {
                SkeletonFrame frame;
                while (sensor->GetNextSkeletonFrame(0, &frame) == kOk) {
                }
            }
        }
    }
    control::ReplayState State(const std::string& id)
    {
        std::vector<control::SensorStatus> status;
        commands->AddStates(status);
        for (const control::SensorStatus& sensor : status)
            if (sensor.id == id && sensor.replay) return *sensor.replay;
        ADD_FAILURE() << "no replay state of " << id;
        return {};
    }
    // The reply to a request line, as the control interface would send it.
    std::string Send(const std::string& line)
    {
        const control::ParsedRequest parsed = control::ParseRequest(line);
        EXPECT_TRUE(parsed.request) << line << ": " << parsed.error;
        if (!parsed.request) return "";
        return commands->Run(parsed.request->replay).Line(parsed.id);
    }

    fs::path base;
    std::unique_ptr<simulated::SimulatedRuntime> simulation;
    std::vector<SensorReference> sensors;
    std::vector<std::unique_ptr<platform::Event>> events;
    std::unique_ptr<app::ReplayCommands> commands;
    double now = 0;
};

const std::string kOkLine = "{\"ok\":true}\n";

TEST_F(ReplayCommandsTest, StatusTellsEachReplayedSensorsFrameWhetherItPlaysAndItsSpeed)
{
    std::vector<control::SensorStatus> status(2);
    status[0].id = "live";
    status[0].window = true;
    status[1].id = "front";
    status[1].window = true;
    commands->AddStates(status);
    ASSERT_EQ(3u, status.size());
    EXPECT_FALSE(status[0].replay) << "a live sensor has no replay";
    ASSERT_TRUE(status[1].replay);
    EXPECT_TRUE(status[1].replay->playing);
    EXPECT_EQ(1.0, status[1].replay->speed);
    // The first frame falls due 100 ms after the start: frame 12 (number 111) is the last by 495 ms.
    EXPECT_EQ(111u, status[1].replay->frame);
    EXPECT_EQ("side", status[2].id);
    EXPECT_EQ(7011u, status[2].replay->frame);
    EXPECT_NE(std::string::npos, control::Reply::Status(status).Line("").find(
                                     "\"id\":\"front\",\"window\":true,\"recording\":false,\"counts\":{},"
                                     "\"replay\":{\"frame\":111,\"playing\":true,\"speed\":1.0}"));
}

TEST_F(ReplayCommandsTest, ARequestActsOnEveryReplayedSensorItNamesTogether)
{
    ASSERT_EQ(kOkLine, Send(R"({"cmd":"replay","action":"pause"})"));
    const std::uint32_t front = State("front").frame, side = State("side").frame;
    Advance(1000);
    EXPECT_FALSE(State("front").playing);
    EXPECT_EQ(front, State("front").frame);
    EXPECT_EQ(side, State("side").frame);

    // Both runs start at the same stamp: a seek by time puts both at the same place of their runs.
    ASSERT_EQ(kOkLine, Send(R"({"cmd":"replay","sensors":"all","action":"seek","time_ms":500})"));
    Advance(100);
    EXPECT_EQ(115u, State("front").frame);
    EXPECT_EQ(7015u, State("side").frame);

    ASSERT_EQ(kOkLine, Send(R"({"cmd":"replay","sensors":["side"],"action":"step","frames":3})"));
    Advance(500);
    EXPECT_EQ(115u, State("front").frame);
    EXPECT_EQ(7018u, State("side").frame);

    ASSERT_EQ(kOkLine, Send(R"({"cmd":"replay","sensors":["side"],"action":"seek","frame":7050})"));
    Advance(100);
    EXPECT_EQ(7050u, State("side").frame);

    ASSERT_EQ(kOkLine, Send(R"({"cmd":"replay","action":"speed","speed":2})"));
    ASSERT_EQ("{\"ok\":true,\"id\":7}\n", Send(R"({"cmd":"replay","action":"play","id":7})"));
    EXPECT_TRUE(State("front").playing && State("side").playing);
    EXPECT_EQ(2.0, State("side").speed);
    // Twice as fast: 30 frames in half a second.
    Advance(510);
    EXPECT_EQ(115u + 30u, State("front").frame);
}

TEST_F(ReplayCommandsTest, ARequestThatAnySensorCannotTakeChangesNone)
{
    ASSERT_EQ(kOkLine, Send(R"({"cmd":"replay","action":"pause"})"));
    const std::uint32_t front = State("front").frame, side = State("side").frame;
    struct Case {
        std::string line;
        std::string error;
    };
    const Case cases[] = {
        {R"({"cmd":"replay","sensors":["front","back"],"action":"pause"})", "no sensor \"back\""},
        {R"({"cmd":"replay","sensors":["side","live"],"action":"play"})", "sensor \"live\" is live, not replayed"},
        // 130 is in the front run (100 to 159), not in the side run (7000 to 7089).
        {R"({"cmd":"replay","action":"seek","frame":130})",
         "sensor \"side\" has no frame number 130 (its run's frame numbers go from 7000 to 7089)"},
        // The side run lasts 3 s, the front run a frame's interval over 2 s.
        {R"({"cmd":"replay","sensors":["front","side"],"action":"seek","time_ms":2500})",
         "the run of sensor \"front\" lasts 2000.333 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(control::Reply::Error(c.error).Line(""), Send(c.line));
        Advance(200);
        EXPECT_EQ(front, State("front").frame);
        EXPECT_EQ(side, State("side").frame);
        EXPECT_FALSE(State("front").playing || State("side").playing);
    }
    // What the parser refuses already is refused here too.
    control::ReplayRequest zeroStep;
    zeroStep.action = control::ReplayAction::Step;
    zeroStep.frames = 0;
    EXPECT_FALSE(commands->Run(zeroStep).IsOk());
    control::ReplayRequest seekNowhere;
    seekNowhere.action = control::ReplayAction::Seek;
    EXPECT_FALSE(commands->Run(seekNowhere).IsOk());
    control::ReplayRequest nobody;
    nobody.sensors.all = false;
    EXPECT_FALSE(commands->Run(nobody).IsOk());
    EXPECT_EQ(front, State("front").frame);
}

}  // namespace
