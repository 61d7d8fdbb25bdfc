// A recorded run read back from its folders: which kinds it holds, each kind's frames in the order they were
// written, and the bytes of any one frame. The frames are listed from the frame index files and the run manifest
// where the run has them, and otherwise from the files themselves (runs recorded before the index files existed):
// bitmap names and headers, raw files in the order of their numbers, split by the frame size that the manifest, or
// failing that the files' sizes and the common colour resolutions, give.
//
// Only what is whole is listed. What was left out, and why (a record cut short by a full disk, skeleton files of
// different lengths, a damaged index line, a missing file), is said in Notes(), one line each.
//
// Portable. A RecordedRun does not change once opened and may be shared between threads; a RecordedRunReader
// keeps the files it reads from open and is used by one thread at a time.
#pragma once

#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/RunManifest.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class RecordedKind { Color, Depth };

constexpr std::int32_t kUnknownImageType = -1;

// One colour or depth frame of a run.
struct RecordedFrame {
    // The file's name inside the kind's folder.
    std::u16string file;
    FrameFileFormat fileFormat = FrameFileFormat::Raw;
    // Raw files: the frame's first byte in the file (a depth frame always takes kDepthRawFrameSize bytes there).
    std::uint64_t offset = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The runtime's image type when the index or the manifest says it; kUnknownImageType when nothing does.
    std::int32_t imageType = kUnknownImageType;
    // The frame's number in its run: 1 for the first frame written, as the bitmap names count.
    std::int64_t count = 0;
    // The sensor's frame number and time stamp, from the index; `stamped` is false without one.
    bool stamped = false;
    std::uint32_t frameNumber = 0;
    std::int64_t timeStampMs = 0;
};

class RecordedRun {
public:
    // Reads the run in `baseFolder` (the folder that holds Skel, Color and Depth). Null, with `error` set, when the
    // folder cannot be read or holds no recorded frame at all.
    static std::shared_ptr<const RecordedRun> Open(const std::u16string& baseFolder, std::string* error);

    const std::u16string& Folder() const { return folder; }
    // Run.json, when the run has a readable one.
    const std::optional<RunManifest>& Manifest() const { return manifest; }
    const std::vector<std::string>& Notes() const { return notes; }

    // Whole skeleton frames (the shortest of the skeleton files, in whole records).
    std::size_t SkeletonFrames() const { return skeletonFrames; }
    bool HasOrientations() const { return hasOrientations; }
    // One record per skeleton frame when the run has its time-stamp file; empty otherwise.
    const std::vector<TimeStampRecord>& SkeletonStamps() const { return skeletonStamps; }

    // In the order they were written; background frames are not listed.
    const std::vector<RecordedFrame>& Frames(RecordedKind kind) const
    {
        return kind == RecordedKind::Color ? colorFrames : depthFrames;
    }
    // The path of a file in a kind's folder; `kindFolder` is kSkeletonFolderName, kColorFolderName or
    // kDepthFolderName.
    std::u16string PathOf(const char16_t* kindFolder, const std::u16string& file) const;

private:
    RecordedRun() = default;
    void ReadSkeleton();
    void ReadImages(RecordedKind kind);
    bool ListFromIndex(RecordedKind kind);
    void ListFromFiles(RecordedKind kind);
    void Note(std::string text) { notes.push_back(std::move(text)); }

    std::u16string folder;
    std::optional<RunManifest> manifest;
    std::vector<std::string> notes;
    std::size_t skeletonFrames = 0;
    bool hasOrientations = false;
    std::vector<TimeStampRecord> skeletonStamps;
    std::vector<RecordedFrame> colorFrames;
    std::vector<RecordedFrame> depthFrames;
};

// Reads the frames of one run. Every read checks what it finds (a file may have changed since the run was opened)
// and says what is wrong in `error` when it fails.
class RecordedRunReader {
public:
    explicit RecordedRunReader(std::shared_ptr<const RecordedRun> run);

    const RecordedRun& Run() const { return *run; }

    // Frame k's record of the positions file, or of the orientations file.
    bool ReadPositions(std::size_t k, std::uint8_t (&record)[kSkeletonRecordSize], std::string* error);
    bool ReadOrientations(std::size_t k, std::uint8_t (&record)[kSkeletonRecordSize], std::string* error);
    // A picture, colour frames in either form and depth bitmaps: width x height x 4 bytes (blue, green, red,
    // alpha; rows top first) into `pixels`, which has room for them.
    bool ReadPicture(RecordedKind kind, std::size_t frame, std::uint8_t* pixels, std::string* error);
    // A raw depth frame's width x height values in millimetres (the frame's own part of the 640 x 480 values).
    bool ReadDepthValues(std::size_t frame, std::uint16_t* millimetres, std::string* error);

private:
    // `file` in `kindFolder`, kept open for the next read.
    std::ifstream* Open(const char16_t* kindFolder, const std::u16string& file, std::string* error);
    bool ReadAt(const char16_t* kindFolder, const std::u16string& file, std::uint64_t offset, void* bytes,
                std::size_t size, std::string* error);

    std::shared_ptr<const RecordedRun> run;
    struct OpenFile {
        std::u16string path;
        std::ifstream stream;
    };
    // One per kind folder: reads go through the file last used there.
    OpenFile files[3];
};

// The picture size of a raw colour file's frames, found from the file's size alone (the run has neither an index
// nor a manifest), among the colour resolutions the program records (640 x 480 before 1280 x 960): a file that is
// not the run's last holds its share of frames (RawFramesInFile) exactly; the last holds at most its share, whole
// frames before a cut one. `previous` is the size found for the file before (0 x 0 for file 0): a last file that
// fits it keeps it. Nullopt when no size fits.
struct PictureSize {
    std::uint32_t width;
    std::uint32_t height;
};
std::optional<PictureSize> GuessRawColorSize(std::uint64_t fileSize, std::int32_t fileNumber, bool lastFile,
                                             PictureSize previous);
