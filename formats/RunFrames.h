// The frames of a run's colour or depth folder in the order they were recorded, and where each lies: from the
// folder's frame index ("Color_Index.csv", "Depth_Index.csv") where the run has one, else from the files themselves
// (bitmaps in the order of their numbers, then the raw files in the order of theirs, each split into frames). The
// exporter and the replaying runtime both read a run through this listing.
//
// Frame sizes: from the index, else from the run manifest's first frame, else from the bitmap headers (read by the
// caller), else from the raw files' sizes (a raw file followed by another one holds a known number of frames), else
// 640 x 480. A raw frame always has a size that a sensor stream delivers (SensorFrameSize): nothing else in a raw
// file says where its frames begin, so an index line or a size that says otherwise is damage. Whatever cannot be
// placed, or is cut short, is reported with the file and the byte offset.
//
// Portable and stateless. It reads nothing itself: the caller lists the folder and reads the index file. Any thread.
#pragma once

#include "formats/FrameIndex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class FrameKind { Color, Depth };

// A file of the kind's folder as the caller listed it: its name (UTF-8) and size in bytes.
struct FolderFile {
    std::string name;
    std::uint64_t size = 0;
};

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The picture sizes a sensor's streams deliver: colour 640 x 480 and 1280 x 960; depth 80 x 60, 320 x 240 and
// 640 x 480.
bool SensorFrameSize(FrameKind kind, FrameSize size);
// Those sizes for a message: "640 x 480 or 1280 x 960".
std::string SensorFrameSizes(FrameKind kind);
// Bitmaps of larger pictures than this, far larger than any sensor's, are taken for damage.
constexpr std::uint64_t kLargestBitmapPixels = 4096ull * 4096ull;

struct RunFrame {
    // The file in the kind's folder, as the listing names it.
    std::string file;
    FrameFileFormat fileFormat = FrameFileFormat::Bitmap;
    // Raw files: where the frame's bytes start and how many there are (a depth frame always takes 614400 bytes, of
    // which the first width x height values belong to it). Bitmaps: 0 and the file's size.
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    // The picture's size; 0 x 0 for a bitmap that is not in an index (its headers say).
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // As the sensor delivered them with the frame; known only from an index.
    std::optional<std::uint32_t> frameNumber;
    std::optional<std::int64_t> timeStampMs;
    std::optional<std::int32_t> imageType;
    // One of the one-off frames of a background capture.
    bool background = false;
    // The line of the index file that lists the frame (2 for the first frame); 0 when no index lists it.
    std::size_t indexLine = 0;
};

// Damage found while listing: `file` (in the kind's folder), the byte offset where it shows, and what it is.
struct RunFrameProblem {
    std::string file;
    std::uint64_t offset = 0;
    std::string message;
};

struct RunFrameList {
    std::vector<RunFrame> frames;
    // The frame numbers and time stamps come from the index (up to its first damaged line, if any).
    bool indexed = false;
    std::vector<RunFrameProblem> problems;
    // Assumptions the listing had to make, and frames that are missing without a file being damaged.
    std::vector<std::string> warnings;
};

// The name of the kind's index file, in UTF-8.
std::string FrameIndexFileName(FrameKind kind);

// `indexText`: the index file's contents, or null when the folder has none. `recordedSize`: the size of the kind's
// first frame from the run manifest, if the run has one (0 x 0 counts as unknown, and so does a size no sensor
// delivers, with a warning).
RunFrameList ListRunFrames(FrameKind kind, const std::vector<FolderFile>& folder, const std::string* indexText,
                           std::optional<FrameSize> recordedSize);

// What the kind's folder files are: a bitmap or raw file of the kind with its number (the bitmap's frame count or
// the raw file's number), or nullopt for any other file. Names are matched without regard to case.
struct FrameFileName {
    FrameFileFormat fileFormat;
    std::int64_t number;
};
std::optional<FrameFileName> ParseFrameFileName(FrameKind kind, std::string_view name);

// The picture of a bitmap frame read whole from its file (`size` bytes at `bytes`): rows top first, 4 bytes a pixel
// (blue, green, red, alpha). nullopt, with `problem` set, when the file is not a bitmap as the recorder writes them,
// is cut short, or disagrees with the size its index line gives.
struct BitmapFrame {
    const std::uint8_t* pixels;
    std::uint32_t width;
    std::uint32_t height;
};
std::optional<BitmapFrame> ReadBitmapFrame(const RunFrame& frame, const std::uint8_t* bytes, std::size_t size,
                                           RunFrameProblem* problem);
