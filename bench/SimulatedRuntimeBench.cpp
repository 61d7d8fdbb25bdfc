// The simulated runtime's cost per frame: each stream's rendering, the skeleton work, and one sensor delivering
// colour, depth and skeleton frames at 30 fps, live from the scene or replayed from a recorded 640 x 480 run. The
// "share_at_30fps" counter is the fraction of one core that the work takes when repeated 30 times a second (0.1 = a
// tenth of a core).
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "platform/Event.h"
#include "recording/SkeletonBlocks.h"
#include "runtime/simulated/CameraSettings.h"
#include "runtime/simulated/Render.h"
#include "runtime/simulated/Scene.h"
#include "runtime/simulated/SimulatedRuntime.h"
#include "runtime/simulated/Skeleton.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace simulated;
using namespace runtime;

// Multiplied by the iteration count, 1/30 is the simulated seconds covered; the rate flag divides
// that by the measured CPU time and kInvert turns the result over. What remains is CPU time per
// iteration times 30: an iteration of 2 ms gives 0.002 * 30 = 0.06.
void ShareAt30(benchmark::State& state)
{
    state.counters["share_at_30fps"] =
        benchmark::Counter(1.0 / 30.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Scene moments one frame apart, so that the people move between iterations.
struct Moments {
    Scene scene{1, static_cast<int>(6)};
    ScenePose pose;
    int frame = 0;
    explicit Moments(int people) : scene(1, people) {}
    const ScenePose& Next()
    {
        // The frame number wraps at 3000, so the scene time runs from 0 to 99.97 s in steps of a
        // thirtieth and then starts again at 0. The pose is written into the member, so the
        // reference returned by one call shows the new pose after the next.
        scene.PoseAt(static_cast<double>(frame++ % 3000) / 30.0, pose);
        return pose;
    }
};

// Times the pose alone. The rendering and skeleton benchmarks call Next() inside their timed loops
// too, so this figure is the part of theirs that is not drawing or tracking.
void BM_ScenePose(benchmark::State& state)
{
    Moments moments(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(&moments.Next());
    ShareAt30(state);
}
BENCHMARK(BM_ScenePose)->Arg(2)->Arg(6);

// Argument 0 is the resolution and argument 1 the number of people. The buffer and renderer are
// set up before the loop, so that their construction stays out of the time per frame.
void BM_Depth(benchmark::State& state)
{
    Moments moments(static_cast<int>(state.range(1)));
    Size size = ResolutionSize(static_cast<std::int32_t>(state.range(0)));
    std::vector<DepthPixel> out(size.width * size.height);
    Renderer renderer;
    Tilt tilt;
    for (auto _ : state) {
        renderer.RenderDepth(moments.Next(), tilt, static_cast<int>(size.width), static_cast<int>(size.height), kDefaultRange,
                             true, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    ShareAt30(state);
}
// With two people the picture grows from 4,800 to 76,800 to 307,200 pixels, which shows the cost
// per pixel; the last entry keeps the largest size and changes just the people.
BENCHMARK(BM_Depth)->Args({kResolution80x60, 2})->Args({kResolution320x240, 2})->Args({kResolution640x480, 2})->Args({kResolution640x480, 6});

void BM_Color(benchmark::State& state)
{
    Moments moments(static_cast<int>(state.range(1)));
    Size size = ResolutionSize(static_cast<std::int32_t>(state.range(0)));
    // Four bytes a pixel: 1,228,800 for 640 x 480 and 4,915,200 for 1280 x 960.
    std::vector<std::uint8_t> out(size.width * size.height * 4);
    Renderer renderer;
    Tilt tilt;
    CameraValues values;
    if (state.range(2)) {
        // Every effect of the camera settings at once: the slowest picture.
        values.saturation = 1.5;
        values.hue = 10;
        values.sharpness = 0.9;
    }
    // Built once before the loop, so the time per frame covers applying the settings but not
    // preparing the lookup.
    ColorLookup lookup = MakeColorLookup(values);
    for (auto _ : state) {
        renderer.RenderColor(moments.Next(), tilt, static_cast<int>(size.width), static_cast<int>(size.height), lookup, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    ShareAt30(state);
}
// The first entry is the baseline, and each of the others differs from it in one argument: more
// people, the camera settings switched on, or four times the pixels.
BENCHMARK(BM_Color)->Args({kResolution640x480, 2, 0})->Args({kResolution640x480, 6, 0})->Args({kResolution640x480, 2, 1})->Args({kResolution1280x960, 2, 0});

void BM_Infrared(benchmark::State& state)
{
    Moments moments(2);
    std::vector<std::uint16_t> out(640 * 480);
    Renderer renderer;
    for (auto _ : state) {
        renderer.RenderInfrared(moments.Next(), Tilt{}, 640, 480, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    ShareAt30(state);
}
BENCHMARK(BM_Infrared);

void BM_Bayer(benchmark::State& state)
{
    Moments moments(2);
    Size size = ResolutionSize(static_cast<std::int32_t>(state.range(0)));
    // One byte a pixel, a quarter of the colour picture's buffer, since a Bayer mosaic holds a
    // single colour sample at each pixel.
    std::vector<std::uint8_t> out(size.width * size.height);
    Renderer renderer;
    ColorLookup lookup;
    for (auto _ : state) {
        renderer.RenderBayer(moments.Next(), Tilt{}, static_cast<int>(size.width), static_cast<int>(size.height), lookup, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    ShareAt30(state);
}
BENCHMARK(BM_Bayer)->Arg(kResolution640x480)->Arg(kResolution1280x960);

void BM_SkeletonFrame(benchmark::State& state)
{
    Moments moments(static_cast<int>(state.range(0)));
    // Tracker, smoother and frame live outside the loop, so that what they hold carries over from
    // one frame to the next as in a running sensor.
    SkeletonTracker tracker;
    SkeletonSmoother smoother;
    SkeletonFrame frame{};
    std::uint32_t chosen[2] = {0, 0};
    std::uint32_t number = 0;
    BoneOrientation orientations[kJointCount];
    for (auto _ : state) {
        ++number;
        // The number is raised before use, so frames count from 1 and their time stamps advance by
        // 33 each: frame 1 gets 33, frame 30 gets 990.
        tracker.BuildFrame(moments.Next(), Tilt{}, 0, chosen, 1, number * 33, number, frame);
        smoother.Smooth(frame, kDefaultSmoothing);
        // Runs over each slot of the frame, whatever the number of people; the one orientations
        // array is overwritten by each skeleton in turn.
        for (const SkeletonData& skeleton : frame.skeletons) ComputeBoneOrientations(skeleton, orientations);
        benchmark::DoNotOptimize(orientations);
    }
    ShareAt30(state);
}
BENCHMARK(BM_SkeletonFrame)->Arg(2)->Arg(6);

// One sensor as the program uses it: colour 640 x 480, depth with player index 640 x 480 and skeleton frames,
// each produced, fetched and released once per iteration (one thirtieth of a second of the sensor's clock).
void RunSensorAt30fps(benchmark::State& state, const std::string& scenario)
{
    RuntimeOptions options;
    // The loop below sets the simulated time itself through AdvanceTo, so an iteration measures
    // work and not waiting for the next thirtieth of a second.
    options.manualClock = true;
    auto simulation = CreateFromScenarioText(scenario, "bench", options);
    Sensor* sensor = nullptr;
    if (simulation->OpenSensorByIndex(0, &sensor) != kOk) {
        state.SkipWithError("no sensor");
        return;
    }
    sensor->Initialize(kInitUseAll);
    platform::Event colorEvent(true, false), depthEvent(true, false), skeletonEvent(true, false);
    StreamHandle color = InvalidStream(), depth = InvalidStream();
    sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &color);
    sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution640x480, 0, 2, depthEvent.Get(), &depth);
    sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0);
    double now = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        now += 1000.0 / 30.0;
        // The added 0.01 ms puts the clock just past the frame's moment, in case the rounding of
        // the summed thirtieths leaves it a hair short. It is not added to `now`, so it doesn't
        // build up: the first targets are about 33.343 and 66.677.
        simulation->AdvanceTo(now + 0.01);
        ImageFrame frame{};
        // Fetches with a timeout of 0 until nothing is left, so the events handed over above are
        // not waited on. Each fetched frame is released before the next fetch.
        while (sensor->GetNextImageFrame(color, 0, &frame) == kOk) {
            sensor->ReleaseImageFrame(color, &frame);
            ++frames;
        }
        while (sensor->GetNextImageFrame(depth, 0, &frame) == kOk) {
            FrameTexture* extended = nullptr;
            std::int32_t nearMode = 0;
            // The extended texture is released separately, and before the frame it came from. On
            // failure there is nothing to release.
            if (sensor->GetExtendedDepthTexture(depth, &frame, &nearMode, &extended) == kOk) extended->Release();
            sensor->ReleaseImageFrame(depth, &frame);
            ++frames;
        }
        SkeletonFrame skeleton{};
        while (sensor->GetNextSkeletonFrame(0, &skeleton) == kOk) {
            sensor->SmoothSkeletonFrame(&skeleton, nullptr);
            ++frames;
        }
    }
    // One frame from each of the three streams per iteration gives 3; a lower figure means that
    // frames were missed and that the measured share covers less work.
    state.counters["frames_per_iteration"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    ShareAt30(state);
    sensor->Shutdown();
    sensor->Release();
}

void BM_SensorAt30fps(benchmark::State& state)
{
    RunSensorAt30fps(state, state.range(0) == 2 ? "sensor a people=2\n" : "sensor a people=6\n");
}
BENCHMARK(BM_SensorAt30fps)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

// Records `seconds` of a live sensor with `people` (skeleton, raw colour and raw depth at 640 x 480, with their
// index files) as the recorder lays the files out, into a folder of the temporary folder; returns it.
std::filesystem::path RecordRun(int people, int seconds)
{
    namespace fs = std::filesystem;
    // The number of people is part of the name, so the runs with two and six keep apart. Whatever
    // stands at this path is deleted next, so that no older recording mixes with the new one.
    const fs::path folder = fs::temp_directory_path() / ("pavoret-replay-bench-" + std::to_string(people));
    fs::remove_all(folder);
    // An ofstream creates files but not folders, so these must exist before the streams below are
    // opened.
    for (const char* kind : {"Skel", "Color", "Depth"}) fs::create_directories(folder / kind);
    std::ofstream positions(folder / "Skel" / "Joint_Position.binary", std::ios::binary);
    std::ofstream orientations(folder / "Skel" / "Joint_Orientation.binary", std::ios::binary);
    std::ofstream stamps(folder / "Skel" / "liTimeStamp.binary", std::ios::binary);
    std::ofstream colorRaw(folder / "Color" / "Color_Raw_0.binary", std::ios::binary);
    std::ofstream depthRaw(folder / "Depth" / "Depth_Raw_0.binary", std::ios::binary);
    std::string colorIndex = FrameIndexHeader(), depthIndex = FrameIndexHeader();

    RuntimeOptions options;
    options.manualClock = true;
    auto simulation = CreateFromScenarioText("sensor a people=" + std::to_string(people) + "\n", "bench", options);
    Sensor* sensor = nullptr;
    simulation->OpenSensorByIndex(0, &sensor);
    sensor->Initialize(kInitUseAll);
    platform::Event colorEvent(true, false), depthEvent(true, false), skeletonEvent(true, false);
    StreamHandle color = InvalidStream(), depth = InvalidStream();
    sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &color);
    sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution640x480, 0, 2, depthEvent.Get(), &depth);
    sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0);
    // Skeleton records are numbered from 1 (raised before use), while colour and depth frames are
    // numbered from 0 (raised after use).
    std::int64_t skeletons = 0;
    std::uint32_t colors = 0, depths = 0;
    std::vector<char> values(kDepthRawFrameSize);
    // The clock moves half a frame period at a time, about 240 steps for four seconds, so frames
    // are drained at least as often as they fall due.
    for (double now = 0; now < seconds * 1000.0; now += 1000.0 / 60.0) {
        simulation->AdvanceTo(now);
        SkeletonFrame skeleton{};
        while (sensor->GetNextSkeletonFrame(0, &skeleton) == kOk) {
            sensor->SmoothSkeletonFrame(&skeleton, nullptr);
            std::uint8_t positionRecord[kSkeletonRecordSize], orientationRecord[kSkeletonRecordSize];
            for (int slot = 0; slot < kSkeletonCount; ++slot) {
                // Zeroed for each slot, so that a slot whose orientations are not filled in is
                // recorded as zeros and not as the previous skeleton's bones.
                BoneOrientation bones[kJointCount] = {};
                simulation->GetBoneOrientations(&skeleton.skeletons[slot], bones);
                // Each slot has its fixed place in the record, tracked or not, so records keep one
                // size and can be found by multiplication.
                FillPositionBlock(skeleton.skeletons[slot], positionRecord + slot * kSkeletonBlockSize);
                FillOrientationBlock(bones, orientationRecord + slot * kSkeletonBlockSize);
            }
            std::uint8_t stamp[kTimeStampRecordSize];
            FillTimeStampRecord(++skeletons, skeleton.frameNumber, skeleton.timeStamp, stamp);
            // Positions, orientations and time stamp get one record each per skeleton frame; the
            // nth records of the three files belong together.
            positions.write(reinterpret_cast<const char*>(positionRecord), sizeof positionRecord);
            orientations.write(reinterpret_cast<const char*>(orientationRecord), sizeof orientationRecord);
            stamps.write(reinterpret_cast<const char*>(stamp), sizeof stamp);
        }
        ImageFrame frame{};
        while (sensor->GetNextImageFrame(color, 0, &frame) == kOk) {
            LockedRect locked{};
            frame.texture->LockRect(0, &locked, nullptr, 0);
            // The pixels must be written while the texture is locked, and the frame released only
            // after the unlock.
            colorRaw.write(reinterpret_cast<const char*>(locked.bits), locked.size);
            frame.texture->UnlockRect(0);
            colorIndex += FormatFrameIndexLine({"Color_Raw_0.binary", colors++, frame.frameNumber, frame.timeStamp, 640, 480,
                                                FrameFileFormat::Raw, kImageColor, false});
            sensor->ReleaseImageFrame(color, &frame);
        }
        while (sensor->GetNextImageFrame(depth, 0, &frame) == kOk) {
            FrameTexture* extended = nullptr;
            std::int32_t nearMode = 0;
            // File and index advance together: if the texture can't be had, neither gets an entry
            // and `depths` stays put, so index numbers still match positions in the raw file.
            if (sensor->GetExtendedDepthTexture(depth, &frame, &nearMode, &extended) == kOk) {
                LockedRect locked{};
                extended->LockRect(0, &locked, nullptr, 0);
                const auto* pixels = reinterpret_cast<const DepthPixel*>(locked.bits);
                for (std::size_t i = 0; i < kDepthRawValues; ++i) {
                    // Stores the depth alone, low byte first and without the player index: 2000
                    // (0x07D0) becomes D0 07.
                    values[2 * i] = static_cast<char>(pixels[i].depth & 0xFF);
                    values[2 * i + 1] = static_cast<char>(pixels[i].depth >> 8);
                }
                extended->UnlockRect(0);
                extended->Release();
                depthRaw.write(values.data(), static_cast<std::streamsize>(values.size()));
                depthIndex += FormatFrameIndexLine({"Depth_Raw_0.binary", depths++, frame.frameNumber, frame.timeStamp, 640,
                                                    480, FrameFileFormat::Raw, kImageDepthAndPlayerIndex, false});
            }
            sensor->ReleaseImageFrame(depth, &frame);
        }
    }
    sensor->Shutdown();
    sensor->Release();
    // The temporary stream closes at the end of the statement. The raw and skeleton streams close
    // when the function returns, so the files are complete before a caller replays them.
    std::ofstream(folder / "Color" / "Color_Index.csv", std::ios::binary) << colorIndex;
    std::ofstream(folder / "Depth" / "Depth_Index.csv", std::ios::binary) << depthIndex;
    return folder;
}

// The same sensor replaying four seconds of a 640 x 480 run of it, in a loop: the frames are read from the files
// (mostly from the system's file cache) instead of rendered.
void BM_ReplayAt30fps(benchmark::State& state)
{
    // Recording happens before the timed loop and so isn't measured, but it is repeated whenever
    // the library calls this function again with another iteration count.
    const std::filesystem::path folder = RecordRun(static_cast<int>(state.range(0)), 4);
    // The number of people comes from the recording and isn't named here. Four seconds last about
    // 120 iterations, so longer measurements need the loop.
    RunSensorAt30fps(state, "sensor a replay=\"" + folder.u8string() + "\" loop=yes\n");
    // Comes after RunSensorAt30fps has returned, when the sensor that read these files has been
    // shut down and released.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReplayAt30fps)->Arg(2)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
