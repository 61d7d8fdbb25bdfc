// A recorded run read back from its folders: the skeleton frames, the colour and depth frames as RunFrames.h lists
// them (from the frame index files, or from the files themselves for runs recorded before the index files existed),
// the run manifest, and the bytes of any one frame. A bitmap that no index describes takes its size from its headers.
//
// Only what is whole is listed. What was left out, and why (a record cut short by a full disk, skeleton files of
// different lengths, a damaged index line, a missing file), is said in Notes(), one line each.
//
// Portable. A RecordedRun does not change once opened and may be shared between threads; a RecordedRunReader
// keeps the files it reads from open and is used by one thread at a time.
#pragma once

#include "formats/FileLayouts.h"
#include "formats/RunFrames.h"
#include "formats/RunManifest.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    // In the order they were written; background frames are not listed. Every frame's width and height are known.
    const std::vector<RunFrame>& Frames(FrameKind kind) const
    {
        return kind == FrameKind::Color ? colorFrames : depthFrames;
    }
    // The runtime's image type of the frame, from its index line or the manifest; nullopt when nothing says it.
    std::optional<std::int32_t> ImageTypeOf(FrameKind kind, const RunFrame& frame) const;
    // The path of a file in a kind's folder; `kindFolder` is kSkeletonFolderName, kColorFolderName or
    // kDepthFolderName.
    std::u16string PathOf(const char16_t* kindFolder, const std::u16string& file) const;

private:
    RecordedRun() = default;
    void ReadSkeleton();
    void ReadImages(FrameKind kind);
    void Note(std::string text) { notes.push_back(std::move(text)); }

    std::u16string folder;
    std::optional<RunManifest> manifest;
    std::vector<std::string> notes;
    std::size_t skeletonFrames = 0;
    bool hasOrientations = false;
    std::vector<TimeStampRecord> skeletonStamps;
    std::vector<RunFrame> colorFrames;
    std::vector<RunFrame> depthFrames;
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
    bool ReadPicture(FrameKind kind, std::size_t frame, std::uint8_t* pixels, std::string* error);
    // A raw depth frame's width x height values in millimetres (the frame's own part of the 640 x 480 values).
    bool ReadDepthValues(std::size_t frame, std::uint16_t* millimetres, std::string* error);

private:
    // `file` (UTF-8) in `kindFolder`, kept open for the next read.
    std::ifstream* Open(const char16_t* kindFolder, const std::string& file, std::string* error);
    bool ReadAt(const char16_t* kindFolder, const std::string& file, std::uint64_t offset, void* bytes,
                std::size_t size, std::string* error);

    std::shared_ptr<const RecordedRun> run;
    struct OpenFile {
        std::u16string path;
        std::ifstream stream;
    };
    // One per kind folder: reads go through the file last used there.
    OpenFile files[3];
    std::vector<std::uint8_t> bitmap;
};
