// Placement of the console's controls for its client rectangle. Portable; CMainWindow::LayoutControls applies it
// on the console thread.
//
// The heading stays at the right edge; the sensor list keeps its place and height (it grows by one row per sensor)
// and takes the width; the separator, the "Status" heading and the status log follow the list's bottom, and the
// log fills the rest down to 20 pixels above the bottom edge.
#pragma once

#include "sensorwindow/WindowLayout.h"

struct ConsoleControlRects {
    LayoutRect heading;       // control 133
    LayoutRect sensorList;    // control 139
    LayoutRect separator;     // control 140
    LayoutRect statusHeading; // control 141
    LayoutRect statusLog;     // control 136
};

// `current` holds each control's client rectangle in the console's client coordinates.
ConsoleControlRects ComputeConsoleLayout(const LayoutRect& client, const ConsoleControlRects& current);

// A heading's rectangle grown, never shrunk, to hold its text on one line: the left and top edges stay.
LayoutRect FitToText(const LayoutRect& control, int textWidth, int textHeight);

// How many pixels taller the console's client area `client`, laid out as `laidOut`, has to be for the status log
// to be at least `minimumLogHeight` high; 0 when it already is. Growing by that much moves nothing but the log's
// bottom edge.
int ConsoleGrowthForLog(const LayoutRect& client, const ConsoleControlRects& laidOut, int minimumLogHeight);
