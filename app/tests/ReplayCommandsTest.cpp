// The control interface's replay requests on a runtime with two replayed sensors and a live one, the runtime's clock
// moved by hand: a command acts on every sensor it names, together, and one that any of them cannot take changes
// none of them.
#include "app/ReplayCommands.h"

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
    app::ReplaySensorState State(const std::u16string& id)
    {
        for (const app::ReplaySensorState& state : commands->States())
            if (state.id == id) return state;
        ADD_FAILURE() << "no state";
        return {};
    }
    app::ReplayCommandResult Run(app::ReplayCommand command) { return commands->Run(command); }

    fs::path base;
    std::unique_ptr<simulated::SimulatedRuntime> simulation;
    std::vector<SensorReference> sensors;
    std::vector<std::unique_ptr<platform::Event>> events;
    std::unique_ptr<app::ReplayCommands> commands;
    double now = 0;
};

TEST_F(ReplayCommandsTest, StatusListsTheReplayedSensorsWithTheirFrameAndState)
{
    const std::vector<app::ReplaySensorState> states = commands->States();
    ASSERT_EQ(2u, states.size());
    EXPECT_EQ(u"front", states[0].id);
    EXPECT_EQ(u"side", states[1].id);
    for (const app::ReplaySensorState& state : states) {
        EXPECT_TRUE(state.playing);
        EXPECT_EQ(1.0, state.speed);
        EXPECT_GT(state.frame, 10u);
    }
    EXPECT_EQ(100u + State(u"front").frame - 1, State(u"front").frameNumber);
    EXPECT_EQ(90u, State(u"side").frames);
}

TEST_F(ReplayCommandsTest, ACommandActsOnEveryReplayedSensorItNamesTogether)
{
    app::ReplayCommand pause;
    ASSERT_TRUE(Run(pause).ok);
    const std::uint32_t front = State(u"front").frame, side = State(u"side").frame;
    Advance(1000);
    EXPECT_FALSE(State(u"front").playing);
    EXPECT_EQ(front, State(u"front").frame);
    EXPECT_EQ(side, State(u"side").frame);

    // Both runs start at the same stamp: a seek by time puts both on the same place of their runs.
    app::ReplayCommand seek;
    seek.action = app::ReplayCommand::Action::Seek;
    seek.timeMs = 500;
    ASSERT_TRUE(Run(seek).ok);
    Advance(100);
    EXPECT_EQ(16u, State(u"front").frame);
    EXPECT_EQ(16u, State(u"side").frame);

    app::ReplayCommand step;
    step.action = app::ReplayCommand::Action::Step;
    step.frames = 3;
    step.allSensors = false;
    step.sensors = {u"side"};
    ASSERT_TRUE(Run(step).ok);
    Advance(500);
    EXPECT_EQ(16u, State(u"front").frame);
    EXPECT_EQ(19u, State(u"side").frame);

    app::ReplayCommand byNumber;
    byNumber.action = app::ReplayCommand::Action::Seek;
    byNumber.frameNumber = 7050;
    byNumber.allSensors = false;
    byNumber.sensors = {u"side"};
    ASSERT_TRUE(Run(byNumber).ok);
    Advance(100);
    EXPECT_EQ(7050u, State(u"side").frameNumber);

    app::ReplayCommand speed;
    speed.action = app::ReplayCommand::Action::Speed;
    speed.speed = 2;
    ASSERT_TRUE(Run(speed).ok);
    app::ReplayCommand play;
    play.action = app::ReplayCommand::Action::Play;
    ASSERT_TRUE(Run(play).ok);
    EXPECT_TRUE(State(u"front").playing && State(u"side").playing);
    EXPECT_EQ(2.0, State(u"side").speed);
    // Twice as fast: 30 frames in half a second.
    Advance(510);
    EXPECT_EQ(16u + 30u, State(u"front").frame);
}

TEST_F(ReplayCommandsTest, ACommandThatAnySensorCannotTakeChangesNone)
{
    using Action = app::ReplayCommand::Action;
    ASSERT_TRUE(Run({}).ok);  // paused, so that nothing moves between the looks
    const std::uint32_t front = State(u"front").frame, side = State(u"side").frame;
    struct Case {
        const char* what;
        app::ReplayCommand command;
        const char* error;
    };
    auto named = [](Action action, std::vector<std::u16string> ids) {
        app::ReplayCommand command;
        command.action = action;
        command.allSensors = false;
        command.sensors = std::move(ids);
        return command;
    };
    app::ReplayCommand zeroStep = named(Action::Step, {u"front"});
    zeroStep.frames = 0;
    app::ReplayCommand slow = named(Action::Speed, {u"front"});
    slow.speed = 0.001;
    app::ReplayCommand neither = named(Action::Seek, {u"front"});
    app::ReplayCommand both = named(Action::Seek, {u"front"});
    both.frameNumber = 110;
    both.timeMs = 10;
    // 130 is in the front run (100 to 159), not in the side run (7000 to 7089).
    app::ReplayCommand onlyOne;
    onlyOne.action = Action::Seek;
    onlyOne.frameNumber = 130;
    app::ReplayCommand tooLate = named(Action::Seek, {u"front", u"side"});
    tooLate.timeMs = 2500;  // the side run lasts 3 s, the front run a frame's interval over 2 s
    const Case cases[] = {
        {"a step of none", zeroStep, "a step of 0 frames"},
        {"a speed too low", slow, "the speed must lie between 0.01 and 100"},
        {"a seek to nowhere", neither, "a seek takes a frame number or a time, one of them"},
        {"a seek to two places", both, "a seek takes a frame number or a time, one of them"},
        {"an unknown sensor", named(Action::Pause, {u"front", u"back"}), "no sensor \"back\""},
        {"a live sensor", named(Action::Pause, {u"side", u"live"}), "sensor \"live\" is live, not replayed"},
        {"no sensor", named(Action::Play, {}), "no sensor is named"},
        {"a frame one run lacks", onlyOne, "sensor \"side\" has no frame number 130 (its run's frame numbers go from 7000 to 7089)"},
        {"a time beyond one run", tooLate, "the run of sensor \"front\" lasts 2000.333 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const app::ReplayCommandResult result = Run(c.command);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(c.error, result.error);
        Advance(200);
        EXPECT_EQ(front, State(u"front").frame);
        EXPECT_EQ(side, State(u"side").frame);
        EXPECT_FALSE(State(u"front").playing || State(u"side").playing);
    }
}

}  // namespace
