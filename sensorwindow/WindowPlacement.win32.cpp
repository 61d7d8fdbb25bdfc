// Thread: the sensor window thread that owns the dialog (see WindowPlacement.win32.h).
#include "sensorwindow/WindowPlacement.win32.h"

#include "resources/resource.h"
#include "sensorwindow/WindowPlacement.h"
#include "ui/NuiViewer.h"

#include <algorithm>
#include <atomic>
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
