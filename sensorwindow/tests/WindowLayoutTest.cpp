/*
 * Checks the arithmetic that places the parts of a sensor window, without creating any window.
 * ComputeSensorWindowLayout turns a client rectangle, and optionally a panel height, into
 * rectangles for the colour view and for a fixed-width column to its right. LayoutContentSize then
 * tells how much room that layout needs, NextScrollPosition keeps a scroll position within that
 * content, and ScrollLayout shifts the rectangles by the position. The expected values sit on both
 * sides of each limit, so changing a margin or a minimum size breaks several tests at once.
 */
#include "sensorwindow/WindowLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A client size and the size of the colour view expected for it.
struct LayoutCase {
    int clientWidth;
    int clientHeight;
    int colorWidth;
    int colorHeight;
};

class ColorViewSize : public testing::TestWithParam<LayoutCase> {};

TEST_P(ColorViewSize, FillsWhatTheRightColumnLeavesButNoLessThan480By360)
{
    const LayoutCase c = GetParam();
    const SensorWindowLayout layout = ComputeSensorWindowLayout({0, 0, c.clientWidth, c.clientHeight});
    // The width is the client's less 325, a gap of 5 and a column of 320: 1000 gives 675. At 805
    // that is exactly the minimum of 480, so 806 is the first width to give more. The height is
    // the client's own, but at least 360.
    EXPECT_EQ(layout.colorView, (LayoutRect{0, 0, c.colorWidth, c.colorHeight}));
}

INSTANTIATE_TEST_SUITE_P(ClientSizes, ColorViewSize,
                         testing::Values(LayoutCase{805, 600, 480, 600}, LayoutCase{806, 600, 481, 600},
                                         LayoutCase{1000, 600, 675, 600}, LayoutCase{1000, 300, 675, 360},
                                         LayoutCase{1000, 360, 675, 360}, LayoutCase{1000, 361, 675, 361},
                                         LayoutCase{200, 100, 480, 360}, LayoutCase{0, 0, 480, 360}));

TEST(SensorWindowLayout, RightColumnKeepsItsSizesWhateverTheWindowSize)
{
    for (const LayoutRect client : {LayoutRect{0, 0, 805, 300}, LayoutRect{0, 0, 1000, 600},
                                    LayoutRect{0, 0, 1920, 1080}, LayoutRect{0, 0, 10, 10}}) {
        const SensorWindowLayout layout = ComputeSensorWindowLayout(client);
        // The column follows the colour view and not the client's right edge. In a client 10 wide
        // it still starts at 485, outside the visible area.
        EXPECT_EQ(layout.depthView.left, layout.colorView.right + 5);
        EXPECT_EQ(layout.depthView, (LayoutRect{layout.depthView.left, 0, layout.depthView.left + 320, 240}));
        EXPECT_EQ(layout.tabControl, (LayoutRect{layout.depthView.left, 245, layout.depthView.left + 320, 270}));
        EXPECT_EQ(layout.tabPanels, (LayoutRect{layout.depthView.left, 270, layout.depthView.left + 320, 510}));
    }
}

TEST(SensorWindowLayout, PanelsGrowOnlyForAPanelTallerThan240AndTheSensorIdSitsBelowThem)
{
    struct Case {
        int panelHeight;
        int panelsBottom;
    };
    // The panels start at 270 and are at least 240 high, so heights of 0, 239 and 240 all end at
    // 510. A height of 241 ends at 511, and 360 at 630.
    for (const Case c : {Case{240, 510}, Case{0, 510}, Case{239, 510}, Case{241, 511}, Case{360, 630}}) {
        const SensorWindowLayout layout = ComputeSensorWindowLayout({0, 0, 1000, 600}, c.panelHeight);
        EXPECT_EQ(layout.tabPanels, (LayoutRect{680, 270, 1000, c.panelsBottom})) << c.panelHeight;
        EXPECT_EQ(layout.sensorId, (LayoutRect{680, c.panelsBottom + 5, 1000, c.panelsBottom + 25})) << c.panelHeight;
        // Nothing else moves.
        EXPECT_EQ(layout.tabControl, (LayoutRect{680, 245, 1000, 270}));
        EXPECT_EQ(layout.colorView, (LayoutRect{0, 0, 675, 600}));
    }
}

