// Recording at full rate: skeleton data, colour bitmaps and raw depth at 640 x 480, 30 frames a second each, the
// sensor window's recording step on one thread and the writer loop on another, as in the program.
//
// Three measurements:
// - RecordingStep: the recording step's cost on the window thread for one stream event that brings a frame of each
//   kind (a Google Benchmark; the writer drains into a disk that discards what it gets, so no frame is dropped), and
//   the same with a background capture, against the background table formatted on the window thread.
// - A ten-second run against the real disk at the sensor's rate: frames queued, written and dropped, the backlog
//   (queued bytes) over time, the writer's bytes per second, peak memory.
// - The writer's throughput on a backlog against the disk's sequential write rate measured in the same run (the
//   same bytes written in 4 MiB blocks into one file), both timed until the data is on the disk: target ratio at
//   least 0.8. The same into the page cache only, which shows the writer's own cost per byte.
//
// The folder is $PAVORET_BENCH_DIR, or a folder in the system's temporary folder; it is removed at the end.
#include "platform/Event.h"
#include "platform/File.h"
#include "recording/BackgroundTable.h"
#include "recording/DataSaver.h"
#include "recording/RecordingPanel.h"
#include "recording/RecordingStep.h"
#include "recording/TakeFolders.h"
#include "recording/WriterLoop.h"
#include "resources/resource.h"
#include "runtime/SensorRuntime.h"
#include "runtime/simulated/SimulatedRuntime.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;
constexpr std::uint32_t kPictureBytes = kWidth * kHeight * 4;
constexpr auto kFrameInterval = std::chrono::microseconds(33333);

