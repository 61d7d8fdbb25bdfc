// The image view on a real window, drawn both ways (Direct2D, as on Windows, and GDI, as under Wine): what its paint
// puts on the screen (the picture in its place on black, the badge, bones, edge bands, the resolution text), that the
// two renderers draw the same scene alike, how the views of one window share their paints, the Direct2D renderer's
// failures, the re-creation of its resources and the geometries it keeps. The pixels are read back through the
// view's own DC: these tests judge one window's drawing, not the display.
#include "platform/PaintScope.win32.h"
#include "streams/NuiStreamViewer.h"
#include "streams/RenderFactories.h"
#include "streams/tests/ViewerHost.h"
#include "tools/Driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Rgb {
    int red;
    int green;
    int blue;
};

// What the screen shows of the view's client area, read back through its DC.
class Screen {
public:
    explicit Screen(HWND window)
    {
        RECT client{};
        ::GetClientRect(window, &client);
        width = client.right;
        height = client.bottom;
        const platform::WindowDc windowDc(window);
        pixels = driver::CopyFromDc(windowDc.Get(), 0, 0, width, height).pixels;
    }

    Rgb At(int x, int y) const
    {
        const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
        return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
    }
    // Pixels in the rectangle for which `match` holds.
    template <typename Match>
    int Count(int left, int top, int right, int bottom, Match match) const
    {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) count += match(At(x, y)) ? 1 : 0;
        }
        return count;
    }

    int width = 0;
    int height = 0;

private:
    std::vector<std::uint32_t> pixels;
};

bool Near(const Rgb& colour, int red, int green, int blue, int tolerance = 12)
{
    return std::abs(colour.red - red) <= tolerance && std::abs(colour.green - green) <= tolerance &&
           std::abs(colour.blue - blue) <= tolerance;
}

