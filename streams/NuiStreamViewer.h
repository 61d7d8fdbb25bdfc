// An image view: a black child dialog (template 143) that paints its stream's picture scaled into it with its
// aspect ratio kept, the skeletons over it, the picture's resolution and the frame-rate badge. It draws with
// Direct2D on Windows and with GDI under Wine (ViewDrawing).
//
// When the window asks one view to paint (WM_PAINT), the views of its sensor window paint in one pass, the one that
// has waited longest first (PaintOrder in StreamView.h), so that no view starves while another is repainted at
// every frame; the pass stops as soon as a stream event (or any other sent message) waits for the window thread,
// because taking the sensor's frames comes before drawing them. The views lie under the tab strip and the panels
// in the window's child order, so those paint first.
//
// Thread: the sensor window thread that created it; the streams reach it through StreamView on the same thread.
#pragma once

#include "streams/GdiStreamRenderer.h"
#include "streams/StreamPaint.h"
#include "streams/StreamRenderer.h"
#include "streams/StreamView.h"
#include "streams/ViewFigures.h"
#include "ui/NuiViewer.h"

#include <memory>

enum class ViewDrawing { Direct2D, Gdi };
// GDI under Wine (ntdll exports wine_get_version), Direct2D elsewhere.
ViewDrawing DefaultViewDrawing();

class NuiStreamViewer final : public NuiViewer, public StreamView {
public:
    explicit NuiStreamViewer(NuiViewer* parent, ViewDrawing drawing = DefaultViewDrawing())
        : NuiViewer(parent), drawing(drawing)
    {
    }
    // Takes its mark and timer off a dialog that outlives it.
    ~NuiStreamViewer();

    // Creates the dialog, marks it as an image view for the paint pass and starts the rate's refresh timer.
    bool Create() override;
    INT_PTR HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    int DialogId() override;

    // The streams show the view with every frame; once it is visible, the frame's own repaint is enough.
    void Show() override;
    void Hide() override { NuiViewer::Hide(); }
    bool HasWindow() override { return dialogWindow != nullptr; }
    void Invalidate() override;

    // The paint pass; on WM_PAINT.
    void Paint();

    const ViewDrawing drawing;
    // Direct2D.
    StreamRenderer renderer;
    // GDI.
    GdiStreamRenderer gdiRenderer;

private:
    // Draws this view into `dc`: a new scene when a paint is due or the size changed, else (GDI) the last drawing.
    void DrawInto(HDC dc);
    // The image views of the same sensor window, this one included; returns how many (at most `room`).
    int SiblingViews(StreamView** views, int room);

    // Kept between paints: the overlay of six skeletons is a few kilobytes.
    std::unique_ptr<ViewScene> scene = std::make_unique<ViewScene>();
};
