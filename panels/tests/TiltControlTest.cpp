// The tilt panel's logic and its worker: the angle shown, the slider arithmetic, and the worker that collapses
// several releases into one call with the latest angle. The worker's side is synchronised through latches in the
// fake sensor, never by sleeping.
#include "panels/TiltControl.h"

#include "panels/tests/StubSensor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// A motor whose set-angle call can be held until the test lets it go.
class MotorSensor final : public panels_test::StubSensor {
public:
    runtime::ResultCode angleResult = runtime::kOk;
    std::int32_t angle = 0;

    runtime::ResultCode GetElevationAngle(std::int32_t* degrees) override
    {
        *degrees = angle;
        return angleResult;
    }
    runtime::ResultCode SetElevationAngle(std::int32_t degrees) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        calls.push_back(degrees);
        changed.notify_all();
        changed.wait(lock, [this] { return !holding; });
        return runtime::kOk;
    }

    // Holds every set-angle call from now on until Let() is called.
    void Hold()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = true;
    }
    void Let()
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        changed.notify_all();
    }
    // Waits until the worker has begun `count` calls.
    void WaitForCalls(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return calls.size() >= count; });
    }
    std::vector<std::int32_t> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    std::vector<std::int32_t> calls;
};

TEST(TiltArithmetic, SliderRunsFromPlusTwentySevenAtTheTopToMinusTwentySevenAtTheBottom)
{
    EXPECT_EQ(panels::TiltSliderPosition(27), 0);
    EXPECT_EQ(panels::TiltSliderPosition(0), 27);
    EXPECT_EQ(panels::TiltSliderPosition(-27), 54);
    EXPECT_EQ(panels::TiltSliderPosition(std::numeric_limits<std::int32_t>::min()), 54);
    EXPECT_EQ(panels::TiltAngleAtPosition(0), 27);
    EXPECT_EQ(panels::TiltAngleAtPosition(10), 17);
    EXPECT_EQ(panels::TiltAngleAtPosition(54), -27);
    EXPECT_EQ(panels::TiltAngleAtPosition(-5), 27);
    EXPECT_EQ(panels::TiltAngleAtPosition(std::numeric_limits<std::int32_t>::max()), -27);
    EXPECT_EQ(panels::TiltAngleAtPosition(std::numeric_limits<std::int32_t>::min()), 27);
}

TEST(TiltArithmetic, AngleTextIsTheNumberAndTheDegreeSign)
{
    EXPECT_EQ(panels::FormatTiltAngle(27), u"27\u00B0");
    EXPECT_EQ(panels::FormatTiltAngle(-5), u"-5\u00B0");
    EXPECT_EQ(panels::FormatTiltAngle(0), u"0\u00B0");
}

TEST(TiltControl, InitialisationShowsTheSensorsAngleWithinTheMotorsRange)
{
    struct Case {
        runtime::ResultCode result;
        std::int32_t angle;
        std::int32_t slider;
        const char16_t* label; // null: the label is left alone
    };
    const Case cases[] = {
        {runtime::kOk, 10, 17, u"10\u00B0"},
        {runtime::kOk, -3, 30, u"-3\u00B0"},
        {runtime::kOk, 40, 0, u"27\u00B0"},
        {runtime::kOk, -99, 54, u"-27\u00B0"},
        {runtime::kFail, 10, 27, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        MotorSensor sensor;
        sensor.angleResult = c.result;
        sensor.angle = c.angle;
        panels::TiltControl control(&sensor);
        const panels::TiltDisplay display = control.Initialise();
        EXPECT_EQ(display.sliderPosition, c.slider);
        EXPECT_EQ(display.labelChanged, c.label != nullptr);
        if (c.label) {
            EXPECT_EQ(display.labelText, c.label);
        }
        EXPECT_EQ(control.ShownAngle(), c.label ? panels::ClampTiltAngle(c.angle) : panels::kNoTiltAngleShown);
    }
}

TEST(TiltControl, EachReleaseShowsAChangedAngleAndSendsTheAngleAgainWhenUnchanged)
{
    MotorSensor sensor;
    sensor.angleResult = runtime::kFail;
    {
        panels::TiltControl control(&sensor);
        control.Initialise();
        // After a failed read the first release shows the chosen angle.
        const panels::TiltDisplay first = control.Released(27);
        EXPECT_TRUE(first.labelChanged);
        EXPECT_EQ(first.labelText, u"0\u00B0");
        sensor.WaitForCalls(1);

        const panels::TiltDisplay again = control.Released(27);
        EXPECT_FALSE(again.labelChanged);
        sensor.WaitForCalls(2);

        const panels::TiltDisplay lower = control.Released(40);
        EXPECT_TRUE(lower.labelChanged);
        EXPECT_EQ(lower.labelText, u"-13\u00B0");
        EXPECT_EQ(control.ShownAngle(), -13);
        sensor.WaitForCalls(3);
    }
    EXPECT_THAT(sensor.Calls(), testing::ElementsAre(0, 0, -13));
}

TEST(TiltWorker, ReleasesDuringAMoveCollapseIntoOneMoreCallWithTheLatestAngle)
{
    MotorSensor sensor;
    {
        panels::TiltControl control(&sensor);
        sensor.Hold();
        control.Released(17); // 10 degrees
        sensor.WaitForCalls(1);
        // The motor is busy: these three releases wait behind it.
        control.Released(20);
        control.Released(30);
        control.Released(44); // -17 degrees
        sensor.Let();
        sensor.WaitForCalls(2);
    }
    // The control's end waited for the worker: no call can follow.
    EXPECT_THAT(sensor.Calls(), testing::ElementsAre(10, -17));
}

TEST(TiltWorker, EndingWaitsForAMoveInProgressAndThenReleasesTheSensor)
{
    MotorSensor sensor;
    auto control = std::make_unique<panels::TiltControl>(&sensor);
    EXPECT_EQ(sensor.references.load(), 2u);
    sensor.Hold();
    control->Released(0);
    sensor.WaitForCalls(1);

    std::atomic<bool> ended{false};
    std::thread closing([&] {
        control.reset();
        ended.store(true);
    });
    // The motor call is still held, so the end cannot have happened; letting it go lets the end finish.
    EXPECT_FALSE(ended.load());
    sensor.Let();
    closing.join();
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(sensor.references.load(), 1u);
    EXPECT_THAT(sensor.Calls(), testing::ElementsAre(27));
}

TEST(TiltWorker, AReleaseJustBeforeTheEndStillMovesTheMotor)
{
    MotorSensor sensor;
    {
        panels::TiltControl control(&sensor);
        control.Released(54);
    }
    EXPECT_THAT(sensor.Calls(), testing::ElementsAre(-27));
}

TEST(TiltWorker, WithoutASensorNothingIsCalledAndNothingBreaks)
{
    panels::TiltControl control(nullptr);
    const panels::TiltDisplay display = control.Initialise();
    EXPECT_EQ(display.sliderPosition, 27);
    EXPECT_FALSE(display.labelChanged);
    EXPECT_TRUE(control.Released(3).labelChanged);
}

}  // namespace
