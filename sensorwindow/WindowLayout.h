// Placement of the sensor window's views, tab strip, tab panels and sensor id for a client rectangle, and the
// scrolling of a window too small for them. Portable.
//
// The right column is fixed: the depth view is 320 x 240, the tab strip 320 x 25 and the panels 320 wide and 240
// high (higher only when a panel's controls reach further down). The colour view takes the width the column
// leaves (with a 5-pixel gap) and the full height, but never less than 480 x 360. The sensor's id sits in the column
// below the panels. In a smaller window all this reaches beyond the client area, and the window scrolls over it, so
// that every control stays within reach (the Stop button of a recording among them).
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
// Below the sensor's id, so that it does not touch the window's edge.
constexpr int kColumnBottomMargin = 5;

SensorWindowLayout ComputeSensorWindowLayout(const LayoutRect& client, int panelHeight = kTabPanelHeight);

struct ContentSize {
    int width;
    int height;

    bool operator==(const ContentSize& other) const { return width == other.width && height == other.height; }
};

// How large the window's content is: the client area, or more where the layout reaches beyond it (the colour view
// at its smallest, the right column down to the margin under the sensor's id).
ContentSize LayoutContentSize(const SensorWindowLayout& layout, const LayoutRect& client);

// The layout moved by a scroll position: what lies at (x, y) of the content comes to the client area's corner.
SensorWindowLayout ScrollLayout(const SensorWindowLayout& layout, int x, int y);

// What a scroll bar asks for.
enum class ScrollRequest { LineBack, LineForward, PageBack, PageForward, ToStart, ToEnd, ToPosition };

// Pixels a line of scrolling moves.
constexpr int kScrollLine = 20;

// The scroll position along one axis after a request, from 0 to content - page (0 when the page shows it all).
// `target` is the position asked for by ToPosition; `lines` how many lines LineBack and LineForward move.
int NextScrollPosition(ScrollRequest request, int position, int target, int content, int page, int lines = 1);
