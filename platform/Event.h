// Events, ticks and sleeps for the portable code.
//
// An EventHandle is what the sensor runtime signals when a frame is ready and what the window's event thread waits
// on. On Windows it is a real kernel event, so the Win32 shell can wait on it with WaitForMultipleObjects next to its
// own timer and stop event; elsewhere it is a standard-library event with the same manual- and auto-reset rules.
// Every function may be called from any thread.
#pragma once

#include <cstdint>

namespace platform {

using EventHandle = void*;

// Returns null when the event cannot be created.
EventHandle CreateEventHandle(bool manualReset, bool initiallySet);
void SetEventHandle(EventHandle event);
void ResetEventHandle(EventHandle event);
// True when the event was signalled within the time-out; an auto-reset event is then reset by the wait.
bool WaitEventHandle(EventHandle event, std::uint32_t timeoutMs);
void CloseEventHandle(EventHandle event);

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// Milliseconds on a monotonic clock that wraps at 2^32, like the platform's tick count.
std::uint32_t TickCountMs();
void SleepMs(std::uint32_t milliseconds);

// Owns one event; move-only.
class Event {
public:
    Event() = default;
    Event(bool manualReset, bool initiallySet) : handle(CreateEventHandle(manualReset, initiallySet)) {}
    ~Event() { Reset(); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    Event(Event&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
    Event& operator=(Event&& other) noexcept
    {
        if (this != &other) {
            Reset();
            handle = other.handle;
            other.handle = nullptr;
        }
        return *this;
    }

    EventHandle Get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }
    void Set() const { SetEventHandle(handle); }
    void Clear() const { ResetEventHandle(handle); }
    bool Wait(std::uint32_t timeoutMs) const { return WaitEventHandle(handle, timeoutMs); }

private:
    void Reset()
    {
        if (handle) CloseEventHandle(handle);
        handle = nullptr;
    }
    EventHandle handle = nullptr;
};

}  // namespace platform
