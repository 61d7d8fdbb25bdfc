// Menu commands sent to a running sensor window, as the menu and the "Force off" box send them, and what reaches
// the sensor: reopened streams, frame flags, tracking flags, the emitter, and the camera dialogs.
#include "sensorwindow/KinectWindow.h"

#include "resources/resource.h"
#include "runtime/testing/TestSensor.h"
#include "sensorwindow/tests/WindowThreadTesting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A sensor window on its own thread, as the registry starts it, but reporting to no console.
class RunningWindow : public testing::Test {
protected:
    // Emptying the log last drops the calls that start-up itself made, so each test's expectations
    // hold only what its own commands caused. A failed assertion here skips the test body, but
    // TearDown still runs.
    void SetUp() override
    {
        StartedWindow started = StartWindowThread(
            std::make_unique<KinectWindow>(::GetModuleHandleW(nullptr), nullptr, &sensor), SystemKernelObjects());
        // Stored before the assertions, so that TearDown can still end the thread when one of them
        // fails.
        thread = std::move(started.thread);
        dialog = started.dialog;
        ASSERT_NE(dialog, nullptr) << "the window's start-up failed";
        menu = ::GetMenu(dialog);
        ASSERT_NE(menu, nullptr);
        sensor.TakeLog();
    }
    void TearDown() override
    {
        // The window's thread uses the sensor, which is a member of this fixture, so the thread
        // has to end before the fixture is destroyed. The wait handles messages because the window
        // may send some to this thread while it closes.
        if (thread) {
            ::PostMessageW(dialog, WM_CLOSE, 0, 0);
            EXPECT_TRUE(WaitPumping(thread.Get())) << "the window thread never ended";
        }
        // Read only after the wait for the thread: by then the window must have given back every
        // reference it took, leaving the count of 1 that belongs to the fixture's own object.
        EXPECT_EQ(sensor.references.load(), 1u);
        EXPECT_EQ(sensor.cameraSettings.references.load(), 1u);
    }

