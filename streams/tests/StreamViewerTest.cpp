// The image view on a real window: what its paint puts on the screen (the picture in its place on black, the
// badge, bones, edge bands, the resolution text), its renderer's failures and the re-creation of its resources.
#include "streams/NuiStreamViewer.h"
#include "streams/RenderFactories.h"
#include "streams/tests/ViewerHost.h"
#include "tools/Driver.h"

#include <gtest/gtest.h>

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
        HDC windowDc = ::GetDC(window);
        pixels = driver::CopyFromDc(windowDc, 0, 0, width, height).pixels;
        ::ReleaseDC(window, windowDc);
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

// Paints the view now and lets the screen catch up.
void PaintNow(NuiStreamViewer& view)
{
    ::InvalidateRect(view.WindowHandle(), nullptr, FALSE);
    ::UpdateWindow(view.WindowHandle());
    ::GdiFlush();
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

class StreamViewerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateRenderFactories(); }
    static void TearDownTestSuite() { ReleaseRenderFactories(); }

    void Open(int width, int height) { ASSERT_TRUE(host.Open(view, width, height)); }

    ViewerHost host;
    NuiStreamViewer view{&host};
    StreamImage image;
    runtime::SkeletonFrame frame{};
};

TEST_F(StreamViewerTest, ThePictureIsCentredOnBlackWithTheBadgeInTheCorner)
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

TEST_F(StreamViewerTest, WithoutAPictureTheViewIsBlackButForTheBadgeAndTheResolutionText)
{
    Open(320, 240);
    view.image = &image;
    PaintNow(view);
    const Screen screen(view.WindowHandle());
    EXPECT_EQ(0, screen.Count(0, 20, 260, 240, [](const Rgb& c) { return !Near(c, 0, 0, 0, 2); }));
    // "Resolution: 0x0" in green at the top left.
    EXPECT_GT(screen.Count(0, 0, 200, 16, [](const Rgb& c) { return c.green > 60 && c.red < 40 && c.blue < 40; }), 5);
}

TEST_F(StreamViewerTest, TrackedBonesAreDrawnInGreenOverThePicture)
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

    // Paused image stream: no overlay.
    view.paused = true;
    PaintNow(view);
    const Screen paused(view.WindowHandle());
    EXPECT_TRUE(IsColour(paused.At(320, 200), 0, 0, 0));
}

TEST_F(StreamViewerTest, AnInferredJointNearTheLeftEdgeRedsenTheBandAlongIt)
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
    EXPECT_TRUE(IsColour(screen.At(30, 100), 0, 0, 0)) << "the band is 16 pixels wide";
    EXPECT_TRUE(IsColour(screen.At(630, 100), 0, 0, 0)) << "only the left edge";
    EXPECT_EQ(0u, view.edgeWarnings) << "cleared after the paint";
}

TEST_F(StreamViewerTest, ResourcesComeBackAfterTheyWereDiscarded)
{
    Open(320, 240);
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

TEST_F(StreamViewerTest, ThePictureFollowsAChangeOfSize)
{
    Open(320, 240);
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

TEST_F(StreamViewerTest, TheDialogBackgroundIsBlackAndOtherMessagesAreLeftToTheDialog)
{
    Open(320, 240);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(::GetStockObject(BLACK_BRUSH)),
              view.HandleMessage(view.WindowHandle(), WM_CTLCOLORDLG, 0, 0));
    EXPECT_EQ(0, view.HandleMessage(view.WindowHandle(), WM_LBUTTONDOWN, 0, 0));
    EXPECT_EQ(143, view.DialogId());
}

TEST(StreamRendererTest, CannotBeginWithoutAWindowOrTheTextFactory)
{
    ReleaseRenderFactories();
    StreamRenderer renderer;
    EXPECT_EQ(E_INVALIDARG, renderer.BeginFrame(nullptr, nullptr));
    ViewerHost host;
    NuiStreamViewer view(&host);
    ASSERT_TRUE(host.Open(view, 100, 100));
    EXPECT_EQ(E_FAIL, renderer.BeginFrame(view.WindowHandle(), nullptr));
    EXPECT_EQ(nullptr, renderer.renderTarget.Get());
    // A paint of a view in that state draws nothing and does not fail.
    PaintNow(view);
    EXPECT_EQ(nullptr, view.renderer.renderTarget.Get());
}

}  // namespace
