// Where a new sensor window opens and how large: the size that shows the whole right column (depth view, tab strip,
// the tallest panel and the sensor's id), within the work area, and each window cascaded from the one before, so
// that two sensors' windows never open on top of each other. Portable; WindowPlacement.win32.cpp measures the
// panels and the frame and applies it.
#pragma once

#include "sensorwindow/WindowLayout.h"

struct WindowSize {
    int width;
    int height;

    bool operator==(const WindowSize& other) const { return width == other.width && height == other.height; }
};

// The panels' height for the lowest bottom edge of any control of any panel (in its panel's coordinates): the usual
// 240 pixels, or enough for that control and a margin below it like the one above the first.
int TabPanelHeight(int lowestControlBottom);

// The client size a new window opens with: its template's size, grown until the right column fits below the
// client's top with a margin under the sensor's id, and until the colour view beside it has its smallest width.
WindowSize DefaultClientSize(WindowSize templateClient, int panelHeight);

// The window rectangle of the `index`-th sensor window of the process (0 for the first), whose template puts it at
// `first` with the outer size `outer`. The size is cut to the work area; the first window is moved into the work
// area where it would leave it; each later one is `step` pixels right of and below the one before, or on one axis
// only when the other has no room, and the cascade starts over at the first window's corner when the next would
// leave the work area.
LayoutRect PlaceSensorWindow(int index, const LayoutRect& first, WindowSize outer, const LayoutRect& workArea,
                             int step);
