/*
 * Makes the events and threads straight from Win32, ignoring the stated use, which is there for
 * overrides to tell apart.
 */
#include "sensorwindow/KernelObjects.h"

platform::UniqueHandle KernelObjects::MakeEvent(KernelObjectUse)
{
    // Manual reset keeps a set event signalled, so a thread that waits on it later still sees it.
    return platform::UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

platform::UniqueHandle KernelObjects::StartThread(KernelObjectUse, LPTHREAD_START_ROUTINE routine, void* argument,
                                                  bool suspended)
{
    return platform::UniqueHandle(
        ::CreateThread(nullptr, 0, routine, argument, suspended ? CREATE_SUSPENDED : 0, nullptr));
}

KernelObjects& SystemKernelObjects()
{
    // Constructed once on the first call, even when several threads arrive together.
    static KernelObjects system;
    return system;
}
