// The sensor window's size and place on the screen, the label with its sensor's id, and the repaint after each
// layout: the Windows side of WindowPlacement.h and WindowLayout.h.
//
// Thread: the sensor window thread that owns the dialog. The cascade's count of windows placed so far is shared by
// all sensor window threads of the process.
#pragma once

#include "sensorwindow/WindowLayout.h"

#include <windows.h>

#include <vector>

class NuiViewer;

// Sets up a new, still hidden sensor window: the tab strip's font, the sensor id label (the connection id, as the
// console lists the sensor), and the window's default size for tab panels `tabPanelHeight` high and its place in the
// cascade of this process's sensor windows, within the work area of the monitor its template puts it on. Resizing
// the dialog lays it out.
void SetUpSensorWindowPlacement(HWND dialog, HWND tabControl, const char16_t* connectionId, int tabPanelHeight);

// The height the tab panels need for the controls they hold.
int MeasureTabPanelHeight(const std::vector<NuiViewer*>& tabPanels);

// After the views, the tab strip and the panels have been moved to `layout`: places the sensor id label and has
// every child of the dialog repaint, all of it, so that no part the window's old size clipped stays unpainted.
void FinishSensorWindowLayout(HWND dialog, const SensorWindowLayout& layout);

// The sensor window's own scroll bars, over a content larger than its client area (WindowLayout.h): each bar shows
// while its side of the content does not fit, and the layout comes out moved by the scroll position.
class WindowScroller {
public:
    // The layout for the dialog's client area as it is now, scrolled, with the bars set for it. Showing or hiding a
    // bar changes the client area and sends WM_SIZE again from inside this call; that inner layout is left to this
    // outer one (false), which goes round once more with the new client area.
    bool Arrange(HWND dialog, int panelHeight, SensorWindowLayout* layout);
    // A WM_HSCROLL or WM_VSCROLL of the window's own bars, or a WM_MOUSEWHEEL: true when the position changed, and
    // the window is to be laid out again.
    bool OnScroll(HWND dialog, UINT message, WPARAM wParam);

private:
    bool arranging = false;
    bool arrangeAgain = false;
    int x = 0;
    int y = 0;
    ContentSize content{0, 0};
    ContentSize page{0, 0};
};
