/*
 * Checks the arithmetic that divides a sensor window's client area, with plain rectangles and no
 * real window. ComputeSensorWindowLayout gives the colour view what a 320-pixel right column and a
 * 5-pixel gap leave over, and stacks the depth view, tabs, panels and sensor id in that column.
 * The tests vary the client size, the panel height and the client origin in turn, so a failure
 * shows which input went wrong.
 */
#include "sensorwindow/WindowLayout.h"

#include <gtest/gtest.h>

namespace {

struct LayoutCase {
    int clientWidth;
    int clientHeight;
    int colorWidth;
    int colorHeight;
};

class ColorViewSize : public testing::TestWithParam<LayoutCase> {};

// The column and gap take 325 pixels: 805 leaves exactly the minimum of 480, 806 leaves 481 and
// 1000 leaves 675. Width and height are limited separately, so 1000 x 300 gives 675 x 360.
TEST_P(ColorViewSize, FillsWhatTheRightColumnLeavesButNoLessThan480By360)
{
    const LayoutCase c = GetParam();
    const SensorWindowLayout layout = ComputeSensorWindowLayout({0, 0, c.clientWidth, c.clientHeight});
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
        // The column hangs on the colour view's edge, not on the client's. In the 10 x 10 client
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
    // 239, 240 and 241 surround the limit: up to 240 the panels end at 270 + 240 = 510, and each
    // pixel more moves the end down by one.
    for (const Case c : {Case{240, 510}, Case{0, 510}, Case{239, 510}, Case{241, 511}, Case{360, 630}}) {
        const SensorWindowLayout layout = ComputeSensorWindowLayout({0, 0, 1000, 600}, c.panelHeight);
        EXPECT_EQ(layout.tabPanels, (LayoutRect{680, 270, 1000, c.panelsBottom})) << c.panelHeight;
        // The id starts 5 pixels below the panels and is 20 high: panels ending at 630 put it at
        // 635 to 655.
        EXPECT_EQ(layout.sensorId, (LayoutRect{680, c.panelsBottom + 5, 1000, c.panelsBottom + 25})) << c.panelHeight;
        // Nothing else moves.
        EXPECT_EQ(layout.tabControl, (LayoutRect{680, 245, 1000, 270}));
        EXPECT_EQ(layout.colorView, (LayoutRect{0, 0, 675, 600}));
    }
}

TEST(SensorWindowLayout, FollowsAClientRectangleThatDoesNotStartAtTheOrigin)
{
    const SensorWindowLayout layout = ComputeSensorWindowLayout({10, 20, 1010, 620});
    // The width is 1010 - 10 = 1000, so the colour view is 675 wide and ends at 10 + 675 = 685.
    EXPECT_EQ(layout.colorView, (LayoutRect{10, 20, 685, 620}));
    EXPECT_EQ(layout.depthView, (LayoutRect{690, 20, 1010, 260}));
    EXPECT_EQ(layout.tabControl.top, 265);
    EXPECT_EQ(layout.tabPanels.top, 290);
}

}  // namespace
