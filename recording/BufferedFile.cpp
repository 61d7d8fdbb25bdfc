// Thread: the writer of the file's kind.
#include "recording/BufferedFile.h"

#include <cstring>

bool BufferedFile::Open(RecordingFileSystem& files, const std::u16string& path)
{
    // What was open before belongs to a finished part of the run, whose writer has closed it if it cared.
    (void)Close();
    failed = false;
    file = files.Create(path);
    if (!file) {
        failed = true;
        return false;
    }
    if (!buffer) buffer.reset(new unsigned char[kBufferSize]);
    used = 0;
    return true;
}

bool BufferedFile::Write(const void* data, std::size_t size)
{
    if (!Good()) return false;
    if (used + size <= kBufferSize) {
        std::memcpy(buffer.get() + used, data, size);
        used += size;
        return true;
    }
    if (!Flush()) return false;
    if (size < kBufferSize) {
        std::memcpy(buffer.get(), data, size);
        used = size;
        return true;
    }
    // A whole frame goes straight to the file rather than through the buffer.
    if (!file->Write(data, size)) failed = true;
    return !failed;
}

bool BufferedFile::Flush()
{
    if (used > 0 && !file->Write(buffer.get(), used)) failed = true;
    used = 0;
    return !failed;
}

bool BufferedFile::Close()
{
    if (!file) return true;
    bool ok = !failed && Flush();
    if (!file->Close()) ok = false;
    file.reset();
    // The buffer is kept for the next file of the kind; an idle recorder holds one per stream at most.
    used = 0;
    return ok;
}