::testing::AssertionResult IsColour(const Rgb& colour, int red, int green, int blue)
{
    if (Near(colour, red, green, blue)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << colour.red << ", " << colour.green << ", " << colour.blue
                                         << ") instead of (" << red << ", " << green << ", " << blue << ")";
}

// Paints the view now, as a new frame would, and lets the screen catch up.
void PaintNow(NuiStreamViewer& view)
{
    view.RequestPaint();
    ::UpdateWindow(view.WindowHandle());
    ::GdiFlush();
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

const char* DrawingName(ViewDrawing drawing) { return drawing == ViewDrawing::Gdi ? "GDI" : "Direct2D"; }

class StreamViewerTest : public ::testing::TestWithParam<ViewDrawing> {
protected:
    static void SetUpTestSuite() { CreateRenderFactories(); }
    static void TearDownTestSuite() { ReleaseRenderFactories(); }

    void Open(int width, int height) { ASSERT_TRUE(host.Open(view, width, height)); }

    ViewerHost host;
    NuiStreamViewer view{&host, GetParam()};
    StreamImage image;
    runtime::SkeletonFrame frame{};
};

INSTANTIATE_TEST_SUITE_P(BothRenderers, StreamViewerTest, ::testing::Values(ViewDrawing::Direct2D, ViewDrawing::Gdi),
                         [](const ::testing::TestParamInfo<ViewDrawing>& info) {
                             return std::string(DrawingName(info.param));
                         });

TEST_P(StreamViewerTest, ThePictureIsCentredOnBlackWithTheBadgeInTheCorner)
{
    Open(640, 360);
    FillPicture(image, 320, 240, 0x00336699u);
    view.image = &image;
    PaintNow(view);
    const Screen screen(view.WindowHandle());
    ASSERT_EQ(640, screen.width);
    // The picture fills 80.5 to 560.5 across and the whole height.
    EXPECT_TRUE(IsColour(screen.At(320, 200), 0x33, 0x66, 0x99));
    EXPECT_TRUE(IsColour(screen.At(90, 300), 0x33, 0x66, 0x99));
    EXPECT_TRUE(IsColour(screen.At(40, 200), 0, 0, 0));
    EXPECT_TRUE(IsColour(screen.At(600, 300), 0, 0, 0));
    // The badge: a grey square in the top right corner with a white ring.
    EXPECT_TRUE(IsColour(screen.At(592, 2), 128, 128, 128));
    EXPECT_GT(screen.Count(590, 0, 640, 50, [](const Rgb& c) { return Near(c, 255, 255, 255, 40); }), 50);
}

TEST_P(StreamViewerTest, WithoutAPictureTheViewIsBlackButForTheBadgeAndTheResolutionText)
{
    Open(320, 240);
    view.image = &image;
    PaintNow(view);
    const Screen screen(view.WindowHandle());
    EXPECT_EQ(0, screen.Count(0, 20, 260, 240, [](const Rgb& c) { return !Near(c, 0, 0, 0, 2); }));
    // "Resolution: 0x0" in green at the top left.
    EXPECT_GT(screen.Count(0, 0, 200, 16, [](const Rgb& c) { return c.green > 60 && c.red < 40 && c.blue < 40; }), 5);
}

TEST_P(StreamViewerTest, TrackedBonesAreDrawnInGreenOverThePicture)
{
    Open(640, 480);
    FillPicture(image, 640, 480, 0x00000000u);
    view.image = &image;
    view.imageType = runtime::kImageDepthAndPlayerIndex;
    // A straight spine from joint 0 to joint 1 and on to 2: a vertical line at depth pixel x 320.
    runtime::SkeletonData& person = frame.skeletons[0];
    person.trackingState = runtime::kSkeletonTracked;
    for (int j = 0; j < runtime::kJointCount; ++j) person.jointStates[j] = runtime::kJointNotTracked;
    const float ys[3] = {-0.5f, 0.0f, 0.5f};
    for (int j = 0; j < 3; ++j) {
        person.joints[j] = {0.0f, ys[j], 2.0f, 1.0f};
        person.jointStates[j] = runtime::kJointTracked;
    }
    view.skeletonFrame = &frame;
    PaintNow(view);
    const Screen screen(view.WindowHandle());
    EXPECT_TRUE(IsColour(screen.At(320, 200), 0, 128, 0));
    EXPECT_TRUE(IsColour(screen.At(320, 300), 0, 128, 0));
    EXPECT_TRUE(IsColour(screen.At(360, 200), 0, 0, 0));

    // Paused image stream: the picture keeps the skeleton it had, although the skeleton stream goes on filling its
    // frame, the badge shows 0, and the view says it is paused.
    view.framesPerSecond = 30;
    view.SetPaused(true);
    for (int j = 0; j < 3; ++j) person.joints[j].x = 0.5f;
    view.ShowSkeletons(&frame);
    PaintNow(view);
    const Screen paused(view.WindowHandle());
    EXPECT_TRUE(IsColour(paused.At(320, 200), 0, 128, 0));
    EXPECT_TRUE(IsColour(paused.At(320, 300), 0, 128, 0));
    EXPECT_EQ(0, view.framesPerSecond);
    // "Paused" on its backing below the resolution text's.
    auto backing = [](const Rgb& c) { return Near(c, 255, 255, 255, 8); };
    EXPECT_GT(paused.Count(0, 17, 30, 30, backing), 150);
    EXPECT_EQ(0, screen.Count(0, 17, 30, 30, backing)) << "no mark before the pause";

    // Resumed, it follows the skeleton stream again.
    view.SetPaused(false);
    PaintNow(view);
    const Screen resumed(view.WindowHandle());
    EXPECT_TRUE(IsColour(resumed.At(320, 200), 0, 0, 0));
    EXPECT_EQ(0, resumed.Count(0, 17, 30, 30, backing));
}

// The relative luminance of a colour, as contrast ratios are computed from.
double Luminance(const Rgb& c)
{
    auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double Contrast(const Rgb& a, const Rgb& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_P(StreamViewerTest, TheResolutionTextReadsOnItsBackingOverAPictureOfItsOwnColour)
{
    // A picture in the text's own green: without a backing the letters would not show at all.
    Open(640, 480);
    FillPicture(image, 640, 480, 0x00008000u);
    view.image = &image;
    PaintNow(view);
    const Screen screen(view.WindowHandle());
    // Where the text's line lies: its backing, and the letters on it.
    int backing = 0;
    int letters = 0;
    Rgb darkest{255, 255, 255};
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 100; ++x) {
            const Rgb c = screen.At(x, y);
            if (Near(c, 255, 255, 255, 8)) {
                ++backing;
            } else if (Luminance(c) < Luminance(darkest)) {
                darkest = c;
            }
            letters += Near(c, 0, 128, 0, 40);
        }
    }
    EXPECT_GT(backing, 700) << "the backing covers the line";
    EXPECT_GT(letters, 40) << "the letters are drawn on it";
    EXPECT_GE(Contrast(darkest, Rgb{255, 255, 255}), 4.5)
        << "the strongest letter pixel (" << darkest.red << ", " << darkest.green << ", " << darkest.blue << ")";
    // The backing ends after the text; the picture goes on beside it.
    EXPECT_TRUE(IsColour(screen.At(200, 5), 0, 128, 0));
    EXPECT_TRUE(IsColour(screen.At(50, 30), 0, 128, 0));
}

TEST_P(StreamViewerTest, AnInferredJointNearTheLeftEdgeRedsenTheBandAlongIt)
{
    Open(640, 480);
    FillPicture(image, 640, 480, 0x00000000u);
    view.image = &image;
    view.imageType = runtime::kImageDepth;
    runtime::SkeletonData& person = frame.skeletons[0];
    person.trackingState = runtime::kSkeletonTracked;
    // Depth pixel x 5: within the 16-pixel margin of a 640-wide picture.
    person.joints[7] = {(5.0f - 320.0f) / 285.63f, 0.0f, 2.0f, 1.0f};
    person.jointStates[7] = runtime::kJointInferred;
    view.skeletonFrame = &frame;
    PaintNow(view);
    const Screen screen(view.WindowHandle());
    const Rgb edge = screen.At(1, 100);
    EXPECT_GT(edge.red, 60);
    EXPECT_LT(edge.green, 10);
    // At half opacity on the edge, fading inwards. Direct2D under Wine fills the gradient without its opacity.
    if (GetParam() == ViewDrawing::Gdi) {
        EXPECT_TRUE(IsColour(edge, 124, 0, 0)) << "half opacity at the edge";
        EXPECT_GT(edge.red, screen.At(12, 100).red + 30);
    }
    EXPECT_TRUE(IsColour(screen.At(30, 100), 0, 0, 0)) << "the band is 16 pixels wide";
    EXPECT_TRUE(IsColour(screen.At(630, 100), 0, 0, 0)) << "only the left edge";
    EXPECT_EQ(0u, view.edgeWarnings) << "cleared after the paint";
}

TEST_P(StreamViewerTest, TheDialogBackgroundIsBlackAndOtherMessagesAreLeftToTheDialog)
{
    Open(320, 240);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(::GetStockObject(BLACK_BRUSH)),
              view.HandleMessage(view.WindowHandle(), WM_CTLCOLORDLG, 0, 0));
    EXPECT_EQ(0, view.HandleMessage(view.WindowHandle(), WM_LBUTTONDOWN, 0, 0));
    EXPECT_EQ(143, view.DialogId());
}

TEST_P(StreamViewerTest, APaintDrawsTheNewPictureOnceAndAnUncoveredViewIsRedrawnWithoutCountingAPaint)
{
    Open(320, 240);
    FillPicture(image, 320, 240, 0x00FF0000u);
    view.image = &image;
    PaintNow(view);
    EXPECT_EQ(1u, view.paintCount);
    EXPECT_FALSE(view.paintDue);
    // Something covered the view and went away: the same picture comes back, and no new picture was painted.
    ::InvalidateRect(view.WindowHandle(), nullptr, FALSE);
    ::UpdateWindow(view.WindowHandle());
    EXPECT_EQ(1u, view.paintCount);
    const Screen screen(view.WindowHandle());
    EXPECT_TRUE(IsColour(screen.At(160, 120), 255, 0, 0));
    // The view answers the measurement's query for its figures.
    EXPECT_EQ(1, ::SendMessageW(view.WindowHandle(), WM_QUERY_VIEW_FIGURE, static_cast<WPARAM>(ViewFigure::Paints), 0));
    EXPECT_GE(::SendMessageW(view.WindowHandle(), WM_QUERY_VIEW_FIGURE,
                             static_cast<WPARAM>(ViewFigure::WindowThreadMilliseconds), 0),
              0);
}

// What only the Direct2D renderer has: device resources and a bitmap.
class StreamViewerDirect2DTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateRenderFactories(); }
    static void TearDownTestSuite() { ReleaseRenderFactories(); }
    void SetUp() override { ASSERT_TRUE(host.Open(view, 320, 240)); }

    ViewerHost host;
    NuiStreamViewer view{&host, ViewDrawing::Direct2D};
    StreamImage image;
};

