// The lock of the Windows build: a critical section with a spin count of 1024, since it is held only for a few
// queue operations and a short spin is cheaper than a wait.
#include "platform/Lock.h"

#include <windows.h>

namespace platform {

struct Lock::State {
    CRITICAL_SECTION section;
};

Lock::Lock() : state(new State)
{
    // Cannot fail on Windows Vista and later.
    ::InitializeCriticalSectionAndSpinCount(&state->section, 1024);
}

Lock::~Lock() { ::DeleteCriticalSection(&state->section); }
void Lock::lock() { ::EnterCriticalSection(&state->section); }
void Lock::unlock() { ::LeaveCriticalSection(&state->section); }
bool Lock::try_lock() { return ::TryEnterCriticalSection(&state->section) != FALSE; }

}  // namespace platform
