// Thread: the console thread; nothing here keeps state.
#include "app/ConsoleLayout.h"

#include <algorithm>

namespace {

constexpr int kHeadingRightMargin = 25;
constexpr int kSideMargins = 50;
constexpr int kGap = 8;
constexpr int kLogBottomMargin = 20;

LayoutRect At(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

}  // namespace

// The rectangles form a chain: the separator hangs from the list's unchanged bottom, the "Status"
// heading from the new separator, and the log from the new heading, so this order must stay.
// Positions and heights taken from `current` pass through unchanged, so laying out again for the
// same client area moves nothing.
ConsoleControlRects ComputeConsoleLayout(const LayoutRect& client, const ConsoleControlRects& current)
{
    ConsoleControlRects next{};
    const LayoutRect& heading = current.heading;
    next.heading = At(client.right - heading.Width() - kHeadingRightMargin, heading.top, heading.Width(),
                      heading.Height());

    // A minimised console has an empty client area; no control gets a negative width.
    const int width = std::max(client.right - kSideMargins, 0);
    const LayoutRect& list = current.sensorList;
    next.sensorList = At(list.left, list.top, width, list.Height());
    next.separator = At(list.left, list.bottom + kGap, width, current.separator.Height());

    const LayoutRect& status = current.statusHeading;
    next.statusHeading = At(status.left, next.separator.bottom + kGap, status.Width(), status.Height());

    const int logTop = next.statusHeading.bottom + kGap;
    // With a client bottom of 400 and the heading ending at 200, the log gets 400 - 200 - 28 = 172
    // pixels and runs from 208 to 380.
    const int logHeight = std::max(client.bottom - next.statusHeading.bottom - (kGap + kLogBottomMargin), 0);
    next.statusLog = At(list.left, logTop, width, logHeight);
    return next;
}

LayoutRect FitToText(const LayoutRect& control, int textWidth, int textHeight)
{
    return At(control.left, control.top, std::max(control.Width(), textWidth), std::max(control.Height(), textHeight));
}

int ConsoleGrowthForLog(const LayoutRect& client, const ConsoleControlRects& laidOut, int minimumLogHeight)
{
    // Works from the log's top, since a log height clamped to 0 would hide part of the shortfall:
    // top 208, minimum 100 and client bottom 300 give 28.
    return std::max(laidOut.statusLog.top + minimumLogHeight + kLogBottomMargin - client.bottom, 0);
}
