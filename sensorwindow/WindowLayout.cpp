/*
 * Works from the outside in: the colour view's right edge fixes where the column starts, and each
 * rectangle of the column then hangs from the bottom of the one above it, so the order of the
 * assignments matters.
 */
#include "sensorwindow/WindowLayout.h"

#include <algorithm>

SensorWindowLayout ComputeSensorWindowLayout(const LayoutRect& client, int panelHeight)
{
    constexpr int kColumnWidth = 320;
    constexpr int kGap = 5;
    constexpr int kMinColorWidth = 480;
    constexpr int kMinColorHeight = 360;
    constexpr int kDepthHeight = 240;
    constexpr int kTabStripHeight = 25;

    SensorWindowLayout layout{};
    LayoutRect& color = layout.colorView;
    color.left = client.left;
    color.top = client.top;
    // The limit is 480 + 5 + 320 = 805, and both branches agree there: a client 805 wide gives a
    // colour view of 480, one 1000 wide gives 675.
    color.right = client.Width() > kMinColorWidth + kGap + kColumnWidth ? client.right - (kColumnWidth + kGap)
                                                                         : client.left + kMinColorWidth;
    color.bottom = client.Height() > kMinColorHeight ? client.bottom : client.top + kMinColorHeight;

    layout.depthView = {color.right + kGap, client.top, color.right + kGap + kColumnWidth, client.top + kDepthHeight};
    const LayoutRect& depth = layout.depthView;
    layout.tabControl = {depth.left, depth.bottom + kGap, depth.right, depth.bottom + kGap + kTabStripHeight};
    // A smaller request, zero included, still gives panels 240 high.
    const int panels = std::max(panelHeight, kTabPanelHeight);
    layout.tabPanels = {depth.left, layout.tabControl.bottom, depth.right, layout.tabControl.bottom + panels};
    layout.sensorId = {depth.left, layout.tabPanels.bottom + kGap, depth.right,
                       layout.tabPanels.bottom + kGap + kSensorIdHeight};
    return layout;
}
