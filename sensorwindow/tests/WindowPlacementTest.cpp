// The size and place a new sensor window opens with.
#include "sensorwindow/WindowPlacement.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

// Shared edges count as inside, so a window that fills the work area exactly passes.
bool Inside(const LayoutRect& inner, const LayoutRect& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

TEST(TabPanelHeight, Keeps240UnlessAControlReachesBelowItsMargin)
{
    struct Case {
        int lowestBottom;
        int height;
    };
    // Six pixels are kept below the lowest control: 234 + 6 is still 240, 235 gives 241 and 357
    // gives 363. With 0 the usual height remains.
    for (const Case c : {Case{0, 240}, Case{193, 240}, Case{234, 240}, Case{235, 241}, Case{357, 363}}) {
        EXPECT_EQ(TabPanelHeight(c.lowestBottom), c.height) << c.lowestBottom;
    }
}

TEST(DefaultClientSize, ShowsTheWholeRightColumnBesideTheSmallestColourView)
{
    struct Case {
        WindowSize templateClient;
        int panelHeight;
        WindowSize client;
    };
    // Width and height are raised separately and never lowered. The width needs 480 + 5 + 320 =
    // 805. The height needs the panels plus 300: 240 gives 540 and 364 gives 664.
    const Case cases[] = {
        // The template of this program under Wine: tall enough for the colour view, not for the column.
        {{1024, 425}, 240, {1024, 540}},
        {{1024, 425}, 364, {1024, 664}},
        {{600, 300}, 240, {805, 540}},
        // A template that is already large enough stays as it is.
        {{1200, 700}, 240, {1200, 700}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultClientSize(c.templateClient, c.panelHeight), c.client)
            << c.templateClient.width << "x" << c.templateClient.height << ", panels " << c.panelHeight;
        // The right column at that size: the sensor's id ends inside the client area.
        const WindowSize size = DefaultClientSize(c.templateClient, c.panelHeight);
        // Feeds the result to the real layout, so the two calculations cannot drift apart. With
        // panels of 240 the id ends at 535, within the 540 of the client height.
        const SensorWindowLayout layout = ComputeSensorWindowLayout({0, 0, size.width, size.height}, c.panelHeight);
        EXPECT_LE(layout.sensorId.bottom, size.height);
        EXPECT_LE(layout.sensorId.right, size.width);
        EXPECT_GE(layout.colorView.left, 0);
    }
}

TEST(PlaceSensorWindow, TheFirstWindowStaysWhereItsTemplatePutsItWhenItFits)
{
    const LayoutRect workArea{0, 0, 1280, 800};
    // Right edge 1104 and bottom edge 622 both lie within the work area, so nothing has to move.
    const LayoutRect first{64, 22, 64 + 1040, 22 + 600};
    EXPECT_EQ(PlaceSensorWindow(0, first, {1040, 600}, workArea, 30), first);
}

TEST(PlaceSensorWindow, WindowsCascadeInsideTheWorkAreaAndNeverCoincideWithTheOneBefore)
{
    struct Case {
        const char* name;
        LayoutRect workArea;
        LayoutRect first;
        WindowSize outer;
    };
    // Each case strains another limit: a first place above the work area (22 against 40), a window
    // wider than the screen (1040 against 1024), which can cascade only downwards, and a work area
    // that does not start at 0.
    const Case cases[] = {
        {"1280 x 800", {0, 0, 1280, 800}, {64, 22, 1104, 622}, {1040, 600}},
        {"work area below a top task bar", {0, 40, 1280, 800}, {64, 22, 1104, 622}, {1040, 600}},
        {"1024 x 768: no room across", {0, 0, 1024, 768}, {64, 22, 1104, 622}, {1040, 600}},
        {"1366 x 768", {0, 0, 1366, 728}, {64, 22, 1104, 622}, {1040, 600}},
        {"a second monitor to the right", {1280, 0, 2560, 1024}, {1344, 22, 2384, 622}, {1040, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::pair<int, int>> corners;
        LayoutRect previous{};
        // Twelve windows run past the end of a cascade, so the step back to its start is checked
        // too; on 1280 x 800 it comes at index 6.
        for (int index = 0; index < 12; ++index) {
            const LayoutRect placed = PlaceSensorWindow(index, c.first, c.outer, c.workArea, 30);
            EXPECT_TRUE(Inside(placed, c.workArea)) << "window " << index;
            // An outer size larger than the work area is cut to it, each side on its own.
            EXPECT_EQ(placed.Width(), std::min(c.outer.width, c.workArea.Width())) << "window " << index;
            EXPECT_EQ(placed.Height(), std::min(c.outer.height, c.workArea.Height())) << "window " << index;
            // The first window has no predecessor; previous is still the empty rectangle then.
            if (index > 0) {
                EXPECT_FALSE(placed == previous) << "window " << index << " opens on its predecessor";
            }
            // The set drops repeated corners, so its size is the number of different places used.
            corners.insert({placed.left, placed.top});
            previous = placed;
        }
        // Four sensors get four different places.
        EXPECT_GE(corners.size(), 4u);
    }
}

TEST(PlaceSensorWindow, EachWindowIsOffsetFromTheOneBeforeUntilTheCascadeStartsOver)
{
    const LayoutRect workArea{0, 0, 1280, 800};
    const LayoutRect first{64, 22, 1104, 622};
    // 176 pixels of room across and 178 down: five more places, 30 pixels apart.
    for (int index = 1; index <= 5; ++index) {
        const LayoutRect placed = PlaceSensorWindow(index, first, {1040, 600}, workArea, 30);
        EXPECT_EQ(placed.left, 64 + 30 * index) << index;
        EXPECT_EQ(placed.top, 22 + 30 * index) << index;
    }
    // A sixth step would put the right edge at 64 + 180 + 1040 = 1284, beyond 1280, so the cascade
    // begins again at the first place, and index 7 is one step from it.
    EXPECT_EQ(PlaceSensorWindow(6, first, {1040, 600}, workArea, 30), first);
    EXPECT_EQ(PlaceSensorWindow(7, first, {1040, 600}, workArea, 30).left, 94);
}

TEST(PlaceSensorWindow, ASmallScreenGetsAWindowAsLargeAsItsWorkArea)
{
    const LayoutRect workArea{0, 0, 800, 600};
    // The width is cut from 1040 to 800, the height of 600 fits exactly, and the corner moves from
    // (64, 22) to (0, 0).
    const LayoutRect placed = PlaceSensorWindow(0, {64, 22, 1104, 622}, {1040, 600}, workArea, 30);
    EXPECT_EQ(placed, workArea);
    // Nowhere to cascade to: the windows share the work area.
    EXPECT_EQ(PlaceSensorWindow(1, {64, 22, 1104, 622}, {1040, 600}, workArea, 30), workArea);
}

}  // namespace
