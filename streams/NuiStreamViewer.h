// An image view: a black child dialog (template 143) that paints its stream's picture scaled into it with its
// aspect ratio kept, the skeletons over it, the picture's resolution and the frame-rate badge.
//
// Thread: the sensor window thread that created it; the streams reach it through StreamView on the same thread.
#pragma once

#include "streams/StreamPaint.h"
#include "streams/StreamRenderer.h"
#include "streams/StreamView.h"
#include "ui/NuiViewer.h"

class NuiStreamViewer final : public NuiViewer, public StreamView {
public:
    explicit NuiStreamViewer(NuiViewer* parent) : NuiViewer(parent) {}
    ~NuiStreamViewer() { renderer.DiscardResources(); }

    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override;

    // The streams show the view with every frame; once it is visible, the frame's own repaint is enough.
    void Show() override;
    void Hide() override { NuiViewer::Hide(); }
    bool HasWindow() override { return dialogWindow != nullptr; }
    void Invalidate() override;

    // Draws everything into the view; on WM_PAINT.
    void Paint();

    StreamRenderer renderer;

private:
    // Kept between paints: the overlay of six skeletons is a few kilobytes.
    SkeletonOverlay overlay;
};
