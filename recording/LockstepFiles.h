// Files that take one record each per frame (the three skeleton files), kept in step. After every flush, whatever
// the disk took, each file holds the same whole number of frames' records and nothing more: a file that took more
// than the others, or a part of a record, is cut back to the frames all of them hold. What the disk did not take
// stays buffered, in order, and goes out with the next flush that has room. So at the end of a run and after a
// failed write alike, record k of every file belongs to the same frame, and the files' record count is the count of
// frames in them. (A kill between a write and its cut can still leave the start of a record more, which a reader
// that takes whole records, and the smallest count of the files, never sees.)
//
// Thread: one thread at a time (the skeleton writer).
#pragma once

#include "recording/BufferedFile.h"
#include "recording/RecordingFileSystem.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LockstepFiles {
public:
    using Clock = std::chrono::steady_clock;

    // One file for each record size; at most `bufferedFrames` frames wait in memory for the disk.
    LockstepFiles(std::vector<std::size_t> recordSizes, std::size_t bufferedFrames);
    // Files still open here have no caller left to hear how their close went; the writers close theirs first.
    ~LockstepFiles() { (void)Close(); }
    LockstepFiles(const LockstepFiles&) = delete;
    LockstepFiles& operator=(const LockstepFiles&) = delete;

    std::size_t Count() const { return files.size(); }
    // Creates file `i` at `path` (it must not be open). True when it is open. Frames go in only once every file is
    // open, so files opened at different moments still begin in step.
    [[nodiscard]] bool Open(std::size_t i, RecordingFileSystem& fileSystem, const std::u16string& path,
                            CreateMode mode);
    bool IsOpen(std::size_t i) const { return files[i].file != nullptr; }
    bool AllOpen() const;
    bool AnyOpen() const;
    // The path of file `i` as last opened.
    const std::u16string& Path(std::size_t i) const { return files[i].path; }

    // True when one more frame can be buffered, after a flush if the buffer is full. False when a file is not open,
    // or the disk took too little to make room.
    [[nodiscard]] bool MakeRoom();
    // One frame: records[i] holds the record of file i. Only after MakeRoom said true.
    void Append(const void* const* records);
    // Hands what is buffered to the operating system, and cuts every file back to the frames all of them took. True
    // when nothing is left buffered and the files are in step.
    [[nodiscard]] bool Flush();
    // Flushes when the oldest buffered frame has waited `interval` (or the last failed try was that long ago). True
    // when nothing was due or the flush succeeded.
    [[nodiscard]] bool FlushIfDue(Clock::time_point now, Clock::duration interval);
    // Flushes, cuts and closes every file. True when every frame appended is in the files and they closed well;
    // frames the disk never took are lost with the buffer.
    [[nodiscard]] bool Close();

    // Frames whose records every file holds (since the files were opened).
    std::uint64_t FramesInFiles() const { return framesInFiles; }
    std::uint64_t FramesBuffered() const { return framesBuffered; }
    // The bytes of one frame in all files together.
    std::size_t FrameBytes() const;
    // Which file failed last, for the failure text.
    std::size_t FailedFile() const { return failedFile; }

private:
    struct OneFile {
        std::size_t recordSize = 0;
        std::unique_ptr<RecordingFile> file;
        std::u16string path;
        std::vector<unsigned char> buffer;
        // Bytes the file holds; more than framesInFiles records when a cut failed.
        std::uint64_t inFile = 0;
    };
    // Cuts every file that holds more than framesInFiles records back to them; false when a cut failed.
    bool CutToCommonCount();

    std::vector<OneFile> files;
    std::size_t bufferedFramesLimit;
    std::uint64_t framesInFiles = 0;
    std::uint64_t framesBuffered = 0;
    std::size_t failedFile = 0;
    FlushSchedule schedule;
};
