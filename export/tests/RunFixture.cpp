/*
 * Builds repeatable test input and turns it into a run folder on disk. The Make functions compute
 * pictures, depths and skeletons from a frame number, so a test can rebuild what was recorded and
 * compare. A recording call creates its own DataSaver on the shared simulated runtime, opens
 * whatever files its format needs, pushes all its frames, and then repeats write passes until the
 * saver reports the end. Index, manifest and raw edits go through Write, relative to the run
 * folder `base`. Exports land beside it under `root`, which the constructor empties and the
 * destructor deletes.
 */
#include "export/tests/RunFixture.h"

#include "formats/Text.h"
#include "recording/DataSaver.h"
#include "recording/RecordingFileSystem.h"
#include "recording/WriteResult.h"
#include "runtime/simulated/SimulatedRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fixture {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // Stream buffer iterators take the bytes as they are, without skipping whitespace. A file that
    // did not open compares equal to the end iterator at once, which gives the empty result.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::filesystem::path& path)
{
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const fs::path& path) { return Utf16FromUtf8(path.string()); }

// Writer passes until the kind reports that it has finished; fails the test if it never does or a write fails.
template <typename Pass>
void DrainUntilFinished(Pass pass, const char* kind)
{
    // The bound turns a saver that never finishes into a test failure instead of a hang.
    for (int passes = 0; passes < 100000; ++passes) {
        const WriteResult result = pass();
        // A fatal assertion leaves just this helper, not the test that called it, so the recording
        // methods call it as their last step.
        ASSERT_NE(WriteResult::Failed, result) << kind;
        if (result == WriteResult::Finished) return;
    }
    FAIL() << kind << " never finished";
}

}  // namespace

Picture MakePicture(std::uint32_t width, std::uint32_t height, int frame)
{
    // Widening the first factor makes the whole product 64-bit on 64-bit platforms, before the
    // multiplication could wrap at 32 bits.
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::size_t i = 0; i < picture.bgra.size(); ++i) {
        // The term i * 13 alone repeats every 256 bytes; i / 1024 shifts the pattern by one after
        // each 1024 bytes, and the frame shifts all of it by 29. Byte 1024 of frame 1 is 13312 + 1
        // + 29 = 13342, which leaves 30. Alpha follows the pattern too and is not fixed at 255.
        picture.bgra[i] = static_cast<std::uint8_t>((i * 13 + i / 1024 + static_cast<std::size_t>(frame) * 29) % 256);
    }
    return picture;
}

DepthFrame MakeDepthFrame(std::uint32_t width, std::uint32_t height, int frame)
{
    // Adding 100 to the frame keeps the display picture apart from the colour picture of the same
    // frame: 100 * 29 leaves 84 modulo 256, so each byte differs. The millimetres buffer has 640 *
    // 480 values whatever the size asked for, so width * height must not exceed 307200.
    DepthFrame depth{MakePicture(width, height, frame + 100), std::vector<std::uint16_t>(640 * 480, 0)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // At x 10, y 20 in frame 1 this is 500 + (70 + 100 + 11) = 681. The remainder keeps
            // the result between 500 and 4499.
            std::uint16_t mm = static_cast<std::uint16_t>(500 + (x * 7 + y * 5 + static_cast<std::uint32_t>(frame) * 11) % 4000);
            // Holes are blocks 4 pixels wide and 3 high, lying in diagonal bands that move with
            // the frame. In frame 0 the top left block is one.
            if ((x / 4 + y / 3 + static_cast<std::uint32_t>(frame)) % 9 == 0) mm = 0;
            depth.millimetres[std::size_t{y} * width + x] = mm;
        }
    }
    // The extremes are set after the loop because the hole pattern would overwrite them: in frame
    // 0 both positions lie in a hole.
    depth.millimetres[1] = 1;
    depth.millimetres[2] = 65535;
    return depth;
}

runtime::SkeletonFrame MakeSkeletonFrame(std::uint32_t frameNumber, std::int64_t timeStamp)
{
    runtime::SkeletonFrame frame;
    // Clearing the whole struct leaves the slots not filled below at zero and gives padding bytes
    // a fixed value as well.
    std::memset(&frame, 0, sizeof frame);
    frame.frameNumber = frameNumber;
    frame.timeStamp = timeStamp;
    const float n = static_cast<float>(frameNumber);
    runtime::SkeletonData& tracked = frame.skeletons[1];
    tracked.trackingState = runtime::kSkeletonTracked;
    for (int j = 0; j < runtime::kJointCount; ++j) {
        // Joint 10 of frame 10 lies at about (-0.02, -0.013, 2.168), so signs change along the
        // skeleton.
        tracked.joints[j] = {-0.4f + 0.037f * j + 0.001f * n, 0.9f - 0.0913f * j, 2.1f + 0.0071f * j - 0.0003f * n, 1};
        tracked.jointStates[j] = runtime::kJointTracked;
    }
    // Numbers whose text forms need care: a negative zero, a tiny and a large value.
    tracked.joints[3].x = -0.0f;
    tracked.joints[4].y = 1.0e-7f * (1 + n);
    tracked.joints[5].z = 12345.678f;
    runtime::SkeletonData& partly = frame.skeletons[4];
    partly.trackingState = runtime::kSkeletonTracked;
    for (int j = 0; j < runtime::kJointCount; ++j) {
        partly.joints[j] = {0.5f - 0.02f * j, 0.1f * static_cast<float>(j % 5) - 0.3f, 3.3f + 0.01f * n, 1};
        // Joints 0, 1 and 2 are not tracked, inferred and tracked, and the cycle repeats. Joints
        // that are not tracked still carry a position.
        partly.jointStates[j] = j % 3 == 0 ? runtime::kJointNotTracked : j % 3 == 1 ? runtime::kJointInferred
                                                                                    : runtime::kJointTracked;
    }
    return frame;
}

