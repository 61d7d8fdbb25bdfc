// Thread: the thread that owns the viewer's dialog (see NuiViewer.h).
#include "ui/NuiViewer.h"

#include "resources/resource.h"

#include <atomic>

namespace {

// Atomic because viewers are constructed on more than one thread.
std::atomic<HICON> smallIcon{nullptr};

void LoadSmallIcon()
{
    if (smallIcon.load()) return;
    // Shared icons are never freed, so two threads racing here lose nothing.
    HICON icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                                 LR_SHARED));
    HICON expected = nullptr;
    // The first icon stored stays. If loading failed, null is stored over null and the next viewer
    // constructed tries again.
    smallIcon.compare_exchange_strong(expected, icon);
}

}  // namespace

HICON SmallIcon() { return smallIcon.load(); }

NuiViewer::NuiViewer(NuiViewer* parent) : parentViewer(parent) { LoadSmallIcon(); }

bool NuiViewer::Create()
{
    if (!dialogWindow) {
        // The parent's dialog must exist by now; otherwise this one is created without an owner.
        HWND owner = parentViewer ? parentViewer->WindowHandle() : nullptr;
        // The dialog procedure receives `this` with WM_INITDIALOG, before this call returns.
        // During that message dialogWindow is still null, so handlers must use the window handle
        // passed to them.
        dialogWindow = ::CreateDialogParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DialogId()), owner,
                                            ViewerDialogProc, reinterpret_cast<LPARAM>(this));
    }
    return dialogWindow != nullptr;
}

void NuiViewer::Show()
{
    if (!dialogWindow) return;
    ::ShowWindow(dialogWindow, SW_SHOW);
    ::UpdateWindow(dialogWindow);
}

void NuiViewer::Hide()
{
    if (dialogWindow) ::ShowWindow(dialogWindow, SW_HIDE);
}

HWND NuiViewer::WindowHandle() { return dialogWindow; }

bool NuiViewer::MoveTo(const RECT& rect)
{
    if (!dialogWindow) return false;
    // MoveWindow wants a size, not a corner: left 10, right 110 gives width 100.
    return ::MoveWindow(dialogWindow, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE) != 0;
}

INT_PTR CALLBACK ViewerDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    NuiViewer* viewer = nullptr;
    if (message == WM_INITDIALOG) {
        viewer = reinterpret_cast<NuiViewer*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(viewer));
    } else {
        // Messages that arrive before WM_INITDIALOG find no pointer here and get 0, which leaves
        // them to the default dialog handling. The pointer is not owned, so the viewer must
        // outlive its dialog's messages.
        viewer = reinterpret_cast<NuiViewer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    return viewer ? viewer->HandleMessage(window, message, wParam, lParam) : 0;
}