TEST(SensorWindowLayout, FollowsAClientRectangleThatDoesNotStartAtTheOrigin)
{
    const SensorWindowLayout layout = ComputeSensorWindowLayout({10, 20, 1010, 620});
    // The client is 1000 by 600, as in other cases here, so the expected values are the usual ones
    // moved by 10 and 20: the colour view ends at 10 + 675 = 685 and the tabs start at 20 + 245 =
    // 265.
    EXPECT_EQ(layout.colorView, (LayoutRect{10, 20, 685, 620}));
    EXPECT_EQ(layout.depthView, (LayoutRect{690, 20, 1010, 260}));
    EXPECT_EQ(layout.tabControl.top, 265);
    EXPECT_EQ(layout.tabPanels.top, 290);
}

TEST(SensorWindowLayout, TheContentIsTheClientAreaOrWhatTheLayoutReachesBeyondIt)
{
    struct Case {
        LayoutRect client;
        int panelHeight;
        ContentSize content;
    };
    const Case cases[] = {
        // Large enough: the client area itself.
        {{0, 0, 1400, 900}, 240, {1400, 900}},
        // Too low for the column: down to the margin under the sensor's id (510 + 5 + 20 + 5).
        {{0, 0, 960, 480}, 240, {960, 540}},
        {{0, 0, 960, 480}, 300, {960, 600}},
        // Too narrow as well: the smallest colour view beside the column.
        {{0, 0, 680, 390}, 240, {805, 540}},
        {{0, 0, 10, 10}, 240, {805, 540}},
        // Measured from the client area's own corner.
        {{10, 20, 700, 420}, 240, {805, 540}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.client.Width()) + " x " + std::to_string(c.client.Height()));
        // With panels 300 high the column ends at 270 + 300 = 570, and the sensor's id with its
        // margins adds 30, giving 600. The smallest width is 480 + 5 + 320 = 805. The result is a
        // size, so the client's offset must not show in it.
        EXPECT_EQ(c.content, LayoutContentSize(ComputeSensorWindowLayout(c.client, c.panelHeight), c.client));
    }
}

TEST(SensorWindowLayout, ScrollingMovesEveryPartByThePosition)
{
    const SensorWindowLayout layout = ComputeSensorWindowLayout({0, 0, 700, 450});
    // These are the furthest positions for this client: the content is 805 by 540, which leaves
    // 805 - 700 = 105 and 540 - 450 = 90. The column then ends exactly at the right edge, 700, and
    // the sensor's id at 445, 5 above the bottom.
    const SensorWindowLayout scrolled = ScrollLayout(layout, 105, 90);
    EXPECT_EQ(scrolled.colorView, (LayoutRect{-105, -90, 375, 360}));
    EXPECT_EQ(scrolled.depthView, (LayoutRect{380, -90, 700, 150}));
    EXPECT_EQ(scrolled.tabControl, (LayoutRect{380, 155, 700, 180}));
    EXPECT_EQ(scrolled.tabPanels, (LayoutRect{380, 180, 700, 420}));
    EXPECT_EQ(scrolled.sensorId, (LayoutRect{380, 425, 700, 445}));
}

TEST(SensorWindowLayout, AScrollPositionStaysBetweenTheStartAndTheLastPage)
{
    // The target matters only to ToPosition, and the line count only to the two line requests; the
    // other cases pass fillers.
    struct Case {
        ScrollRequest request;
        int position;
        int target;
        int lines;
        int expected;
    };
    // 540 pixels of content in a page of 400: positions 0 to 140.
    const Case cases[] = {
        {ScrollRequest::LineForward, 0, 0, 1, 20},   {ScrollRequest::LineForward, 130, 0, 1, 140},
        {ScrollRequest::LineForward, 0, 0, 3, 60},   {ScrollRequest::LineBack, 10, 0, 1, 0},
        {ScrollRequest::LineBack, 100, 0, 3, 40},    {ScrollRequest::PageForward, 0, 0, 1, 140},
        {ScrollRequest::PageBack, 140, 0, 1, 0},     {ScrollRequest::ToEnd, 0, 0, 1, 140},
        {ScrollRequest::ToStart, 77, 0, 1, 0},       {ScrollRequest::ToPosition, 0, 99, 1, 99},
        {ScrollRequest::ToPosition, 0, 500, 1, 140}, {ScrollRequest::ToPosition, 50, -5, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request));
        EXPECT_EQ(c.expected, NextScrollPosition(c.request, c.position, c.target, 540, 400, c.lines));
    }
    // A page that shows it all, or a window grown since: the start.
    EXPECT_EQ(0, NextScrollPosition(ScrollRequest::LineForward, 0, 0, 540, 600));
    // With 540 pixels of content in a page of 600 the last position would be -60, so the start has
    // to win over that limit. The old position of 140 must not survive the growth either.
    EXPECT_EQ(0, NextScrollPosition(ScrollRequest::ToPosition, 140, 140, 540, 600));
}

}  // namespace
