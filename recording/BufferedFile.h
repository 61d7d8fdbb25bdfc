// A buffered binary output stream over a RecordingFile, for the files that take many small records (skeleton files,
// frame indexes) or frame after frame (raw files).
//
// It never cuts what it was given into pieces that a reader could mistake for records: a write is taken whole or not
// at all, and what the operating system did not take when the disk was full stays buffered, in order, and goes out
// with the next flush that succeeds. So a file holds whole records up to its last flush, plus at most the start of
// one more, whatever happens to the program afterwards.
//
// Thread: one thread at a time (the writer of its kind).
#pragma once

#include "recording/RecordingFileSystem.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// When a buffer is flushed: once its oldest byte has waited an interval, and after a failed try, once that try is
// an interval ago. The caller's clock gives the times, so that tests can move time on.
class FlushSchedule {
public:
    using Clock = std::chrono::steady_clock;
    // The buffer was empty and takes bytes again.
    void Refilled() { waitingNoted = false; }
    // Calls `flush` (which returns true when it left nothing behind) when a flush is due for a buffer that holds
    // bytes. True when nothing was due or the flush succeeded.
    template <typename Flush>
    bool FlushIfDue(Clock::time_point now, Clock::duration interval, Flush flush)
    {
        if (!waitingNoted) {
            waitingSince = now;
            waitingNoted = true;
        }
        if (now - waitingSince < interval) return true;
        if (flush()) return true;
        waitingSince = now;
        return false;
    }

private:
    Clock::time_point waitingSince{};
    bool waitingNoted = false;
};

class BufferedFile {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kBufferSize = 256 * 1024;

    BufferedFile() = default;
    // A stream still open here has no caller left to hear how its close went; the writers close theirs first.
    ~BufferedFile() { (void)Close(); }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Closes what is open, then creates `path` as `mode` says. True when the file is open.
    [[nodiscard]] bool Open(RecordingFileSystem& files, const std::u16string& path,
                            CreateMode mode = CreateMode::Replace);
    bool IsOpen() const { return file != nullptr; }
    const std::u16string& Path() const { return path; }

    // True when `size` bytes can be buffered now, after handing what is buffered to the operating system if the
    // buffer has no room for them. False when the file is not open or the disk took too little.
    [[nodiscard]] bool MakeRoom(std::size_t size);
    // Takes `size` bytes whole or not at all: buffered when they fit (see MakeRoom), and a block larger than the
    // buffer straight to the file after what is buffered. False when nothing was taken, or when a large block went
    // only part way (a full disk): the file then ends in a part of it.
    [[nodiscard]] bool Write(const void* data, std::size_t size);
    // Hands what is buffered to the operating system; what it did not take stays for the next try. True when
    // nothing is left.
    [[nodiscard]] bool Flush();
    // Flushes when the oldest buffered byte has waited `interval` (or the last failed try was that long ago). True
    // when nothing was due or the flush succeeded.
    [[nodiscard]] bool FlushIfDue(Clock::time_point now, Clock::duration interval);
    // Cuts the file back to its first `size` bytes, which must all be in it (nothing buffered after them); the next
    // write goes there. True when it was cut.
    [[nodiscard]] bool CutTo(std::uint64_t size);
    // Flushes and closes. True when nothing was open, or when every byte taken is in the file and it closed well.
    [[nodiscard]] bool Close();

    // Bytes the operating system has taken for the file now open, or for the last one closed.
    std::uint64_t BytesInFile() const { return inFile; }
    // BytesInFile and what is still buffered.
    std::uint64_t BytesTaken() const { return inFile + used; }

private:
    std::unique_ptr<RecordingFile> file;
    std::u16string path;
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t used = 0;
    std::uint64_t inFile = 0;
    FlushSchedule schedule;
};
