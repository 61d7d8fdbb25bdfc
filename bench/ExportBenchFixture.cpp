// Writes the runs that bench/export-bench.sh exports, through the recorder itself (DataSaver over the real file
// system) with the simulated room's pictures and people:
//   FOLDER/depth-run      300 raw depth frames at 640 x 480, with their frame index and run manifest
//   FOLDER/skeleton-run   ten minutes of skeleton frames at 30 a second (18000), two people tracked
//   FOLDER/color-run      300 colour bitmaps at 640 x 480 with their frame index and the skeleton frames beside them
//   FOLDER/noisy-color-run  the same bitmaps with a camera's noise over them (the simulated room's grain repeats
//                         from row to row, which compresses best unfiltered; a camera's noise does not)
//
//   export_bench_fixture FOLDER
#include "formats/FrameIndex.h"
#include "formats/RunManifest.h"
#include "formats/Text.h"
#include "recording/DataSaver.h"
#include "recording/RecordingFileSystem.h"
#include "recording/WriteResult.h"
#include "runtime/simulated/Render.h"
#include "runtime/simulated/Scene.h"
#include "runtime/simulated/SimulatedRuntime.h"
#include "runtime/simulated/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kDepthFrames = 300;
constexpr int kSkeletonFrames = 10 * 60 * 30;
// Scene time is this step times the frame number, while the recorded time stamps are computed
// apart in whole milliseconds.
constexpr double kFrameSeconds = 1.0 / 30;

std::u16string Wide(const fs::path& path) { return Utf16FromUtf8(path.string()); }

bool WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return file.good();
}

// Writer passes until the kind has finished; false when a write failed.
template <typename Pass>
bool Drain(Pass pass)
{
    // Any result but Failed or Finished asks for another pass, so the loop ends only if the pass
    // can come to report one of the two. Both callers therefore pass true to the write call,
    // unlike the calls inside their frame loops.
    for (;;) {
        const WriteResult result = pass();
        if (result == WriteResult::Failed) return false;
        if (result == WriteResult::Finished) return true;
    }
}

// A recorder writing into a new kind folder of a run, and the simulated room it records.
struct Recording {
    Recording(const fs::path& base, const char* kind, runtime::SensorRuntime& bones)
        : path(base / kind), saver(PlatformRecordingFileSystem(), &bones)
    {
        // This also creates the run's base folder above the kind folder, which WriteDepthRun needs
        // later for Run.json.
        fs::create_directories(path);
        folder = Wide(path);
    }
    fs::path path;
    std::u16string folder;
    DataSaver saver;
    simulated::Scene scene{7, 2};
    simulated::ScenePose pose;
};

bool WriteDepthRun(const fs::path& base, runtime::SensorRuntime& bones)
{
    Recording depth(base, "Depth", bones);
    DataSaver& saver = depth.saver;
    saver.OpenDepthRawFile(depth.folder);
    simulated::Renderer renderer;
    std::vector<runtime::DepthPixel> pixels(640 * 480);
    std::vector<std::uint16_t> millimetres(640 * 480);
    // The picture handed over with each frame keeps this constant fill; only the millimetre values
    // change from frame to frame.
    std::vector<std::uint8_t> display(640 * 480 * 4, 0x80);
    std::string index = FrameIndexHeader();
    for (int n = 0; n < kDepthFrames; ++n) {
        depth.scene.PoseAt(n * kFrameSeconds, depth.pose);
        renderer.RenderDepth(depth.pose, simulated::Tilt{}, 640, 480, simulated::kDefaultRange, true, pixels.data());
        for (std::size_t i = 0; i < pixels.size(); ++i) millimetres[i] = pixels[i].depth;
        const ImageView view{display.data(), 640, 480, static_cast<std::uint32_t>(display.size())};
        if (!saver.PushDepthFrame(view, millimetres.data(), depth.folder)) return false;
        // One writer pass follows each push on the same thread, so frames are written along the
        // way instead of all 300 waiting for the drain.
        if (saver.WriteDepthFrame(false, kFormatRaw) == WriteResult::Failed) return false;
        FrameIndexLine line;
        // The index is built by hand and must match how the saver splits its raw files: frame 199
        // is entry 199 of Depth_Raw_0, frame 200 is entry 0 of Depth_Raw_1, and the last, 299, is
        // entry 99. The expression knows two files only, so more than 400 frames would need
        // another rule.
        line.file = "Depth_Raw_" + std::to_string(n < 200 ? 0 : 1) + ".binary";
        line.index = static_cast<std::uint32_t>(n < 200 ? n : n - 200);
        line.frameNumber = static_cast<std::uint32_t>(n + 1);
        // Multiplying before dividing keeps rounding from adding up: frames 1, 2 and 3 get 33, 66
        // and 100 ms.
        line.timeStampMs = static_cast<std::int64_t>(n * 1000 / 30);
        line.width = 640;
        line.height = 480;
        line.fileFormat = FrameFileFormat::Raw;
        index += FormatFrameIndexLine(line);
    }
    // The drain comes before the index and manifest, so a run whose frames failed to write never
    // gets a manifest that calls it complete.
    if (!Drain([&] { return saver.WriteDepthFrame(true, kFormatRaw); })) return false;
    RunManifest manifest;
    manifest.complete = true;
    manifest.depth.recorded = true;
    manifest.depth.folder = "Depth";
    manifest.depth.fileFormat = "raw";
    manifest.depth.width = 640;
    manifest.depth.height = 480;
    // The constant is the true count here, since a failed push or write has already returned.
    manifest.depth.framesWritten = kDepthFrames;
    return WriteText(depth.path / "Depth_Index.csv", index) && WriteText(base / "Run.json", FormatRunManifest(manifest));
}

