// Thread: the sensor window thread that created the view.
#include "streams/NuiStreamViewer.h"

#include "platform/PaintScope.win32.h"
#include "resources/resource.h"
#include "runtime/SensorRuntime.h"
#include "streams/StreamImage.h"

#include <mutex>

namespace {

// Under Wine two sensor windows drawing through their DC render targets at the same time can deadlock inside
// Wine's Direct3D layer, so there the views of all windows take turns; each paint is short.
std::mutex dcPainting;

}  // namespace

int NuiStreamViewer::DialogId() { return IDD_STREAM_VIEW; }

void NuiStreamViewer::Show()
{
    if (dialogWindow && (::GetWindowLongW(dialogWindow, GWL_STYLE) & WS_VISIBLE) != 0) return;
    NuiViewer::Show();
}

void NuiStreamViewer::Invalidate()
{
    if (dialogWindow) ::InvalidateRect(dialogWindow, nullptr, FALSE);
}

INT_PTR NuiStreamViewer::HandleMessage(HWND, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        if (renderer.renderTarget) renderer.Resize(LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_PAINT:
        // Not handled: the default processing still runs and validates the window.
        Paint();
        return 0;
    case WM_CTLCOLORDLG: return reinterpret_cast<INT_PTR>(::GetStockObject(BLACK_BRUSH));
    default: return 0;
    }
}

void NuiStreamViewer::Paint()
{
    // A paint through a DC render target begins and ends here; the window render target validates on its own.
    const platform::PaintScope paint(dialogWindow, StreamRenderer::DrawsThroughDc());
    std::unique_lock<std::mutex> turn(dcPainting, std::defer_lock);
    if (StreamRenderer::DrawsThroughDc()) turn.lock();
    if (FAILED(renderer.BeginFrame(dialogWindow, paint.Dc()))) return;

    RECT clientRect{};
    ::GetClientRect(dialogWindow, &clientRect);
    const PaintRect client{0.0f, 0.0f, static_cast<float>(clientRect.right), static_cast<float>(clientRect.bottom)};
    const PaintRect r = ImageRect(image, client.right, client.bottom);
    if (image && image->bufferSize != 0) renderer.DrawImage(image->width, image->height, image->pixels.get(), r);

    overlay.Build(*this, r, &runtime::Runtime(), edgeWarnings);
    renderer.DrawOverlay(overlay, r);
    if (image) renderer.DrawResolution(image->width, image->height, client);
    renderer.DrawRateBadge(framesPerSecond, client);
    renderer.DrawEdgeBands(edgeWarnings, r);
    edgeWarnings = 0;
    // A lost device is handled inside; other results leave nothing to do.
    renderer.EndFrame();
}
