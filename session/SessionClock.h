// The program's one clock and the sessions that count from it.
//
// SessionClock reads a monotonic clock (the performance counter on Windows) and counts microseconds from the moment
// it was made, so that every frame, marker and run of every sensor has its time on one scale. A session keeps the
// reading and the UTC time of its own start (SessionOrigin); the times in its files count from there, in
// milliseconds with three decimals (formats/SessionTime.h): exact, since the clock counts whole microseconds.
//
// Threads: a SessionClock and a SessionOrigin are read from any thread at once; they never change after they
// are made.
#pragma once

#include "platform/MonotonicClock.h"

#include <cstdint>
#include <string>

namespace session {

// Microseconds on the program's clock, or since a session's origin; either may be negative (a frame that arrived
// before a session began).
using Microseconds = std::int64_t;

class SessionClock {
public:
    // Its origin is now.
    explicit SessionClock(const platform::MonotonicClock& clock = platform::SystemMonotonicClock());

    Microseconds NowUs() const;
    // A reading of the underlying clock (nanoseconds) on this clock's scale.
    Microseconds FromClockNs(std::int64_t clockNs) const;

private:
    const platform::MonotonicClock& clock;
    std::int64_t originNs;
};

// The start of a session: where it lies on the program's clock and on the calendar.
struct SessionOrigin {
    Microseconds clockUs = 0;
    // Microseconds since 1970-01-01 00:00:00 UTC at that moment.
    std::int64_t utcUs = 0;

    // A time of the program's clock counted from this origin.
    Microseconds Since(Microseconds programUs) const { return programUs - clockUs; }
};

// The origin is now: the clock and the calendar read back to back.
SessionOrigin StartSession(const SessionClock& clock);

}  // namespace session
