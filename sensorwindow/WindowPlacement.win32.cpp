// Thread: the sensor window thread that owns the dialog (see WindowPlacement.win32.h).
#include "sensorwindow/WindowPlacement.win32.h"

#include "resources/resource.h"
#include "sensorwindow/WindowPlacement.h"
#include "ui/NuiViewer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

namespace {

// Sensor windows placed so far in this process; each new one is placed one cascade step after the one before.
std::atomic<int> windowsPlaced{0};

LayoutRect ToLayout(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

}  // namespace

int MeasureTabPanelHeight(const std::vector<NuiViewer*>& tabPanels)
{
    int lowest = 0;
    for (NuiViewer* panel : tabPanels) {
        HWND dialog = panel ? panel->WindowHandle() : nullptr;
        if (!dialog) continue;
        for (HWND control = ::GetWindow(dialog, GW_CHILD); control; control = ::GetWindow(control, GW_HWNDNEXT)) {
            RECT rect{};
            ::GetWindowRect(control, &rect);
            ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
            lowest = std::max<int>(lowest, rect.bottom);
        }
    }
    return TabPanelHeight(lowest);
}

void SetUpSensorWindowPlacement(HWND dialog, HWND tabControl, const char16_t* connectionId, int tabPanelHeight)
{
    // A tab control made by CreateWindow draws in the large system font, in which the four titles need more than
    // the strip's 320 pixels and the last one hides behind scroll arrows. The dialogs' own font fits them.
    ::SendMessageW(tabControl, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);

    std::wstring id = L"Sensor: ";
    if (connectionId) id += reinterpret_cast<const wchar_t*>(connectionId);
    HWND label = ::CreateWindowExW(0, L"STATIC", id.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                   dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_SENSOR_ID)),
                                   ::GetModuleHandleW(nullptr), nullptr);
    if (label) ::SendMessageW(label, WM_SETFONT, ::SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);

    RECT outer{}, client{};
    if (!::GetWindowRect(dialog, &outer) || !::GetClientRect(dialog, &client)) return;
    const int frameWidth = (outer.right - outer.left) - client.right;
    const int frameHeight = (outer.bottom - outer.top) - client.bottom;
    const WindowSize size = DefaultClientSize({client.right, client.bottom}, tabPanelHeight);

    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfoW(::MonitorFromRect(&outer, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const int step = ::GetSystemMetrics(SM_CYCAPTION) + 2 * ::GetSystemMetrics(SM_CYSIZEFRAME);
    const LayoutRect placed = PlaceSensorWindow(windowsPlaced++, ToLayout(outer),
                                                {size.width + frameWidth, size.height + frameHeight},
                                                ToLayout(monitor.rcWork), step);
    ::SetWindowPos(dialog, nullptr, placed.left, placed.top, placed.Width(), placed.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void FinishSensorWindowLayout(HWND dialog, const SensorWindowLayout& layout)
{
    if (HWND label = ::GetDlgItem(dialog, IDC_SENSOR_ID)) {
        const LayoutRect& r = layout.sensorId;
        ::MoveWindow(label, r.left, r.top, r.Width(), r.Height(), FALSE);
    }
    // A moved child keeps the pixels it had where the old client area showed it, but the part that lay beyond the
    // old edge was never drawn and is not marked for painting either: repaint each child whole.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        ::RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

bool WindowScroller::Arrange(HWND dialog, int panelHeight, SensorWindowLayout* layout)
{
    if (arranging) {
        arrangeAgain = true;
        return false;
    }
    arranging = true;
    bool arranged = false;
    // A bar that comes takes room from the other side, which may need its bar then: three rounds settle it, and the
    // last one is taken as it is.
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds && !arranged; ++round) {
        arrangeAgain = false;
        RECT client{};
        if (!::GetClientRect(dialog, &client)) break;
        const LayoutRect area = ToLayout(client);
        const SensorWindowLayout placed = ComputeSensorWindowLayout(area, panelHeight);
        content = LayoutContentSize(placed, area);
        page = {area.Width(), area.Height()};
        x = NextScrollPosition(ScrollRequest::ToPosition, 0, x, content.width, page.width);
        y = NextScrollPosition(ScrollRequest::ToPosition, 0, y, content.height, page.height);
        for (const int bar : {SB_HORZ, SB_VERT}) {
            SCROLLINFO info{};
            info.cbSize = sizeof(info);
            info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
            info.nMax = (bar == SB_HORZ ? content.width : content.height) - 1;
            // A page as large as the range hides the bar.
            info.nPage = static_cast<UINT>(bar == SB_HORZ ? page.width : page.height);
            info.nPos = bar == SB_HORZ ? x : y;
            ::SetScrollInfo(dialog, bar, &info, TRUE);
        }
        if (arrangeAgain && round + 1 < kRounds) continue;
        *layout = ScrollLayout(placed, x, y);
        arranged = true;
    }
    arranging = false;
    return arranged;
}

bool WindowScroller::OnScroll(HWND dialog, UINT message, WPARAM wParam)
{
    const bool horizontal = message == WM_HSCROLL;
    int lines = 1;
    ScrollRequest request = ScrollRequest::ToPosition;
    int target = 0;
    if (message == WM_MOUSEWHEEL) {
        // Three lines a notch, up for a turn away from the user.
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        lines = 3 * std::max(1, std::abs(delta) / WHEEL_DELTA);
        request = delta > 0 ? ScrollRequest::LineBack : ScrollRequest::LineForward;
    } else {
        switch (LOWORD(wParam)) {
        case SB_LINEUP: request = ScrollRequest::LineBack; break;
        case SB_LINEDOWN: request = ScrollRequest::LineForward; break;
        case SB_PAGEUP: request = ScrollRequest::PageBack; break;
        case SB_PAGEDOWN: request = ScrollRequest::PageForward; break;
        case SB_TOP: request = ScrollRequest::ToStart; break;
        case SB_BOTTOM: request = ScrollRequest::ToEnd; break;
        case SB_THUMBPOSITION: target = static_cast<short>(HIWORD(wParam)); break;
        case SB_THUMBTRACK: {
            // The drag's position in full; the message carries only 16 bits of it.
            SCROLLINFO info{};
            info.cbSize = sizeof(info);
            info.fMask = SIF_TRACKPOS;
            if (!::GetScrollInfo(dialog, horizontal ? SB_HORZ : SB_VERT, &info)) return false;
            target = info.nTrackPos;
            break;
        }
        default: return false;
        }
    }
    int& position = horizontal ? x : y;
    const int next = NextScrollPosition(request, position, target, horizontal ? content.width : content.height,
                                        horizontal ? page.width : page.height, lines);
    if (next == position) return false;
    position = next;
    return true;
}
