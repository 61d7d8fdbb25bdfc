// The drawing resources of one image view and the Direct2D calls that draw its scene (StreamPaint.h). Device
// resources are made by the first paint and made again after the device was lost (D2DERR_RECREATE_TARGET) or the
// window changed; the picture stays in the stream's memory, so the bitmap can always be rebuilt. The geometries of
// the overlay (one bone piece and one circle per radius, placed by a transform) are made once and kept, so a paint
// makes no geometry of its own.
//
// The program draws with this renderer on Windows, into a window render target. Under Wine the views draw with GDI
// (GdiStreamRenderer); this renderer still runs there in the in-process tests and the paint benchmark, and since a
// window render target does not reach the screen for child windows under Wine, there it draws through a DC render
// target bound to the paint DC.
//
// Thread: the sensor window thread of the view. The factories (RenderFactories.h) are shared by all windows.
#pragma once

#include "streams/StreamPaint.h"

#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>
#include <wrl/client.h>

#include <cstdint>

class StreamRenderer {
public:
    StreamRenderer() = default;
    ~StreamRenderer() { DiscardResources(); }
    StreamRenderer(const StreamRenderer&) = delete;
    StreamRenderer& operator=(const StreamRenderer&) = delete;

    // True when the program runs under Wine (ntdll exports wine_get_version): draw through a DC render target.
    static bool DrawsThroughDc();

    // Makes what is missing and begins drawing, cleared to black. paintDc is the DC to draw into (the paint's or the
    // window's) when drawing through a DC render target; a window render target ignores it. A failure means nothing
    // can be drawn in this paint.
    HRESULT BeginFrame(HWND newWindow, HDC paintDc);
    // Ends drawing; after a lost device every device resource goes, and the next paint makes them again.
    HRESULT EndFrame();
    // Releases the brushes, text formats, gradient brush, bitmap and render target; `window` stays.
    void DiscardResources();
    HRESULT EnsureBitmap(std::uint32_t width, std::uint32_t height);
    // The window render target follows the window's size; a DC render target is bound to the paint's size anyway.
    void Resize(std::uint32_t width, std::uint32_t height);

    // Draws the whole scene between BeginFrame and EndFrame.
    void Draw(const ViewScene& scene);
    void DrawImage(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels, const PaintRect& r);
    // The skeleton overlay, clipped to the picture.
    void DrawOverlay(const SkeletonOverlay& overlay, const PaintRect& r);
    // An info text (the resolution, the paused mark) on its backing, from the top left corner of `box`.
    void DrawInfoText(const PaintText& text, const PaintRect& box);
    void DrawRateBadge(const PaintText& rate, const PaintRect& box);
    void DrawEdgeBands(const EdgeBand* bands, int count);

    HWND window = nullptr;
    Microsoft::WRL::ComPtr<ID2D1RenderTarget> renderTarget;
    Microsoft::WRL::ComPtr<ID2D1Bitmap> bitmap;
    Microsoft::WRL::ComPtr<IDWriteTextFormat> rateTextFormat;
    Microsoft::WRL::ComPtr<IDWriteTextFormat> infoTextFormat;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> trackedJointBrush;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> inferredJointBrush;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> trackedBoneBrush;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> inferredBoneBrush;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> rateTextBrush;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> rateBoxBrush;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> infoBrush;
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> infoBackingBrush;
    Microsoft::WRL::ComPtr<ID2D1LinearGradientBrush> edgeBrush;

private:
    HRESULT CreateRenderTarget(HDC paintDc);
    void CreateDrawingResources();
    ID2D1SolidColorBrush* Brush(OverlayBrush brush) const;
    void DrawShape(const OverlayShape& shape);
    // A circle of this radius around (0, 0), made on first use.
    ID2D1Geometry* Circle(float radius);
    // The square (0, -0.5) to (1, 0.5): a bone is this square stretched from one joint to the other.
    ID2D1Geometry* BonePiece();

    // Device-independent: they outlive a lost device.
    struct CircleGeometry {
        float radius = 0.0f;
        Microsoft::WRL::ComPtr<ID2D1EllipseGeometry> geometry;
    };
    static constexpr int kMaxCircles = 6;
    CircleGeometry circles[kMaxCircles];
    Microsoft::WRL::ComPtr<ID2D1RectangleGeometry> bonePiece;

    // The same target as renderTarget, by its kind; only one of them is set.
    Microsoft::WRL::ComPtr<ID2D1HwndRenderTarget> windowTarget;
    Microsoft::WRL::ComPtr<ID2D1DCRenderTarget> dcTarget;
};
