// The test driver: finds Pavoret's windows and controls from another process, reads their texts, clicks, selects
// tabs, sends menu commands, closes windows and takes screenshots. End-to-end tests link it; pavoret-driver.exe
// offers the same operations on its command line for scripts.
//
// Everything here works across processes: messages whose arguments carry pointers go through memory allocated in
// the target process. A click or command takes effect after the call returns, so callers poll for the result
// (WaitFor) instead of sleeping.
#pragma once

#include "platform/KernelHandle.win32.h"
#include "tools/Png.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace driver {

// Top-level windows whose caption is exactly `caption`, in Z order; only those of `processId` unless it is 0.
std::vector<HWND> FindWindows(const std::wstring& caption, DWORD processId = 0);
// Polls until `condition` holds or `timeoutMs` has passed; returns whether it held.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs);
// The first top-level window with that caption, waiting up to `timeoutMs`; null if none appeared.
HWND WaitForWindow(const std::wstring& caption, DWORD timeoutMs, DWORD processId = 0);

// The descendant of `window` with this control id (depth first), or null.
HWND Control(HWND window, int id);
// The first descendant of `window` of this window class, or null.
HWND ChildOfClass(HWND window, const std::wstring& className);
std::wstring Text(HWND window);
bool IsVisible(HWND window);
bool IsEnabled(HWND window);
bool IsChecked(HWND button);

// A mouse click on a button or check box as the user would make it (it notifies the parent).
void Click(HWND button);
// Replaces an edit control's text (the parent sees EN_CHANGE).
void SetText(HWND edit, const std::wstring& text);
// Moves a trackbar as a user releasing the thumb at `position` would.
void MoveSlider(HWND trackbar, int position);
// Selects a combo box entry and tells the parent.
void SelectComboEntry(HWND combo, int index);
// Clicks tab `index` of a tab control; false if the tab does not exist.
bool SelectTab(HWND tabControl, int index);
int SelectedTab(HWND tabControl);
int TabCount(HWND tabControl);
// The rectangle of tab `index` in the tab control's client coordinates; false if there is no such tab.
bool TabRect(HWND tabControl, int index, RECT* rect);
// Posts WM_COMMAND with a menu command id to the window.
void SendCommand(HWND window, int commandId);
void Close(HWND window, WPARAM wParam = 0);
// Gives a top-level window this outer size, as dragging its frame would (it gets WM_SIZE).
bool Resize(HWND window, int width, int height);

// Every descendant of `window`, parents before their children, in Z order among siblings.
std::vector<HWND> Descendants(HWND window);
// The window rectangle of `child` in the client coordinates of `ancestor`.
RECT RectIn(HWND ancestor, HWND child);
std::wstring ClassName(HWND window);

// The texts of a report list view, row by row and column by column.
std::vector<std::vector<std::wstring>> ListRows(HWND listView);

// The pixels of a rectangle of a device context (a window's, or the screen's), as 32-bit blue, green, red.
Image CopyFromDc(HDC source, int left, int top, int width, int height);
// Raises a top-level window above the others (without a window manager nothing else does) and has it and all its
// descendants repaint now, each of them once: each has handled a WM_PAINT when this returns, a window that ended
// that paint without drawing has drawn since (waited for up to two seconds), and the window's thread has come back
// to its message loop, where Wine hands what was drawn on to the X server. False when the
// program did not finish within `timeoutMs` (it hangs); this process is then not held up either.
bool RaiseAndRepaint(HWND window, DWORD timeoutMs = 60000);
// Raises a top-level window above the others without asking for any repaint, and returns once its thread has
// answered a message (it has come back to its message loop). For checks of what a program paints by itself.
bool Raise(HWND window, DWORD timeoutMs = 60000);
// A copy of what the screen shows of the window (its whole rectangle, frame included for top-level windows), after
// RaiseAndRepaint, as Wine holds it: fast, but it can hold pixels that the X display never shows. For tests that
// judge one window's pixels many times over and say why; CaptureXWindow is what a person sees.
Image Capture(HWND window);
Image CaptureScreen();
// The screen as the X server shows it, which is what a person sees: read with xwd and converted by ImageMagick
// (Debian's x11-apps and imagemagick), started as Unix programs from this Wine process. Wine's own copy of the
// screen (Capture, CaptureScreen) can hold pixels that the display never shows. An empty image (width 0) when the
// display cannot be read; `error` then says why.
Image CaptureXDisplay(std::string* error = nullptr);
// What the X display shows of the window (its whole window rectangle), after RaiseAndRepaint. Empty when the display
// cannot be read; `error` then says why.
Image CaptureXWindow(HWND window, std::string* error = nullptr);
// The part of `image` inside `rect` (screen coordinates, clipped to the image).
Image Crop(const Image& image, const RECT& rect);
// The window's client rectangle relative to its top-level window's rectangle, as Capture(topLevel) lays it out.
RECT RectInCapture(HWND topLevel, HWND child);

// A started program; Wait returns its exit code or STILL_ACTIVE on timeout.
class Process {
public:
    Process() = default;

    // Starts `program` with the current environment plus `environment` ("NAME=value" entries, replacing), and
    // `arguments` after its name on its command line (quoted as needed by the caller).
    static Process Start(const std::wstring& program, const std::vector<std::wstring>& environment,
                         const std::wstring& arguments = L"");
    bool Started() const { return static_cast<bool>(process); }
    DWORD Id() const { return processId; }
    DWORD Wait(DWORD timeoutMs) const;
    void Kill();

private:
    platform::UniqueHandle process;
    platform::UniqueHandle thread;
    DWORD processId = 0;
};

std::string Narrow(const std::wstring& text);
std::wstring Widen(const std::string& text);

}  // namespace driver
