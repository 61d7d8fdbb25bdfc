// Standard-library events for builds without the Win32 API (the native test tree).
#include "platform/Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace platform {
namespace {

// An event is a heap-allocated flag with a mutex and a condition variable, passed around as an
// opaque handle. Setting raises the flag and wakes the waiters; a successful wait lowers it again
// unless the event is manual-reset. The mutex guards the flag from creation until the handle is
// closed.
struct StdEvent {
    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset = true;
    bool signalled = false;
};

StdEvent* AsEvent(EventHandle handle) { return static_cast<StdEvent*>(handle); }

}  // namespace

EventHandle CreateEventHandle(bool manualReset, bool initiallySet)
{
    auto* event = new (std::nothrow) StdEvent;
    if (!event) return nullptr;
    event->manualReset = manualReset;
    event->signalled = initiallySet;
    return event;
}

void SetEventHandle(EventHandle handle)
{
    StdEvent* event = AsEvent(handle);
    if (!event) return;
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        event->signalled = true;
    }
    // Every waiter wakes, but with an auto-reset event the first to get the mutex clears the flag
    // and the others go on waiting.
    event->changed.notify_all();
}

void ResetEventHandle(EventHandle handle)
{
    StdEvent* event = AsEvent(handle);
    if (!event) return;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
}

bool WaitEventHandle(EventHandle handle, std::uint32_t timeoutMs)
{
    StdEvent* event = AsEvent(handle);
    if (!event) return false;
    std::unique_lock<std::mutex> lock(event->mutex);
    // Testing the flag covers spurious wake-ups and events set before the wait began; a time-out
    // of 0 just polls.
    auto isSet = [event] { return event->signalled; };
    if (timeoutMs == kInfinite) {
        event->changed.wait(lock, isSet);
    } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) {
        return false;
    }
    // Still under the mutex, so one signal releases only one waiter.
    if (!event->manualReset) event->signalled = false;
    return true;
}

// Null is harmless, but no thread may still be using the event.
void CloseEventHandle(EventHandle handle) { delete AsEvent(handle); }

std::uint32_t TickCountMs()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits. Unsigned subtraction stays right across the wrap: 5 -
    // 4294967290 gives 11.
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace platform
