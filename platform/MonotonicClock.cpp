// The clocks that need no Windows API; MonotonicClockWin32.cpp adds the performance counter.
#include "platform/MonotonicClock.h"

#include <chrono>

namespace platform {

std::int64_t SteadyClock::NowNs() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t TicksToNs(std::int64_t ticks, std::int64_t frequency)
{
    const std::int64_t seconds = ticks / frequency;
    const std::int64_t rest = ticks % frequency;
    return seconds * 1000000000 + rest * 1000000000 / frequency;
}

#ifndef _WIN32
const MonotonicClock& SystemMonotonicClock()
{
    static const SteadyClock clock;
    return clock;
}
#endif

}  // namespace platform