TEST_F(StreamViewerDirect2DTest, ResourcesComeBackAfterTheyWereDiscarded)
{
    FillPicture(image, 320, 240, 0x00808000u);
    view.image = &image;
    PaintNow(view);
    ASSERT_NE(nullptr, view.renderer.renderTarget.Get());
    ASSERT_NE(nullptr, view.renderer.bitmap.Get());
    view.renderer.DiscardResources();
    EXPECT_EQ(nullptr, view.renderer.renderTarget.Get());
    EXPECT_EQ(view.WindowHandle(), view.renderer.window) << "the window stays";
    FillPicture(image, 320, 240, 0x00008080u);
    PaintNow(view);
    EXPECT_NE(nullptr, view.renderer.renderTarget.Get());
    const Screen screen(view.WindowHandle());
    EXPECT_TRUE(IsColour(screen.At(160, 120), 0x00, 0x80, 0x80));
}

TEST_F(StreamViewerDirect2DTest, ThePictureFollowsAChangeOfSize)
{
    FillPicture(image, 320, 240, 0x00FF0000u);
    view.image = &image;
    PaintNow(view);
    FillPicture(image, 80, 60, 0x0000FF00u);
    PaintNow(view);
    const D2D1_SIZE_U size = view.renderer.bitmap->GetPixelSize();
    EXPECT_EQ(80u, size.width);
    const Screen screen(view.WindowHandle());
    EXPECT_TRUE(IsColour(screen.At(160, 120), 0, 255, 0));
}

