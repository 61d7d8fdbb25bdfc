// Waiting for threads on a thread that owns windows: the messages other threads send and post to it are handled
// meanwhile, however many threads it waits for, and a quit message is kept for the message loop.
#include "platform/MessageWait.win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

constexpr UINT kSentReport = WM_APP + 1;
constexpr UINT kPostedRequest = WM_APP + 2;

struct Shared {
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE posted = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HWND receiver = nullptr;
    std::atomic<int> ended{0};
};

LRESULT CALLBACK Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    auto* shared = reinterpret_cast<Shared*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kSentReport) return 42;
    if (message == kPostedRequest) {
        ::SetEvent(shared->posted);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

class MessageWaitTest : public testing::Test {
protected:
    MessageWaitTest()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Receive;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"MessageWaitTest";
        ::RegisterClassW(&windowClass);
        shared.receiver = ::CreateWindowExW(0, L"MessageWaitTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            windowClass.hInstance, nullptr);
        ::SetWindowLongPtrW(shared.receiver, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&shared));
    }
    ~MessageWaitTest() override
    {
        ::DestroyWindow(shared.receiver);
        ::CloseHandle(shared.release);
        ::CloseHandle(shared.posted);
    }

    Shared shared;
};

// Threads that end when told, one of which first sends a message to the waiting thread, as a sensor window that
// ends on its own reports to the console, and one that first posts one and waits until it has been handled.
TEST_F(MessageWaitTest, WaitsForMoreThan64ThreadsWhileHandlingWhatTheySendAndPost)
{
    constexpr int kThreads = 130;
    std::vector<HANDLE> threads;
    for (int i = 0; i < kThreads; ++i) {
        auto body = [](LPVOID parameter) noexcept -> DWORD {
            auto* state = static_cast<Shared*>(parameter);
            ::WaitForSingleObject(state->release, INFINITE);
            ++state->ended;
            return 0;
        };
        threads.push_back(::CreateThread(nullptr, 0, body, &shared, 0, nullptr));
    }
    // The posting one goes first; the reporting one lets the others go once it has been answered. A wait that
    // handled neither would leave them all waiting: each gives up after a time only a hang takes.
    auto poster = [](LPVOID parameter) noexcept -> DWORD {
        auto* state = static_cast<Shared*>(parameter);
        ::PostMessageW(state->receiver, kPostedRequest, 0, 0);
        const bool handled = ::WaitForSingleObject(state->posted, 20000) == WAIT_OBJECT_0;
        ++state->ended;
        return handled ? 0 : 1;
    };
    auto reporter = [](LPVOID parameter) noexcept -> DWORD {
        auto* state = static_cast<Shared*>(parameter);
        ::WaitForSingleObject(state->posted, 20000);
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(state->receiver, kSentReport, 0, 0, SMTO_BLOCK, 20000, &answer);
        ::SetEvent(state->release);
        ++state->ended;
        return answer == 42 ? 0 : 1;
    };
    HANDLE posting = ::CreateThread(nullptr, 0, poster, &shared, 0, nullptr);
    HANDLE reporting = ::CreateThread(nullptr, 0, reporter, &shared, 0, nullptr);
    threads.insert(threads.begin() + 3, posting);
    threads.insert(threads.begin() + 70, reporting);

    platform::WaitForAllHandlingMessages(threads);
    EXPECT_EQ(shared.ended.load(), kThreads + 2);
    for (HANDLE helper : {posting, reporting}) {
        DWORD result = 1;
        ::GetExitCodeThread(helper, &result);
        EXPECT_EQ(result, 0u) << (helper == posting ? "the posted message was not handled during the wait"
                                                    : "the sent message was not answered during the wait");
    }
    for (HANDLE thread : threads) ::CloseHandle(thread);
}

TEST_F(MessageWaitTest, AQuitMessageThatCameDuringTheWaitIsKeptForTheMessageLoop)
{
    auto quitter = [](LPVOID parameter) noexcept -> DWORD {
        auto* state = static_cast<Shared*>(parameter);
        // Posted to the waiting thread's queue through its window's thread.
        ::PostThreadMessageW(::GetWindowThreadProcessId(state->receiver, nullptr), WM_QUIT, 7, 0);
        ::PostMessageW(state->receiver, kPostedRequest, 0, 0);
        return ::WaitForSingleObject(state->posted, 20000) == WAIT_OBJECT_0 ? 0 : 1;
    };
    HANDLE thread = ::CreateThread(nullptr, 0, quitter, &shared, 0, nullptr);
    platform::WaitHandlingMessages(thread);
    DWORD result = 1;
    ::GetExitCodeThread(thread, &result);
    EXPECT_EQ(result, 0u) << "what came after the quit message was not handled during the wait";
    MSG message{};
    bool quit = false;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(message.wParam, 7u);
        } else {
            ::DispatchMessageW(&message);
        }
    }
    EXPECT_TRUE(quit) << "the quit message was lost";
    ::CloseHandle(thread);
}

}  // namespace
