// The base of every window object of the program: one modeless dialog from the program's resources, wrapped by an
// object that its dialog procedure forwards to.
//
// Thread: a viewer's dialog belongs to the thread that created it (the console thread for the console, the sensor
// window thread for a sensor window and everything in it); HandleMessage always runs on that thread.
#pragma once

#include <windows.h>

class NuiViewer {
public:
    // Creates the dialog if it does not exist yet; true when a dialog exists afterwards.
    virtual bool Create();
    // Shows the dialog and paints it at once.
    virtual void Show();
    virtual void Hide();
    virtual HWND WindowHandle();
    // Moves and resizes the dialog to the rectangle (owner's client coordinates), repainting.
    virtual bool MoveTo(const RECT& rect);
    virtual INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual int DialogId() = 0;

protected:
    explicit NuiViewer(NuiViewer* parent);
    // Owners delete viewers through their concrete types.
    ~NuiViewer() = default;
    NuiViewer(const NuiViewer&) = delete;
    NuiViewer& operator=(const NuiViewer&) = delete;

    HWND dialogWindow = nullptr;
    NuiViewer* parentViewer = nullptr;
};

// The one dialog procedure of every viewer dialog.
INT_PTR CALLBACK ViewerDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The program's icon group 103, loaded by the first viewer constructed and kept for the life of the process.
HICON SmallIcon();
