// The program's clock counts whole microseconds from its origin, down (never up) from the nanoseconds beneath, and
// a session's origin carries the calendar with it.
#include "session/SessionClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace {

class HandClock final : public platform::MonotonicClock {
public:
    std::int64_t NowNs() const override { return now.load(); }
    std::atomic<std::int64_t> now{5000000000123};
};

TEST(SessionClock, CountsMicrosecondsFromItsOriginRoundedDown)
{
    HandClock hand;
    const session::SessionClock clock(hand);
    EXPECT_EQ(clock.NowUs(), 0);
    hand.now += 999;
    EXPECT_EQ(clock.NowUs(), 0);
    hand.now += 1;
    EXPECT_EQ(clock.NowUs(), 1);
    hand.now += 3600LL * 1000000000;
    EXPECT_EQ(clock.NowUs(), 3600LL * 1000000 + 1);
    // A reading taken before the origin belongs to the microsecond before it.
    EXPECT_EQ(clock.FromClockNs(5000000000123 - 1), -1);
    EXPECT_EQ(clock.FromClockNs(5000000000123 - 1000), -1);
    EXPECT_EQ(clock.FromClockNs(5000000000123 - 1001), -2);
}

TEST(SessionClock, ASessionStartsAtTheClocksReadingAndTheCalendarsTime)
{
    HandClock hand;
    const session::SessionClock clock(hand);
    hand.now += 2500000;
    const auto before = std::chrono::system_clock::now();
    const session::SessionOrigin origin = session::StartSession(clock);
    const auto after = std::chrono::system_clock::now();
    EXPECT_EQ(origin.clockUs, 2500);
    const auto us = [](auto time) {
        return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    };
    EXPECT_GE(origin.utcUs, us(before));
    EXPECT_LE(origin.utcUs, us(after));
    EXPECT_EQ(origin.Since(2500), 0);
    EXPECT_EQ(origin.Since(1000), -1500);
}

TEST(MonotonicClock, CountsTicksOfAnyRateWithoutOverflow)
{
    struct Case {
        std::int64_t ticks;
        std::int64_t frequency;
        std::int64_t ns;
    };
    const Case cases[] = {
        {0, 10000000, 0},
        {1, 10000000, 100},
        {10000000, 10000000, 1000000000},
        // 30 days of a 10 MHz counter: ticks * 1e9 would not fit in 64 bits.
        {25920000000000, 10000000, 2592000000000000},
        // A 3 GHz counter after a year.
        {94608000000000000, 3000000000, 31536000000000000},
        {1, 3, 333333333},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::TicksToNs(c.ticks, c.frequency), c.ns) << c.ticks;
}

TEST(MonotonicClock, TheProgramsClockNeverGoesBack)
{
    const platform::MonotonicClock& clock = platform::SystemMonotonicClock();
    std::int64_t previous = clock.NowNs();
    for (int i = 0; i < 100000; ++i) {
        const std::int64_t now = clock.NowNs();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

}  // namespace