std::filesystem::path BenchFolder()
{
    static const std::filesystem::path folder = [] {
        const char* chosen = std::getenv("PAVORET_BENCH_DIR");
        std::filesystem::path path = chosen ? std::filesystem::path(chosen)
                                            : std::filesystem::temp_directory_path() / "pavoret-recording-bench";
        std::filesystem::remove_all(path);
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

std::uint64_t BytesUnder(const std::filesystem::path& folder)
{
    std::uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
}

// Discards what it is given; for the cost of the recording step alone. Its folders are those made on it.
class NullDisk final : public RecordingFileSystem {
public:
    std::unique_ptr<RecordingFile> Create(const std::u16string&, CreateMode) override
    {
        return std::make_unique<File>();
    }
    platform::FolderState QueryFolder(const std::u16string& path) override
    {
        return folders.count(path) ? platform::FolderState::Folder : platform::FolderState::Missing;
    }
    bool CreateFolder(const std::u16string& path) override { return folders.insert(path).second; }
    bool MoveFile(const std::u16string&, const std::u16string&, bool) override { return true; }
    std::unique_ptr<HeldFolderClaim> ClaimFolder(const std::string&) override
    {
        return std::make_unique<HeldFolderClaim>();
    }

private:
    struct File final : RecordingFile {
        std::size_t WritePart(const void*, std::size_t size) override { return size; }
        bool Truncate(std::uint64_t) override { return true; }
        bool Close() override { return true; }
    };
    std::set<std::u16string> folders;
};

// The panel's boxes, as a user left them before "Capture": skeleton, colour as bitmaps, depth as raw.
class Boxes final : public RecordingControls {
public:
    explicit Boxes(const std::u16string& folder) : folder(folder) {}
    bool IsChecked(int id) override { return id == IDC_RECORD_SKELETON || id == IDC_COLOR_IMAGE || id == IDC_DEPTH_BINARY; }
    void SetChecked(int, bool) override {}
    std::u16string ReadText(int id, std::size_t) override { return id == IDC_FOLDER ? folder : u""; }
    void SetText(int, std::u16string_view) override {}

private:
    std::u16string folder;
};

// What the writers report; "DONE! " for every kind ends a drain.
class Labels final : public WriterLabels {
public:
    void ShowWriterResult(RecordedKind kind, WriteResult result) override
    {
        if (result == WriteResult::Finished) finished[static_cast<int>(kind)] = true;
        if (result == WriteResult::Failed) ++failures;
    }
    bool AllFinished() const { return finished[0] && finished[1] && finished[2]; }
    void Clear()
    {
        for (auto& f : finished) f = false;
    }
    std::atomic<bool> finished[3] = {{false}, {false}, {false}};
    std::atomic<int> failures{0};
};

// A sensor at full rate: every call brings a new frame of each kind, with moving contents.
class Sensor final : public RecordingSources {
public:
    Sensor() : color(kPictureBytes), depthPicture(kPictureBytes), depth(640 * 480)
    {
        std::memset(&skeletonFrame, 0, sizeof skeletonFrame);
        for (int s = 0; s < 2; ++s) {
            runtime::SkeletonData& skeleton = skeletonFrame.skeletons[s];
            skeleton.trackingState = runtime::kSkeletonTracked;
            for (int j = 0; j < runtime::kJointCount; ++j) {
                skeleton.joints[j] = {-0.5f + s + 0.02f * j, 0.8f - 0.09f * j, 2.0f + s, 1.0f};
                skeleton.jointStates[j] = runtime::kJointTracked;
            }
        }
        Next();
    }
    void Next()
    {
        ++frame;
        skeletonFrame.frameNumber = frame;
        skeletonFrame.timeStamp = frame * 33;
        for (int s = 0; s < 2; ++s) skeletonFrame.skeletons[s].joints[7].x += 0.001f;
        std::memset(color.data() + (frame % kHeight) * kWidth * 4, frame & 0xFF, kWidth * 4);
        std::memset(depthPicture.data() + (frame % kHeight) * kWidth * 4, frame & 0xFF, kWidth * 4);
        std::fill(depth.begin() + (frame % kHeight) * kWidth, depth.begin() + (frame % kHeight + 1) * kWidth,
                  static_cast<std::uint16_t>(1500 + frame % 1000));
        haveSkeleton = haveColor = haveDepth = true;
    }

    const runtime::SkeletonFrame* LatestSkeletonFrame() override { return haveSkeleton ? &skeletonFrame : nullptr; }
    void ConsumeSkeletonFrame() override { haveSkeleton = false; }
    bool LatestColorImage(ImageView* image) override
    {
        if (!haveColor) return false;
        *image = {color.data(), kWidth, kHeight, kPictureBytes};
        return true;
    }
    void ConsumeColorImage() override { haveColor = false; }
    bool LatestDepthImage(ImageView* image) override
    {
        if (!haveDepth) return false;
        *image = {depthPicture.data(), kWidth, kHeight, kPictureBytes};
        return true;
    }
    void ConsumeDepthImage() override { haveDepth = false; }
    const std::uint16_t* DepthMillimetres() override { return depth.data(); }
    std::uint64_t MissedFrames(RecordedKind) override { return 0; }

private:
    runtime::SkeletonFrame skeletonFrame;
    std::vector<std::uint8_t> color;
    std::vector<std::uint8_t> depthPicture;
    std::vector<std::uint16_t> depth;
    std::uint32_t frame = 0;
    bool haveSkeleton = false;
    bool haveColor = false;
    bool haveDepth = false;
};

// A recorder, its panel in a run, and the writer loop on its own thread.
struct Recording {
    Recording(RecordingFileSystem& disk, const std::u16string& folder, RecorderLimits limits = {})
        : boxes(folder), panel(boxes, disk), recorder(disk, &runtime::Runtime(), limits)
    {
    }
    ~Recording() { EndWriter(); }
    void StartWriter()
    {
        writer = std::thread([this] { writerLoop(recorder, panel, labels, stop.Get()); });
    }
    void EndWriter()
    {
        stop.Set();
        if (writer.joinable()) writer.join();
    }
    // Stop, and wait until every kind reported "DONE! ".
    void StopAndDrain()
    {
        panel.Stop();
        while (!labels.AllFinished()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

    Boxes boxes;
    RecordingPanel panel;
    DataSaver recorder;
    Labels labels;
    platform::Event stop{true, false};
    std::thread writer;
};

// The recording step's cost on the window thread for one stream event that brings a frame of each kind, the writer
// keeping up on its own thread into a disk that discards what it gets. With `background`, every event also serves a
// background capture: both background frames and the copy of the depth values for the table (the depth writer
// formats and writes the table); that is the window thread's stall at a capture, against formatting and writing the
// table on this thread as the step once did (BackgroundTableOnTheWindowThread). Target: well below a frame interval
// (33 ms).
void RecordingStep(benchmark::State& state, bool background)
{
    NullDisk disk;
    Recording recording(disk, u"step");
    if (!recording.panel.Capture()) state.SkipWithError("capture");
    recording.StartWriter();
    Sensor sensor;
    for (auto _ : state) {
        if (background) recording.panel.backgroundColorPending = recording.panel.backgroundDepthPending = true;
        RecordStreamFrames(recording.panel, recording.recorder, sensor);
        state.PauseTiming();
        sensor.Next();
        // The writer keeps up at the sensor's rate; here it gets a moment so that the queues stay short. A table takes
        // it a tenth of a second or so; the next capture waits for it.
        auto backlog = [&] {
            if (!background) return recording.recorder.QueuedFrames().color > 4;
            return recording.recorder.QueuedBytes().depth > 0 || recording.recorder.QueuedFrames().color > 0;
        };
        while (backlog()) std::this_thread::yield();
        state.ResumeTiming();
    }
    const RecorderCounts dropped = recording.recorder.Dropped();
    state.counters["dropped"] = static_cast<double>(dropped.skeleton + dropped.color + dropped.depth);
}
BENCHMARK_CAPTURE(RecordingStep, frames, false)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_CAPTURE(RecordingStep, background_capture, true)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

void BackgroundTableOnTheWindowThread(benchmark::State& state)
{
    NullDisk disk;
    std::vector<std::uint16_t> depth(640 * 480);
    for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<std::uint16_t>(800 + i % 3000);
    for (auto _ : state) {
        if (!WriteBackgroundTable(disk, u"BackGround.csv", depth.data())) state.SkipWithError("table");
    }
}
BENCHMARK(BackgroundTableOnTheWindowThread)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

// "Capture" on the window thread, on the real disk: finding and claiming the first free take of a folder that holds
// `n` earlier takes, making its folder and writing the run's first manifest to the disk itself (a temporary file,
// flushed, then renamed). Target: well below the tenth of a second in which a click feels immediate, also with a
// hundred earlier takes.
void CaptureIntoAFolderWithEarlierTakes(benchmark::State& state)
{
    const std::filesystem::path parent = BenchFolder() / ("takes-" + std::to_string(state.range(0)));
    const std::u16string chosen = Wide(parent / "day1");
    std::filesystem::create_directories(parent);
    for (std::uint32_t take = 1; take <= static_cast<std::uint32_t>(state.range(0)); ++take) {
        const std::u16string folder = TakeFolderName(chosen, take);
        const std::filesystem::path path(std::string(folder.begin(), folder.end()));
        std::filesystem::create_directories(path);
        std::ofstream(path / "Run.json") << "{}";
    }
    RecordingFileSystem& files = PlatformRecordingFileSystem();
    for (auto _ : state) {
        std::u16string error;
        std::optional<ClaimedTake> take = ClaimFreeTake(files, chosen, &error);
        if (!take || !files.CreateFolder(take->folder)) {
            state.SkipWithError("no take");
            break;
        }
        std::shared_ptr<RunRecord> run =
            RunRecord::Start(files, {take->folder, take->take, chosen}, {}, std::move(take->claim), RunPlan{}, &error);
        state.PauseTiming();
        if (!run) state.SkipWithError("no manifest");
        // The take goes again, so that every Capture meets the same earlier takes.
        run.reset();
        std::filesystem::remove_all(std::string(take->folder.begin(), take->folder.end()));
        state.ResumeTiming();
    }
}
BENCHMARK(CaptureIntoAFolderWithEarlierTakes)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)
    ->Iterations(20)->Repetitions(3);

// One new version of a run's manifest in place (a kind checked during the run, a background capture asked for): a
// temporary file, flushed to the disk, renamed over the manifest. It runs on the thread that changed the run, never
// under the lock the window thread reads the counts with.
void ManifestReplacement(benchmark::State& state)
{
    // A folder of its own each time: a run's first manifest never replaces one that is there.
    const std::filesystem::path folder = BenchFolder() / "manifest";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    RecordingFileSystem& files = PlatformRecordingFileSystem();
    std::optional<FolderClaim> claim = FolderClaim::Take(files, Wide(folder));
    std::u16string error;
    RunPlan plan;
    plan.kinds[0] = true;
    std::shared_ptr<RunRecord> run =
        claim ? RunRecord::Start(files, {Wide(folder), 1, Wide(folder)}, {}, std::move(*claim), plan, &error) : nullptr;
    if (!run) {
        state.SkipWithError("no run");
        return;
    }
    for (auto _ : state) run->RequestBackground();
    if (!run->Status().manifestFailure.empty()) state.SkipWithError("a version failed");
}
BENCHMARK(ManifestReplacement)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(3);

long PeakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Ten seconds at the sensor's rate into the real disk.
void FullRateRun()
{
    const std::filesystem::path folder = BenchFolder() / "full-rate";
    std::filesystem::create_directories(folder);
    Recording recording(PlatformRecordingFileSystem(), u"full-rate");
    // The run's base folder lives under the bench folder rather than a drive's KinectData.
    recording.panel.basePath = Wide(folder);
    recording.panel.skeletonPath = Wide(folder / "Skel");
    recording.panel.colorPath = Wide(folder / "Color");
    recording.panel.depthPath = Wide(folder / "Depth");
    for (const char* kind : {"Skel", "Color", "Depth"}) std::filesystem::create_directories(folder / kind);
    recording.panel.recording = recording.panel.skeletonOn = recording.panel.colorOn = recording.panel.depthOn = true;
    recording.panel.colorFormat = kFormatBitmap;
    recording.panel.depthFormat = kFormatRaw;
    for (bool& announce : recording.panel.announcePending) announce = true;
    recording.panel.openDepthRawFiles = true;
    recording.StartWriter();

    Sensor sensor;
    const int seconds = 10;
    const int events = seconds * 30;
    std::vector<std::uint64_t> backlog;
    double stepSeconds = 0;
    const auto start = Clock::now();
    for (int i = 0; i < events; ++i) {
        std::this_thread::sleep_until(start + kFrameInterval * i);
        const auto before = Clock::now();
        RecordStreamFrames(recording.panel, recording.recorder, sensor);
        stepSeconds += std::chrono::duration<double>(Clock::now() - before).count();
        sensor.Next();
        if (i % 30 == 29) {
            const RecorderCounts bytes = recording.recorder.QueuedBytes();
            backlog.push_back(bytes.skeleton + bytes.color + bytes.depth);
        }
    }
    const double producing = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t writtenWhileRunning = BytesUnder(folder);
    recording.StopAndDrain();
    const double total = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t written = BytesUnder(folder);
    const RecorderCounts dropped = recording.recorder.Dropped();

    std::printf("\nFull rate, %d s at 30 frames a second (skeleton, colour bitmaps, raw depth, 640 x 480):\n",
                seconds);
    std::printf("  frames queued of each kind: %d; dropped: skeleton %llu, colour %llu, depth %llu; write failures %d\n",
                events, static_cast<unsigned long long>(dropped.skeleton),
                static_cast<unsigned long long>(dropped.color), static_cast<unsigned long long>(dropped.depth),
                recording.labels.failures.load());
    std::printf("  backlog each second (MB):");
    for (std::uint64_t bytes : backlog) std::printf(" %.1f", bytes / 1e6);
    std::printf("\n  bytes written: %.1f MB, %.1f MB/s while the sensor ran (%.1f MB in %.1f s), drained %.2f s after\n",
                written / 1e6, writtenWhileRunning / 1e6 / producing, writtenWhileRunning / 1e6, producing,
                total - producing);
    std::printf("  recording step on the window thread: %.0f us a stream event on average\n",
                stepSeconds / events * 1e6);
    std::printf("  peak memory: %ld MiB\n", PeakMemoryMiB());
}

// With `toDevice`, a measurement ends only once the system has written everything to the disk itself (sync), so
// that it times the disk rather than the page cache.
void SyncIf(bool toDevice)
{
    if (toDevice) ::sync();
}

// The disk's sequential rate: `bytes` in 4 MiB blocks into one file.
double SequentialSeconds(std::uint64_t bytes, bool toDevice)
{
    SyncIf(toDevice);
    const std::filesystem::path path = BenchFolder() / "sequential.bin";
    std::vector<std::uint8_t> block(4 << 20, 0x5A);
    const auto start = Clock::now();
    platform::OutputFile file = platform::OutputFile::Create(Wide(path));
    bool written = true;
    for (std::uint64_t left = bytes; left > 0 && written;) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        written = file.Write(block.data(), size);
        left -= size;
    }
    written = file.Close() && written;
    // A rate from a write that failed part way would flatter the disk.
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
    SyncIf(toDevice);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::remove(path);
    return seconds;
}

// The writer on a backlog of `frames` frames of each kind; returns its seconds and the bytes it wrote.
double WriterSeconds(int frames, bool toDevice, std::uint64_t* bytes)
{
    const std::filesystem::path folder = BenchFolder() / "backlog";
    std::filesystem::remove_all(folder);
    for (const char* kind : {"Skel", "Color", "Depth"}) std::filesystem::create_directories(folder / kind);
    Recording recording(PlatformRecordingFileSystem(), u"backlog");
    RecordingPanel& panel = recording.panel;
    panel.basePath = Wide(folder);
    panel.skeletonPath = Wide(folder / "Skel");
    panel.colorPath = Wide(folder / "Color");
    panel.depthPath = Wide(folder / "Depth");
    panel.recording = panel.skeletonOn = panel.colorOn = panel.depthOn = true;
    panel.colorFormat = kFormatBitmap;
    panel.depthFormat = kFormatRaw;
    for (bool& announce : panel.announcePending) announce = true;
    panel.openDepthRawFiles = true;
    Sensor sensor;
    for (int i = 0; i < frames; ++i) {
        RecordStreamFrames(panel, recording.recorder, sensor);
        sensor.Next();
    }
    panel.Stop();
    SyncIf(toDevice);
    const auto start = Clock::now();
    recording.StartWriter();
    while (!recording.labels.AllFinished()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    SyncIf(toDevice);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    *bytes = BytesUnder(folder);
    std::filesystem::remove_all(folder);
    return seconds;
}

void ThroughputAgainstTheDisk(bool toDevice)
{
    const int frames = 300;
    double writer = 1e9;
    double sequential = 1e9;
    std::uint64_t bytes = 0;
    for (int round = 0; round < 5; ++round) {
        writer = std::min(writer, WriterSeconds(frames, toDevice, &bytes));
        sequential = std::min(sequential, SequentialSeconds(bytes, toDevice));
    }
    std::printf("\nWriter on a backlog of %d frames of each kind (%.0f MB), %s, fastest of 5:\n", frames, bytes / 1e6,
                toDevice ? "until the data is on the disk" : "into the page cache");
    std::printf("  writer %.0f MB/s, sequential %.0f MB/s, ratio %.2f%s\n", bytes / writer / 1e6,
                bytes / sequential / 1e6, sequential / writer, toDevice ? " (target >= 0.8)" : "");
}

}  // namespace

int main(int argc, char** argv)
{
    // The writer asks the runtime for bone orientations; no sensor is needed.
    const std::unique_ptr<simulated::SimulatedRuntime> sensors = simulated::CreateRuntime(simulated::Scenario{});
    runtime::InstallRuntime(sensors.get());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FullRateRun();
    ThroughputAgainstTheDisk(true);
    ThroughputAgainstTheDisk(false);
    std::filesystem::remove_all(BenchFolder());
    runtime::InstallRuntime(nullptr);
    return 0;
}
