// Owners of GDI resources under the owner type of UniqueHandle.h: a memory device context (deleted with DeleteDC),
// a GDI object made by one of the Create calls (a font, bitmap, pen or brush, deleted with DeleteObject), and the
// selection of an object into a device context, which puts back the object it replaced when it goes. Declared
// after the device context and the object it selects, a selection ends before either of them is deleted, as GDI
// requires. A window's device context from GetDC has its owner in PaintScope.win32.h (WindowDc).
//
// Threads: GDI objects may be used from any thread, a device context by one at a time; so are these owners.
#pragma once

#include "platform/UniqueHandle.h"

#include <windows.h>

namespace platform {

struct MemoryDcTraits {
    using Handle = HDC;
    static Handle Empty() { return nullptr; }
    static bool IsValid(Handle dc) { return dc != nullptr; }
    static void Close(Handle dc) { ::DeleteDC(dc); }
};

template <typename Object>
struct GdiObjectTraits {
    using Handle = Object;
    static Handle Empty() { return nullptr; }
    static bool IsValid(Handle object) { return object != nullptr; }
    static void Close(Handle object) { ::DeleteObject(object); }
};

using UniqueMemoryDc = UniqueResource<MemoryDcTraits>;
template <typename Object>
using UniqueGdiObject = UniqueResource<GdiObjectTraits<Object>>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniquePen = UniqueGdiObject<HPEN>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;

// Not movable: a selection ends by putting back the very object it replaced, so two selections of one device
// context must end in the reverse order of their start, which scopes and Select keep.
class SelectedObject {
public:
    SelectedObject() = default;
    // Selects `object` (nothing for null) into `dc`.
    SelectedObject(HDC dc, HGDIOBJ object) { Select(dc, object); }
    ~SelectedObject() { Reset(); }

    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

    // Ends the selection held, then selects `object` (nothing for null) into `dc`.
    void Select(HDC newDc, HGDIOBJ object)
    {
        Reset();
        if (!newDc || !object) return;
        previous = ::SelectObject(newDc, object);
        if (previous) dc = newDc;
    }

    // Puts back what the selection replaced; nothing is selected by this afterwards.
    void Reset()
    {
        if (previous) ::SelectObject(dc, previous);
        dc = nullptr;
        previous = nullptr;
    }

    // Whether an object is selected by this.
    explicit operator bool() const { return previous != nullptr; }

private:
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
};

}  // namespace platform
