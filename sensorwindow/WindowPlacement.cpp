/*
 * Sizes a new window by laying out a minimal client, then fits the outer rectangle into the work
 * area and shifts it by an offset derived from the index, which the caller has to count.
 */
#include "sensorwindow/WindowPlacement.h"

#include <algorithm>

namespace {

constexpr int kPanelMargin = 6;
// Equals the layout's smallest colour width, gap and column, 480 + 5 + 320; a larger value would
// widen the default window.
constexpr int kMinClientWidth = 805;

}  // namespace

int TabPanelHeight(int lowestControlBottom) { return std::max(kTabPanelHeight, lowestControlBottom + kPanelMargin); }

WindowSize DefaultClientSize(WindowSize templateClient, int panelHeight)
{
    // The content of a window with the smallest colour view beside the column.
    const LayoutRect narrowest{0, 0, kMinClientWidth, 0};
    const ContentSize content = LayoutContentSize(ComputeSensorWindowLayout(narrowest, panelHeight), narrowest);
    return {std::max(templateClient.width, content.width), std::max(templateClient.height, content.height)};
}

LayoutRect PlaceSensorWindow(int index, const LayoutRect& first, WindowSize outer, const LayoutRect& workArea,
                             int step)
{
    if (workArea.Width() <= 0 || workArea.Height() <= 0) {
        return {first.left, first.top, first.left + outer.width, first.top + outer.height};
    }
    const int width = std::clamp(outer.width, 0, workArea.Width());
    const int height = std::clamp(outer.height, 0, workArea.Height());
    const int left = std::clamp(first.left, workArea.left, workArea.right - width);
    const int top = std::clamp(first.top, workArea.top, workArea.bottom - height);
    const int roomX = workArea.right - width - left;
    const int roomY = workArea.bottom - height - top;
    const int room = step > 0 ? std::max(roomX, roomY) : 0;
    // With room 100 and step 30 there are four positions, offsets 0 to 90, and index 4 starts over
    // at 0. A step of zero or less leaves one position and is never divided by.
    const int positions = 1 + (room > 0 ? room / step : 0);
    const int offset = (std::max(index, 0) % positions) * step;
    // The roomier axis sets the count, so the other one stops at its edge.
    const int x = left + std::min(offset, roomX);
    const int y = top + std::min(offset, roomY);
    return {x, y, x + width, y + height};
}
