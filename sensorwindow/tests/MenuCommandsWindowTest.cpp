// Menu commands sent to a running sensor window, as the menu and the "Force off" box send them, and what reaches
// the sensor: reopened streams, frame flags, tracking flags, the emitter, and the camera dialogs.
#include "sensorwindow/KinectWindow.h"

#include "panels/tests/FakeCamera.h"
#include "panels/tests/StubSensor.h"
#include "resources/resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Long enough that only a hang reaches it; the waits end as soon as their condition holds.
constexpr DWORD kHangMs = 60000;

// A sensor that opens every stream and records what the window asks of it.
class CommandSensor final : public panels_test::StubSensor {
public:
    runtime::ResultCode OpenImageStream(std::int32_t type, std::int32_t resolution, std::uint32_t,
                                        std::uint32_t, runtime::EventHandle, runtime::StreamHandle* stream) override
    {
        // One handle per kind of stream, so that a reopened stream keeps its handle.
        const bool depth = type == runtime::kImageDepth || type == runtime::kImageDepthAndPlayerIndex;
        *stream = reinterpret_cast<runtime::StreamHandle>(std::uintptr_t{depth ? 20u : 10u});
        Record("open " + std::to_string(type) + " " + std::to_string(resolution));
        return runtime::kOk;
    }
    runtime::ResultCode SetImageStreamFlags(runtime::StreamHandle stream, std::uint32_t flags) override
    {
        Record("flags " + std::to_string(reinterpret_cast<std::uintptr_t>(stream)) + " " + std::to_string(flags));
        return runtime::kOk;
    }
    runtime::ResultCode EnableSkeletonTracking(runtime::EventHandle, std::uint32_t flags) override
    {
        Record("tracking " + std::to_string(flags));
        return runtime::kOk;
    }
    runtime::ResultCode SetForceInfraredEmitterOff(std::int32_t off) override
    {
        Record("emitter off " + std::to_string(off));
        return runtime::kOk;
    }
    runtime::ResultCode GetColorCameraSettings(runtime::CameraSettings** settings) override
    {
        camera.AddRef();
        *settings = &camera;
        return runtime::kOk;
    }

    // Waits until `count` calls are recorded (posted commands arrive after the sender returns), then takes them;
    // gives up only after kHangMs.
    std::vector<std::string> TakeCalls(std::size_t count)
    {
        const DWORD start = ::GetTickCount();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (calls.size() >= count || ::GetTickCount() - start >= kHangMs) break;
            }
            ::Sleep(10);
        }
        return TakeCalls();
    }
    std::vector<std::string> TakeCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    panels_test::FakeCamera camera;

private:
    void Record(std::string call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

// Waits for the handle while handling what is sent to this thread.
bool WaitPumping(HANDLE handle, DWORD timeoutMs = kHangMs)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        if (::MsgWaitForMultipleObjects(1, &handle, FALSE, timeoutMs - elapsed, QS_ALLINPUT) == WAIT_OBJECT_0) {
            return true;
        }
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
}

// A sensor window on its own thread, as the registry starts it, but reporting to no console.
class RunningWindow : public testing::Test {
protected:
    void SetUp() override
    {
        auto* window = new KinectWindow(::GetModuleHandleW(nullptr), nullptr, &sensor);
        window->startedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE started = window->startedEvent;
        thread = ::CreateThread(nullptr, 0, KinectWindow::SensorWindowThread, window, 0, nullptr);
        window->windowThread = thread;
        ASSERT_EQ(::WaitForSingleObject(started, kHangMs), WAIT_OBJECT_0) << "the window never ended its start-up";
        dialog = window->WindowHandle();
        ASSERT_NE(dialog, nullptr);
        menu = ::GetMenu(dialog);
        ASSERT_NE(menu, nullptr);
        sensor.TakeCalls();
    }
    void TearDown() override
    {
        if (thread) {
            ::PostMessageW(dialog, WM_CLOSE, 0, 0);
            EXPECT_TRUE(WaitPumping(thread)) << "the window thread never ended";
            ::CloseHandle(thread);
        }
        EXPECT_EQ(sensor.references.load(), 1u);
        EXPECT_EQ(sensor.camera.references, 1u);
    }

