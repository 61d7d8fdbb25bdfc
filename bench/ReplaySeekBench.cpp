// A replay's seek against the length of its run: runs of 1, 10 and 60 minutes of skeleton frames and raw 640 x 480
// colour at 30 frames a second, laid out as the recorder writes them (raw files of 200 and then 201 frames, the
// colour frame index, the skeleton's time stamps). The raw files and the skeleton's positions are sparse, so that an
// hour of colour (130 GB) takes no room on the disk; the frames read back are zeros, which costs what any read costs.
//
//   BM_LoadRun      the loader reads and indexes the run, once, when the sensor is made
//   BM_Seek         a seek by frame number alone (the transport's call)
//   BM_SeekAndShow  a seek by frame number until the sought skeleton and colour frames have been delivered (the
//                   colour frame read from its raw file): what the user waits for after a seek
//
// Each seek goes to a frame far from the one before. The folders are made under the temporary folder (PAVORET_BENCH_DIR
// when set) and removed at the end.
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/Text.h"
#include "platform/Event.h"
#include "runtime/Playback.h"
#include "runtime/simulated/Replay.h"
#include "runtime/simulated/SimulatedRuntime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace runtime;
using namespace simulated;
namespace fs = std::filesystem;

constexpr double kPeriodMs = 1000.0 / 30.0;
constexpr std::uint64_t kColorFrameBytes = 640ull * 480ull * 4ull;
constexpr std::uint32_t kFirstFrameNumber = 1000;

fs::path BenchFolder()
{
    const char* chosen = std::getenv("PAVORET_BENCH_DIR");
    return chosen && *chosen ? fs::path(chosen) : fs::temp_directory_path();
}

// A run of `minutes` minutes, made once per length and kept until the program ends.
class SparseRun {
public:
    explicit SparseRun(int minutes) : folder(BenchFolder() / ("pavoret-seek-bench-" + std::to_string(minutes)))
    {
        frames = static_cast<std::uint32_t>(minutes) * 60u * 30u;
        fs::remove_all(folder);
        for (const char* kind : {"Skel", "Color"}) fs::create_directories(folder / kind);
        std::vector<std::uint8_t> stamps(std::size_t{frames} * kTimeStampRecordSize);
        std::string index = FrameIndexHeader();
        std::uint32_t file = 0, inFile = 0, capacity = 200;
        for (std::uint32_t k = 0; k < frames; ++k) {
            const std::uint32_t number = kFirstFrameNumber + k;
            const auto stamp = static_cast<std::int64_t>(std::llround(k * kPeriodMs));
            std::uint8_t record[kTimeStampRecordSize];
            FillTimeStampRecord(static_cast<std::int64_t>(k) + 1, number, stamp, record);
            std::copy(record, record + kTimeStampRecordSize, stamps.begin() + std::ptrdiff_t{k} * kTimeStampRecordSize);
            if (inFile == capacity) {
                Size(folder / "Color" / RawName(file), std::uint64_t{inFile} * kColorFrameBytes);
                ++file;
                inFile = 0;
                capacity = 201;
            }
            index += FormatFrameIndexLine({RawName(file), inFile++, number, stamp, 640, 480, FrameFileFormat::Raw,
                                           kImageColor, false});
        }
        Size(folder / "Color" / RawName(file), std::uint64_t{inFile} * kColorFrameBytes);
        std::ofstream(folder / "Color" / "Color_Index.csv", std::ios::binary) << index;
        std::ofstream(folder / "Skel" / "liTimeStamp.binary", std::ios::binary)
            .write(reinterpret_cast<const char*>(stamps.data()), static_cast<std::streamsize>(stamps.size()));
        for (const char* name : {"Joint_Position.binary", "Joint_Orientation.binary"}) {
            Size(folder / "Skel" / name, std::uint64_t{frames} * kSkeletonRecordSize);
        }
    }
    ~SparseRun()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    std::uint32_t frames = 0;

private:
    static std::string RawName(std::uint32_t file) { return "Color_Raw_" + std::to_string(file) + ".binary"; }
    static void Size(const fs::path& path, std::uint64_t bytes)
    {
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, bytes);
    }
};

