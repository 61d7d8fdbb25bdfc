// Motion-JPEG video in an AVI file, which common players, ffmpeg and video annotation tools open: one video stream
// of JPEG pictures at a fixed rate, every frame a key frame. Files past 1 GiB go on in further RIFF segments with
// the OpenDML (AVI 2.0) indexes, as long recordings need; the first segment also has the older index, so that
// players that know no more still play it from the start.
//
// Portable; one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace exporting {

class MjpegAviWriter {
public:
    // `segmentLimit`: the largest RIFF segment (tests make it small).
    explicit MjpegAviWriter(std::uint64_t segmentLimit = kSegmentLimit) : segmentLimit(segmentLimit) {}
    ~MjpegAviWriter();
    MjpegAviWriter(const MjpegAviWriter&) = delete;
    MjpegAviWriter& operator=(const MjpegAviWriter&) = delete;

    // `rate` frames a second, as rate numerator / denominator.
    [[nodiscard]] bool Create(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                              std::uint32_t rateNumerator, std::uint32_t rateDenominator, std::string* error);
    [[nodiscard]] bool AddFrame(const std::vector<std::uint8_t>& jpeg, std::string* error);
    // Writes the indexes and the headers' counts; true when everything reached the file.
    [[nodiscard]] bool Close(std::string* error);

    std::uint64_t Frames() const { return frames; }

    // A segment is closed before it would grow past this (a RIFF chunk's size is 32 bits; 1 GiB is where the
    // writers players know best stop).
    static constexpr std::uint64_t kSegmentLimit = std::uint64_t{1} << 30;

private:
    struct Entry {
        std::uint64_t offset;  // of the chunk's data
        std::uint32_t size;
    };
    struct Segment {
        std::uint64_t riffAt;
        std::uint64_t moviAt;  // of the movi list's "movi"
        std::vector<Entry> entries;
    };
    struct IndexEntry {
        std::uint64_t offset;
        std::uint32_t size;
        std::uint32_t frames;
    };

    bool Put(const void* data, std::size_t size);
    bool Put32(std::uint32_t value);
    bool PutFourCc(const char (&code)[5]);
    bool Patch32(std::uint64_t at, std::uint32_t value);
    bool BeginSegment();
    bool EndSegment();
    bool WriteHeaders();
    bool Fail(std::string* error, const std::string& what);

    const std::uint64_t segmentLimit;
    std::FILE* file = nullptr;
    std::uint64_t position = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rateNumerator = 30;
    std::uint32_t rateDenominator = 1;
    std::uint64_t frames = 0;
    std::uint32_t largest = 0;
    std::vector<Segment> segments;
    std::vector<IndexEntry> superIndex;
    std::uint64_t firstSegmentFrames = 0;
    std::uint32_t firstRiffSize = 0;
};

}  // namespace exporting
