// A buffered binary output stream over a RecordingFile, for the files that take many small records (skeleton) or
// frame after frame (raw files). Like a file stream it has a failed state: once a write fails, every later write
// fails too until the stream is opened again.
//
// Thread: one thread at a time (the writer of its kind).
#pragma once

#include "recording/RecordingFileSystem.h"

#include <cstddef>
#include <memory>
#include <string>

class BufferedFile {
public:
    static constexpr std::size_t kBufferSize = 256 * 1024;

    BufferedFile() = default;
    // A stream still open here has no caller left to hear how its close went; the writers close theirs first.
    ~BufferedFile() { (void)Close(); }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Closes what is open, then creates or truncates `path`. True when the file is open and usable.
    [[nodiscard]] bool Open(RecordingFileSystem& files, const std::u16string& path);
    bool IsOpen() const { return file != nullptr; }
    // Open and no write has failed.
    bool Good() const { return file != nullptr && !failed; }
    // True when the bytes were taken (buffered or written); false in the failed state or when a write failed.
    [[nodiscard]] bool Write(const void* data, std::size_t size);
    // Writes what is buffered and closes the file. True when nothing was open, or when the file was closed with
    // everything buffered written.
    [[nodiscard]] bool Close();

private:
    [[nodiscard]] bool Flush();

    std::unique_ptr<RecordingFile> file;
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t used = 0;
    bool failed = false;
};
