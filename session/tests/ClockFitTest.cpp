// The clock fit against sensors whose clocks are known: frames stamped by a clock with its own origin and rate,
// arriving late by jitter, stalls and bursts. The fitted line must give the stamp's true host time (the moment of
// the stamp plus the quickest delivery) wherever the frames lie, whatever the late arrivals do.
#include "session/ClockFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using session::Microseconds;
using session::SensorClockFit;

// A simulated sensor: its stamp k frames in, and the host time (microseconds) at which that stamp was taken.
struct SensorClock {
    double offsetMs = 0.0;  // host ms at stamp 0
    double driftPpm = 0.0;
    double frameMs = 1000.0 / 30.0;
    std::int64_t firstStampMs = 0;

    std::int64_t Stamp(int frame) const
    {
        return firstStampMs + static_cast<std::int64_t>(std::floor(frame * frameMs));
    }
    double HostUs(std::int64_t stampMs) const
    {
        return (offsetMs + (1.0 + driftPpm * 1e-6) * static_cast<double>(stampMs)) * 1000.0;
    }
};

constexpr double kQuickestUs = 4000.0;  // the fastest delivery: every arrival is at least this late

// Extra lateness of frame k beyond the quickest delivery, in microseconds.
using Lateness = std::function<double(int frame, std::mt19937& random)>;

double ExponentialJitter(std::mt19937& random, double meanUs)
{
    return std::exponential_distribution<double>(1.0 / meanUs)(random);
}

struct FedRun {
    double worstErrorUs = 0.0;  // over every stamp of the run, with the final mapping
    double finalErrorUs = 0.0;  // the last frame's time as the fit gave it when it arrived
};

// Feeds `frames` frames; a frame whose arrival is later than that of the next keeps its place (the runtime hands
// frames over in order), as in a burst after a stall.
FedRun Feed(SensorClockFit& fit, const SensorClock& sensor, int frames, const Lateness& lateness, unsigned seed = 7)
{
    std::mt19937 random(seed);
    FedRun run;
    for (int k = 0; k < frames; ++k) {
        const std::int64_t stamp = sensor.Stamp(k);
        const double arrival = sensor.HostUs(stamp) + kQuickestUs + lateness(k, random);
        const SensorClockFit::Observation seen = fit.Observe(stamp, static_cast<Microseconds>(std::llround(arrival)));
        if (k == frames - 1) {
            run.finalErrorUs = std::abs(static_cast<double>(seen.hostUs) - sensor.HostUs(stamp) - kQuickestUs);
        }
    }
    for (int k = 0; k < frames; k += 7) {
        const std::int64_t stamp = sensor.Stamp(k);
        const double error = std::abs(static_cast<double>(fit.Map(stamp)) - sensor.HostUs(stamp) - kQuickestUs);
        run.worstErrorUs = std::max(run.worstErrorUs, error);
    }
    return run;
}

struct Case {
    const char* name;
    SensorClock sensor;
    int frames;
    Lateness lateness;
};

