// The performance counter clock, and the program's clock on Windows.
#include "platform/MonotonicClock.h"

#include <windows.h>

namespace platform {

PerformanceCounterClock::PerformanceCounterClock()
{
    LARGE_INTEGER value;
    // Cannot fail on Windows XP and later; the 1 kept otherwise still gives a clock that never goes back.
    if (::QueryPerformanceFrequency(&value) && value.QuadPart > 0) frequency = value.QuadPart;
}

std::int64_t PerformanceCounterClock::NowNs() const
{
    LARGE_INTEGER value;
    ::QueryPerformanceCounter(&value);
    return TicksToNs(value.QuadPart, frequency);
}

const MonotonicClock& SystemMonotonicClock()
{
    static const PerformanceCounterClock clock;
    return clock;
}

}  // namespace platform
