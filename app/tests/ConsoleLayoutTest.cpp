// Placement of the console's controls as the window is resized and the sensor list grows and shrinks.
#include "app/ConsoleLayout.h"

#include "app/ConsoleListLogic.h"

#include <gtest/gtest.h>

namespace {

LayoutRect At(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

// The controls as the dialog template places them, in pixels, before the first layout.
class ConsoleLayoutTest : public testing::Test {
protected:
    ConsoleControlRects controls{
        At(357, 83, 219, 29),  // heading
        At(25, 136, 551, 10),  // sensor list
        At(27, 166, 551, 5),   // separator
        At(27, 151, 77, 24),   // "Status"
        At(22, 189, 555, 161), // status log
    };
    LayoutRect client{0, 0, 600, 357};
};

TEST_F(ConsoleLayoutTest, HeadingStaysAtTheRightEdge)
{
    for (int right : {600, 601, 900, 1600}) {
        client.right = right;
        const ConsoleControlRects next = ComputeConsoleLayout(client, controls);
        EXPECT_EQ(next.heading, At(right - 219 - 25, 83, 219, 29)) << right;
    }
}

TEST_F(ConsoleLayoutTest, ControlsFollowTheSensorListDownAndTheLogEnds20PixelsAboveTheBottom)
{
    const ConsoleControlRects next = ComputeConsoleLayout(client, controls);
    EXPECT_EQ(next.sensorList, At(25, 136, 550, 10));
    EXPECT_EQ(next.separator, At(25, 154, 550, 5));
    EXPECT_EQ(next.statusHeading, At(27, 167, 77, 24));
    EXPECT_EQ(next.statusLog.left, 25);
    EXPECT_EQ(next.statusLog.top, next.statusHeading.bottom + 8);
    EXPECT_EQ(next.statusLog.Width(), 550);
    EXPECT_EQ(next.statusLog.bottom, client.bottom - 20);
}

TEST_F(ConsoleLayoutTest, LayoutOfALaidOutConsoleChangesNothing)
{
    const ConsoleControlRects once = ComputeConsoleLayout(client, controls);
    const ConsoleControlRects twice = ComputeConsoleLayout(client, once);
    EXPECT_EQ(twice.heading, once.heading);
    EXPECT_EQ(twice.sensorList, once.sensorList);
    EXPECT_EQ(twice.separator, once.separator);
    EXPECT_EQ(twice.statusHeading, once.statusHeading);
    EXPECT_EQ(twice.statusLog, once.statusLog);
}

TEST_F(ConsoleLayoutTest, EachSensorRowMovesEverythingBelowTheListByOneRowHeight)
{
    client.bottom = 700;
    const ConsoleControlRects before = ComputeConsoleLayout(client, controls);
    ConsoleControlRects grown = before;
    grown.sensorList.bottom += kSensorRowHeight;
    const ConsoleControlRects after = ComputeConsoleLayout(client, grown);

    EXPECT_EQ(after.sensorList.Height(), before.sensorList.Height() + kSensorRowHeight);
    EXPECT_EQ(after.separator.top, before.separator.top + kSensorRowHeight);
    EXPECT_EQ(after.statusHeading.top, before.statusHeading.top + kSensorRowHeight);
    EXPECT_EQ(after.statusLog.top, before.statusLog.top + kSensorRowHeight);
    EXPECT_EQ(after.statusLog.Height(), before.statusLog.Height() - kSensorRowHeight);
    EXPECT_EQ(after.statusLog.bottom, client.bottom - 20);

    // A removed row moves them back.
    ConsoleControlRects shrunk = after;
    shrunk.sensorList.bottom -= kSensorRowHeight;
    const ConsoleControlRects back = ComputeConsoleLayout(client, shrunk);
    EXPECT_EQ(back.statusLog, before.statusLog);
    EXPECT_EQ(back.separator, before.separator);
}

TEST_F(ConsoleLayoutTest, StatusLogHeightNeverGoesNegative)
{
    // The "Status" heading ends at 191 here, so the log has room only below 191 + 28.
    struct Case {
        int clientBottom;
        int height;
    };
    const Case cases[] = {{400, 181}, {220, 1}, {219, 0}, {200, 0}, {0, 0}};
    for (const Case& c : cases) {
        client.bottom = c.clientBottom;
        EXPECT_EQ(ComputeConsoleLayout(client, controls).statusLog.Height(), c.height) << c.clientBottom;
    }
    // However many sensors are listed.
    controls.sensorList.bottom += 20 * kSensorRowHeight;
    client.bottom = 357;
    EXPECT_EQ(ComputeConsoleLayout(client, controls).statusLog.Height(), 0);
}

TEST_F(ConsoleLayoutTest, AHeadingGrowsToHoldItsTextOnOneLineAndNeverShrinks)
{
    struct Case {
        int textWidth;
        int textHeight;
        LayoutRect fitted;
    };
    // The heading as dialog units make it (219 x 29), and "Pavoret Connected Devices" in the 25-pixel font.
    const Case cases[] = {
        {268, 25, At(357, 83, 268, 29)},
        {100, 20, At(357, 83, 219, 29)},
        {219, 29, At(357, 83, 219, 29)},
        {300, 34, At(357, 83, 300, 34)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitToText(controls.heading, c.textWidth, c.textHeight), c.fitted) << c.textWidth;
    }
    // Kept at the right edge at its new width.
    ConsoleControlRects fitted = controls;
    fitted.heading = FitToText(controls.heading, 268, 25);
    EXPECT_EQ(ComputeConsoleLayout(client, fitted).heading, At(600 - 268 - 25, 83, 268, 29));
}

TEST_F(ConsoleLayoutTest, TheConsoleGrowsByWhatTheLogLacksOfItsMinimumHeight)
{
    struct Case {
        int sensors;
        int growth;
    };
    // The log has 138 pixels with no sensor; each sensor takes 55 of them; it needs 60.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 32}, {3, 87}, {4, 142}};
    for (const Case& c : cases) {
        ConsoleControlRects listed = controls;
        listed.sensorList.bottom += c.sensors * kSensorRowHeight;
        const ConsoleControlRects laidOut = ComputeConsoleLayout(client, listed);
        const int growth = ConsoleGrowthForLog(client, laidOut, 60);
        EXPECT_EQ(growth, c.growth) << c.sensors << " sensors";
        // Grown by that much, the log has its minimum and the controls above it stay where they were.
        LayoutRect grown = client;
        grown.bottom += growth;
        const ConsoleControlRects after = ComputeConsoleLayout(grown, laidOut);
        EXPECT_GE(after.statusLog.Height(), 60) << c.sensors << " sensors";
        EXPECT_EQ(after.statusLog.top, laidOut.statusLog.top);
        EXPECT_EQ(after.statusHeading, laidOut.statusHeading);
        EXPECT_EQ(ConsoleGrowthForLog(grown, after, 60), 0);
    }
}

TEST_F(ConsoleLayoutTest, MinimisedConsoleGivesNoNegativeWidths)
{
    const ConsoleControlRects next = ComputeConsoleLayout(LayoutRect{0, 0, 0, 0}, controls);
    EXPECT_EQ(next.sensorList.Width(), 0);
    EXPECT_EQ(next.separator.Width(), 0);
    EXPECT_EQ(next.statusLog.Width(), 0);
    EXPECT_EQ(next.statusLog.Height(), 0);
    // The list keeps the height its rows gave it, so restoring the console restores the layout.
    EXPECT_EQ(next.sensorList.Height(), controls.sensorList.Height());
}

}  // namespace
