// Thread: the sensor window thread of the view.
#include "streams/StreamRenderer.h"

#include "streams/RenderFactories.h"

#include <cmath>

using Microsoft::WRL::ComPtr;

namespace {

// Draws a ViewScene with Direct2D. A paint runs BeginFrame, Draw and EndFrame in that order:
// BeginFrame makes the render target and its resources if they are missing, and EndFrame drops
// them when the device is lost, so that the next paint makes them anew. Brushes and the bitmap
// belong to the target that made them and therefore go together with it, while the circle and bone
// geometries come from the factory and are kept. The drawing steps share the target's transform; a
// step that moves it sets it back to identity, since the next one draws in client coordinates.
D2D1_COLOR_F Colour(float red, float green, float blue, float alpha = 1.0f) { return {red, green, blue, alpha}; }
D2D1_COLOR_F Colour(const PaintColour& colour, float alpha = 1.0f)
{
    return {colour.red, colour.green, colour.blue, alpha};
}

constexpr D2D1_MATRIX_3X2_F kIdentity{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
// Moves a geometry made around (0, 0) so that its centre lies on P, without changing its size or
// its stroke.
D2D1_MATRIX_3X2_F Translation(PaintPoint p) { return {1.0f, 0.0f, 0.0f, 1.0f, p.x, p.y}; }
D2D1_RECT_F ToD2D(const PaintRect& r) { return {r.left, r.top, r.right, r.bottom}; }
D2D1_POINT_2F ToD2D(PaintPoint p) { return {p.x, p.y}; }

D2D1_RENDER_TARGET_PROPERTIES TargetProperties()
{
    D2D1_RENDER_TARGET_PROPERTIES properties{};
    properties.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
    // Given explicitly because a DC render target does not accept an unknown format; the same
    // properties then serve both kinds of target. With alpha ignored the target is opaque,
    // whatever alpha is written to it.
    properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    properties.dpiX = 0.0f;
    properties.dpiY = 0.0f;
    properties.usage = D2D1_RENDER_TARGET_USAGE_GDI_COMPATIBLE;
    properties.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
    return properties;
}

D2D1_SIZE_U ClientSize(HWND window)
{
    // Starts at zero, so a failed query gives 0 x 0. The tests below keep a negative value from
    // turning into a huge unsigned size.
    RECT client{};
    ::GetClientRect(window, &client);
    return {static_cast<UINT32>(client.right > 0 ? client.right : 0),
            static_cast<UINT32>(client.bottom > 0 ? client.bottom : 0)};
}

bool QueryDrawsThroughDc()
{
    // GetModuleHandleW adds no reference, so there is nothing to release here.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool StreamRenderer::DrawsThroughDc()
{
    // Asked once per process; the answer cannot change while the program runs.
    static const bool throughDc = QueryDrawsThroughDc();
    return throughDc;
}

HRESULT StreamRenderer::BeginFrame(HWND newWindow, HDC paintDc)
{
    if (!newWindow) {
        DiscardResources();
        return E_INVALIDARG;
    }
    // Has to come before the resources are made: CreateDrawingResources calls through the write
    // factory without a null test.
    if (!WriteFactory()) {
        DiscardResources();
        return E_FAIL;
    }
    // A window render target is tied to its window, so nothing made for the old window is carried
    // over.
    if (newWindow != window) {
        DiscardResources();
        window = newWindow;
    }
    HRESULT result = S_OK;
    // A null renderTarget is the one sign that everything has to be made again, which is why
    // DiscardResources resets it along with the rest.
    if (!renderTarget) {
        result = CreateRenderTarget(paintDc);
        if (FAILED(result)) {
            DiscardResources();
            return result;
        }
        CreateDrawingResources();
    }
    // A DC render target must be bound before BeginDraw, and again in every paint, as the paint DC
    // and the client size may differ each time. On failure the method returns before BeginDraw, so
    // no drawing is left open, and the resources stay for the next paint.
    if (dcTarget) {
        RECT client{};
        ::GetClientRect(window, &client);
        const HRESULT bound = paintDc ? dcTarget->BindDC(paintDc, &client) : E_INVALIDARG;
        if (FAILED(bound)) return bound;
    }
    renderTarget->BeginDraw();
    // The zero alpha has no effect, because the target ignores alpha: the result is opaque black.
    renderTarget->Clear(Colour(0.0f, 0.0f, 0.0f, 0.0f));
    return result;
}

HRESULT StreamRenderer::CreateRenderTarget(HDC paintDc)
{
    ID2D1Factory* factory = D2DFactory();
    if (!factory) return E_FAIL;
    const D2D1_SIZE_U size = ClientSize(window);
    const D2D1_RENDER_TARGET_PROPERTIES properties = TargetProperties();
    // Either branch fills one typed pointer and lets renderTarget refer to the same object. The
    // drawing code uses renderTarget alone; BeginFrame looks at dcTarget to know whether to bind,
    // and Resize looks at windowTarget.
    if (DrawsThroughDc()) {
        if (!paintDc) return E_INVALIDARG;
        const HRESULT result = factory->CreateDCRenderTarget(&properties, dcTarget.ReleaseAndGetAddressOf());
        if (FAILED(result)) return result;
        renderTarget = dcTarget;
        return result;
    }
    D2D1_HWND_RENDER_TARGET_PROPERTIES windowProperties{};
    windowProperties.hwnd = window;
    windowProperties.pixelSize = size;
    // The contents are not kept after presenting, which suits a paint that clears and draws the
    // whole scene. EndDraw may wait for the display's refresh.
    windowProperties.presentOptions = D2D1_PRESENT_OPTIONS_NONE;
    const HRESULT result =
        factory->CreateHwndRenderTarget(&properties, &windowProperties, windowTarget.ReleaseAndGetAddressOf());
    if (FAILED(result)) return result;
    windowTarget->Resize(size);
    renderTarget = windowTarget;
    return result;
}

void StreamRenderer::CreateDrawingResources()
{
    // A brush or format that cannot be made leaves its part of the picture undrawn; the rest still shows.
    renderTarget->CreateSolidColorBrush(Colour(OverlayColour(OverlayBrush::TrackedJoint)), &trackedJointBrush);
    renderTarget->CreateSolidColorBrush(Colour(OverlayColour(OverlayBrush::InferredJoint)), &inferredJointBrush);
    renderTarget->CreateSolidColorBrush(Colour(OverlayColour(OverlayBrush::TrackedBone)), &trackedBoneBrush);
    renderTarget->CreateSolidColorBrush(Colour(OverlayColour(OverlayBrush::InferredBone)), &inferredBoneBrush);
    renderTarget->CreateSolidColorBrush(Colour(kBadgeColour), &rateTextBrush);
    renderTarget->CreateSolidColorBrush(Colour(kBadgeBoxColour), &rateBoxBrush);
    renderTarget->CreateSolidColorBrush(Colour(kInfoTextColour), &infoBrush);
    renderTarget->CreateSolidColorBrush(Colour(kInfoBackingColour), &infoBackingBrush);

    // Both stops have the same red and differ only in opacity, 0.5 at the start and 0 at the end,
    // so the band fades without a shift in colour.
    const D2D1_GRADIENT_STOP stops[2] = {{0.0f, Colour(kEdgeBandColour, kEdgeBandOpacity)},
                                         {1.0f, Colour(kEdgeBandColour, 0.0f)}};
    ComPtr<ID2D1GradientStopCollection> stopCollection;
    if (SUCCEEDED(renderTarget->CreateGradientStopCollection(stops, 2, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP,
                                                             &stopCollection))) {
        // The end points are placeholders; DrawEdgeBands sets them before each fill. The brush
        // keeps its own reference to the stops, so the local pointer may go.
        D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES line{{0.0f, 0.0f}, {0.0f, 0.0f}};
        renderTarget->CreateLinearGradientBrush(line, stopCollection.Get(), &edgeBrush);
    }

    IDWriteFactory* writeFactory = WriteFactory();
    if (SUCCEEDED(writeFactory->CreateTextFormat(L"Segoe UI", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                 DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, kRateTextSize, L"",
                                                 &rateTextFormat))) {
        // Centred both ways in the badge's box, which puts the number in the middle of the ring.
        rateTextFormat->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
        rateTextFormat->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    }
    if (SUCCEEDED(writeFactory->CreateTextFormat(L"Segoe UI", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                 DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, kInfoTextSize, L"",
                                                 &infoTextFormat))) {
        // Starts at the top left corner of the box, the same corner from which InfoBacking
        // measures the backing.
        infoTextFormat->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_LEADING);
        infoTextFormat->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
    }
}

HRESULT StreamRenderer::EndFrame()
{
    if (!renderTarget) return E_FAIL;
    // Most drawing calls return nothing, so their errors surface here. Only a lost device discards
    // the resources; after another error they are kept and the caller gets the code.
    const HRESULT result = renderTarget->EndDraw();
    if (result == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) DiscardResources();
    return result;
}

// The text formats do not depend on the device, but they go too because CreateDrawingResources
// makes them together with the brushes. The circles and the bone piece are left alone. All three
// target pointers must be reset, since two of them hold the same object.
void StreamRenderer::DiscardResources()
{
    trackedJointBrush.Reset();
    inferredJointBrush.Reset();
    trackedBoneBrush.Reset();
    inferredBoneBrush.Reset();
    rateTextBrush.Reset();
    rateBoxBrush.Reset();
    infoBrush.Reset();
    infoBackingBrush.Reset();
    rateTextFormat.Reset();
    infoTextFormat.Reset();
    edgeBrush.Reset();
    bitmap.Reset();
    renderTarget.Reset();
    windowTarget.Reset();
    dcTarget.Reset();
}

HRESULT StreamRenderer::EnsureBitmap(std::uint32_t width, std::uint32_t height)
{
    // While the picture keeps its size the bitmap is reused, and a paint only copies new pixels
    // into it.
    if (bitmap) {
        const D2D1_SIZE_U size = bitmap->GetPixelSize();
        if (size.width == width && size.height == height) return S_OK;
    }
    // Released first, so that a failed creation leaves no bitmap of the old size behind.
    bitmap.Reset();
    if (!renderTarget) return E_FAIL;
    D2D1_BITMAP_PROPERTIES properties{};
    properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    properties.dpiX = 96.0f;
    properties.dpiY = 96.0f;
    // Made without initial data; its contents are undefined until DrawImage copies a picture in.
    return renderTarget->CreateBitmap(D2D1_SIZE_U{width, height}, nullptr, 0, properties, &bitmap);
}

void StreamRenderer::Resize(std::uint32_t width, std::uint32_t height)
{
    // Before the first paint there is no target to resize, and none is needed: CreateRenderTarget
    // reads the client size itself.
    if (windowTarget) windowTarget->Resize(D2D1_SIZE_U{width, height});
}

void StreamRenderer::Draw(const ViewScene& scene)
{
    if (!renderTarget) return;
    // Later steps cover earlier ones, so the picture comes first and the translucent edge bands
    // last, over everything else.
    DrawImage(scene.pictureWidth, scene.pictureHeight, scene.pixels, scene.imageRect);
    DrawOverlay(scene.overlay, scene.imageRect);
    if (scene.showResolution) DrawInfoText(scene.resolution, scene.resolutionBox);
    if (scene.showPaused) DrawInfoText(scene.paused, scene.pausedBox);
    DrawRateBadge(scene.rate, scene.badge);
    DrawEdgeBands(scene.bands, scene.bandCount);
}

void StreamRenderer::DrawImage(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                               const PaintRect& r)
{
    if (!pixels || width == 0 || height == 0) return;
    if (FAILED(EnsureBitmap(width, height))) return;
    // The rows are read without gaps, and the null rectangle means the whole bitmap, so the buffer
    // must hold width * height * 4 bytes: for 640 x 480 a row takes 2560 bytes and the picture
    // 1,228,800.
    if (FAILED(bitmap->CopyFromMemory(nullptr, pixels, width * 4))) return;
    renderTarget->DrawBitmap(bitmap.Get(), ToD2D(r), 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
}

ID2D1SolidColorBrush* StreamRenderer::Brush(OverlayBrush brush) const
{
    switch (brush) {
    case OverlayBrush::TrackedJoint: return trackedJointBrush.Get();
    case OverlayBrush::InferredJoint: return inferredJointBrush.Get();
    case OverlayBrush::TrackedBone: return trackedBoneBrush.Get();
    case OverlayBrush::InferredBone: return inferredBoneBrush.Get();
    case OverlayBrush::Info: return infoBrush.Get();
    }
    // Null, here or for a brush that could not be made, lets DrawShape skip the shape.
    return nullptr;
}

ID2D1Geometry* StreamRenderer::Circle(float radius)
{
    for (const CircleGeometry& circle : circles) {
        // Exact comparison is enough because the radii are constants passed through unchanged. The
        // scenes use 3, 5 and 23, three of the six slots.
        if (circle.geometry && circle.radius == radius) return circle.geometry.Get();
    }
    ID2D1Factory* factory = D2DFactory();
    if (!factory) return nullptr;
    for (CircleGeometry& circle : circles) {
        if (circle.geometry) continue;
        // A failure leaves the slot empty, so the next call tries again.
        if (FAILED(factory->CreateEllipseGeometry(D2D1_ELLIPSE{{0.0f, 0.0f}, radius, radius}, &circle.geometry))) {
            return nullptr;
        }
        circle.radius = radius;
        return circle.geometry.Get();
    }
    // All slots hold other radii. Nothing is evicted, so a seventh radius would not be drawn;
    // raise kMaxCircles before adding that many.
    return nullptr;
}

ID2D1Geometry* StreamRenderer::BonePiece()
{
    if (!bonePiece) {
        ID2D1Factory* factory = D2DFactory();
        if (!factory || FAILED(factory->CreateRectangleGeometry(D2D1_RECT_F{0.0f, -0.5f, 1.0f, 0.5f}, &bonePiece))) {
            return nullptr;
        }
    }
    return bonePiece.Get();
}

void StreamRenderer::DrawShape(const OverlayShape& shape)
{
    ID2D1SolidColorBrush* brush = Brush(shape.brush);
    if (!brush) return;
    if (shape.kind == OverlayShape::Kind::Line) {
        // A line with flat ends is a rectangle along it, as wide as the stroke.
        const float dx = shape.to.x - shape.from.x;
        const float dy = shape.to.y - shape.from.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        ID2D1Geometry* piece = BonePiece();
        // Two joints on the same point give no direction, and the division below would be by zero.
        if (length <= 0.0f || !piece) return;
        const float across = shape.strokeWidth / length;
        // Maps the piece's x axis onto the bone and its y axis onto a vector at right angles, as
        // long as the stroke is wide. From (10, 20) to (10, 120) with stroke 4, length is 100 and
        // across 0.04, so the matrix is {0, 100, -4, 0, 10, 20}: corner (0, -0.5) lands on (12,
        // 20) and (1, 0.5) on (8, 120).
        renderTarget->SetTransform(D2D1_MATRIX_3X2_F{dx, dy, -dy * across, dx * across, shape.from.x, shape.from.y});
        renderTarget->FillGeometry(piece, brush, nullptr);
    } else {
        ID2D1Geometry* circle = Circle(shape.radius);
        if (!circle) return;
        // Only moved, not scaled, since a scale would widen the stroke as well; that is why each
        // radius has its own geometry. The stroke is centred on the outline: radius 3 with stroke
        // 3 paints from 1.5 to 4.5.
        renderTarget->SetTransform(Translation(shape.from));
        renderTarget->DrawGeometry(circle, brush, shape.strokeWidth);
    }
}

void StreamRenderer::DrawOverlay(const SkeletonOverlay& overlay, const PaintRect& r)
{
    if (overlay.count == 0) return;
    // Pushed while the transform is still identity, because the clip rectangle goes through the
    // transform in force at this moment. Each push needs its pop before EndDraw, or EndDraw
    // reports an error.
    renderTarget->PushAxisAlignedClip(ToD2D(r), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    for (int i = 0; i < overlay.count; ++i) DrawShape(overlay.shapes[i]);
    // DrawShape leaves its last transform set; without this the texts and the badge would be drawn
    // displaced.
    renderTarget->SetTransform(kIdentity);
    renderTarget->PopAxisAlignedClip();
}

void StreamRenderer::DrawInfoText(const PaintText& text, const PaintRect& box)
{
    if (!infoTextFormat || !infoBrush || text.length <= 0) return;
    // On Windows wchar_t has 16 bits like char16_t, so the units can be read as they are.
    const auto* wide = reinterpret_cast<const wchar_t*>(text.text);
    const auto length = static_cast<UINT32>(text.length);
    ComPtr<IDWriteTextLayout> layout;
    DWRITE_TEXT_METRICS metrics{};
    IDWriteFactory* writeFactory = WriteFactory();
    // The layout serves only to measure the text. If it cannot be made, the backing is left out
    // and the text is still drawn.
    if (infoBackingBrush && writeFactory &&
        SUCCEEDED(writeFactory->CreateTextLayout(wide, length, infoTextFormat.Get(), box.right - box.left,
                                                 box.bottom - box.top, &layout)) &&
        SUCCEEDED(layout->GetMetrics(&metrics))) {
        const PaintRect backing = InfoBacking(box, metrics.widthIncludingTrailingWhitespace, metrics.height);
        renderTarget->FillRectangle(ToD2D(backing), infoBackingBrush.Get());
    }
    renderTarget->DrawText(wide, length, infoTextFormat.Get(), ToD2D(box), infoBrush.Get());
}

void StreamRenderer::DrawRateBadge(const PaintText& rate, const PaintRect& box)
{
    if (rateBoxBrush) renderTarget->FillRectangle(ToD2D(box), rateBoxBrush.Get());
    if (!rateTextBrush) return;
    // Radius 23 plus half the stroke of 4 gives 25, half the badge's 50 pixels, so the ring just
    // touches the sides of the box.
    if (ID2D1Geometry* ring = Circle(kBadgeRingRadius)) {
        renderTarget->SetTransform(Translation({(box.left + box.right) / 2, (box.top + box.bottom) / 2}));
        renderTarget->DrawGeometry(ring, rateTextBrush.Get(), kBadgeRingStroke);
        // The number below is placed by the box in client coordinates, so the ring's offset must
        // be gone first.
        renderTarget->SetTransform(kIdentity);
    }
    if (!rateTextFormat || rate.length <= 0) return;
    renderTarget->DrawText(reinterpret_cast<const wchar_t*>(rate.text), static_cast<UINT32>(rate.length),
                           rateTextFormat.Get(), ToD2D(box), rateTextBrush.Get());
}

void StreamRenderer::DrawEdgeBands(const EdgeBand* bands, int count)
{
    if (!edgeBrush) return;
    for (int i = 0; i < count; ++i) {
        // One brush serves all bands: its line is moved to each band just before the fill.
        edgeBrush->SetStartPoint(ToD2D(bands[i].gradientStart));
        edgeBrush->SetEndPoint(ToD2D(bands[i].gradientEnd));
        renderTarget->FillRectangle(ToD2D(bands[i].band), edgeBrush.Get());
    }
}
