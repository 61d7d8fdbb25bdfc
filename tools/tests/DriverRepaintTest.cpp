// The driver's repaint before a screenshot: every window of the tree paints, a window that keeps asking for paints
// (as an image view does with each new picture) cannot keep the driver repainting, and a hung one cannot hold it.
#include "tools/Driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Long enough that only a hang reaches it.
constexpr DWORD kHangMs = 60000;

// A top-level window with a child, both on a thread of their own, as the program's windows are to the driver.
// The child counts its paints and may ask for the next one in each; the thread can be made to hang.
class PaintingWindows {
public:
    PaintingWindows()
    {
        ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread = std::thread([this] { Run(); });
        ::WaitForSingleObject(ready, kHangMs);
    }
    ~PaintingWindows()
    {
        ::SetEvent(release);
        ::PostMessageW(top, WM_CLOSE, 0, 0);
        thread.join();
        ::CloseHandle(ready);
        ::CloseHandle(release);
    }

    HWND top = nullptr;
    HWND child = nullptr;
    std::atomic<int> topPaints{0};
    std::atomic<int> childPaints{0};
    // The child invalidates itself at the end of each paint.
    std::atomic<bool> paintsAgain{false};
    // The child's next paint ends without drawing and asks for another one, as an image view does when it gives way
    // to a message sent to its thread, and the thread is then busy for a while (as with stream events) before the
    // paint comes; each message the driver sends to ask whether the thread answers is answered at once, and the
    // thread is busy again after it. `childDrawn` counts the paints that drew.
    std::atomic<bool> givesWayOnce{false};
    std::atomic<int> childDrawn{0};
    // The next message the thread handles blocks it until the object goes.
    std::atomic<bool> hangs{false};

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
    {
        auto* self = reinterpret_cast<PaintingWindows*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && self->hangs) ::WaitForSingleObject(self->release, INFINITE);
        if (message == WM_PAINT && self) {
            PAINTSTRUCT paint;
            ::BeginPaint(window, &paint);
            ::EndPaint(window, &paint);
            if (window == self->child) {
                ++self->childPaints;
                if (self->givesWayOnce.exchange(false)) {
                    ::InvalidateRect(window, nullptr, FALSE);
                    ::PostMessageW(window, kBusy, 0, 0);
                    self->slowAfterPing = true;
                    return 0;
                }
                ++self->childDrawn;
                if (self->paintsAgain) ::InvalidateRect(window, nullptr, FALSE);
            } else {
                ++self->topPaints;
            }
            return 0;
        }
        if (message == kBusy) {
            ::Sleep(300);
            return 0;
        }
        if (message == WM_NULL && self && self->slowAfterPing) {
            ::ReplyMessage(0);
            ::Sleep(300);
            return 0;
        }
        if (message == WM_DESTROY && window == (self ? self->top : nullptr)) ::PostQuitMessage(0);
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    void Run()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"DriverRepaintTest";
        ::RegisterClassW(&windowClass);
        top = ::CreateWindowExW(0, L"DriverRepaintTest", L"repaint test", WS_POPUP | WS_VISIBLE, 10, 10, 200, 150,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
        child = ::CreateWindowExW(0, L"DriverRepaintTest", L"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 80, top, nullptr,
                                  windowClass.hInstance, nullptr);
        ::SetWindowLongPtrW(top, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ::SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ::UpdateWindow(top);
        ::SetEvent(ready);
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    }

    static constexpr UINT kBusy = WM_APP + 1;

    std::atomic<bool> slowAfterPing{false};
    HANDLE ready = nullptr;
    HANDLE release = nullptr;
    std::thread thread;
};

TEST(RaiseAndRepaint, EveryWindowOfTheTreePaintsBeforeItReturns)
{
    PaintingWindows windows;
    const int top = windows.topPaints;
    const int child = windows.childPaints;
    ASSERT_TRUE(driver::RaiseAndRepaint(windows.top, kHangMs));
    EXPECT_GT(windows.topPaints.load(), top);
    EXPECT_GT(windows.childPaints.load(), child);
}

TEST(RaiseAndRepaint, AWindowThatKeepsAskingForPaintsDoesNotKeepTheDriverRepainting)
{
    PaintingWindows windows;
    windows.paintsAgain = true;
    const int child = windows.childPaints;
    EXPECT_TRUE(driver::RaiseAndRepaint(windows.top, kHangMs)) << "the driver repainted for "
                                                               << windows.childPaints - child << " paints";
    EXPECT_GT(windows.childPaints.load(), child);
    windows.paintsAgain = false;
}

TEST(RaiseAndRepaint, AWindowThatEndsAPaintWithoutDrawingHasDrawnBeforeItReturns)
{
    PaintingWindows windows;
    const int drawn = windows.childDrawn;
    windows.givesWayOnce = true;
    ASSERT_TRUE(driver::RaiseAndRepaint(windows.top, kHangMs));
    // What was erased for the repaint is drawn again before a screenshot is taken.
    EXPECT_FALSE(windows.givesWayOnce.load()) << "the child was never asked to paint";
    EXPECT_GT(windows.childDrawn.load(), drawn);
}

TEST(RaiseAndRepaint, AHungWindowDoesNotHoldTheDriver)
{
    PaintingWindows windows;
    windows.hangs = true;
    // The window's thread never answers, so the limit is what ends the wait here.
    EXPECT_FALSE(driver::RaiseAndRepaint(windows.top, 500));
}

}  // namespace
