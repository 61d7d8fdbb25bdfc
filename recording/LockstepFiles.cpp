// Thread: the skeleton writer.
#include "recording/LockstepFiles.h"

#include <algorithm>
#include <cstring>

// Buffers one record per frame for each of several files and writes them so that all files advance
// by the same whole frames. Files are opened first, then each frame passes through MakeRoom and
// Append, and Flush moves the buffers to disk. The shared counts framesInFiles and framesBuffered
// hold for every file at once, so a short write in one file holds back the others. The buffer
// limit is at least one frame, since with zero MakeRoom could never succeed.
LockstepFiles::LockstepFiles(std::vector<std::size_t> recordSizes, std::size_t bufferedFrames)
    : files(recordSizes.size()), bufferedFramesLimit(std::max<std::size_t>(bufferedFrames, 1))
{
    for (std::size_t i = 0; i < files.size(); ++i) files[i].recordSize = recordSizes[i];
}

bool LockstepFiles::Open(std::size_t i, RecordingFileSystem& fileSystem, const std::u16string& path,
                         CreateMode mode)
{
    OneFile& f = files[i];
    if (f.file) return false;
    // Files opened one by one begin together: no frame is in any of them yet.
    if (!AnyOpen()) {
        // Counts left from an earlier set of files would make the next cut compute a length that
        // the new, empty files don't have.
        framesInFiles = 0;
        framesBuffered = 0;
        schedule.Refilled();
    }
    f.path = path;
    f.inFile = 0;
    f.buffer.clear();
    f.file = fileSystem.Create(path, mode);
    if (!f.file) {
        failedFile = i;
        return false;
    }
    f.buffer.reserve(bufferedFramesLimit * f.recordSize);
    return true;
}

bool LockstepFiles::AllOpen() const
{
    return std::all_of(files.begin(), files.end(), [](const OneFile& f) { return f.file != nullptr; });
}

bool LockstepFiles::AnyOpen() const
{
    return std::any_of(files.begin(), files.end(), [](const OneFile& f) { return f.file != nullptr; });
}

std::size_t LockstepFiles::FrameBytes() const
{
    std::size_t bytes = 0;
    for (const OneFile& f : files) bytes += f.recordSize;
    return bytes;
}

bool LockstepFiles::MakeRoom()
{
    if (!AllOpen()) return false;
    // The result of the flush below is ignored on purpose: it is false even when only part of the
    // buffer went out, and one freed frame is enough here.
    if (framesBuffered < bufferedFramesLimit) return true;
    (void)Flush();
    return framesBuffered < bufferedFramesLimit;
}

void LockstepFiles::Append(const void* const* records)
{
    // The wait that FlushIfDue measures starts with the first frame put into an empty buffer, not
    // with later ones.
    if (framesBuffered == 0) schedule.Refilled();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(records[i]);
        files[i].buffer.insert(files[i].buffer.end(), bytes, bytes + files[i].recordSize);
    }
    ++framesBuffered;
}

bool LockstepFiles::CutToCommonCount()
{
    bool ok = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        OneFile& f = files[i];
        const std::uint64_t common = framesInFiles * f.recordSize;
        if (!f.file || f.inFile == common) continue;
        if (f.file->Truncate(common)) {
            f.inFile = common;
        } else {
            failedFile = i;
            ok = false;
        }
    }
    return ok;
}

bool LockstepFiles::Flush()
{
    if (!AllOpen()) return framesBuffered == 0;
    // A cut that failed before is tried first: nothing goes after records that are not in every file.
    if (!CutToCommonCount()) return false;
    if (framesBuffered == 0) return true;

    // Each file is offered only the frames every file before it took whole, so that on a full disk the later ones
    // are not written only to be cut again.
    std::uint64_t taken = framesBuffered;
    // With records of 100 and 40 bytes and 5 frames buffered, a first file that takes 250 bytes
    // lowers taken to 2. The second is then offered 80 bytes. If it takes them, framesInFiles
    // grows by 2, the first file is cut by 50 bytes, and 3 frames stay buffered.
    for (std::size_t i = 0; i < files.size(); ++i) {
        OneFile& f = files[i];
        const std::size_t offered = static_cast<std::size_t>(taken) * f.recordSize;
        const std::size_t written = offered == 0 ? 0 : f.file->WritePart(f.buffer.data(), offered);
        f.inFile += written;
        if (written < offered) failedFile = i;
        taken = std::min<std::uint64_t>(taken, written / f.recordSize);
    }
    framesInFiles += taken;
    const bool cut = CutToCommonCount();
    for (OneFile& f : files) {
        // Done even when the cut failed: these frames are whole in every file, and keeping them
        // would write them twice.
        f.buffer.erase(f.buffer.begin(), f.buffer.begin() + static_cast<std::ptrdiff_t>(taken * f.recordSize));
    }
    framesBuffered -= taken;
    return cut && framesBuffered == 0;
}

bool LockstepFiles::FlushIfDue(Clock::time_point now, Clock::duration interval)
{
    if (framesBuffered == 0) return true;
    return schedule.FlushIfDue(now, interval, [this] { return Flush(); });
}

bool LockstepFiles::Close()
{
    if (!AnyOpen()) return true;
    // Must come before the loop, because writing and cutting need the files open. A failure here
    // still lets every file be closed.
    bool ok = Flush();
    for (OneFile& f : files) {
        if (!f.file) continue;
        if (!f.file->Close()) ok = false;
        f.file.reset();
        f.buffer.clear();
    }
    framesBuffered = 0;
    return ok;
}
