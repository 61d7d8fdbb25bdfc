// The session clock's fit of a sensor's stamps to its frames' arrivals, on synthetic arrivals and on arrivals this
// machine's scheduler makes. Not a test: it reports figures.
//
// - ClockFitObserve: the cost of one arrival (three streams of a sensor at 30 frames a second each, after a long
//   run, so the bins are full and merging).
// - ClockFitSynthetic/PROFILE: ten minutes of a sensor whose clock runs 7 s behind and 300 ppm fast, its frames
//   late by a profile's jitter (0 quiet: 1 ms on average; 1 busy: 3 ms, and one frame in twenty 20 to 120 ms more;
//   2 stalls: 3 ms, and every minute 1.5 s without delivery, then the frames held back at once). Counters: the
//   residual (arrival against the fitted mapping) p50 and p99 in ms as the manifests record it, and the mapping's
//   error against the truth (the stamp's host time plus the quickest delivery) p50, p99 and largest in us, over
//   every frame with the mapping as it stood when the frame came.
// - ClockFitLive: four sensor threads, each woken at its frames' due times (30 frames a second, its own offset and
//   drift) for ten seconds; the moment it wakes is the arrival, so the lateness is this machine's scheduling under
//   whatever load it has. Counters per sensor as above. Run it beside a load (or under taskset -c 0,1) to see the
//   figures on a busy machine:
//
//     build/bench/bench/clock_fit_bench --benchmark_filter=Live --benchmark_repetitions=5
#include "session/ClockFit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using session::Microseconds;
using session::SensorClockFit;

constexpr double kOffsetMs = -7000.0;
constexpr double kDriftPpm = 300.0;
constexpr double kQuickestUs = 3000.0;
constexpr double kFrameMs = 1000.0 / 30.0;

double TrueHostUs(std::int64_t stampMs)
{
    return (kOffsetMs + (1.0 + kDriftPpm * 1e-6) * static_cast<double>(stampMs)) * 1000.0;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0.0;
    const std::size_t at =
        std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

void Report(benchmark::State& state, const SensorClockFit& fit, std::vector<double> errorsUs, const std::string& prefix)
{
    const ArrivalStatistics statistics = fit.Statistics();
    state.counters[prefix + "residual_p50_ms"] = statistics.residualP50Ms;
    state.counters[prefix + "residual_p99_ms"] = statistics.residualP99Ms;
    state.counters[prefix + "error_p50_us"] = Percentile(errorsUs, 0.5);
    state.counters[prefix + "error_p99_us"] = Percentile(errorsUs, 0.99);
    state.counters[prefix + "error_max_us"] =
        errorsUs.empty() ? 0.0 : *std::max_element(errorsUs.begin(), errorsUs.end());
    state.counters[prefix + "drift_ppm"] = fit.Mapping().driftPpm;
}

void ClockFitObserve(benchmark::State& state)
{
    SensorClockFit fit;
    std::mt19937 random(1);
    std::exponential_distribution<double> jitter(1.0 / 2000.0);
    std::int64_t frame = 0;
    const auto next = [&] {
        const std::int64_t stamp =
            7000 + static_cast<std::int64_t>(std::floor(static_cast<double>(frame / 3) * kFrameMs));
        ++frame;
        return fit.Observe(stamp, static_cast<Microseconds>(TrueHostUs(stamp) + kQuickestUs + jitter(random)));
    };
    // An hour of frames first.
    for (int i = 0; i < 3 * 30 * 3600; ++i) next();
    for (auto _ : state) benchmark::DoNotOptimize(next());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ClockFitObserve);

enum Profile { kQuiet, kBusy, kStalls };

void ClockFitSynthetic(benchmark::State& state)
{
    const Profile profile = static_cast<Profile>(state.range(0));
    for (auto _ : state) {
        SensorClockFit fit;
        std::mt19937 random(5);
        std::vector<double> errors;
        const int frames = 30 * 600;
        errors.reserve(frames);
        double heldUntilUs = 0.0;
        for (int k = 0; k < frames; ++k) {
            const std::int64_t stamp = 7000 + static_cast<std::int64_t>(std::floor(k * kFrameMs));
            double lateUs = std::exponential_distribution<double>(1.0 / (profile == kQuiet ? 1000.0 : 3000.0))(random);
            if (profile == kBusy && std::uniform_int_distribution<int>(0, 19)(random) == 0) {
                lateUs += std::uniform_real_distribution<double>(20000.0, 120000.0)(random);
            }
            double arrivalUs = TrueHostUs(stamp) + kQuickestUs + lateUs;
            // Every minute the delivery stops for 1.5 s; the frames held back then come at once.
            if (profile == kStalls && k % 1800 == 900) heldUntilUs = arrivalUs + 1500000.0;
            if (arrivalUs < heldUntilUs) arrivalUs = heldUntilUs + lateUs / 10.0;
            const SensorClockFit::Observation seen = fit.Observe(stamp, static_cast<Microseconds>(arrivalUs));
            errors.push_back(std::abs(static_cast<double>(seen.hostUs) - TrueHostUs(stamp) - kQuickestUs));
        }
        state.PauseTiming();
        Report(state, fit, std::move(errors), "");
        state.ResumeTiming();
    }
}
BENCHMARK(ClockFitSynthetic)
    ->Arg(kQuiet)
    ->Arg(kBusy)
    ->Arg(kStalls)
    ->ArgNames({"profile"})
    ->Unit(benchmark::kMillisecond);

void ClockFitLive(benchmark::State& state)
{
    constexpr int kSensors = 4;
    constexpr int kFrames = 300;  // ten seconds at 30 frames a second
    using Steady = std::chrono::steady_clock;
    for (auto _ : state) {
        const Steady::time_point start = Steady::now() + std::chrono::milliseconds(50);
        std::vector<std::unique_ptr<SensorClockFit>> fits;
        std::vector<std::vector<double>> errors(kSensors);
        for (int s = 0; s < kSensors; ++s) fits.push_back(std::make_unique<SensorClockFit>());
        std::vector<std::thread> sensors;
        for (int s = 0; s < kSensors; ++s) {
            sensors.emplace_back([&, s] {
                // Each sensor's clock: its own origin (1 s apart) and drift (-300 to +300 ppm).
                const double driftPpm = -300.0 + 200.0 * s;
                const std::int64_t firstStampMs = 1000 * (s + 1);
                for (int k = 0; k < kFrames; ++k) {
                    const std::int64_t stamp = firstStampMs + static_cast<std::int64_t>(std::floor(k * kFrameMs));
                    const double dueUs = static_cast<double>(stamp - firstStampMs) * (1.0 + driftPpm * 1e-6) * 1000.0;
                    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<std::int64_t>(dueUs)));
                    const double arrivalUs = std::chrono::duration<double, std::micro>(Steady::now() - start).count();
                    const SensorClockFit::Observation seen =
                        fits[s]->Observe(stamp, static_cast<Microseconds>(std::llround(arrivalUs)));
                    errors[s].push_back(std::abs(static_cast<double>(seen.hostUs) - dueUs));
                }
            });
        }
        for (std::thread& sensor : sensors) sensor.join();
        for (int s = 0; s < kSensors; ++s) Report(state, *fits[s], std::move(errors[s]), "s" + std::to_string(s) + "_");
    }
}
BENCHMARK(ClockFitLive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
