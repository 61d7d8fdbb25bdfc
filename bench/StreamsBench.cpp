// The picture conversions of the colour and depth streams against memcpy of the same bytes, per 640 x 480 frame.
// Every conversion writes one 640 x 480 picture of 4 bytes a pixel (1,228,800 bytes); memcpy copies that many bytes
// between two buffers of the same size. The ratios printed at the end are memcpy's time over the conversion's time
// (1.0 = as fast as memcpy), each from its fastest repetition.
#include "streams/StreamImage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;
constexpr std::uint32_t kPixels = kWidth * kHeight;
constexpr std::uint32_t kPictureBytes = kPixels * 4;

// Frame contents like the sensor's: smooth values with a little noise, so nothing is all zeros.
std::vector<std::uint8_t> Frame(std::uint32_t bytes)
{
    std::vector<std::uint8_t> frame(bytes);
    std::uint32_t noise = 12345;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        noise = noise * 1103515245u + 12345u;
        frame[i] = static_cast<std::uint8_t>((i / 7) + (noise >> 28));
    }
    return frame;
}

// A room 1.5 to 4.5 m deep, two people at about 2 and 3 m, nothing measured along the right edge of each.
std::vector<std::uint8_t> DepthFrame()
{
    std::vector<std::uint8_t> frame(kPictureBytes);
    std::uint32_t noise = 777;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            runtime::DepthPixel pixel{0, static_cast<std::uint16_t>(1500 + y * 6 + (noise >> 29))};
            if (x > 200 && x < 300 && y > 80) pixel = {1, static_cast<std::uint16_t>(2000 + (noise >> 28))};
            if (x > 420 && x < 500 && y > 120) pixel = {2, static_cast<std::uint16_t>(3000 + (noise >> 28))};
            if (x >= 300 && x < 310 && y > 80) pixel = {0, 0};
            std::memcpy(frame.data() + 4 * (y * kWidth + x), &pixel, sizeof pixel);
        }
    }
    return frame;
}

void Memcpy(benchmark::State& state)
{
    const std::vector<std::uint8_t> source = Frame(kPictureBytes);
    std::vector<std::uint8_t> target(kPictureBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kPictureBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPictureBytes);
}

void CopyColorFrame(benchmark::State& state)
{
    const std::vector<std::uint8_t> frame = Frame(kPictureBytes);
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution640x480);
    for (auto _ : state) {
        image.CopyColorFrame(frame.data(), kPictureBytes);
        benchmark::DoNotOptimize(image.pixels.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPictureBytes);
}

void ConvertInfraredFrame(benchmark::State& state)
{
    const std::vector<std::uint8_t> frame = Frame(kPixels * 2);
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution640x480);
    for (auto _ : state) {
        image.ConvertInfraredFrame(frame.data(), kPixels * 2);
        benchmark::DoNotOptimize(image.pixels.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPictureBytes);
}

void ConvertBayerFrame(benchmark::State& state)
{
    const std::vector<std::uint8_t> frame = Frame(kPixels);
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution640x480);
    for (auto _ : state) {
        image.ConvertBayerFrame(frame.data());
        benchmark::DoNotOptimize(image.pixels.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPictureBytes);
}

void ConvertDepthFrame(benchmark::State& state)
{
    const std::vector<std::uint8_t> frame = DepthFrame();
    StreamImage image;
    image.SetExpectedSize(runtime::kResolution640x480);
    for (auto _ : state) {
        image.ConvertDepthFrame(false, kClampUnreliableDepths, frame.data());
        benchmark::DoNotOptimize(image.pixels.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPictureBytes);
}

// The machine is shared: each is repeated, and the ratios take each one's fastest repetition.
BENCHMARK(Memcpy)->Repetitions(7);
BENCHMARK(CopyColorFrame)->Repetitions(7);
BENCHMARK(ConvertInfraredFrame)->Repetitions(7);
BENCHMARK(ConvertBayerFrame)->Repetitions(7);
BENCHMARK(ConvertDepthFrame)->Repetitions(7);

// Keeps each benchmark's fastest time per frame for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double time = run.GetAdjustedRealTime();
            auto found = seconds.find(run.run_name.function_name);
            if (found == seconds.end() || time < found->second) seconds[run.run_name.function_name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto memcpyTime = reporter.seconds.find("Memcpy");
    if (memcpyTime == reporter.seconds.end()) return 0;
    const struct {
        const char* name;
        double target;
    } conversions[] = {
        {"CopyColorFrame", 0.5}, {"ConvertInfraredFrame", 0.5}, {"ConvertBayerFrame", 0.5}, {"ConvertDepthFrame", 0.25}};
    std::printf("\nPer 640x480 frame, memcpy of %u bytes over the conversion (target in brackets):\n", kPictureBytes);
    for (const auto& conversion : conversions) {
        const auto time = reporter.seconds.find(conversion.name);
        if (time == reporter.seconds.end() || time->second <= 0) continue;
        const double ratio = memcpyTime->second / time->second;
        std::printf("  %-22s %.2f  (>= %.2f) %s\n", conversion.name, ratio, conversion.target,
                    ratio >= conversion.target ? "met" : "NOT MET");
    }
    return 0;
}
