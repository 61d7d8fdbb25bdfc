// Monotonic clocks for the portable code: one interface, so that the session clock and its users take real time
// in the program and a clock moved by hand in tests.
//
// NowNs never goes back and is unaffected by changes of the wall clock. Its origin is arbitrary (the machine's
// start, for example): only differences mean anything. Every clock here may be read from any thread at once.
#pragma once

#include <cstdint>

namespace platform {

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Nanoseconds since the clock's own origin.
    virtual std::int64_t NowNs() const = 0;
};

// std::chrono::steady_clock.
class SteadyClock final : public MonotonicClock {
public:
    std::int64_t NowNs() const override;
};

#ifdef _WIN32
// QueryPerformanceCounter: the finest monotonic clock Windows has; its frequency is fixed at boot.
class PerformanceCounterClock final : public MonotonicClock {
public:
    PerformanceCounterClock();
    std::int64_t NowNs() const override;

private:
    std::int64_t frequency = 1;
};
#endif

// The program's clock: the performance counter on Windows, the steady clock elsewhere. Made on first use and kept.
const MonotonicClock& SystemMonotonicClock();

// Nanoseconds for `ticks` of a counter running at `frequency` ticks a second, without the overflow of
// ticks * 1e9 (which a counter at 10 MHz reaches after 29 hours). `frequency` must be positive.
std::int64_t TicksToNs(std::int64_t ticks, std::int64_t frequency);

}  // namespace platform
