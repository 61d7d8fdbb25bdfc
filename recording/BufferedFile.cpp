// Thread: the writer of the file's kind.
#include "recording/BufferedFile.h"

#include <cstring>

bool BufferedFile::Open(RecordingFileSystem& files, const std::u16string& newPath, CreateMode mode)
{
    // What was open before belongs to a finished part of the run, whose writer has closed it if it cared.
    (void)Close();
    path = newPath;
    inFile = 0;
    used = 0;
    file = files.Create(path, mode);
    if (!file) return false;
    if (!buffer) buffer.reset(new unsigned char[kBufferSize]);
    return true;
}

bool BufferedFile::MakeRoom(std::size_t size)
{
    if (!file || size > kBufferSize) return false;
    if (used + size <= kBufferSize) return true;
    // A flush that left bytes behind shows in the room that is left.
    (void)Flush();
    return used + size <= kBufferSize;
}

bool BufferedFile::Write(const void* data, std::size_t size)
{
    if (!file) return false;
    if (size <= kBufferSize) {
        if (!MakeRoom(size)) return false;
        if (used == 0) schedule.Refilled();
        std::memcpy(buffer.get() + used, data, size);
        used += size;
        return true;
    }
    // A whole frame goes straight to the file, after everything before it.
    if (!Flush()) return false;
    const std::size_t written = file->WritePart(data, size);
    inFile += written;
    return written == size;
}

bool BufferedFile::Flush()
{
    if (!file) return used == 0;
    if (used == 0) return true;
    const std::size_t written = file->WritePart(buffer.get(), used);
    inFile += written;
    if (written < used) std::memmove(buffer.get(), buffer.get() + written, used - written);
    used -= written;
    return used == 0;
}

bool BufferedFile::FlushIfDue(Clock::time_point now, Clock::duration interval)
{
    if (used == 0) return true;
    return schedule.FlushIfDue(now, interval, [this] { return Flush(); });
}

bool BufferedFile::CutTo(std::uint64_t size)
{
    if (!file || used != 0 || size > inFile) return false;
    if (!file->Truncate(size)) return false;
    inFile = size;
    return true;
}

bool BufferedFile::Close()
{
    if (!file) return true;
    bool ok = Flush();
    if (!file->Close()) ok = false;
    file.reset();
    // Bytes the disk never took are lost with the file. The buffer is kept for the next file of the kind.
    used = 0;
    return ok;
}
