// Pop-ups put back above their owner, in their own order, and left alone where they are above it already.
#include "ui/OwnedPopups.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class OwnedPopupsTest : public testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"OwnedPopupsTest";
        ::RegisterClassW(&windowClass);
        // Within one process the platform keeps owned pop-ups above their owner whatever is asked of it, so the
        // windows here are not owned: the owner over its "pop-ups", as an activation under Wine leaves them.
        owner = Make(WS_OVERLAPPEDWINDOW);
        first = Make(WS_POPUP | WS_CAPTION);
        second = Make(WS_POPUP | WS_CAPTION);
        hidden = Make(WS_POPUP | WS_CAPTION);
        for (HWND window : {owner, first, second}) ::ShowWindow(window, SW_SHOWNOACTIVATE);
        constexpr UINT kRestack = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
        ::SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, kRestack);
        ::SetWindowPos(second, owner, 0, 0, 0, 0, kRestack);
        ::SetWindowPos(first, owner, 0, 0, 0, 0, kRestack);
    }
    void TearDown() override
    {
        for (HWND window : {hidden, second, first, owner}) ::DestroyWindow(window);
    }
    static HWND Make(DWORD style)
    {
        return ::CreateWindowExW(0, L"OwnedPopupsTest", L"", style, 100, 100, 200, 150, nullptr, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    }

    HWND owner = nullptr;
    HWND first = nullptr;
    HWND second = nullptr;
    HWND hidden = nullptr;
};

TEST_F(OwnedPopupsTest, BuriedPopupsComeBackAboveTheOwnerInTheirOrderAndAHiddenOneStays)
{
    ASSERT_TRUE(IsAbove(owner, first));
    ASSERT_TRUE(IsAbove(owner, second));
    ASSERT_TRUE(IsAbove(first, second));
    const bool hiddenAbove = IsAbove(hidden, owner);

    KeepPopupsAbove(owner, {second, hidden, first});
    EXPECT_TRUE(IsAbove(first, owner));
    EXPECT_TRUE(IsAbove(second, owner));
    EXPECT_TRUE(IsAbove(first, second)) << "their order among themselves stays";
    EXPECT_EQ(hiddenAbove, IsAbove(hidden, owner)) << "a hidden pop-up is left where it is";
    EXPECT_EQ(::GetWindow(owner, GW_HWNDPREV), second) << "directly above the owner";
    EXPECT_NE(::GetForegroundWindow(), first);

    // Above it already: nothing moves.
    KeepPopupsAbove(owner, {first, second});
    EXPECT_TRUE(IsAbove(first, second));
    EXPECT_EQ(::GetWindow(owner, GW_HWNDPREV), second);
}

}  // namespace
