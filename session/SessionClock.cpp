#include "session/SessionClock.h"

#include <chrono>

namespace session {

namespace {

// Floor division, so that a reading before the origin falls into the microsecond before, not after.
std::int64_t FloorDivide(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

}  // namespace

SessionClock::SessionClock(const platform::MonotonicClock& clock) : clock(clock), originNs(clock.NowNs()) {}

Microseconds SessionClock::NowUs() const { return FromClockNs(clock.NowNs()); }

Microseconds SessionClock::FromClockNs(std::int64_t clockNs) const { return FloorDivide(clockNs - originNs, 1000); }

SessionOrigin StartSession(const SessionClock& clock)
{
    SessionOrigin origin;
    origin.clockUs = clock.NowUs();
    origin.utcUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return origin;
}

}  // namespace session
