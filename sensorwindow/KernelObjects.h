// The kernel objects that the sensor windows' threads run on: the events that start and stop them and the threads
// themselves. The registry and every sensor window make them through KernelObjects, so that a test can refuse any
// one of them and see that the window copes.
//
// Threads: any; SystemKernelObjects() keeps no state.
#pragma once

#include "platform/KernelHandle.win32.h"

#include <windows.h>

// What an object is for, so that a test can refuse one kind only.
enum class KernelObjectUse {
    StartedEvent,
    WindowThread,
    StopEvent,
    EventThread,
    WriterStopEvent,
    WriterThread,
};

class KernelObjects {
public:
    virtual ~KernelObjects() = default;
    // A manual-reset event, not signalled; empty when it cannot be created.
    virtual platform::UniqueHandle MakeEvent(KernelObjectUse use);
    // A thread that runs routine(argument), created suspended when asked; empty when it cannot be started.
    virtual platform::UniqueHandle StartThread(KernelObjectUse use, LPTHREAD_START_ROUTINE routine, void* argument,
                                               bool suspended);
};

// The operating system's own.
KernelObjects& SystemKernelObjects();