// `base` is built from `root`, so `root` must stay declared before it. Two live fixtures must not
// share a name, since the second would delete the first one's files.
RunFixture::RunFixture(const std::string& name)
    : root(fs::temp_directory_path() / ("pavoret-export-test-" + name)), base(root / "run"),
      bones(simulated::CreateRuntime(simulated::Scenario{}, simulated::RuntimeOptions{true}))
{
    fs::remove_all(root);
    fs::create_directories(base);
}

RunFixture::~RunFixture()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor;
    // the next fixture of that name clears what is left.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

fs::path RunFixture::Out(const std::string& name) const { return root / name; }
std::string RunFixture::BaseText() const { return base.string(); }
std::string RunFixture::OutText(const std::string& name) const { return Out(name).string(); }

std::u16string RunFixture::Folder(const char* kind) const
{
    const fs::path folder = base / kind;
    fs::create_directories(folder);
    return Wide(folder);
}

void RunFixture::RecordSkeleton(const std::vector<runtime::SkeletonFrame>& frames)
{
    DataSaver saver(PlatformRecordingFileSystem(), bones.get());
    const std::u16string folder = Folder("Skel");
    saver.OpenSkeletonFiles(folder);
    for (const runtime::SkeletonFrame& frame : frames) ASSERT_TRUE(saver.PushSkeletonFrame(frame, folder));
    DrainUntilFinished([&] { return saver.WriteSkeletonFrame(true); }, "skeleton");
}

void RunFixture::RecordColor(const std::vector<Picture>& pictures, std::int32_t format)
{
    DataSaver saver(PlatformRecordingFileSystem(), bones.get());
    const std::u16string folder = Folder("Color");
    // The raw format needs its file opened before the first push; bitmaps skip this step.
    if (format == kFormatRaw) saver.OpenColorRawFile(folder);
    for (const Picture& p : pictures) {
        const ImageView view{p.bgra.data(), p.width, p.height, static_cast<std::uint32_t>(p.bgra.size())};
        ASSERT_TRUE(saver.PushColorFrame(view, folder));
    }
    DrainUntilFinished([&] { return saver.WriteColorFrame(true, format); }, "colour");
}

void RunFixture::RecordDepth(const std::vector<DepthFrame>& frames, std::int32_t format)
{
    DataSaver saver(PlatformRecordingFileSystem(), bones.get());
    const std::u16string folder = Folder("Depth");
    if (format == kFormatRaw) saver.OpenDepthRawFile(folder);
    for (const DepthFrame& d : frames) {
        const Picture& p = d.display;
        const ImageView view{p.bgra.data(), p.width, p.height, static_cast<std::uint32_t>(p.bgra.size())};
        ASSERT_TRUE(saver.PushDepthFrame(view, d.millimetres.data(), folder));
    }
    DrainUntilFinished([&] { return saver.WriteDepthFrame(true, format); }, "depth");
}

RunFixture::EveryKind RunFixture::RecordEveryKind(int frames, std::uint32_t colorWidth, std::uint32_t colorHeight,
                                                  std::uint32_t depthWidth, std::uint32_t depthHeight)
{
    EveryKind recorded;
    std::vector<runtime::SkeletonFrame> skeleton;
    for (int i = 0; i < frames; ++i) {
        // Frame 2 gets number 12 and time 1066. Skeletons are not returned, but the same call
        // rebuilds them.
        skeleton.push_back(MakeSkeletonFrame(static_cast<std::uint32_t>(10 + i), 1000 + 33 * i));
        recorded.pictures.push_back(MakePicture(colorWidth, colorHeight, i));
        recorded.depth.push_back(MakeDepthFrame(depthWidth, depthHeight, i));
    }
    RecordSkeleton(skeleton);
    RecordColor(recorded.pictures, kFormatBitmap);
    RecordDepth(recorded.depth, kFormatRaw);
    return recorded;
}

void RunFixture::WriteIndex(const char* kindFolder, const char* indexName, const std::vector<FrameIndexLine>& lines)
{
    std::string text = FrameIndexHeader();
    for (const FrameIndexLine& line : lines) text += FormatFrameIndexLine(line);
    Write(std::string(kindFolder) + "/" + indexName, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void RunFixture::WriteManifest(const RunManifest& manifest)
{
    const std::string text = FormatRunManifest(manifest);
    Write("Run.json", std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> RunFixture::Read(const std::string& relative) const
{
    std::ifstream file(base / relative, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void RunFixture::Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
{
    const fs::path path = base / relative;
    fs::create_directories(path.parent_path());
    // Binary mode keeps newline bytes unchanged, and truncation replaces an earlier file of the
    // same name.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

void RunFixture::Cut(const std::string& relative, std::uint64_t size) const
{
    // `size` is the length that remains, not the amount removed. A missing file throws.
    fs::resize_file(base / relative, size);
}

}  // namespace fixture
