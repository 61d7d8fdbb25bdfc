/*
 * Works out rectangles and scroll positions by arithmetic alone, keeping no state between calls.
 * The unscrolled layout comes first, its content size sets the scroll range, and the position
 * found within that range then shifts the layout. LayoutContentSize needs the unscrolled layout,
 * since shifted rectangles would understate the content.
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
    // The limit is 480 + 5 + 320 = 805: a client 1000 wide gives a colour view of 675, while at
    // 805 or less it stays 480 and a narrower client cuts into the column.
    color.right = client.Width() > kMinColorWidth + kGap + kColumnWidth ? client.right - (kColumnWidth + kGap)
                                                                         : client.left + kMinColorWidth;
    color.bottom = client.Height() > kMinColorHeight ? client.bottom : client.top + kMinColorHeight;

    layout.depthView = {color.right + kGap, client.top, color.right + kGap + kColumnWidth, client.top + kDepthHeight};
    const LayoutRect& depth = layout.depthView;
    layout.tabControl = {depth.left, depth.bottom + kGap, depth.right, depth.bottom + kGap + kTabStripHeight};
    const int panels = std::max(panelHeight, kTabPanelHeight);
    layout.tabPanels = {depth.left, layout.tabControl.bottom, depth.right, layout.tabControl.bottom + panels};
    layout.sensorId = {depth.left, layout.tabPanels.bottom + kGap, depth.right,
                       layout.tabPanels.bottom + kGap + kSensorIdHeight};
    return layout;
}

ContentSize LayoutContentSize(const SensorWindowLayout& layout, const LayoutRect& client)
{
    const int right = std::max({client.right, layout.colorView.right, layout.depthView.right});
    // With 240-pixel panels the id ends 535 below the client's top, so a client 300 high has a
    // content height of 540.
    const int bottom = std::max({client.bottom, layout.colorView.bottom, layout.sensorId.bottom + kColumnBottomMargin});
    return {right - client.left, bottom - client.top};
}

SensorWindowLayout ScrollLayout(const SensorWindowLayout& layout, int x, int y)
{
    auto move = [x, y](const LayoutRect& r) { return LayoutRect{r.left - x, r.top - y, r.right - x, r.bottom - y}; };
    return {move(layout.colorView), move(layout.depthView), move(layout.tabControl), move(layout.tabPanels),
            move(layout.sensorId)};
}

int NextScrollPosition(ScrollRequest request, int position, int target, int content, int page, int lines)
{
    const int last = std::max(0, content - page);
    int next = position;
    switch (request) {
    case ScrollRequest::LineBack: next = position - lines * kScrollLine; break;
    case ScrollRequest::LineForward: next = position + lines * kScrollLine; break;
    // An empty page still moves by one pixel.
    case ScrollRequest::PageBack: next = position - std::max(page, 1); break;
    case ScrollRequest::PageForward: next = position + std::max(page, 1); break;
    case ScrollRequest::ToStart: next = 0; break;
    case ScrollRequest::ToEnd: next = last; break;
    case ScrollRequest::ToPosition: next = target; break;
    }
    // Bounds every request, also a position kept from before the window grew: with content 540 and
    // page 300, a line forward from 230 aims at 250 and stops at 240.
    return std::clamp(next, 0, last);
}
