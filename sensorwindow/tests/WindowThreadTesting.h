// Waiting in tests that run sensor windows on threads of their own: the test thread stands in for the console, so
// it goes on handling its messages while it waits, and every wait gives up after a time only a hang reaches.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

// Waits for the handle while handling this thread's messages; false if it is not signalled within the time.
inline bool WaitPumping(HANDLE handle, DWORD timeoutMs)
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

// Handles this thread's messages until `condition` holds; false if it does not within ten seconds.
template <typename Condition>
bool PumpUntil(Condition condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        PumpFor(10);
    }
    return condition();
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

// Whether a top-level window of this process has this caption; other test programs run beside this one.
inline bool AnyWindowOfThisProcess(const wchar_t* caption)
{
    struct Search {
        const wchar_t* caption;
        bool found;
    } search{caption, false};
    ::EnumWindows(
        [](HWND window, LPARAM parameter) noexcept -> BOOL {
            auto* search = reinterpret_cast<Search*>(parameter);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            wchar_t text[256] = {};
            ::GetWindowTextW(window, text, 256);
            if (process == ::GetCurrentProcessId() && ::lstrcmpW(text, search->caption) == 0) search->found = true;
            return !search->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline int ThreadsOfThisProcess()
{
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
