// Thread: the sensor window thread that created the view.
#include "streams/NuiStreamViewer.h"

#include "platform/PaintScope.win32.h"
#include "resources/resource.h"
#include "runtime/SensorRuntime.h"
#include "streams/StreamImage.h"

namespace {

// Marks an image view's dialog, so that the paint pass finds its siblings among the window's children.
constexpr wchar_t kViewProperty[] = L"Pavoret.StreamView";
constexpr UINT_PTR kRateTimer = 1;
// Often enough that a stream that stopped shows 0 within about a second.
constexpr UINT kRateTimerMs = 250;

// A stream event, a timer event or any other message sent to this thread is waiting for it.
bool SentMessageWaiting() { return (HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; }

LONG_PTR ThreadMilliseconds()
{
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) return -1;
    auto value = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // File times count 100 ns.
    return static_cast<LONG_PTR>((value(kernel) + value(user)) / 10000);
}

}  // namespace

ViewDrawing DefaultViewDrawing()
{
    // Direct2D would draw through a DC render target exactly when the program runs under Wine.
    return StreamRenderer::DrawsThroughDc() ? ViewDrawing::Gdi : ViewDrawing::Direct2D;
}

NuiStreamViewer::~NuiStreamViewer()
{
    renderer.DiscardResources();
    if (dialogWindow && ::IsWindow(dialogWindow)) {
        ::KillTimer(dialogWindow, kRateTimer);
        ::RemovePropW(dialogWindow, kViewProperty);
    }
}

int NuiStreamViewer::DialogId() { return IDD_STREAM_VIEW; }

bool NuiStreamViewer::Create()
{
    const bool existed = dialogWindow != nullptr;
    if (!NuiViewer::Create()) return false;
    if (!existed) {
        ::SetPropW(dialogWindow, kViewProperty, static_cast<HANDLE>(this));
        ::SetTimer(dialogWindow, kRateTimer, kRateTimerMs, nullptr);
    }
    return true;
}

void NuiStreamViewer::Show()
{
    if (dialogWindow && (::GetWindowLongW(dialogWindow, GWL_STYLE) & WS_VISIBLE) != 0) return;
    NuiViewer::Show();
}

void NuiStreamViewer::Invalidate()
{
    if (dialogWindow) ::InvalidateRect(dialogWindow, nullptr, FALSE);
}

INT_PTR NuiStreamViewer::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        if (renderer.renderTarget) renderer.Resize(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    case WM_TIMER:
        if (wParam == kRateTimer) RefreshRateAt(platform::TickCountMs());
        return 0;
    case WM_CTLCOLORDLG: return reinterpret_cast<INT_PTR>(::GetStockObject(BLACK_BRUSH));
    case WM_QUERY_VIEW_FIGURE: {
        LONG_PTR figure = -1;
        switch (static_cast<ViewFigure>(wParam)) {
        case ViewFigure::Paints: figure = static_cast<LONG_PTR>(paintCount); break;
        case ViewFigure::Frames: figure = static_cast<LONG_PTR>(frameCount); break;
        case ViewFigure::WindowThreadMilliseconds: figure = ThreadMilliseconds(); break;
        }
        // A dialog answers through DWLP_MSGRESULT.
        ::SetWindowLongPtrW(window, DWLP_MSGRESULT, figure);
        return TRUE;
    }
    default: return 0;
    }
}

int NuiStreamViewer::SiblingViews(StreamView** views, int room)
{
    int count = 0;
    HWND parent = ::GetParent(dialogWindow);
    if (!parent) {
        views[count++] = this;
        return count;
    }
    for (HWND child = ::GetWindow(parent, GW_CHILD); child && count < room; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (auto* view = static_cast<NuiStreamViewer*>(::GetPropW(child, kViewProperty))) views[count++] = view;
    }
    return count;
}

void NuiStreamViewer::Paint()
{
    const platform::PaintScope paint(dialogWindow);
    constexpr int kRoom = 8;
    StreamView* views[kRoom];
    const int count = SiblingViews(views, kRoom);
    StreamView* order[kRoom + 1];
    const int n = PaintOrder(this, views, count, order);

    bool drewThis = false;
    bool drewAny = false;
    for (int i = 0; i < n; ++i) {
        auto* view = static_cast<NuiStreamViewer*>(order[i]);
        if (drewAny && SentMessageWaiting()) break;
        if (view == this) {
            DrawInto(paint.Dc());
            drewThis = true;
        } else {
            // A hidden view paints when it is shown again.
            if (!::IsWindowVisible(view->dialogWindow)) continue;
            {
                const platform::WindowDc other(view->dialogWindow);
                view->DrawInto(other.Get());
            }
            ::ValidateRect(view->dialogWindow, nullptr);
        }
        drewAny = true;
    }
    // Cut short before its own turn: it keeps its paint due and asks again.
    if (!drewThis) Invalidate();
}

void NuiStreamViewer::DrawInto(HDC dc)
{
    if (!dc) return;
    RECT clientRect{};
    ::GetClientRect(dialogWindow, &clientRect);
    const bool fresh = paintDue;
    // Whatever happens below, this paint is over: a paint that could not draw is tried again by the next one.
    paintDue = false;
    const float width = static_cast<float>(clientRect.right);
    const float height = static_cast<float>(clientRect.bottom);
    if (drawing == ViewDrawing::Gdi) {
        const bool sameSize = gdiRenderer.Width() == clientRect.right && gdiRenderer.Height() == clientRect.bottom;
        // Uncovered without anything new: the last drawing is still right.
        if (fresh || !sameSize) {
            DescribeScene(*this, width, height, &runtime::Runtime(), *scene);
            if (!gdiRenderer.Draw(*scene)) return;
        }
        gdiRenderer.Present(dc);
    } else {
        if (FAILED(renderer.BeginFrame(dialogWindow, dc))) return;
        DescribeScene(*this, width, height, &runtime::Runtime(), *scene);
        renderer.Draw(*scene);
        // A lost device is handled inside; other results leave nothing to do.
        renderer.EndFrame();
    }
    if (fresh) Painted();
}