std::string Name(const testing::TestParamInfo<Case>& info) { return info.param.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ClockFitCases : public testing::TestWithParam<Case> {};

TEST_P(ClockFitCases, TheMappingGivesEachStampsTrueTimeAndItsDrift)
{
    const Case& c = GetParam();
    SensorClockFit fit;
    const FedRun run = Feed(fit, c.sensor, c.frames, c.lateness);
    const ClockMapping mapping = fit.Mapping();
    ASSERT_TRUE(mapping.valid);
    // A minute of frames with a quickest delivery seen every second or so pins the line to within a few tens of
    // microseconds; 300 us allows for the stamps' whole milliseconds.
    EXPECT_LT(run.worstErrorUs, 300.0);
    EXPECT_LT(run.finalErrorUs, 300.0);
    EXPECT_NEAR(mapping.driftPpm, c.sensor.driftPpm, 15.0);
    // The offset is the line at stamp 0, which lies firstStampMs before the frames: the drift's tolerance there.
    EXPECT_NEAR(mapping.offsetMs, c.sensor.offsetMs + kQuickestUs / 1000.0,
                0.3 + 15e-6 * static_cast<double>(c.sensor.firstStampMs));
    EXPECT_EQ(fit.Statistics().arrivals, static_cast<std::uint64_t>(c.frames));
    EXPECT_EQ(fit.Statistics().rejected, 0u);
    EXPECT_LE(fit.KeptArrivals(), SensorClockFit::kMaxBins);
}

const Lateness kJitter = [](int, std::mt19937& random) { return ExponentialJitter(random, 2000.0); };

// 1.5 s without a frame from 30 s on, then the frames held back all at once: 45 frames up to 1.5 s late.
const Lateness kStall = [](int frame, std::mt19937& random) {
    const double frameUs = 1e6 / 30.0;
    const int first = 900;
    const int last = 945;
    if (frame >= first && frame < last) return (last - frame) * frameUs + ExponentialJitter(random, 300.0);
    return ExponentialJitter(random, 2000.0);
};

// A busy machine: one frame in ten 20 to 120 ms late, the rest jittered.
const Lateness kBusy = [](int, std::mt19937& random) {
    if (std::uniform_int_distribution<int>(0, 9)(random) == 0) {
        return std::uniform_real_distribution<double>(20000.0, 120000.0)(random);
    }
    return ExponentialJitter(random, 3000.0);
};

INSTANTIATE_TEST_SUITE_P(
    Sensors, ClockFitCases,
    testing::Values(Case{"OffsetOnly", {-7000.0, 0.0, 1000.0 / 30.0, 7000}, 1800, kJitter},
                    Case{"Drift300Ppm", {-7000.0, 300.0, 1000.0 / 30.0, 7000}, 1800, kJitter},
                    Case{"DriftMinus250Ppm", {1234.5, -250.0, 1000.0 / 30.0, 0}, 1800, kJitter},
                    Case{"AStallAndItsBurst", {-7000.0, 300.0, 1000.0 / 30.0, 7000}, 1800, kStall},
                    Case{"ABusyMachine", {500.0, 120.0, 1000.0 / 30.0, 100000}, 1800, kBusy},
                    Case{"TwoHoursAtThirtyFrames", {-7000.0, 300.0, 1000.0 / 30.0, 7000}, 216000, kJitter}),
    Name);

TEST(ClockFit, AStallIsCountedAsLateArrivalsAndLeavesTheMappingWhereItWas)
{
    SensorClockFit fit;
    const SensorClock sensor{-7000.0, 300.0, 1000.0 / 30.0, 7000};
    Feed(fit, sensor, 899, kJitter);
    const ClockMapping before = fit.Mapping();
    const std::uint64_t lateBefore = fit.Statistics().lateOutliers;
    // The stall's 45 frames and a second after them.
    std::mt19937 random(11);
    for (int k = 899; k < 975; ++k) {
        const std::int64_t stamp = sensor.Stamp(k);
        fit.Observe(stamp, static_cast<Microseconds>(sensor.HostUs(stamp) + kQuickestUs + kStall(k, random)));
    }
    const ClockMapping after = fit.Mapping();
    const double stampMs = static_cast<double>(sensor.Stamp(974));
    const auto at = [&](const ClockMapping& m) { return m.offsetMs + (1.0 + m.driftPpm * 1e-6) * stampMs; };
    EXPECT_NEAR(at(after), at(before), 0.3);
    // Frames delayed more than 20 ms: those held back for at least one frame interval less the last one.
    EXPECT_GE(fit.Statistics().lateOutliers - lateBefore, 40u);
    EXPECT_LE(fit.Statistics().lateOutliers - lateBefore, 46u);
    EXPECT_GT(fit.Statistics().residualMaxMs, 1400.0);
}

TEST(ClockFit, TheResidualsDescribeTheLatenessBeyondTheQuickestDelivery)
{
    SensorClockFit fit;
    const SensorClock sensor{0.0, 0.0, 1000.0 / 30.0, 0};
    // Uniform lateness of 0 to 10 ms: median 5 ms, 99th percentile 9.9 ms.
    Feed(fit, sensor, 6000,
         [](int, std::mt19937& random) { return std::uniform_real_distribution<double>(0.0, 10000.0)(random); });
    const ArrivalStatistics statistics = fit.Statistics();
    EXPECT_EQ(statistics.arrivals, 6000u);
    EXPECT_NEAR(statistics.residualP50Ms, 5.0, 0.3);
    EXPECT_NEAR(statistics.residualP99Ms, 9.9, 0.3);
    // Early arrivals meet a line not yet settled on the quickest delivery, so the largest may be a little more.
    EXPECT_LE(statistics.residualMaxMs, 10.5);
    EXPECT_GT(statistics.residualMaxMs, 9.5);
    EXPECT_EQ(statistics.lateOutliers, 0u);
    EXPECT_EQ(statistics.lateOutlierMs, 20.0);
}

TEST(ClockFit, UntilTheFramesSpanTwoSecondsTheDriftIsTakenAsNone)
{
    SensorClockFit fit;
    // Two frames 33 ms apart, the second 5 ms late: a slope through both would claim 15 % drift.
    fit.Observe(1000, 1000000);
    fit.Observe(1033, 1038000);
    EXPECT_EQ(fit.Mapping().driftPpm, 0.0);
    EXPECT_EQ(fit.Map(2000), 2000000);
}

TEST(ClockFit, OneWildStampIsLeftOutAndTheFitGoesOn)
{
    SensorClockFit fit;
    const SensorClock sensor{-7000.0, 300.0, 1000.0 / 30.0, 7000};
    Feed(fit, sensor, 600, kJitter);
    const ClockMapping before = fit.Mapping();
    // A stamp 50 s ahead of its time, arriving now.
    const std::int64_t next = sensor.Stamp(600);
    const SensorClockFit::Observation wild =
        fit.Observe(next + 50000, static_cast<Microseconds>(sensor.HostUs(next) + kQuickestUs));
    EXPECT_FALSE(wild.mapped);
    EXPECT_EQ(wild.hostUs, static_cast<Microseconds>(sensor.HostUs(next) + kQuickestUs));
    const std::int64_t after = sensor.Stamp(601);
    const SensorClockFit::Observation normal =
        fit.Observe(after, static_cast<Microseconds>(sensor.HostUs(after) + kQuickestUs + 1500.0));
    EXPECT_TRUE(normal.mapped);
    EXPECT_NEAR(static_cast<double>(normal.hostUs), sensor.HostUs(after) + kQuickestUs, 300.0);
    EXPECT_EQ(fit.Statistics().rejected, 1u);
    EXPECT_EQ(fit.Statistics().restarts, 0u);
    EXPECT_NEAR(fit.Mapping().offsetMs, before.offsetMs, 0.3);
}

TEST(ClockFit, ASensorWhoseClockStartsAgainIsFittedAfresh)
{
    SensorClockFit fit;
    const SensorClock first{-7000.0, 300.0, 1000.0 / 30.0, 7000};
    Feed(fit, first, 900, kJitter);
    // Restarted 30 s later: stamps from 0 again, at a new offset.
    const double restartMs = first.HostUs(first.Stamp(900)) / 1000.0;
    const SensorClock second{restartMs, 300.0, 1000.0 / 30.0, 0};
    std::mt19937 random(3);
    std::vector<bool> mapped;
    for (int k = 0; k < 900; ++k) {
        const std::int64_t stamp = second.Stamp(k);
        mapped.push_back(
            fit.Observe(stamp, static_cast<Microseconds>(second.HostUs(stamp) + kQuickestUs + kJitter(k, random)))
                .mapped);
    }
    // The first frames of the new clock are given their arrival times until three agree.
    EXPECT_FALSE(mapped[0]);
    EXPECT_FALSE(mapped[1]);
    EXPECT_TRUE(mapped[2]);
    EXPECT_TRUE(mapped[899]);
    EXPECT_EQ(fit.Statistics().restarts, 1u);
    EXPECT_EQ(fit.Statistics().rejected, 0u);
    const std::int64_t last = second.Stamp(899);
    EXPECT_NEAR(static_cast<double>(fit.Map(last)), second.HostUs(last) + kQuickestUs, 300.0);
    EXPECT_EQ(fit.Mapping().firstStampMs, 0);
}

TEST(ClockFit, TheMappingMovesToASessionsOrigin)
{
    ClockMapping mapping;
    mapping.valid = true;
    mapping.offsetMs = 1500.25;
    mapping.driftPpm = 300.0;
    const session::SessionOrigin origin{1000250, 0};
    const ClockMapping shifted = session::ClockMappingFrom(mapping, origin);
    EXPECT_DOUBLE_EQ(shifted.offsetMs, 500.0);
    EXPECT_EQ(shifted.driftPpm, 300.0);
}

TEST(LatenessHistogram, PercentilesLieWithinTheirBinsAtEveryScale)
{
    for (const std::int64_t value : {0LL, 1LL, 127LL, 128LL, 1000LL, 33333LL, 1500000LL, 86400000000LL}) {
        session::LatenessHistogram histogram;
        for (int i = 0; i < 10; ++i) histogram.Add(value);
        const double p50 = histogram.Quantile(0.5);
        EXPECT_LE(p50, static_cast<double>(value)) << value;
        EXPECT_GE(p50, static_cast<double>(value) * (1.0 - 1.0 / 64.0) - 0.5) << value;
        EXPECT_EQ(histogram.MaxUs(), value);
    }
    session::LatenessHistogram empty;
    EXPECT_EQ(empty.Quantile(0.99), 0.0);
    session::LatenessHistogram negative;
    negative.Add(-50);
    EXPECT_EQ(negative.MaxUs(), 0);
}

}  // namespace
