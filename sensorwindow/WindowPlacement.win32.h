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