TEST(StreamRendererTest, CannotBeginWithoutAWindowOrTheTextFactory)
{
    ReleaseRenderFactories();
    StreamRenderer renderer;
    EXPECT_EQ(E_INVALIDARG, renderer.BeginFrame(nullptr, nullptr));
    ViewerHost host;
    NuiStreamViewer view(&host, ViewDrawing::Direct2D);
    ASSERT_TRUE(host.Open(view, 100, 100));
    EXPECT_EQ(E_FAIL, renderer.BeginFrame(view.WindowHandle(), nullptr));
    EXPECT_EQ(nullptr, renderer.renderTarget.Get());
    // A paint of a view in that state draws nothing and does not fail; the next frame asks for a paint again.
    PaintNow(view);
    EXPECT_EQ(nullptr, view.renderer.renderTarget.Get());
    EXPECT_FALSE(view.paintDue);
    EXPECT_EQ(0u, view.paintCount);
}

// Two views side by side on one host, as the sensor window holds them.
class TwoViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateRenderFactories(); }
    static void TearDownTestSuite() { ReleaseRenderFactories(); }

    // Two views of width x height side by side (both fit the screen up to 640 x 480).
    void Open(ViewDrawing leftDrawing, ViewDrawing rightDrawing, int width = 560, int height = 420)
    {
        left = std::make_unique<NuiStreamViewer>(&host, leftDrawing);
        right = std::make_unique<NuiStreamViewer>(&host, rightDrawing);
        ASSERT_TRUE(host.Open(*left, 2 * width, height));
        ASSERT_TRUE(right->Create());
        left->MoveTo(RECT{0, 0, width, height});
        right->MoveTo(RECT{width, 0, 2 * width, height});
        right->Show();
        Pump();
    }
    static void Pump()
    {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
    // Both views show the same scene.
    void Show(NuiStreamViewer& view)
    {
        view.image = &image;
        view.skeletonFrame = &frame;
        view.imageType = runtime::kImageDepthAndPlayerIndex;
        view.framesPerSecond = 30;
    }

    ViewerHost host;
    std::unique_ptr<NuiStreamViewer> left;
    std::unique_ptr<NuiStreamViewer> right;
    StreamImage image;
    runtime::SkeletonFrame frame{};
};