bool WriteSkeletonRun(const fs::path& base, runtime::SensorRuntime& bones)
{
    Recording skeleton(base, "Skel", bones);
    DataSaver& saver = skeleton.saver;
    saver.OpenSkeletonFiles(skeleton.folder);
    simulated::SkeletonTracker tracker;
    const std::uint32_t chosen[2] = {0, 0};
    runtime::SkeletonFrame frame;
    for (int n = 0; n < kSkeletonFrames; ++n) {
        skeleton.scene.PoseAt(n * kFrameSeconds, skeleton.pose);
        // The largest product, 17999 * 1000, still fits an int; the last frame is stamped 599966
        // ms.
        tracker.BuildFrame(skeleton.pose, simulated::Tilt{}, 0, chosen, 7, n * 1000 / 30, static_cast<std::uint32_t>(n + 1), frame);
        if (!saver.PushSkeletonFrame(frame, skeleton.folder)) return false;
        if (saver.WriteSkeletonFrame(false) == WriteResult::Failed) return false;
    }
    return Drain([&] { return saver.WriteSkeletonFrame(true); });
}

// A camera's noise: each colour value of a picture moved by a normal deviate of 2.5 levels, the same every run.
class CameraNoise {
public:
    CameraNoise()
    {
        std::mt19937 generator(5);
        std::normal_distribution<float> normal(0.0f, 2.5f);
        for (int& step : steps) step = static_cast<int>(std::lround(normal(generator)));
    }
    void Apply(std::vector<std::uint8_t>& bgra)
    {
        for (std::size_t i = 0; i < bgra.size(); ++i) {
            if (i % 4 == 3) continue;
            // A table of deviates read at random places: drawing one for each value would take most of the run.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            bgra[i] = static_cast<std::uint8_t>(std::clamp(bgra[i] + steps[state % steps.size()], 0, 255));
        }
    }

private:
    std::vector<int> steps = std::vector<int>(1 << 16);
    std::uint64_t state = 88172645463325252u;
};

bool WriteColorRun(const fs::path& base, runtime::SensorRuntime& bones, bool noisy)
{
    Recording color(base, "Color", bones);
    Recording skeleton(base, "Skel", bones);
    skeleton.saver.OpenSkeletonFiles(skeleton.folder);
    simulated::Renderer renderer;
    simulated::SkeletonTracker tracker;
    const std::uint32_t chosen[2] = {0, 0};
    runtime::SkeletonFrame frame;
    std::vector<std::uint8_t> picture(640 * 480 * 4);
    std::string index = FrameIndexHeader();
    CameraNoise noise;
    for (int n = 0; n < kDepthFrames; ++n) {
        const auto stamp = static_cast<std::int64_t>(n * 1000 / 30);
        color.scene.PoseAt(n * kFrameSeconds, color.pose);
        renderer.RenderColor(color.pose, simulated::Tilt{}, 640, 480, simulated::ColorLookup{}, picture.data());
        if (noisy) noise.Apply(picture);
        const ImageView view{picture.data(), 640, 480, static_cast<std::uint32_t>(picture.size())};
        if (!color.saver.PushColorFrame(view, color.folder)) return false;
        if (color.saver.WriteColorFrame(false, kFormatBitmap) == WriteResult::Failed) return false;
        tracker.BuildFrame(color.pose, simulated::Tilt{}, 0, chosen, 7, stamp, static_cast<std::uint32_t>(n + 1), frame);
        if (!skeleton.saver.PushSkeletonFrame(frame, skeleton.folder)) return false;
        if (skeleton.saver.WriteSkeletonFrame(false) == WriteResult::Failed) return false;
        FrameIndexLine line;
        line.file = std::to_string(n + 1) + "_Color.bmp";
        line.frameNumber = static_cast<std::uint32_t>(n + 1);
        line.timeStampMs = stamp;
        line.width = 640;
        line.height = 480;
        line.imageType = runtime::kImageColor;
        index += FormatFrameIndexLine(line);
    }
    return Drain([&] { return color.saver.WriteColorFrame(true, kFormatBitmap); }) &&
           Drain([&] { return skeleton.saver.WriteSkeletonFrame(true); }) &&
           WriteText(color.path / "Color_Index.csv", index);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: export_bench_fixture FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::remove_all(folder / "depth-run");
    fs::remove_all(folder / "skeleton-run");
    fs::remove_all(folder / "color-run");
    fs::remove_all(folder / "noisy-color-run");
    const auto bones = simulated::CreateRuntime(simulated::Scenario{}, simulated::RuntimeOptions{true});
    if (!WriteDepthRun(folder / "depth-run", *bones) || !WriteSkeletonRun(folder / "skeleton-run", *bones) ||
        !WriteColorRun(folder / "color-run", *bones, false) || !WriteColorRun(folder / "noisy-color-run", *bones, true)) {
        std::fprintf(stderr, "export_bench_fixture: cannot write the runs into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
