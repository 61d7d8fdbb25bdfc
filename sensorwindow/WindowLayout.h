// Placement of the sensor window's views, tab strip, tab panels and sensor id for a client rectangle. Portable.
//
// The right column is fixed: the depth view is 320 x 240, the tab strip 320 x 25 and the panels 320 wide and 240
// high (higher only when a panel's controls reach further down). The colour view takes the width the column
// leaves (with a 5-pixel gap) and the full height, but never less than 480 x 360; in a smaller window the views
// reach beyond the client area. The sensor's id sits in the column below the panels.
#pragma once

struct LayoutRect {
    int left;
    int top;
    int right;
    int bottom;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const LayoutRect& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
};

struct SensorWindowLayout {
    LayoutRect colorView;
    LayoutRect depthView;
    LayoutRect tabControl;
    LayoutRect tabPanels;
    LayoutRect sensorId;
};

constexpr int kTabPanelHeight = 240;
constexpr int kSensorIdHeight = 20;

SensorWindowLayout ComputeSensorWindowLayout(const LayoutRect& client, int panelHeight = kTabPanelHeight);