// A picture with detail in both directions, two people, one known only by position, and an inferred hand near the
// left edge that raises the band there.
void MakeScene(StreamImage& image, runtime::SkeletonFrame& frame)
{
    FillPicture(image, 640, 480, 0);
    for (std::uint32_t y = 0; y < 480; ++y) {
        for (std::uint32_t x = 0; x < 640; ++x) {
            const std::uint32_t colour = (x * 255 / 639) << 16 | (y * 255 / 479) << 8 | ((x + y) / 5 % 256);
            std::memcpy(image.pixels.get() + 4 * (y * 640 + x), &colour, 4);
        }
    }
    frame.skeletons[0] = StandingPerson(1, -0.4f);
    frame.skeletons[1] = StandingPerson(2, 0.35f);
    frame.skeletons[1].jointStates[11] = runtime::kJointInferred;
    frame.skeletons[1].joints[11] = {(8.0f - 320.0f) / 285.63f, 0.1f, 2.0f, 1.0f};
    frame.skeletons[2].trackingState = runtime::kSkeletonPositionOnly;
    frame.skeletons[2].position = {0.0f, -0.5f, 2.5f, 1.0f};
}

struct ViewSize {
    int width;
    int height;
};

// Scaled down a little (nearest pixels under GDI, a linear filter under Direct2D) and to exactly half (averaged both
// ways).
class RendererComparisonTest : public TwoViewsTest, public ::testing::WithParamInterface<ViewSize> {};
INSTANTIATE_TEST_SUITE_P(Sizes, RendererComparisonTest, ::testing::Values(ViewSize{560, 420}, ViewSize{320, 240}),
                         [](const ::testing::TestParamInfo<ViewSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_P(RendererComparisonTest, GdiDrawsTheSceneAsDirect2DDoes)
{
    const int kWidth = GetParam().width;
    const int kHeight = GetParam().height;
    Open(ViewDrawing::Direct2D, ViewDrawing::Gdi, kWidth, kHeight);
    MakeScene(image, frame);
    Show(*left);
    Show(*right);
    PaintNow(*left);
    PaintNow(*right);
    const Screen direct2D(left->WindowHandle());
    const Screen gdi(right->WindowHandle());
    ASSERT_EQ(direct2D.width, gdi.width);
    ASSERT_EQ(direct2D.height, gdi.height);

    // Over the whole view, and cell by cell: a shape that one of them misses or misplaces shows in its cells. Cells
    // that an edge band touches are left out: Direct2D under Wine fills the band's gradient without its opacity
    // (opaque red), which is Wine's fault; the bands are checked against their definition in the test above.
    ViewScene scene{};
    DescribeScene(*right, static_cast<float>(kWidth), static_cast<float>(kHeight), nullptr, scene);
    ASSERT_EQ(1, scene.bandCount) << "the scene raises the left band";
    const PaintRect band = scene.bands[0].band;
    constexpr int kCell = 16;
    double total = 0.0;
    int cells = 0;
    double worstCell = 0.0;
    int worstX = 0;
    int worstY = 0;
    // Nor the cells of the resolution text's line: each renderer sets the text with its own text engine, so its
    // letters and the backing that fits them end a few pixels apart; the text is checked on its own above.
    const PaintRect textLine{0.0f, 0.0f, 160.0f, kInfoLineHeight};
    for (int cy = 0; cy < gdi.height / kCell; ++cy) {
        for (int cx = 0; cx < gdi.width / kCell; ++cx) {
            if (cx * kCell < band.right && (cx + 1) * kCell > band.left && cy * kCell < band.bottom &&
                (cy + 1) * kCell > band.top) {
                continue;
            }
            if (cx * kCell < textLine.right && cy * kCell < textLine.bottom) continue;
            ++cells;
            double cell = 0.0;
            for (int y = cy * kCell; y < (cy + 1) * kCell; ++y) {
                for (int x = cx * kCell; x < (cx + 1) * kCell; ++x) {
                    const Rgb a = direct2D.At(x, y);
                    const Rgb b = gdi.At(x, y);
                    cell += std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
                }
            }
            total += cell;
            cell /= 3.0 * kCell * kCell;
            if (cell > worstCell) {
                worstCell = cell;
                worstX = cx * kCell;
                worstY = cy * kCell;
            }
        }
    }
    const double mean = total / (3.0 * kCell * kCell * cells);
    // Both pictures beside each other, to look at when the figures below fail.
    driver::Image pair;
    pair.width = 2 * gdi.width;
    pair.height = gdi.height;
    pair.pixels.resize(static_cast<std::size_t>(pair.width) * pair.height);
    for (int y = 0; y < gdi.height; ++y) {
        for (int x = 0; x < gdi.width; ++x) {
            auto pack = [](const Rgb& c) { return static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue); };
            pair.pixels[static_cast<std::size_t>(y) * pair.width + x] = pack(direct2D.At(x, y));
            pair.pixels[static_cast<std::size_t>(y) * pair.width + gdi.width + x] = pack(gdi.At(x, y));
        }
    }
    driver::SavePng(pair, "direct2d-and-gdi-" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ".png");
    std::printf("GDI against Direct2D: mean difference %.2f/255, worst 16x16 cell %.1f/255 at (%d, %d)\n", mean,
                worstCell, worstX, worstY);
    EXPECT_LT(mean, 3.0);
    EXPECT_LT(worstCell, 40.0) << "at (" << worstX << ", " << worstY << ")";
}

TEST_F(TwoViewsTest, OnePaintOfOneViewPaintsTheOtherWaitingViewTooUnlessAStreamEventWaits)
{
    Open(ViewDrawing::Gdi, ViewDrawing::Gdi);
    FillPicture(image, 640, 480, 0x00204060u);
    left->image = &image;
    right->image = &image;
    // The window asks the left view to paint; the right one waits too and paints in the same pass.
    left->RequestPaint();
    right->RequestPaint();
    ::UpdateWindow(left->WindowHandle());
    EXPECT_EQ(1u, left->paintCount);
    EXPECT_EQ(1u, right->paintCount);
    RECT update{};
    EXPECT_FALSE(::GetUpdateRect(right->WindowHandle(), &update, FALSE)) << "nothing left to paint";

    // A message sent by another thread (as the event thread sends each stream event) waits: the pass paints the
    // view it was asked for and leaves the other for after the message.
    left->RequestPaint();
    right->RequestPaint();
    HWND target = host.WindowHandle();
    std::thread sender([target] { ::SendNotifyMessageW(target, WM_NULL, 0, 0); });
    sender.join();
    ::UpdateWindow(left->WindowHandle());
    EXPECT_EQ(2u, left->paintCount);
    EXPECT_EQ(1u, right->paintCount) << "the stream event goes first";
    EXPECT_TRUE(right->paintDue);
    Pump();
    EXPECT_EQ(2u, right->paintCount) << "painted once the message was handled";

    // A hidden view is skipped and keeps its paint for when it is shown.
    right->Hide();
    left->RequestPaint();
    right->RequestPaint();
    ::UpdateWindow(left->WindowHandle());
    EXPECT_EQ(3u, left->paintCount);
    EXPECT_EQ(2u, right->paintCount);
    right->Show();
    Pump();
    EXPECT_EQ(3u, right->paintCount);
}

// The Direct2D factory, counting the geometries the renderer asks it for.
class CountingFactory final : public ID2D1Factory {
public:
    explicit CountingFactory(ID2D1Factory* real) : real(real) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override
    {
        return real->QueryInterface(id, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE ReloadSystemMetrics() override { return real->ReloadSystemMetrics(); }
    void STDMETHODCALLTYPE GetDesktopDpi(FLOAT* x, FLOAT* y) override { real->GetDesktopDpi(x, y); }
    HRESULT STDMETHODCALLTYPE CreateRectangleGeometry(const D2D1_RECT_F* rect,
                                                      ID2D1RectangleGeometry** geometry) override
    {
        ++geometries;
        return real->CreateRectangleGeometry(rect, geometry);
    }
    HRESULT STDMETHODCALLTYPE CreateRoundedRectangleGeometry(const D2D1_ROUNDED_RECT* rect,
                                                             ID2D1RoundedRectangleGeometry** geometry) override
    {
        ++geometries;
        return real->CreateRoundedRectangleGeometry(rect, geometry);
    }
    HRESULT STDMETHODCALLTYPE CreateEllipseGeometry(const D2D1_ELLIPSE* ellipse,
                                                    ID2D1EllipseGeometry** geometry) override
    {
        ++geometries;
        return real->CreateEllipseGeometry(ellipse, geometry);
    }
    HRESULT STDMETHODCALLTYPE CreateGeometryGroup(D2D1_FILL_MODE mode, ID2D1Geometry** parts, UINT32 count,
                                                  ID2D1GeometryGroup** group) override
    {
        ++geometries;
        return real->CreateGeometryGroup(mode, parts, count, group);
    }
    HRESULT STDMETHODCALLTYPE CreateTransformedGeometry(ID2D1Geometry* source, const D2D1_MATRIX_3X2_F* transform,
                                                        ID2D1TransformedGeometry** geometry) override
    {
        ++geometries;
        return real->CreateTransformedGeometry(source, transform, geometry);
    }
    HRESULT STDMETHODCALLTYPE CreatePathGeometry(ID2D1PathGeometry** geometry) override
    {
        ++geometries;
        return real->CreatePathGeometry(geometry);
    }
    HRESULT STDMETHODCALLTYPE CreateStrokeStyle(const D2D1_STROKE_STYLE_PROPERTIES* properties, const FLOAT* dashes,
                                                UINT32 count, ID2D1StrokeStyle** style) override
    {
        return real->CreateStrokeStyle(properties, dashes, count, style);
    }
    HRESULT STDMETHODCALLTYPE CreateDrawingStateBlock(const D2D1_DRAWING_STATE_DESCRIPTION* description,
                                                      IDWriteRenderingParams* parameters,
                                                      ID2D1DrawingStateBlock** block) override
    {
        return real->CreateDrawingStateBlock(description, parameters, block);
    }
    HRESULT STDMETHODCALLTYPE CreateWicBitmapRenderTarget(IWICBitmap* target,
                                                          const D2D1_RENDER_TARGET_PROPERTIES* properties,
                                                          ID2D1RenderTarget** renderTarget) override
    {
        return real->CreateWicBitmapRenderTarget(target, properties, renderTarget);
    }
    HRESULT STDMETHODCALLTYPE CreateHwndRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES* properties,
                                                     const D2D1_HWND_RENDER_TARGET_PROPERTIES* window,
                                                     ID2D1HwndRenderTarget** renderTarget) override
    {
        return real->CreateHwndRenderTarget(properties, window, renderTarget);
    }
    HRESULT STDMETHODCALLTYPE CreateDxgiSurfaceRenderTarget(IDXGISurface* surface,
                                                            const D2D1_RENDER_TARGET_PROPERTIES* properties,
                                                            ID2D1RenderTarget** renderTarget) override
    {
        return real->CreateDxgiSurfaceRenderTarget(surface, properties, renderTarget);
    }
    HRESULT STDMETHODCALLTYPE CreateDCRenderTarget(const D2D1_RENDER_TARGET_PROPERTIES* properties,
                                                   ID2D1DCRenderTarget** renderTarget) override
    {
        return real->CreateDCRenderTarget(properties, renderTarget);
    }

    ID2D1Factory* real;
    int geometries = 0;
};

TEST_F(TwoViewsTest, Direct2DMakesItsGeometriesOnceNotWithEveryPaint)
{
    CountingFactory counting(D2DFactory());
    ID2D1Factory* real = ExchangeD2DFactory(&counting);
    Open(ViewDrawing::Direct2D, ViewDrawing::Gdi);
    MakeScene(image, frame);
    Show(*left);
    PaintNow(*left);
    const int afterFirst = counting.geometries;
    EXPECT_GT(afterFirst, 0) << "the overlay's shapes come from kept geometries";
    // People move: every paint draws other bones and joints.
    for (int paint = 0; paint < 30; ++paint) {
        for (runtime::SkeletonData& skeleton : frame.skeletons) {
            for (runtime::Vector4& joint : skeleton.joints) joint.x += 0.01f;
        }
        PaintNow(*left);
    }
    // At least one paint each; the rate's refresh may add one when its figure changes.
    EXPECT_GE(left->paintCount, 31u);
    EXPECT_EQ(afterFirst, counting.geometries) << "geometries made after the first paint";
    left.reset();
    ExchangeD2DFactory(real);
}

}  // namespace
