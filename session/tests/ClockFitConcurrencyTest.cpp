// One thread feeds a sensor's arrivals while others read the mapping and the statistics for the manifests: every
// reading is a whole line (never half of an update), and the end is as if nobody had read.
#include "session/ClockFit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

TEST(ClockFitConcurrency, ReadersSeeWholeMappingsWhileArrivalsComeIn)
{
    session::SensorClockFit fit;
    std::atomic<bool> done{false};
    // Every arrival exactly on the line host_us = 2000 + 1000.3 * stamp_ms (300 ppm, offset 2 ms).
    const auto hostUs = [](std::int64_t stamp) { return static_cast<session::Microseconds>(2000.0 + 1000.3 * stamp); };
    std::thread feeder([&] {
        for (std::int64_t k = 0; k < 20000; ++k) fit.Observe(k * 33, hostUs(k * 33) + (k % 5) * 700);
        done.store(true);
    });
    std::vector<std::thread> readers;
    std::atomic<int> badReadings{0};
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const ClockMapping mapping = fit.Mapping();
                const ArrivalStatistics statistics = fit.Statistics();
                if (mapping.valid &&
                    (mapping.lastStampMs < mapping.firstStampMs || std::abs(mapping.driftPpm) > 2000.0)) {
                    badReadings.fetch_add(1);
                }
                if (statistics.residualMaxMs < statistics.residualP50Ms) badReadings.fetch_add(1);
                (void)fit.Map(1000);
            }
        });
    }
    feeder.join();
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(badReadings.load(), 0);
    EXPECT_EQ(fit.Statistics().arrivals, 20000u);
    EXPECT_NEAR(fit.Mapping().driftPpm, 300.0, 1.0);
    EXPECT_NEAR(fit.Mapping().offsetMs, 2.0, 0.05);
}

}  // namespace
