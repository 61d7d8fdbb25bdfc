// The tilt panel's logic and its worker: the angle shown, the slider arithmetic, and the worker that collapses
// several releases into one call with the latest angle. The worker's side is synchronised through latches in the
// fake sensor, never by sleeping.
#include "panels/TiltControl.h"

#include "runtime/testing/TestSensor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

namespace {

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
        runtime_testing::TestSensor sensor;
        sensor.elevationResult = c.result;
        sensor.elevationAngle = c.angle;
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
    runtime_testing::TestSensor sensor;
    sensor.elevationResult = runtime::kFail;
    {
        panels::TiltControl control(&sensor);
        control.Initialise();
        // After a failed read the first release shows the chosen angle.
        const panels::TiltDisplay first = control.Released(27);
        EXPECT_TRUE(first.labelChanged);
        EXPECT_EQ(first.labelText, u"0\u00B0");
        sensor.WaitForElevationCalls(1);

        const panels::TiltDisplay again = control.Released(27);
        EXPECT_FALSE(again.labelChanged);
        sensor.WaitForElevationCalls(2);

        const panels::TiltDisplay lower = control.Released(40);
        EXPECT_TRUE(lower.labelChanged);
        EXPECT_EQ(lower.labelText, u"-13\u00B0");
        EXPECT_EQ(control.ShownAngle(), -13);
        sensor.WaitForElevationCalls(3);
    }
    EXPECT_THAT(sensor.ElevationCalls(), testing::ElementsAre(0, 0, -13));
}

TEST(TiltWorker, ReleasesDuringAMoveCollapseIntoOneMoreCallWithTheLatestAngle)
{
    runtime_testing::TestSensor sensor;
    {
        panels::TiltControl control(&sensor);
        sensor.HoldElevation();
        control.Released(17); // 10 degrees
        sensor.WaitForElevationCalls(1);
        // The motor is busy: these three releases wait behind it.
        control.Released(20);
        control.Released(30);
        control.Released(44); // -17 degrees
        sensor.LetElevation();
        sensor.WaitForElevationCalls(2);
    }
    // The control's end waited for the worker: no call can follow.
    EXPECT_THAT(sensor.ElevationCalls(), testing::ElementsAre(10, -17));
}

TEST(TiltWorker, EndingWaitsForAMoveInProgressAndThenReleasesTheSensor)
{
    runtime_testing::TestSensor sensor;
    auto control = std::make_unique<panels::TiltControl>(&sensor);
    EXPECT_EQ(sensor.references.load(), 2u);
    sensor.HoldElevation();
    control->Released(0);
    sensor.WaitForElevationCalls(1);

    std::atomic<bool> ended{false};
    std::thread closing([&] {
        control.reset();
        ended.store(true);
    });
    // The motor call is still held, so the end cannot have happened; letting it go lets the end finish.
    EXPECT_FALSE(ended.load());
    sensor.LetElevation();
    closing.join();
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(sensor.references.load(), 1u);
    EXPECT_THAT(sensor.ElevationCalls(), testing::ElementsAre(27));
}

TEST(TiltWorker, AReleaseJustBeforeTheEndStillMovesTheMotor)
{
    runtime_testing::TestSensor sensor;
    {
        panels::TiltControl control(&sensor);
        control.Released(54);
    }
    EXPECT_THAT(sensor.ElevationCalls(), testing::ElementsAre(-27));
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
