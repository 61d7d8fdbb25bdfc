// Small recorded runs for the exporter's tests, written into a fresh folder by the recorder itself (DataSaver over
// the real file system) and, where a test wants them, with the frame index and run manifest written by formats/.
#pragma once

#include "formats/FrameIndex.h"
#include "formats/RunManifest.h"
#include "runtime/RuntimeTypes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace runtime {
class SensorRuntime;
}

namespace fixture {

// A picture of width x height pixels of 4 bytes (blue, green, red, alpha), with contents that differ per frame.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};
Picture MakePicture(std::uint32_t width, std::uint32_t height, int frame);

// A depth frame: its display picture and its millimetres (the first width x height values count, width a row).
struct DepthFrame {
    Picture display;
    std::vector<std::uint16_t> millimetres;
};
// Depths from 500 to 4500 mm with holes (0) and the extremes 1 and 65535 somewhere.
DepthFrame MakeDepthFrame(std::uint32_t width, std::uint32_t height, int frame);

// A skeleton frame with slot 1 tracked (every joint), slot 4 partly inferred and partly not tracked, the other slots
// empty; values that differ per frame and joint, some of them awkward for text (negative, tiny, large).
runtime::SkeletonFrame MakeSkeletonFrame(std::uint32_t frameNumber, std::int64_t timeStamp);

// A whole file, bytes or text; empty when it cannot be read.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);
std::string ReadText(const std::filesystem::path& path);

class RunFixture {
public:
    // A run folder of its own under the system's temporary folder, empty at the start and removed at the end.
    explicit RunFixture(const std::string& name);
    ~RunFixture();
    RunFixture(const RunFixture&) = delete;
    RunFixture& operator=(const RunFixture&) = delete;

    const std::filesystem::path& Base() const { return base; }
    // A folder beside the run for an export of it (not made).
    std::filesystem::path Out(const std::string& name = "out") const;
    std::string BaseText() const;
    std::string OutText(const std::string& name = "out") const;

    void RecordSkeleton(const std::vector<runtime::SkeletonFrame>& frames);
    // `format`: kFormatBitmap or kFormatRaw.
    void RecordColor(const std::vector<Picture>& pictures, std::int32_t format);
    void RecordDepth(const std::vector<DepthFrame>& frames, std::int32_t format);

    // `frames` frames of each kind: skeleton frames, colour bitmaps, raw depth. What was recorded comes back.
    struct EveryKind {
        std::vector<Picture> pictures;
        std::vector<DepthFrame> depth;
    };
    EveryKind RecordEveryKind(int frames, std::uint32_t colorWidth, std::uint32_t colorHeight, std::uint32_t depthWidth,
                              std::uint32_t depthHeight);

    // The index and manifest as a newer recorder writes them.
    void WriteIndex(const char* kindFolder, const char* indexName, const std::vector<FrameIndexLine>& lines);
    void WriteManifest(const RunManifest& manifest);

    std::vector<std::uint8_t> Read(const std::string& relative) const;
    void Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const;
    void Cut(const std::string& relative, std::uint64_t size) const;

private:
    std::u16string Folder(const char* kind) const;

    std::filesystem::path root;
    std::filesystem::path base;
    std::unique_ptr<runtime::SensorRuntime> bones;
};

}  // namespace fixture
