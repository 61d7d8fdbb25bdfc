// Thread: the sensor window thread of the view.
#include "streams/GdiStreamRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// GDI's integer coordinates name pixels, Direct2D's fractional ones the pixels' corners: pixel i covers i to i + 1,
// so a point at x lies in pixel floor(x) and an edge at x is passed by the pixels whose centres lie before it.
int PixelEdge(float x) { return static_cast<int>(std::ceil(x - 0.5f)); }
int PixelAt(float x) { return static_cast<int>(std::floor(x)); }

COLORREF ToColorRef(const PaintColour& colour)
{
    auto channel = [](float value) { return static_cast<BYTE>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    return RGB(channel(colour.red), channel(colour.green), channel(colour.blue));
}

HFONT MakeFont(float pixels)
{
    // A negative height asks for the em size, as the Direct2D renderer's text formats give it.
    return ::CreateFontW(-static_cast<int>(std::lround(pixels)), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                         DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
}

// A 32-bit picture of width x height pixels, rows top first.
BITMAPINFO TopDown32(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

HPEN MakePen(COLORREF colour, int width)
{
    // Flat ends like Direct2D's default stroke, so a bone ends where its joint is.
    LOGBRUSH brush{BS_SOLID, colour, 0};
    return ::ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER, static_cast<DWORD>(width), &brush,
                          0, nullptr);
}

void DrawCircle(HDC dc, PaintPoint centre, float radius)
{
    const float left = centre.x - radius;
    const float top = centre.y - radius;
    const float right = centre.x + radius;
    const float bottom = centre.y + radius;
    ::Ellipse(dc, PixelEdge(left), PixelEdge(top), PixelEdge(right) + 1, PixelEdge(bottom) + 1);
}

}  // namespace

GdiStreamRenderer::GdiStreamRenderer() = default;

bool GdiStreamRenderer::EnsureBitmap(int newWidth, int newHeight)
{
    if (bitmap && newWidth == width && newHeight == height) return true;
    if (!memory) {
        memory.Reset(::CreateCompatibleDC(nullptr));
        if (!memory) return false;
        // Made with the first drawing: a view that draws with Direct2D never needs them.
        infoFont.Reset(MakeFont(kInfoTextSize));
        rateFont.Reset(MakeFont(kRateTextSize));
        badgeBrush.Reset(::CreateSolidBrush(ToColorRef(kBadgeBoxColour)));
        infoBackingBrush.Reset(::CreateSolidBrush(ToColorRef(kInfoBackingColour)));
        badgeRingPen.Reset(MakePen(ToColorRef(kBadgeColour), static_cast<int>(std::lround(kBadgeRingStroke))));
        // GDI's averaging mode (HALFTONE) costs the window thread more than everything else of a frame under Wine;
        // the half-size view, the common case that needs averaging, is averaged here instead (DrawPicture).
        ::SetStretchBltMode(memory.Get(), COLORONCOLOR);
        ::SetBrushOrgEx(memory.Get(), 0, 0, nullptr);
        ::SetBkMode(memory.Get(), TRANSPARENT);
    }
    // The bitmap leaves the DC before it is deleted.
    bitmapSelection.Reset();
    bitmap.Reset();
    bits = nullptr;
    width = 0;
    height = 0;
    if (newWidth <= 0 || newHeight <= 0) return false;

    const BITMAPINFO info = TopDown32(newWidth, newHeight);
    void* pixels = nullptr;
    bitmap.Reset(::CreateDIBSection(memory.Get(), &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (!bitmap || !pixels) {
        bitmap.Reset();
        return false;
    }
    bitmapSelection.Select(memory.Get(), bitmap.Get());
    bits = static_cast<std::uint32_t*>(pixels);
    width = newWidth;
    height = newHeight;
    return true;
}

bool GdiStreamRenderer::Draw(const ViewScene& scene)
{
    if (!EnsureBitmap(static_cast<int>(scene.client.right), static_cast<int>(scene.client.bottom))) return false;
    HDC dc = memory.Get();
    ::PatBlt(dc, 0, 0, width, height, BLACKNESS);
    DrawPicture(scene);
    DrawOverlay(scene);
    DrawTexts(scene);
    BlendBands(scene);
    return true;
}

bool GdiStreamRenderer::Present(HDC target) const
{
    if (!bitmap || !target) return false;
    return ::BitBlt(target, 0, 0, width, height, memory.Get(), 0, 0, SRCCOPY) != 0;
}

void GdiStreamRenderer::DrawPicture(const ViewScene& scene)
{
    if (!scene.pixels || scene.pictureWidth == 0 || scene.pictureHeight == 0) return;
    const int left = PixelEdge(scene.imageRect.left);
    const int top = PixelEdge(scene.imageRect.top);
    const int right = PixelEdge(scene.imageRect.right);
    const int bottom = PixelEdge(scene.imageRect.bottom);
    if (right <= left || bottom <= top) return;
    const void* pixels = scene.pixels;
    int sourceWidth = static_cast<int>(scene.pictureWidth);
    int sourceHeight = static_cast<int>(scene.pictureHeight);
    if ((right - left) * 2 == sourceWidth && (bottom - top) * 2 == sourceHeight) {
        HalvePicture(scene.pixels, sourceWidth, sourceHeight);
        pixels = halved.data();
        sourceWidth /= 2;
        sourceHeight /= 2;
    }
    const BITMAPINFO info = TopDown32(sourceWidth, sourceHeight);
    // The fourth byte of each pixel is not shown: a 32-bit BI_RGB picture ignores it.
    ::StretchDIBits(memory.Get(), left, top, right - left, bottom - top, 0, 0, sourceWidth, sourceHeight, pixels, &info,
                    DIB_RGB_COLORS, SRCCOPY);
}

void GdiStreamRenderer::HalvePicture(const std::uint8_t* pixels, int sourceWidth, int sourceHeight)
{
    // Each pixel the mean of a 2 x 2 block, as a linear filter gives it at half size: the means of two pairs, then
    // of those, all four channels at once (each mean rounds down, so a channel may come out one level low).
    auto mean = [](std::uint32_t a, std::uint32_t b) { return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1); };
    const int halfWidth = sourceWidth / 2;
    const int halfHeight = sourceHeight / 2;
    halved.resize(static_cast<std::size_t>(halfWidth) * static_cast<std::size_t>(halfHeight));
    const std::size_t stride = static_cast<std::size_t>(sourceWidth) * 4;
    for (int y = 0; y < halfHeight; ++y) {
        const std::uint8_t* top = pixels + static_cast<std::size_t>(2 * y) * stride;
        const std::uint8_t* bottom = top + stride;
        std::uint32_t* out = halved.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(halfWidth);
        for (int x = 0; x < halfWidth; ++x, top += 8, bottom += 8) {
            std::uint32_t block[4];
            std::memcpy(block, top, 8);
            std::memcpy(block + 2, bottom, 8);
            out[x] = mean(mean(block[0], block[1]), mean(block[2], block[3]));
        }
    }
}

HPEN GdiStreamRenderer::Pen(OverlayBrush brush, float strokeWidth)
{
    // Whole pixels only: a 2.5-pixel ring is drawn 2 wide, as its antialiased Direct2D stroke looks.
    const int penWidth = std::max(1, static_cast<int>(strokeWidth));
    for (int i = 0; i < penCount; ++i) {
        if (pens[i].brush == brush && pens[i].width == penWidth) return pens[i].pen.Get();
    }
    if (penCount == kMaxPens) return nullptr;
    OverlayPen& made = pens[penCount];
    made.brush = brush;
    made.width = penWidth;
    made.pen.Reset(MakePen(ToColorRef(OverlayColour(brush)), penWidth));
    if (!made.pen) return nullptr;
    return pens[penCount++].pen.Get();
}

void GdiStreamRenderer::DrawOverlay(const ViewScene& scene)
{
    const SkeletonOverlay& overlay = scene.overlay;
    if (overlay.count == 0) return;
    HDC dc = memory.Get();
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, PixelEdge(scene.imageRect.left), PixelEdge(scene.imageRect.top),
                        PixelEdge(scene.imageRect.right), PixelEdge(scene.imageRect.bottom));
    ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
    for (int i = 0; i < overlay.count; ++i) {
        const OverlayShape& shape = overlay.shapes[i];
        HPEN pen = Pen(shape.brush, shape.strokeWidth);
        if (!pen) continue;
        ::SelectObject(dc, pen);
        if (shape.kind == OverlayShape::Kind::Line) {
            ::MoveToEx(dc, PixelAt(shape.from.x), PixelAt(shape.from.y), nullptr);
            ::LineTo(dc, PixelAt(shape.to.x), PixelAt(shape.to.y));
        } else {
            DrawCircle(dc, shape.from, shape.radius);
        }
    }
    ::RestoreDC(dc, saved);
}

void GdiStreamRenderer::DrawInfoText(const PaintText& text, const PaintRect& at)
{
    if (!infoFont || text.length <= 0) return;
    HDC dc = memory.Get();
    const platform::SelectedObject font(dc, infoFont.Get());
    const auto* wide = reinterpret_cast<const wchar_t*>(text.text);
    SIZE extent{};
    if (infoBackingBrush && ::GetTextExtentPoint32W(dc, wide, text.length, &extent)) {
        const PaintRect backing = InfoBacking(at, static_cast<float>(extent.cx), static_cast<float>(extent.cy));
        RECT fill{PixelEdge(backing.left), PixelEdge(backing.top), PixelEdge(backing.right), PixelEdge(backing.bottom)};
        ::FillRect(dc, &fill, infoBackingBrush.Get());
    }
    ::SetTextColor(dc, ToColorRef(kInfoTextColour));
    RECT box{PixelEdge(at.left), PixelEdge(at.top), PixelEdge(at.right), PixelEdge(at.bottom)};
    ::DrawTextW(dc, wide, text.length, &box, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
}

void GdiStreamRenderer::DrawTexts(const ViewScene& scene)
{
    HDC dc = memory.Get();
    if (scene.showResolution) DrawInfoText(scene.resolution, scene.resolutionBox);
    if (scene.showPaused) DrawInfoText(scene.paused, scene.pausedBox);

    RECT badge{PixelEdge(scene.badge.left), PixelEdge(scene.badge.top), PixelEdge(scene.badge.right),
               PixelEdge(scene.badge.bottom)};
    if (badgeBrush) ::FillRect(dc, &badge, badgeBrush.Get());
    if (badgeRingPen) {
        const platform::SelectedObject pen(dc, badgeRingPen.Get());
        const platform::SelectedObject brush(dc, ::GetStockObject(NULL_BRUSH));
        DrawCircle(dc, {(scene.badge.left + scene.badge.right) / 2, (scene.badge.top + scene.badge.bottom) / 2},
                   kBadgeRingRadius);
    }
    if (rateFont) {
        const platform::SelectedObject font(dc, rateFont.Get());
        ::SetTextColor(dc, ToColorRef(kBadgeColour));
        ::DrawTextW(dc, reinterpret_cast<const wchar_t*>(scene.rate.text), scene.rate.length, &badge,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    }
}

void GdiStreamRenderer::BlendBands(const ViewScene& scene)
{
    if (scene.bandCount == 0) return;
    // The pixels are written directly: GDI must have finished with them.
    ::GdiFlush();
    const float red = kEdgeBandColour.red * 255.0f;
    const float green = kEdgeBandColour.green * 255.0f;
    const float blue = kEdgeBandColour.blue * 255.0f;
    for (int b = 0; b < scene.bandCount; ++b) {
        const EdgeBand& band = scene.bands[b];
        const float dx = band.gradientEnd.x - band.gradientStart.x;
        const float dy = band.gradientEnd.y - band.gradientStart.y;
        const float length2 = dx * dx + dy * dy;
        if (length2 <= 0.0f) continue;
        const int left = std::max(0, PixelEdge(band.band.left));
        const int top = std::max(0, PixelEdge(band.band.top));
        const int right = std::min(width, PixelEdge(band.band.right));
        const int bottom = std::min(height, PixelEdge(band.band.bottom));
        for (int y = top; y < bottom; ++y) {
            std::uint32_t* row = bits + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = left; x < right; ++x) {
                // Along the gradient, measured at the pixel's centre: the opacity falls from the edge inwards.
                const float t = ((x + 0.5f - band.gradientStart.x) * dx + (y + 0.5f - band.gradientStart.y) * dy) /
                                length2;
                const float alpha = kEdgeBandOpacity * (1.0f - std::clamp(t, 0.0f, 1.0f));
                const std::uint32_t p = row[x];
                auto mix = [alpha](std::uint32_t under, float over) {
                    return static_cast<std::uint32_t>(std::lround(static_cast<float>(under) * (1.0f - alpha) +
                                                                  over * alpha));
                };
                row[x] = mix(p >> 16 & 0xFF, red) << 16 | mix(p >> 8 & 0xFF, green) << 8 | mix(p & 0xFF, blue);
            }
        }
    }
}
