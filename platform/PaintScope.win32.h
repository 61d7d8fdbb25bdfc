// Owners for painting a window: PaintScope begins one paint and ends it on every way out; WindowDc holds a
// window's device context from GetDC and gives it back when it goes. Declared in that order, a WindowDc taken
// inside a paint is given back before the paint ends.
//
// Thread: the thread that owns the window.
#pragma once

#include <windows.h>

namespace platform {

class PaintScope {
public:
    // With `begin` false nothing is begun, for a paint that validates the window some other way.
    explicit PaintScope(HWND window, bool begin = true) : window(begin ? window : nullptr)
    {
        if (this->window) dc = ::BeginPaint(this->window, &paint);
    }
    ~PaintScope()
    {
        if (window) ::EndPaint(window, &paint);
    }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

    HDC Dc() const { return dc; }

private:
    HWND window;
    PAINTSTRUCT paint{};
    HDC dc = nullptr;
};

class WindowDc {
public:
    explicit WindowDc(HWND window) : window(window), dc(::GetDC(window)) {}
    ~WindowDc()
    {
        if (dc) ::ReleaseDC(window, dc);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;

    HDC Get() const { return dc; }
    explicit operator bool() const { return dc != nullptr; }

private:
    HWND window;
    HDC dc;
};

}  // namespace platform
