// Every window message that crosses threads, with who sends or posts it to whom, what it carries and who owns the
// data. sensorwindow/README.md shows them together with the waits they meet.
#pragma once

#include <windows.h>

// Runtime callback thread -> console, sent. wParam: the sensor's connection id (const wchar_t*, owned by the runtime,
// valid while the console handles the message); lParam: the status.
constexpr UINT WM_SENSOR_STATUS_CHANGED = WM_USER + 1;

// Sensor window thread -> console, sent when the window thread ends. wParam: the sensor's connection id
// (const wchar_t*, owned by the sensor, valid while the console handles the message; null without a sensor);
// lParam: the KinectWindow that ends. The window is deleted only after the console has handled the message, so no
// other window can have that address meanwhile: the console compares it, and never dereferences it.
constexpr UINT WM_SENSOR_WINDOW_CLOSED = WM_USER + 2;

// Event thread -> its sensor window, sent: some frame event is signalled. wParam, lParam: 0.
constexpr UINT WM_STREAM_EVENT = WM_USER + 3;

// Event thread -> its sensor window, sent: the 20 ms timer fired. wParam, lParam: 0.
constexpr UINT WM_TIMER_EVENT = WM_USER + 4;

// Console -> sensor window, posted. wParam nonzero: show the window; zero: nothing. lParam: 0.
constexpr UINT WM_SHOW_SENSOR_WINDOW = WM_USER + 5;

// Runtime callback thread -> console, sent: a note about a sensor for the status log. wParam: the sensor's
// connection id, lParam: the note (both const wchar_t*, owned by the runtime, valid while the console handles it).
constexpr UINT WM_SENSOR_NOTICE = WM_USER + 6;

// WM_CLOSE to a sensor window with wParam 1: the console closes it and wants no WM_SENSOR_WINDOW_CLOSED back. Sent
// on a status change (the console waits until the close path has run), posted at exit.
constexpr WPARAM kCloseWithoutReport = 1;

// Writer thread -> its recording panel's dialog, posted: a writer label has a new text; the panel reads the latest
// results it keeps. wParam, lParam: 0. Posted, so that a writer never waits for a window that may be closing.
constexpr UINT WM_RECORDING_WRITER_LABELS = WM_APP + 0x101;

static_assert(WM_SENSOR_STATUS_CHANGED == 1025 && WM_SHOW_SENSOR_WINDOW == 1029, "message numbers are fixed");