SparseRun& RunOf(int minutes)
{
    static std::map<int, std::unique_ptr<SparseRun>> runs;
    std::unique_ptr<SparseRun>& run = runs[minutes];
    if (!run) run = std::make_unique<SparseRun>(minutes);
    return *run;
}

// Frame numbers far apart, the same for every length: each seek lands in another raw file than the one before.
std::uint32_t NumberOfSeek(std::uint64_t seek, std::uint32_t frames)
{
    return kFirstFrameNumber + static_cast<std::uint32_t>((seek * 7919u + frames / 3) % frames);
}

void BM_LoadRun(benchmark::State& state)
{
    const SparseRun& run = RunOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string error;
        std::shared_ptr<const ReplayRun> loaded = ReplayRun::Load(Utf16FromUtf8(run.folder.string()), &error);
        if (!loaded) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["frames"] = run.frames;
}

// A replaying sensor on a manual clock with its skeleton and colour streams open, as the program opens them.
struct Player {
    explicit Player(const SparseRun& run)
    {
        RuntimeOptions options;
        options.manualClock = true;
        simulation = CreateFromScenarioText("sensor a replay=\"" + run.folder.string() + "\" loop=yes\n", "bench", options);
        simulation->OpenSensorByIndex(0, &sensor);
        sensor->Initialize(kInitUseAll);
        sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &color);
        sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0);
        sensor->QueryInterface(kPlaybackInterface, reinterpret_cast<void**>(&transport));
    }
    ~Player()
    {
        if (transport) transport->Release();
        sensor->Shutdown();
        sensor->Release();
    }
    // Takes frames until both the sought skeleton and colour frames have come.
    bool Show(std::uint32_t number)
    {
        bool skeleton = false, picture = false;
        for (int round = 0; round < 100 && !(skeleton && picture); ++round) {
            now += 0.5;
            simulation->AdvanceTo(now);
            SkeletonFrame frame;
            while (sensor->GetNextSkeletonFrame(0, &frame) == kOk) skeleton = skeleton || frame.frameNumber == number;
            ImageFrame image{};
            while (sensor->GetNextImageFrame(color, 0, &image) == kOk) {
                picture = picture || image.frameNumber == number;
                sensor->ReleaseImageFrame(color, &image);
            }
        }
        return skeleton && picture;
    }

    std::unique_ptr<SimulatedRuntime> simulation;
    Sensor* sensor = nullptr;
    Playback* transport = nullptr;
    platform::Event colorEvent{true, false}, skeletonEvent{true, false};
    StreamHandle color = InvalidStream();
    double now = 0;
};

void BM_Seek(benchmark::State& state)
{
    const SparseRun& run = RunOf(static_cast<int>(state.range(0)));
    Player player(run);
    if (!player.transport) state.SkipWithError("no transport");
    std::uint64_t seeks = 0;
    for (auto _ : state) {
        if (player.transport->SeekToFrameNumber(NumberOfSeek(seeks++, run.frames)) != kOk) state.SkipWithError("seek");
    }
    state.counters["frames"] = run.frames;
}

void BM_SeekAndShow(benchmark::State& state)
{
    const SparseRun& run = RunOf(static_cast<int>(state.range(0)));
    Player player(run);
    if (!player.transport) state.SkipWithError("no transport");
    std::uint64_t seeks = 0;
    for (auto _ : state) {
        const std::uint32_t number = NumberOfSeek(seeks++, run.frames);
        if (player.transport->SeekToFrameNumber(number) != kOk || !player.Show(number)) {
            state.SkipWithError("the sought frames did not come");
        }
    }
    state.counters["frames"] = run.frames;
}

double Fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double Slowest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

void Lengths(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("minutes")->Arg(1)->Arg(10)->Arg(60);
    benchmark->ComputeStatistics("min", Fastest)->ComputeStatistics("max", Slowest);
}

BENCHMARK(BM_LoadRun)->Apply(Lengths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)->Apply(Lengths)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeekAndShow)->Apply(Lengths)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
