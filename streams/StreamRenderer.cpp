// Thread: the sensor window thread of the view.
#include "streams/StreamRenderer.h"

#include "streams/RenderFactories.h"

#include <cwchar>
#include <initializer_list>

using Microsoft::WRL::ComPtr;

namespace {

constexpr float kHalf = 128.0f / 255.0f;

D2D1_COLOR_F Colour(float red, float green, float blue, float alpha = 1.0f) { return {red, green, blue, alpha}; }
D2D1_RECT_F ToD2D(const PaintRect& r) { return {r.left, r.top, r.right, r.bottom}; }
D2D1_POINT_2F ToD2D(PaintPoint p) { return {p.x, p.y}; }

// A circle as four cubic Bézier quarters, the usual close fit.
void AddCircle(ID2D1GeometrySink* sink, PaintPoint centre, float radius)
{
    const float k = 0.5522847f * radius;
    const float x = centre.x;
    const float y = centre.y;
    sink->BeginFigure({x + radius, y}, D2D1_FIGURE_BEGIN_HOLLOW);
    sink->AddBezier({{x + radius, y + k}, {x + k, y + radius}, {x, y + radius}});
    sink->AddBezier({{x - k, y + radius}, {x - radius, y + k}, {x - radius, y}});
    sink->AddBezier({{x - radius, y - k}, {x - k, y - radius}, {x, y - radius}});
    sink->AddBezier({{x + k, y - radius}, {x + radius, y - k}, {x + radius, y}});
    sink->EndFigure(D2D1_FIGURE_END_CLOSED);
}

D2D1_RENDER_TARGET_PROPERTIES TargetProperties()
{
    D2D1_RENDER_TARGET_PROPERTIES properties{};
    properties.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
    properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    properties.dpiX = 0.0f;
    properties.dpiY = 0.0f;
    properties.usage = D2D1_RENDER_TARGET_USAGE_GDI_COMPATIBLE;
    properties.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
    return properties;
}

D2D1_SIZE_U ClientSize(HWND window)
{
    RECT client{};
    ::GetClientRect(window, &client);
    return {static_cast<UINT32>(client.right > 0 ? client.right : 0),
            static_cast<UINT32>(client.bottom > 0 ? client.bottom : 0)};
}

bool QueryDrawsThroughDc()
{
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool StreamRenderer::DrawsThroughDc()
{
    static const bool throughDc = QueryDrawsThroughDc();
    return throughDc;
}

HRESULT StreamRenderer::BeginFrame(HWND newWindow, HDC paintDc)
{
    if (!newWindow) {
        DiscardResources();
        return E_INVALIDARG;
    }
    if (!WriteFactory()) {
        DiscardResources();
        return E_FAIL;
    }
    if (newWindow != window) {
        DiscardResources();
        window = newWindow;
    }
    HRESULT result = S_OK;
    if (!renderTarget) {
        result = CreateRenderTarget(paintDc);
        if (FAILED(result)) {
            DiscardResources();
            return result;
        }
        CreateDrawingResources();
    }
    if (dcTarget) {
        RECT client{};
        ::GetClientRect(window, &client);
        const HRESULT bound = paintDc ? dcTarget->BindDC(paintDc, &client) : E_INVALIDARG;
        if (FAILED(bound)) return bound;
    }
    renderTarget->BeginDraw();
    renderTarget->Clear(Colour(0.0f, 0.0f, 0.0f, 0.0f));
    return result;
}

HRESULT StreamRenderer::CreateRenderTarget(HDC paintDc)
{
    ID2D1Factory* factory = D2DFactory();
    if (!factory) return E_FAIL;
    const D2D1_SIZE_U size = ClientSize(window);
    const D2D1_RENDER_TARGET_PROPERTIES properties = TargetProperties();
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
    renderTarget->CreateSolidColorBrush(Colour(144.0f / 255.0f, 238.0f / 255.0f, 144.0f / 255.0f), &trackedJointBrush);
    renderTarget->CreateSolidColorBrush(Colour(1.0f, 1.0f, 0.0f), &inferredJointBrush);
    renderTarget->CreateSolidColorBrush(Colour(0.0f, kHalf, 0.0f), &trackedBoneBrush);
    renderTarget->CreateSolidColorBrush(Colour(kHalf, kHalf, kHalf), &inferredBoneBrush);
    renderTarget->CreateSolidColorBrush(Colour(1.0f, 1.0f, 1.0f), &rateTextBrush);
    renderTarget->CreateSolidColorBrush(Colour(kHalf, kHalf, kHalf), &rateBoxBrush);
    renderTarget->CreateSolidColorBrush(Colour(0.0f, kHalf, 0.0f), &infoBrush);

    const D2D1_GRADIENT_STOP stops[2] = {{0.0f, Colour(1.0f, 0.0f, 0.0f, 0.5f)}, {1.0f, Colour(1.0f, 0.0f, 0.0f, 0.0f)}};
    ComPtr<ID2D1GradientStopCollection> stopCollection;
    if (SUCCEEDED(renderTarget->CreateGradientStopCollection(stops, 2, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP,
                                                             &stopCollection))) {
        D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES line{{0.0f, 0.0f}, {0.0f, 0.0f}};
        renderTarget->CreateLinearGradientBrush(line, stopCollection.Get(), &edgeBrush);
    }

    IDWriteFactory* writeFactory = WriteFactory();
    if (SUCCEEDED(writeFactory->CreateTextFormat(L"Segoe UI", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                 DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 25.0f, L"",
                                                 &rateTextFormat))) {
        rateTextFormat->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
        rateTextFormat->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
    }
    if (SUCCEEDED(writeFactory->CreateTextFormat(L"Segoe UI", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                 DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, 12.0f, L"",
                                                 &infoTextFormat))) {
        infoTextFormat->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_LEADING);
        infoTextFormat->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
    }
}

HRESULT StreamRenderer::EndFrame()
{
    if (!renderTarget) return E_FAIL;
    const HRESULT result = renderTarget->EndDraw();
    if (result == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) DiscardResources();
    return result;
}

void StreamRenderer::DiscardResources()
{
    trackedJointBrush.Reset();
    inferredJointBrush.Reset();
    trackedBoneBrush.Reset();
    inferredBoneBrush.Reset();
    rateTextBrush.Reset();
    rateBoxBrush.Reset();
    infoBrush.Reset();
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
    if (bitmap) {
        const D2D1_SIZE_U size = bitmap->GetPixelSize();
        if (size.width == width && size.height == height) return S_OK;
    }
    bitmap.Reset();
    if (!renderTarget) return E_FAIL;
    D2D1_BITMAP_PROPERTIES properties{};
    properties.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    properties.dpiX = 96.0f;
    properties.dpiY = 96.0f;
    return renderTarget->CreateBitmap(D2D1_SIZE_U{width, height}, nullptr, 0, properties, &bitmap);
}

void StreamRenderer::Resize(std::uint32_t width, std::uint32_t height)
{
    if (windowTarget) windowTarget->Resize(D2D1_SIZE_U{width, height});
}

void StreamRenderer::DrawImage(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                               const PaintRect& r)
{
    if (!pixels || width == 0 || height == 0) return;
    if (FAILED(EnsureBitmap(width, height))) return;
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
    return nullptr;
}

void StreamRenderer::DrawShape(const OverlayShape& shape)
{
    ID2D1SolidColorBrush* brush = Brush(shape.brush);
    if (!brush) return;
    if (shape.kind == OverlayShape::Kind::Line) {
        renderTarget->DrawLine(ToD2D(shape.from), ToD2D(shape.to), brush, shape.strokeWidth);
    } else {
        renderTarget->DrawEllipse(D2D1_ELLIPSE{ToD2D(shape.from), shape.radius, shape.radius}, brush, shape.strokeWidth);
    }
}

void StreamRenderer::DrawOverlay(const SkeletonOverlay& overlay, const PaintRect& r)
{
    if (overlay.count == 0) return;
    renderTarget->PushAxisAlignedClip(ToD2D(r), D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    // The shapes of one brush and stroke width go into one geometry, drawn with one call: under Wine every draw call
    // costs far more than the shapes themselves. Bones go first and joints over them, as they would one by one.
    bool drawn[SkeletonOverlay::kMaxShapes] = {};
    for (OverlayBrush brush : {OverlayBrush::InferredBone, OverlayBrush::TrackedBone, OverlayBrush::Info,
                               OverlayBrush::InferredJoint, OverlayBrush::TrackedJoint}) {
        for (int first = 0; first < overlay.count; ++first) {
            if (drawn[first] || overlay.shapes[first].brush != brush) continue;
            const float strokeWidth = overlay.shapes[first].strokeWidth;
            ComPtr<ID2D1PathGeometry> geometry;
            ComPtr<ID2D1GeometrySink> sink;
            ID2D1Factory* factory = D2DFactory();
            const bool batched = factory && SUCCEEDED(factory->CreatePathGeometry(&geometry)) &&
                                 SUCCEEDED(geometry->Open(&sink));
            for (int i = first; i < overlay.count; ++i) {
                const OverlayShape& shape = overlay.shapes[i];
                if (drawn[i] || shape.brush != brush || shape.strokeWidth != strokeWidth) continue;
                drawn[i] = true;
                if (!batched) {
                    DrawShape(shape);
                } else if (shape.kind == OverlayShape::Kind::Line) {
                    sink->BeginFigure(ToD2D(shape.from), D2D1_FIGURE_BEGIN_HOLLOW);
                    sink->AddLine(ToD2D(shape.to));
                    sink->EndFigure(D2D1_FIGURE_END_OPEN);
                } else {
                    AddCircle(sink.Get(), shape.from, shape.radius);
                }
            }
            if (batched && SUCCEEDED(sink->Close()) && Brush(brush)) {
                renderTarget->DrawGeometry(geometry.Get(), Brush(brush), strokeWidth);
            }
        }
    }
    renderTarget->PopAxisAlignedClip();
}

void StreamRenderer::DrawResolution(std::uint32_t width, std::uint32_t height, const PaintRect& client)
{
    if (!infoTextFormat || !infoBrush) return;
    wchar_t text[256];
    const int length = std::swprintf(text, 256, L"Resolution: %dx%d", static_cast<int>(width), static_cast<int>(height));
    if (length <= 0) return;
    renderTarget->DrawText(text, static_cast<UINT32>(length), infoTextFormat.Get(),
                           D2D1_RECT_F{client.left, client.top, client.right, 10.0f}, infoBrush.Get());
}

void StreamRenderer::DrawRateBadge(std::int32_t framesPerSecond, const PaintRect& client)
{
    const PaintRect box = RateBadgeBox(client);
    if (rateBoxBrush) renderTarget->FillRectangle(ToD2D(box), rateBoxBrush.Get());
    if (!rateTextBrush) return;
    const D2D1_POINT_2F centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    renderTarget->DrawEllipse(D2D1_ELLIPSE{centre, 23.0f, 23.0f}, rateTextBrush.Get(), 4.0f);
    if (!rateTextFormat) return;
    wchar_t text[256];
    const int length = std::swprintf(text, 256, L"%d", static_cast<int>(framesPerSecond));
    if (length <= 0) return;
    renderTarget->DrawText(text, static_cast<UINT32>(length), rateTextFormat.Get(), ToD2D(box), rateTextBrush.Get());
}

void StreamRenderer::DrawEdgeBands(std::uint32_t edgeWarnings, const PaintRect& r)
{
    if (!edgeBrush) return;
    EdgeBand bands[4];
    const int count = EdgeBands(edgeWarnings, r, bands);
    for (int i = 0; i < count; ++i) {
        edgeBrush->SetStartPoint(ToD2D(bands[i].gradientStart));
        edgeBrush->SetEndPoint(ToD2D(bands[i].gradientEnd));
        renderTarget->FillRectangle(ToD2D(bands[i].band), edgeBrush.Get());
    }
}
