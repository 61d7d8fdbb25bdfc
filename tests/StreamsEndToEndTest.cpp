// The two image views as a user sees them on the X display: moving pictures of the simulated room, the people's
// skeletons drawn over both, a frame-rate badge that shows the streams' rate (0 on a paused stream, whose view keeps
// its last picture with its skeletons), and with two sensors both windows whole, tabs and views, with a camera
// settings dialog over a colour view showing its controls.
//
// Every picture here is the X server's screen (driver::CaptureXDisplay), not Wine's own copy of the windows. The
// test places the windows itself so that none covers another.
#include "resources/Captions.h"
#include "resources/resource.h"
#include "streams/GdiStreamRenderer.h"
#include "tests/EndToEnd.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

const std::wstring kSensorWindow = kSensorWindowCaption;
const std::wstring kConsole = kConsoleCaption;
const std::wstring kColorSettings = kColorSettingsCaption;
// Long enough that only a hang reaches it.
constexpr DWORD kDeadlineMs = 60000;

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

template <typename Match>
int CountPixels(const driver::Image& image, const RECT& r, Match match)
{
    int count = 0;
    for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(image.height, r.bottom); ++y) {
        for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(image.width, r.right); ++x) {
            count += match(image.At(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// Below the view's info texts, which are drawn in the tracked bones' green.
int CountSkeletonPixels(const driver::Image& image, RECT r)
{
    r.top += static_cast<LONG>(2 * kInfoLineHeight);
    return CountPixels(image, r, IsSkeletonColour);
}

int CountChangedPixels(const driver::Image& before, const driver::Image& after, const RECT& r)
{
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) count += (before.At(x, y) & 0xFFFFFF) != (after.At(x, y) & 0xFFFFFF);
    }
    return count;
}

bool IsBlack(std::uint32_t pixel) { return (pixel & 0xFFFFFF) == 0; }

// The badge as the views draw it under Wine for each number, drawn here by the same renderer into memory; the number
// whose badge differs least from the screen's is the one shown.
class BadgeReader {
public:
    BadgeReader()
    {
        scene.client = {0.0f, 0.0f, static_cast<float>(kSize), static_cast<float>(kSize)};
        scene.imageRect = {0.0f, 0.0f, 0.0f, 0.0f};
        scene.badge = RateBadgeBox(scene.client);
    }

    // The badge in the top right corner of the view (screen coordinates) in the capture; -1 if none fits.
    int Read(const driver::Image& capture, const RECT& view)
    {
        int best = -1;
        long long bestDifference = std::numeric_limits<long long>::max();
        for (int number = 0; number <= 99; ++number) {
            scene.rate = RateText(number);
            if (!renderer.Draw(scene)) return -1;
            const std::uint32_t* badge = renderer.Pixels();
            long long difference = 0;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    const int cx = view.right - kSize + x;
                    const int cy = view.top + y;
                    if (cx < 0 || cy < 0 || cx >= capture.width || cy >= capture.height) return -1;
                    const std::uint32_t a = capture.At(cx, cy);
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
        // Far from every badge: the corner shows something else (a black window, another window over it).
        return bestDifference < kSize * kSize * 3 * 24 ? best : -1;
    }

private:
    static constexpr int kSize = 50;
    ViewScene scene{};
    GdiStreamRenderer renderer;
};

// The picture of the X display, kept as NAME.png in the test's output folder; a failure to read it fails the test.
driver::Image XDisplay(const std::string& name)
{
    std::string error;
    driver::Image image = driver::CaptureXDisplay(&error);
    EXPECT_GT(image.width, 0) << "no picture of the X display: " << error;
    if (image.width > 0) {
        const std::wstring path = e2e::OutputFolder() + L"\\" + driver::Widen(name) + L".png";
        EXPECT_TRUE(driver::SavePng(image, driver::Narrow(path))) << "cannot save " << driver::Narrow(path);
    }
    return image;
}

// Places a top-level window of the program with its top left corner at (x, y), above the others.
void Place(HWND window, int x, int y)
{
    ::SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// The console goes below the sensor windows, so that it covers none of them.
void PutConsoleBehind(e2e::Program& program)
{
    for (HWND console : program.Windows(kConsole)) {
        ::SetWindowPos(console, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

DWORD CloseProgram(e2e::Program& program)
{
    for (HWND window : program.Windows(kSensorWindow)) driver::Close(window);
    for (HWND window : program.Windows(kConsole)) driver::Close(window);
    return program.Wait(20000);
}

// What the X display shows of one sensor window's views, read again and again until `done` holds or the deadline
// passes; the last reading is kept for the failure message.
struct ViewReading {
    driver::Image screen;
    int colorSkeletonPixels = 0;
    int depthSkeletonPixels = 0;
    int colorRate = -1;
    int depthRate = -1;

    std::string Describe() const
    {
        return "skeleton pixels colour " + std::to_string(colorSkeletonPixels) + ", depth " +
               std::to_string(depthSkeletonPixels) + "; badges colour " + std::to_string(colorRate) + ", depth " +
               std::to_string(depthRate);
    }
};

template <typename Done>
bool ReadViewsUntil(const e2e::ImageViews& views, BadgeReader& badges, ViewReading& reading, const std::string& name,
                    Done done)
{
    return driver::WaitFor(
        [&] {
            reading.screen = XDisplay(name);
            if (reading.screen.width == 0) return false;
            reading.colorSkeletonPixels = CountSkeletonPixels(reading.screen, views.color);
            reading.depthSkeletonPixels = CountSkeletonPixels(reading.screen, views.depth);
            reading.colorRate = badges.Read(reading.screen, views.color);
            reading.depthRate = badges.Read(reading.screen, views.depth);
            return done(reading);
        },
        kDeadlineMs);
}

bool RatesShown(int rate) { return rate >= 1 && rate <= 31; }

TEST(StreamsEndToEndTest, BothViewsShowMovingPicturesWithSkeletonsTheirFrameRateAndZeroWhenPaused)
{
    e2e::Program program(e2e::WriteScenario("scenario.txt", "sensor streams\n"));
    const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
    ASSERT_EQ(1u, windows.size());
    HWND window = windows[0];
    ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(window); }, kDeadlineMs));
    PutConsoleBehind(program);
    Place(window, 0, 0);
    e2e::ImageViews views;
    ASSERT_TRUE(driver::WaitFor([&] { return e2e::FindImageViews(window, &views); }, kDeadlineMs));
    std::printf("colour view %s, depth view %s\n", e2e::Describe(views.color).c_str(),
                e2e::Describe(views.depth).c_str());

    // The rate is counted over whole seconds: wait until both badges show one.
    BadgeReader badges;
    ViewReading first;
    const bool shown = ReadViewsUntil(views, badges, first, "streams-first", [](const ViewReading& r) {
        return r.colorSkeletonPixels > 100 && r.depthSkeletonPixels > 100 && RatesShown(r.colorRate) &&
               RatesShown(r.depthRate);
    });
    std::printf("first reading: %s\n", first.Describe().c_str());
    ASSERT_TRUE(shown) << "waited for skeletons over both views and rates from 1 to 31 on both badges; saw "
                       << first.Describe();
    for (const RECT* view : {&views.color, &views.depth}) {
        EXPECT_GT(driver::CountColours(first.screen, view->left, view->top, view->right, view->bottom), 30)
            << (view == &views.color ? "colour view" : "depth view");
    }

    // The pictures move: both views change on the display.
    driver::Image moved;
    int colorChanged = 0;
    int depthChanged = 0;
    const bool moving = driver::WaitFor(
        [&] {
            moved = XDisplay("streams-second");
            if (moved.width != first.screen.width) return false;
            colorChanged = CountChangedPixels(first.screen, moved, views.color);
            depthChanged = CountChangedPixels(first.screen, moved, views.depth);
            return colorChanged > 500 && depthChanged > 500;
        },
        kDeadlineMs);
    EXPECT_TRUE(moving) << "waited for both views to change by more than 500 pixels; colour changed "
                        << colorChanged << ", depth " << depthChanged;

    // A paused stream's view shows 0 and keeps the skeletons of its last picture; the other view keeps its rate.
    driver::SendCommand(window, ID_COLOR_PAUSE);
    ViewReading paused;
    const bool zero = ReadViewsUntil(views, badges, paused, "streams-colour-paused", [](const ViewReading& r) {
        return r.colorRate == 0 && RatesShown(r.depthRate) && r.colorSkeletonPixels > 100;
    });
    EXPECT_TRUE(zero) << "waited for the paused colour view's badge to show 0 over its skeletons and the depth view's "
                         "a rate; saw "
                      << paused.Describe();

    EXPECT_EQ(0u, CloseProgram(program));
}

TEST(StreamsEndToEndTest, TwoSensorWindowsAndACameraDialogOverAViewShowEverythingOnTheXDisplay)
{
    e2e::Program program(e2e::WriteScenario("two-sensors.txt", "sensor front seed=3\nsensor side seed=5\n"));
    const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 2);
    ASSERT_EQ(2u, windows.size());
    for (HWND window : windows) ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(window); }, kDeadlineMs));
    PutConsoleBehind(program);
    // One above the other, touching nothing else: at this size two fit the screen.
    constexpr int kWidth = 1032;
    constexpr int kHeight = 471;
    for (HWND window : windows) ASSERT_TRUE(driver::Resize(window, kWidth, kHeight));
    Place(windows[0], 0, 0);
    Place(windows[1], 0, kHeight + 8);

    BadgeReader badges;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        HWND window = windows[w];
        e2e::ImageViews views;
        ASSERT_TRUE(driver::WaitFor([&] { return e2e::FindImageViews(window, &views); }, kDeadlineMs));
        HWND tabs = driver::ChildOfClass(window, WC_TABCONTROLW);
        ASSERT_NE(nullptr, tabs);
        const RECT tabStrip = e2e::ClientScreenRect(tabs);
        const std::string name = "two-sensors-window-" + std::to_string(w + 1);
        ViewReading reading;
        int tabPixels = 0;
        int tabColours = 0;
        const bool whole = ReadViewsUntil(views, badges, reading, name, [&](const ViewReading& r) {
            // The tab strip: light, with the dark letters of its labels.
            tabPixels = CountPixels(r.screen, tabStrip, [](std::uint32_t p) { return (p >> 8 & 0xFF) > 160; });
            tabColours = driver::CountColours(r.screen, tabStrip.left, tabStrip.top, tabStrip.right, tabStrip.bottom);
            const int area = (tabStrip.right - tabStrip.left) * (tabStrip.bottom - tabStrip.top);
            return r.colorSkeletonPixels > 100 && r.depthSkeletonPixels > 100 && tabPixels > area / 2 &&
                   tabColours > 4;
        });
        EXPECT_TRUE(whole) << "window " << w + 1 << ": waited for skeletons over both views and a drawn tab strip "
                           << e2e::Describe(tabStrip) << "; saw " << reading.Describe() << ", tab strip " << tabPixels
                           << " light pixels in " << tabColours << " colours";
    }

    // The colour settings dialog opens over the first window's colour view and shows every control.
    driver::SendCommand(windows[0], ID_CAMERA_COLOR);
    HWND dialog = nullptr;
    ASSERT_TRUE(driver::WaitFor(
        [&] {
            const std::vector<HWND> dialogs = program.Windows(kColorSettings);
            for (HWND candidate : dialogs) {
                if (::IsWindowVisible(candidate) && ::GetWindow(candidate, GW_OWNER) == windows[0]) dialog = candidate;
            }
            return dialog != nullptr;
        },
        kDeadlineMs))
        << "no visible colour settings dialog of the first window";
    e2e::ImageViews views;
    ASSERT_TRUE(e2e::FindImageViews(windows[0], &views));
    RECT dialogRect{};
    ::GetWindowRect(dialog, &dialogRect);
    RECT over{};
    ASSERT_TRUE(::IntersectRect(&over, &dialogRect, &views.color))
        << "dialog " << e2e::Describe(dialogRect) << ", colour view " << e2e::Describe(views.color);

    std::vector<HWND> controls;
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::IsWindowVisible(child)) controls.push_back(child);
    }
    ASSERT_GT(controls.size(), 5u);
    std::string hidden;
    const bool shown = driver::WaitFor(
        [&] {
            const driver::Image screen = XDisplay("two-sensors-colour-settings");
            if (screen.width == 0) return false;
            hidden.clear();
            for (HWND control : controls) {
                const RECT r = e2e::ClientScreenRect(control);
                const int area = std::max<LONG>(1, (r.right - r.left) * (r.bottom - r.top));
                // A control on the display has its light face; one that is not drawn is black.
                if (CountPixels(screen, r, IsBlack) * 2 > area) {
                    hidden += driver::Narrow(driver::Text(control)) + " " + e2e::Describe(r) + "; ";
                }
            }
            return hidden.empty();
        },
        kDeadlineMs);
    EXPECT_TRUE(shown) << "waited for every control of the colour settings dialog to be drawn; still black: "
                       << hidden;

    EXPECT_EQ(0u, CloseProgram(program));
}

}  // namespace
