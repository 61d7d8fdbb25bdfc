// Waiting in tests that run sensor windows on threads of their own: the test thread stands in for the console, so
// it goes on handling its messages while it waits, and every wait gives up after a time only a hang reaches.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Long enough that only a hang reaches it; the waits end as soon as their condition holds.
constexpr DWORD kHangMs = 60000;

// Waits for the handle while handling this thread's messages; false if it is not signalled within the time.
inline bool WaitPumping(HANDLE handle, DWORD timeoutMs = kHangMs)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        const DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        const DWORD result = ::MsgWaitForMultipleObjects(1, &handle, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
        if (result == WAIT_OBJECT_0) return true;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

inline void PumpFor(DWORD milliseconds)
{
    HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitPumping(never, milliseconds);
    ::CloseHandle(never);
}

// Handles this thread's messages until `condition` holds; false if it does not within kHangMs.
template <typename Condition>
bool PumpUntil(Condition condition)
{
    const DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start >= kHangMs) return condition();
        PumpFor(10);
    }
    return true;
}

// A message-only window on this thread whose procedure finds `self` in the window's user data.
inline HWND CreateMessageWindow(const wchar_t* className, WNDPROC procedure, void* self)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className;
    ::RegisterClassW(&windowClass);
    HWND window = ::CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance,
                                    nullptr);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return window;
}

// This process's top-level windows with that caption. Other test programs run beside this one and show windows
// with the same captions, so the desktop as a whole says nothing about this process.
inline std::vector<HWND> OwnWindows(const wchar_t* caption)
{
    struct Search {
        const wchar_t* caption;
        std::vector<HWND> found;
    } search{caption, {}};
    ::EnumWindows(
        [](HWND window, LPARAM parameter) noexcept -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(parameter);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            wchar_t text[64] = {};
            ::GetWindowTextW(window, text, 64);
            if (process == ::GetCurrentProcessId() && std::wstring(text) == wanted->caption) {
                wanted->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline int ThreadsOfThisProcess()
{
    // GoogleTest starts a watcher thread of its own the first time a thread holds per-thread state of its (a trace,
    // or a failed assertion). Starting it for this thread here, before any count, keeps a failure between two
    // counts from looking like a thread that the window left behind.
    { SCOPED_TRACE("counting this process's threads"); }
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}
