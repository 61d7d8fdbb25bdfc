// Draws an image view's scene (StreamPaint.h) with GDI: the picture with StretchDIBits into a memory bitmap, the
// skeleton overlay, the info texts on their backings and the badge with GDI pens, brushes and fonts on it, the edge
// bands blended into its pixels, then one BitBlt to the window. This is how the views draw under Wine, where Direct2D runs on a
// software rasteriser behind OpenGL: many times slower, and windows that draw with it stay black on the X display.
// Nothing here needs a lock: every view has its own bitmap and GDI objects.
//
// Thread: the sensor window thread of the view.
#pragma once

#include "platform/GdiObject.win32.h"
#include "streams/StreamPaint.h"

#include <windows.h>

#include <cstdint>
#include <vector>

class GdiStreamRenderer {
public:
    GdiStreamRenderer();
    GdiStreamRenderer(const GdiStreamRenderer&) = delete;
    GdiStreamRenderer& operator=(const GdiStreamRenderer&) = delete;

    // Draws the scene into the memory bitmap, made anew when the client size changed. False when no bitmap could
    // be made (then nothing is drawn and Present shows nothing).
    bool Draw(const ViewScene& scene);
    // Copies the last drawing to the top left corner of `target`.
    bool Present(HDC target) const;
    // The size of the last drawing; 0 x 0 before the first.
    int Width() const { return width; }
    int Height() const { return height; }
    // The last drawing's pixels, rows top first, 32 bits a pixel (blue, green, red, unused).
    const std::uint32_t* Pixels() const { return bits; }

private:
    bool EnsureBitmap(int newWidth, int newHeight);
    void DrawPicture(const ViewScene& scene);
    // Fills `halved` with the picture at half its width and height.
    void HalvePicture(const std::uint8_t* pixels, int sourceWidth, int sourceHeight);
    void DrawOverlay(const ViewScene& scene);
    void DrawTexts(const ViewScene& scene);
    // An info text on its backing, from the top left corner of `at`.
    void DrawInfoText(const PaintText& text, const PaintRect& at);
    void BlendBands(const ViewScene& scene);
    HPEN Pen(OverlayBrush brush, float strokeWidth);

    platform::UniqueMemoryDc memory;
    platform::UniqueBitmap bitmap;
    platform::SelectedObject bitmapSelection;  // the bitmap in `memory`; goes before either
    std::uint32_t* bits = nullptr;
    int width = 0;
    int height = 0;
    // The picture at half size, for a view half as large as the picture; kept for the next paint.
    std::vector<std::uint32_t> halved;

    // Made with the first drawing, kept for the life of the view.
    platform::UniqueFont infoFont;
    platform::UniqueFont rateFont;
    platform::UniqueBrush badgeBrush;
    platform::UniqueBrush infoBackingBrush;
    platform::UniquePen badgeRingPen;
    // One pen per overlay brush and stroke width in use (two widths at most per brush).
    struct OverlayPen {
        OverlayBrush brush;
        int width;
        platform::UniquePen pen;
    };
    static constexpr int kMaxPens = 10;
    OverlayPen pens[kMaxPens];
    int penCount = 0;
};