    // The window handles the command before this returns.
    void Command(unsigned id, WORD highWord = 0) { ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, highWord), 0); }
    // Looking up by command also searches the sub-menus, so the menu bar's handle is enough for
    // every item.
    bool Checked(unsigned id) { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
    // The window's pop-up with that caption. Only the window thread's own windows are searched: other test
    // programs beside this one show and destroy windows with the same captions.
    HWND OwnedPopup(const wchar_t* caption)
    {
        // Carries the question into the callback and the answer out of it, since a lambda passed
        // as a Windows callback cannot capture anything.
        struct Search {
            HWND owner;
            const wchar_t* caption;
            HWND found;
        } search{dialog, caption, nullptr};
        ::EnumThreadWindows(
            ::GetWindowThreadProcessId(dialog, nullptr),
            [](HWND window, LPARAM parameter) -> BOOL {
                auto* wanted = reinterpret_cast<Search*>(parameter);
                wchar_t text[64] = {};
                ::GetWindowTextW(window, text, 64);
                // The owner is compared as well as the caption, so only a pop-up that belongs to
                // this dialog counts. Returning FALSE on a match ends the enumeration; with no
                // match, found stays null.
                if (::GetWindow(window, GW_OWNER) != wanted->owner || std::wcscmp(text, wanted->caption) != 0) {
                    return TRUE;
                }
                wanted->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    runtime_testing::TestSensor sensor;
    platform::UniqueHandle thread;
    HWND dialog = nullptr;
    HMENU menu = nullptr;
};

TEST_F(RunningWindow, ColorFormatsReopenTheColorStreamAndDepthResolutionsTheDepthStream)
{
    Command(ID_COLOR_BAYER_1280);
    Command(ID_COLOR_INFRARED_640);
    // The exact match also shows that each colour command makes a single logged call, in the order
    // the commands were sent.
    EXPECT_THAT(sensor.TakeLog(), testing::ElementsAre("open 6 3", "open 5 2"));
    EXPECT_TRUE(Checked(ID_COLOR_INFRARED_640));
    EXPECT_FALSE(Checked(ID_COLOR_RGB_640));

    Command(ID_DEPTH_80X60);
    const std::vector<std::string> calls = sensor.TakeLog();
    // Only the first call is examined: it must be an open whose last number, the resolution, is 0.
    // Calls after it are left open.
    ASSERT_FALSE(calls.empty());
    EXPECT_THAT(calls.front(), testing::EndsWith(" 0"));
    EXPECT_THAT(calls.front(), testing::StartsWith("open "));

    // The item already checked does nothing.
    Command(ID_DEPTH_80X60);
    Command(ID_COLOR_INFRARED_640);
    // An empty log is conclusive at once, because both commands were fully handled before Command
    // returned.
    EXPECT_TRUE(sensor.TakeLog().empty());
}

TEST_F(RunningWindow, AfterARefusedFormatTheMenuChecksWhatTheStreamDeliversAndTheRefusedItemTriesAgain)
{
    struct Case {
        unsigned refused;
        unsigned delivered;
        // The end of the refused open: image type and resolution for colour, the resolution for depth.
        const char* open;
    };
    const Case cases[] = {{ID_COLOR_YUV_640, ID_COLOR_RGB_640, " 2 2"}, {ID_DEPTH_320X240, ID_DEPTH_640X480, " 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        // Every open fails from here until the result is set back, so the stream stays at the
        // format it had before the command.
        sensor.openResult = runtime::kInvalidArgument;
        Command(c.refused);
        const std::vector<std::string> calls = sensor.TakeLog();
        // Exactly one call means that the window does not reopen the earlier format after the
        // refusal.
        ASSERT_EQ(1u, calls.size());
        EXPECT_THAT(calls.front(), testing::AllOf(testing::StartsWith("open "), testing::EndsWith(c.open)));
        EXPECT_TRUE(Checked(c.delivered));
        EXPECT_FALSE(Checked(c.refused));

        // This differs from choosing a checked item, which does nothing: the refused item is
        // unchecked, so the same open must be logged again.
        Command(c.refused);
        EXPECT_EQ(calls, sensor.TakeLog()) << "choosing the refused item again asks the sensor again";
        sensor.openResult = runtime::kOk;
    }
}

TEST_F(RunningWindow, NearSetsTheDepthFrameFlagsAndNearRangeTrackingAndDefaultUndoesBoth)
{
    Command(ID_DEPTH_RANGE_NEAR);
    // 131072 is the single bit 0x20000. The frame flags are set before tracking restarts, and
    // going back to the default has to clear both values to 0.
    EXPECT_THAT(sensor.TakeLog(), testing::ElementsAre("flags 20 131072", "tracking 8"));
    Command(ID_DEPTH_RANGE_DEFAULT);
    EXPECT_THAT(sensor.TakeLog(), testing::ElementsAre("flags 20 0", "tracking 0"));
}

TEST_F(RunningWindow, TrackingAndChooserModesRestartTracking)
{
    Command(ID_TRACKING_SEATED);
    Command(ID_CHOOSER_STICKY2);
    // The second command keeps the first one's flag: seated gives 4, and the chooser mode adds 2,
    // making 6. A 2 here would mean that choosing a chooser mode had dropped seated tracking.
    EXPECT_THAT(sensor.TakeLog(), testing::ElementsAre("tracking 4", "tracking 6"));
    EXPECT_TRUE(Checked(ID_CHOOSER_STICKY2));
}

TEST_F(RunningWindow, ThePausedDepthStreamGreysItsSubMenus)
{
    Command(ID_DEPTH_PAUSE);
    EXPECT_TRUE(Checked(ID_DEPTH_PAUSE));
    // Positions count from 0, so this is the second menu on the bar. Its sub-menus are addressed
    // by position because an item that opens a sub-menu has no command id to look up.
    HMENU depth = ::GetSubMenu(menu, 1);
    for (int position : {1, 2, 3}) {
        EXPECT_TRUE(::GetMenuState(depth, position, MF_BYPOSITION) & MF_GRAYED) << position;
    }
    Command(ID_DEPTH_PAUSE);
    EXPECT_FALSE(::GetMenuState(depth, 2, MF_BYPOSITION) & MF_GRAYED);
}

TEST_F(RunningWindow, TheForceOffBoxSwitchesTheEmitter)
{
    HWND tilt = nullptr;
    // GetDlgItem looks only at direct children, and the box sits one level deeper, so each child
    // of the dialog is asked whether it contains the box.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::GetDlgItem(child, IDC_FORCE_EMITTER_OFF)) tilt = child;
    }
    ASSERT_NE(tilt, nullptr);
    HWND box = ::GetDlgItem(tilt, IDC_FORCE_EMITTER_OFF);
    ::SendMessageW(box, BM_CLICK, 0, 0);
    ::SendMessageW(box, BM_CLICK, 0, 0);
    // The first click ticks the box and the second clears it, so the log must show 1 and then 0.
    EXPECT_THAT(sensor.TakeLog(2), testing::ElementsAre("emitter off 1", "emitter off 0"));
}

TEST_F(RunningWindow, CameraCommandsShowTheDialogsAtTheWindowsCorner)
{
    HWND color = OwnedPopup(L"Color Settings");
    HWND exposure = OwnedPopup(L"Exposure Settings");
    ASSERT_NE(color, nullptr);
    ASSERT_NE(exposure, nullptr);
    // Both dialogs already exist, hidden, before any command; a command shows one and does not
    // create it.
    EXPECT_FALSE(::IsWindowVisible(color));
    Command(ID_CAMERA_COLOR);
    EXPECT_TRUE(::IsWindowVisible(color));
    EXPECT_FALSE(::IsWindowVisible(exposure));
    // The corner meant is that of the client area, below the title bar and menu. It is converted
    // to screen coordinates because GetWindowRect reports those.
    POINT corner{0, 0};
    ::ClientToScreen(dialog, &corner);
    RECT rect;
    ::GetWindowRect(color, &rect);
    EXPECT_EQ(rect.left, corner.x);
    EXPECT_EQ(rect.top, corner.y);
    Command(ID_CAMERA_EXPOSURE);
    EXPECT_TRUE(::IsWindowVisible(exposure));
}

}  // namespace
