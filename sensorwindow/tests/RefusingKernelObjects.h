// Kernel objects as the system makes them, except those a test refuses: the nth object of a use, counted from 1 by
// this object, comes back empty, as if the system had run out of it. Thread-safe: the registry makes its objects on
// the console thread, a window its own on the window thread.
#pragma once

#include "sensorwindow/KernelObjects.h"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

class RefusingKernelObjects final : public KernelObjects {
public:
    void Refuse(KernelObjectUse use, int nth = 1)
    {
        std::lock_guard<std::mutex> lock(mutex);
        refused[use] = nth;
    }
    // How many objects of the use were asked for, refused or not.
    int Asked(KernelObjectUse use)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return asked[use];
    }

    // Called with every window thread, created suspended, before it runs.
    std::function<void(HANDLE thread)> onWindowThread;

    platform::UniqueHandle MakeEvent(KernelObjectUse use) override
    {
        if (Refused(use)) return {};
        return KernelObjects::MakeEvent(use);
    }
    platform::UniqueHandle StartThread(KernelObjectUse use, LPTHREAD_START_ROUTINE routine, void* argument,
                                       bool suspended) override
    {
        if (Refused(use)) return {};
        platform::UniqueHandle thread = KernelObjects::StartThread(use, routine, argument, suspended);
        if (thread && use == KernelObjectUse::WindowThread && onWindowThread) onWindowThread(thread.Get());
        return thread;
    }

private:
    bool Refused(KernelObjectUse use)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const int number = ++asked[use];
        const auto found = refused.find(use);
        return found != refused.end() && found->second == number;
    }

    std::mutex mutex;
    std::map<KernelObjectUse, int> refused;
    std::map<KernelObjectUse, int> asked;
};
