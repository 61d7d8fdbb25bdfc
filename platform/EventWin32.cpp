// Kernel events for the Windows build: the handles can be waited on with WaitForMultipleObjects.
#include "platform/Event.h"

#include <windows.h>

namespace platform {

// Thin wrappers over Win32 events, the tick counter and sleep. A failed creation comes back as
// null, and the functions that take a handle skip the Win32 call when it is null.
EventHandle CreateEventHandle(bool manualReset, bool initiallySet)
{
    return ::CreateEventW(nullptr, manualReset ? TRUE : FALSE, initiallySet ? TRUE : FALSE, nullptr);
}

void SetEventHandle(EventHandle event)
{
    if (event) ::SetEvent(event);
}

void ResetEventHandle(EventHandle event)
{
    if (event) ::ResetEvent(event);
}

bool WaitEventHandle(EventHandle event, std::uint32_t timeoutMs)
{
    // False covers a timeout, a failed wait and a null handle alike.
    return event && ::WaitForSingleObject(event, timeoutMs == kInfinite ? INFINITE : timeoutMs) == WAIT_OBJECT_0;
}

void CloseEventHandle(EventHandle event)
{
    if (event) ::CloseHandle(event);
}

// Wraps to zero after about 49.7 days, so compare times by unsigned subtraction.
std::uint32_t TickCountMs() { return ::GetTickCount(); }

void SleepMs(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace platform
