// The two image views as a user sees them: moving pictures of the simulated room, the people's skeletons drawn over
// both, and a frame-rate badge that shows about the streams' 30 frames a second.
#include "streams/RenderFactories.h"
#include "streams/StreamRenderer.h"
#include "tests/EndToEnd.h"

#include "resources/Captions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

const std::wstring kSensorWindow = kSensorWindowCaption;
const std::wstring kConsole = kConsoleCaption;

struct Views {
    // In the sensor window's capture.
    RECT color{};
    RECT depth{};
};

// The image views are the visible child dialogs at the top of the window's client area: the colour view at its left
// edge, the depth view to its right.
bool FindViews(HWND window, Views& views)
{
    bool color = false;
    bool depth = false;
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[64] = {};
        ::GetClassNameW(child, name, 64);
        if (std::wstring(name) != L"#32770" || !::IsWindowVisible(child)) continue;
        POINT origin{0, 0};
        ::MapWindowPoints(child, window, &origin, 1);
        if (origin.y != 0) continue;
        if (origin.x == 0) {
            views.color = driver::RectInCapture(window, child);
            color = true;
        } else {
            views.depth = driver::RectInCapture(window, child);
            depth = true;
        }
    }
    return color && depth;
}

bool IsSkeletonColour(std::uint32_t pixel)
{
    const int red = pixel >> 16 & 0xFF;
    const int green = pixel >> 8 & 0xFF;
    const int blue = pixel & 0xFF;
    // Tracked joints (144, 238, 144) and tracked bones (0, 128, 0).
    const bool joint = std::abs(red - 144) < 20 && std::abs(green - 238) < 20 && std::abs(blue - 144) < 20;
    const bool bone = red < 20 && std::abs(green - 128) < 16 && blue < 20;
    return joint || bone;
}

int CountSkeletonPixels(const driver::Image& image, const RECT& r)
{
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) count += IsSkeletonColour(image.At(x, y)) ? 1 : 0;
    }
    return count;
}

int CountChangedPixels(const driver::Image& before, const driver::Image& after, const RECT& r)
{
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) count += (before.At(x, y) & 0xFFFFFF) != (after.At(x, y) & 0xFFFFFF);
    }
    return count;
}

// The badge as the views draw it for each number, drawn here by the same renderer into memory; the number whose
// badge differs least from the screen's is the one shown.
class BadgeReader {
public:
    BadgeReader()
    {
        CreateRenderFactories();
        window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, kSize, kSize, nullptr, nullptr, nullptr, nullptr);
    }
    ~BadgeReader()
    {
        if (window) ::DestroyWindow(window);
        ReleaseRenderFactories();
    }

    // The badge in the top right corner of `view` in the capture.
    int Read(const driver::Image& capture, const RECT& view)
    {
        int best = -1;
        long long bestDifference = std::numeric_limits<long long>::max();
        for (int number = 0; number <= 99; ++number) {
            const std::vector<std::uint32_t> badge = Draw(number);
            if (badge.empty()) return -1;
            long long difference = 0;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    const std::uint32_t a = capture.At(view.right - kSize + x, view.top + y);
                    const std::uint32_t b = badge[static_cast<std::size_t>(y) * kSize + x];
                    for (int shift = 0; shift < 24; shift += 8) {
                        difference += std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF));
                    }
                }
            }
            if (difference < bestDifference) {
                bestDifference = difference;
                best = number;
            }
        }
        return best;
    }

private:
    static constexpr int kSize = 50;

    std::vector<std::uint32_t> Draw(int number)
    {
        std::vector<std::uint32_t> pixels;
        if (!window || !StreamRenderer::DrawsThroughDc()) return pixels;
        HDC screen = ::GetDC(nullptr);
        HDC memory = ::CreateCompatibleDC(screen);
        ::ReleaseDC(nullptr, screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = kSize;
        info.bmiHeader.biHeight = -kSize;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        if (SUCCEEDED(renderer.BeginFrame(window, memory))) {
            renderer.DrawRateBadge(number, PaintRect{0, 0, static_cast<float>(kSize), static_cast<float>(kSize)});
            if (SUCCEEDED(renderer.EndFrame())) {
                ::GdiFlush();
                const auto* p = static_cast<const std::uint32_t*>(bits);
                pixels.assign(p, p + kSize * kSize);
            }
        }
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
        return pixels;
    }

    HWND window = nullptr;
    StreamRenderer renderer;
};

DWORD CloseProgram(e2e::Program& program)
{
    for (HWND window : program.Windows(kSensorWindow)) driver::Close(window);
    for (HWND window : program.Windows(kConsole)) driver::Close(window);
    return program.Wait(20000);
}

TEST(StreamsEndToEndTest, BothViewsShowMovingPicturesWithSkeletonsAndTheirFrameRate)
{
    e2e::Program program(e2e::WriteScenario("scenario.txt", "sensor streams\n"));
    const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
    ASSERT_EQ(1u, windows.size());
    HWND window = windows[0];
    ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(window); }, 10000));
    // The rate is counted over whole seconds; let a few go by.
    ::Sleep(3500);

    const driver::Image first = e2e::Screenshot(window, "streams-first");
    ::Sleep(700);
    const driver::Image second = e2e::Screenshot(window, "streams-second");
    Views views;
    ASSERT_TRUE(FindViews(window, views));

    for (const RECT* view : {&views.color, &views.depth}) {
        const char* name = view == &views.color ? "colour view" : "depth view";
        EXPECT_GT(driver::CountColours(second, view->left, view->top, view->right, view->bottom), 30) << name;
        EXPECT_GT(CountChangedPixels(first, second, *view), 500) << name << " does not move";
        EXPECT_GT(CountSkeletonPixels(second, *view), 100) << name << " shows no skeletons";
    }

    BadgeReader badges;
    const int colorRate = badges.Read(second, views.color);
    const int depthRate = badges.Read(second, views.depth);
    std::printf("frame-rate badges: colour view %d, depth view %d\n", colorRate, depthRate);
    EXPECT_GE(colorRate, 20);
    EXPECT_LE(colorRate, 31);
    EXPECT_GE(depthRate, 20);
    EXPECT_LE(depthRate, 31);

    EXPECT_EQ(0u, CloseProgram(program));
}

}  // namespace
