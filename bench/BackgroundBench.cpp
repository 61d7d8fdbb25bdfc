// "BackGround.csv" written by the recorder's own formatter against a stream-wide iostream loop (std::ofstream with
// std::fixed, the obvious way to write the table), both into real files on the same disk in the same run. The two
// files must be identical byte for byte; the ratio printed at the end is the stream loop's time over the
// recorder's (target: at least 5), each from its fastest repetition.
#include "recording/BackgroundTable.h"
#include "recording/RecordingFileSystem.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::filesystem::path Folder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() / "pavoret-background-bench";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

std::u16string Wide(const std::filesystem::path& path)
{
    const std::string text = path.string();
    return std::u16string(text.begin(), text.end());
}

// A room 1.5 to 4.5 m deep with two people and a band without readings, as the sensor sees it.
const std::vector<std::uint16_t>& Depth()
{
    static const std::vector<std::uint16_t> depth = [] {
        std::vector<std::uint16_t> values(640 * 480);
        std::uint32_t noise = 99;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                noise = noise * 1103515245u + 12345u;
                std::uint16_t mm = static_cast<std::uint16_t>(1500 + y * 6 + (noise >> 27));
                if (x > 200 && x < 300 && y > 80) mm = static_cast<std::uint16_t>(2000 + (noise >> 26));
                if (x >= 600) mm = 0;
                values[static_cast<std::size_t>(y) * 640 + x] = mm;
            }
        }
        return values;
    }();
    return depth;
}

bool WriteWithStreams(const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary);
    const std::vector<std::uint16_t>& depth = Depth();
    for (int r = 0; r < 480; ++r) {
        for (int c = 0; c < 640; ++c) {
            const BackgroundPoint p = BackgroundPointAt(r, c, depth[static_cast<std::size_t>(r) * 640 + c]);
            out << std::fixed << static_cast<double>(p.x) << "," << std::fixed << static_cast<double>(p.y) << ","
                << std::fixed << static_cast<double>(p.z) << "\r\n";
        }
    }
    out.close();
    return !out.fail();
}

void RecorderTable(benchmark::State& state)
{
    const std::u16string path = Wide(Folder() / "recorder.csv");
    for (auto _ : state) {
        if (!WriteBackgroundTable(PlatformRecordingFileSystem(), path, Depth().data())) state.SkipWithError("write");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(Folder() / "recorder.csv")));
}

void StreamLoopTable(benchmark::State& state)
{
    for (auto _ : state) {
        if (!WriteWithStreams(Folder() / "streams.csv")) state.SkipWithError("write");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(Folder() / "streams.csv")));
}

BENCHMARK(RecorderTable)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(StreamLoopTable)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Keeps the fastest repetition of each benchmark.
class FastestReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const double seconds = run.GetAdjustedRealTime();
            double& best = fastest[run.benchmark_name().substr(0, run.benchmark_name().find('/'))];
            if (best == 0 || seconds < best) best = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> fastest;
};

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::string ours = Contents(Folder() / "recorder.csv");
    const std::string theirs = Contents(Folder() / "streams.csv");
    const bool identical = !ours.empty() && ours == theirs;
    std::printf("\nBackGround.csv: %zu bytes, identical to the stream loop's: %s\n", ours.size(), identical ? "yes" : "NO");
    const double recorder = reporter.fastest["RecorderTable"];
    const double streams = reporter.fastest["StreamLoopTable"];
    if (recorder > 0) std::printf("stream loop time / recorder time: %.1f (target >= 5)\n", streams / recorder);
    std::filesystem::remove_all(Folder());
    return identical ? 0 : 1;
}