    // The window handles the command before this returns.
    void Command(unsigned id, WORD highWord = 0) { ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, highWord), 0); }
    bool Checked(unsigned id) { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
    // The window's pop-up with that caption. Only the window thread's own windows are searched: other test
    // programs beside this one show and destroy windows with the same captions.
    HWND OwnedPopup(const wchar_t* caption)
    {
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
                if (::GetWindow(window, GW_OWNER) != wanted->owner || std::wcscmp(text, wanted->caption) != 0) {
                    return TRUE;
                }
                wanted->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    CommandSensor sensor;
    HANDLE thread = nullptr;
    HWND dialog = nullptr;
    HMENU menu = nullptr;
};

TEST_F(RunningWindow, ColorFormatsReopenTheColorStreamAndDepthResolutionsTheDepthStream)
{
    Command(ID_COLOR_BAYER_1280);
    Command(ID_COLOR_INFRARED_640);
    EXPECT_THAT(sensor.TakeCalls(), testing::ElementsAre("open 6 3", "open 5 2"));
    EXPECT_TRUE(Checked(ID_COLOR_INFRARED_640));
    EXPECT_FALSE(Checked(ID_COLOR_RGB_640));

    Command(ID_DEPTH_80X60);
    const std::vector<std::string> calls = sensor.TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_THAT(calls.front(), testing::EndsWith(" 0"));
    EXPECT_THAT(calls.front(), testing::StartsWith("open "));

    // The item already checked does nothing.
    Command(ID_DEPTH_80X60);
    Command(ID_COLOR_INFRARED_640);
    EXPECT_TRUE(sensor.TakeCalls().empty());
}

TEST_F(RunningWindow, NearSetsTheDepthFrameFlagsAndNearRangeTrackingAndDefaultUndoesBoth)
{
    Command(ID_DEPTH_RANGE_NEAR);
    EXPECT_THAT(sensor.TakeCalls(), testing::ElementsAre("flags 20 131072", "tracking 8"));
    Command(ID_DEPTH_RANGE_DEFAULT);
    EXPECT_THAT(sensor.TakeCalls(), testing::ElementsAre("flags 20 0", "tracking 0"));
}

TEST_F(RunningWindow, TrackingAndChooserModesRestartTracking)
{
    Command(ID_TRACKING_SEATED);
    Command(ID_CHOOSER_STICKY2);
    EXPECT_THAT(sensor.TakeCalls(), testing::ElementsAre("tracking 4", "tracking 6"));
    EXPECT_TRUE(Checked(ID_CHOOSER_STICKY2));
}

TEST_F(RunningWindow, ThePausedDepthStreamGreysItsSubMenus)
{
    Command(ID_DEPTH_PAUSE);
    EXPECT_TRUE(Checked(ID_DEPTH_PAUSE));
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
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::GetDlgItem(child, IDC_FORCE_EMITTER_OFF)) tilt = child;
    }
    ASSERT_NE(tilt, nullptr);
    HWND box = ::GetDlgItem(tilt, IDC_FORCE_EMITTER_OFF);
    ::SendMessageW(box, BM_CLICK, 0, 0);
    ::SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_THAT(sensor.TakeCalls(2), testing::ElementsAre("emitter off 1", "emitter off 0"));
}

TEST_F(RunningWindow, CameraCommandsShowTheDialogsAtTheWindowsCorner)
{
    HWND color = OwnedPopup(L"Color Settings");
    HWND exposure = OwnedPopup(L"Exposure Settings");
    ASSERT_NE(color, nullptr);
    ASSERT_NE(exposure, nullptr);
    EXPECT_FALSE(::IsWindowVisible(color));
    Command(ID_CAMERA_COLOR);
    EXPECT_TRUE(::IsWindowVisible(color));
    EXPECT_FALSE(::IsWindowVisible(exposure));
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
