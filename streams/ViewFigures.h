// A query that a measurement program may send to an image view, from any process: the view answers with one of its
// figures as the message's result, selected by wParam (ViewFigure); lParam is unused. bench/program's
// pavoret-measure.exe reads the views' paint and frame rates and the sensor window thread's busy time this way.
//
// Thread: the view answers on its sensor window thread; the sender waits (SendMessageTimeout).
#pragma once

#include <windows.h>

constexpr UINT WM_QUERY_VIEW_FIGURE = WM_APP + 1;

enum class ViewFigure : WPARAM {
    // Paints of a new picture since the view was created (repaints of an uncovered view are not counted).
    Paints = 0,
    // Frames of its image stream counted for the rate badge.
    Frames = 1,
    // Processor time (user and kernel) the sensor window thread has used, in milliseconds.
    WindowThreadMilliseconds = 2,
};
