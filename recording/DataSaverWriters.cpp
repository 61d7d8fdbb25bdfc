// The recorder's writer passes: skeleton files, colour and depth bitmaps and raw files, and the finishing of a kind.
// Thread: the writer thread of each kind (one for all three kinds, or one each in the build with separate writers).
// A pass holds its kind's lock only to take run starts and one frame, or to dispose of the drained queue set.
#include "recording/DataSaver.h"

#include "recording/RecordingPaths.h"
#include "runtime/SensorRuntime.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr std::int32_t kAccessDenied = static_cast<std::int32_t>(0x80070005u);
constexpr std::int32_t kGeneralFailure = static_cast<std::int32_t>(0x80004005u);

std::size_t ImageBytes(std::uint32_t width, std::uint32_t height)
{
    return static_cast<std::size_t>(width) * height * 4;
}

}  // namespace

// --- Skeleton ---

WriteResult DataSaver::WriteSkeletonFrame(bool stopping)
{
    std::vector<RunStart> starts;
    SkeletonFrameTaken frame;
    bool haveFrame = false;
    bool finishing = false;
    {
        std::lock_guard<platform::Lock> guard(skeletonLock);
        if (!skeletonQueues) return WriteResult::Idle;
        SkeletonQueueSet& set = *skeletonQueues;
        RunStart start;
        while (set.runs.TakeDue(&start)) starts.push_back(std::move(start));
        if (!set.frameNumbers.empty()) {
            PopSkeletonFrame(&frame);
            haveFrame = true;
        } else if (stopping && !set.runs.HasRunStarts()) {
            // Drained: run starts just taken are applied first (a run without frames still leaves its files), then
            // the kind is finished. Disposed under the lock, so that a push never meets a set that is going away.
            skeletonQueues.reset();
            skeletonQueuesStale = true;
            finishing = true;
        }
    }

    bool ok = true;
    for (const RunStart& start : starts) ok = BeginSkeletonRun(start) && ok;
    if (finishing) return FinishSkeleton() ? WriteResult::Finished : WriteResult::Failed;
    if (!haveFrame) return ok ? WriteResult::Idle : WriteResult::Failed;

    const runtime::SkeletonData* const slots = frame.slots;
    const std::int32_t count = ++skeletonFrameCount;
    std::uint8_t positions[kSkeletonRecordSize];
    std::uint8_t orientations[kSkeletonRecordSize];
    std::uint8_t times[kTimeStampRecordSize];
    runtime::BoneOrientation bonesOfSlot[runtime::kJointCount];
    for (int slot = 0; slot < runtime::kSkeletonCount; ++slot) {
        // Cleared before each call, and again after a failed one: a slot never carries an earlier slot's bones.
        std::memset(bonesOfSlot, 0, sizeof bonesOfSlot);
        if (bones && runtime::Failed(bones->GetBoneOrientations(&slots[slot], bonesOfSlot))) {
            std::memset(bonesOfSlot, 0, sizeof bonesOfSlot);
        }
        FillPositionBlock(slots[slot], positions + slot * kSkeletonBlockSize);
        FillOrientationBlock(bonesOfSlot, orientations + slot * kSkeletonBlockSize);
    }
    FillTimeStampRecord(count, frame.frameNumber, frame.timeStamp, times);

    // A frame counts as written only when it went into all three files.
    if (!ok || !positionFile.Good() || !orientationFile.Good() || !timeStampFile.Good()) return WriteResult::Failed;
    bool written = positionFile.Write(positions, sizeof positions);
    written = orientationFile.Write(orientations, sizeof orientations) && written;
    written = timeStampFile.Write(times, sizeof times) && written;
    return written ? WriteResult::Written : WriteResult::Failed;
}

void DataSaver::PopSkeletonFrame(SkeletonFrameTaken* frame)
{
    SkeletonQueueSet& set = *skeletonQueues;
    for (int slot = 0; slot < runtime::kSkeletonCount; ++slot) {
        frame->slots[slot] = set.slots[slot].front();
        set.slots[slot].pop_front();
    }
    frame->frameNumber = set.frameNumbers.front();
    set.frameNumbers.pop_front();
    frame->timeStamp = set.timeStamps.front();
    set.timeStamps.pop_front();
    set.runs.Popped();
    skeletonQueuedBytes -= kSkeletonFrameBytes;
}

bool DataSaver::BeginSkeletonRun(const RunStart& start)
{
    // The same folder as the run being written: it goes on in the files it has, which hold the earlier frames.
    if (skeletonFolder && *skeletonFolder == start.folder && positionFile.IsOpen()) return true;
    bool ok = positionFile.Close();
    ok = orientationFile.Close() && ok;
    ok = timeStampFile.Close() && ok;
    skeletonFrameCount = 0;
    skeletonFolder = start.folder;
    const char16_t* const names[] = {u"%s\\Joint_Position.binary", u"%s\\Joint_Orientation.binary",
                                     u"%s\\liTimeStamp.binary"};
    BufferedFile* const streams[] = {&positionFile, &orientationFile, &timeStampFile};
    for (int i = 0; i < 3; ++i) {
        const std::optional<std::u16string> name = PrintPath(names[i], {start.folder});
        ok = (name && streams[i]->Open(files, *name)) && ok;
    }
    return ok;
}

bool DataSaver::FinishSkeleton()
{
    bool ok = positionFile.Close();
    ok = orientationFile.Close() && ok;
    ok = timeStampFile.Close() && ok;
    skeletonFrameCount = 0;
    skeletonFolder.reset();
    return ok;
}

// --- Colour and depth ---

WriteResult DataSaver::WriteColorFrame(bool stopping, std::int32_t format)
{
    return WriteImageFrame(Color(), stopping, format);
}

WriteResult DataSaver::WriteDepthFrame(bool stopping, std::int32_t format)
{
    return WriteImageFrame(Depth(), stopping, format);
}

WriteResult DataSaver::WriteImageFrame(ImageKind kind, bool stopping, std::int32_t format)
{
    const bool depth = kind.rawValues != nullptr;
    std::vector<RunStart> starts;
    ImageFrameTaken frame;
    bool haveFrame = false;
    bool finishing = false;
    {
        std::lock_guard<platform::Lock> guard(kind.lock);
        if (!kind.queues) return WriteResult::Idle;
        ImageQueueSet& set = *kind.queues;
        RunStart start;
        while (set.runs.TakeDue(&start)) starts.push_back(std::move(start));
        if (!set.images.empty()) {
            if (depth) {
                PopDepthFrame(&frame);
            } else {
                PopColorFrame(&frame);
            }
            haveFrame = true;
        } else if (stopping && !set.runs.HasRunStarts()) {
            kind.queues.reset();
            kind.queuesStale = true;
            finishing = true;
        }
    }

    bool ok = true;
    for (const RunStart& start : starts) ok = BeginImageRun(kind, start) && ok;
    if (finishing) return (depth ? FinishDepth() : FinishColor()) ? WriteResult::Finished : WriteResult::Failed;
    if (!haveFrame) return ok ? WriteResult::Idle : WriteResult::Failed;

    const std::int32_t number = ++kind.frameCount;
    if (!kind.folder) return WriteResult::Failed;
    bool written = false;
    if (format == kFormatBitmap) {
        const std::optional<std::u16string> name = PrintPath(kind.bitmapName, {*kind.folder, number});
        written = name && WriteBitmapFile(frame.width, frame.height, frame.pixels.data.get(), frame.pixels.count,
                                          *name) >= 0;
    } else if (format == kFormatRaw) {
        written = depth ? WriteDepthRaw(number, frame.depthValues)
                        : WriteColorRaw(frame.width, frame.height, number, frame.pixels);
    }
    return (written && ok) ? WriteResult::Written : WriteResult::Failed;
}

void DataSaver::PopColorFrame(ImageFrameTaken* frame) { PopImageFrame(Color(), frame); }

void DataSaver::PopDepthFrame(ImageFrameTaken* frame)
{
    PopImageFrame(Depth(), frame);
    frame->depthValues = std::move(rawDepthQueue.front());
    rawDepthQueue.pop_front();
    depthQueuedBytes -= kDepthRawFrameSize;
}

void DataSaver::PopImageFrame(ImageKind kind, ImageFrameTaken* frame)
{
    ImageQueueSet& set = *kind.queues;
    frame->pixels = std::move(set.images.front());
    set.images.pop_front();
    frame->width = set.widths.front();
    set.widths.pop_front();
    frame->height = set.heights.front();
    set.heights.pop_front();
    set.runs.Popped();
    kind.queuedBytes -= frame->pixels.count + kImageOverheadBytes;
}

bool DataSaver::BeginImageRun(ImageKind kind, const RunStart& start)
{
    if (kind.folder && *kind.folder == start.folder) {
        // The run goes on in the folder it is writing: numbering and the raw file carry on.
        if (start.openFiles && !kind.rawFile.IsOpen()) {
            kind.rawStart = kind.frameCount;
            return OpenRawFile(kind);
        }
        return true;
    }
    bool ok = kind.rawFile.Close();
    kind.frameCount = 0;
    kind.rawIndex = 0;
    kind.rawStart = 0;
    kind.folder = start.folder;
    if (start.openFiles) ok = OpenRawFile(kind) && ok;
    return ok;
}

bool DataSaver::OpenRawFile(ImageKind kind)
{
    const std::optional<std::u16string> name = PrintPath(kind.rawName, {*kind.folder, kind.rawIndex});
    if (!name) {
        // The open fails either way; the file before it is given up.
        (void)kind.rawFile.Close();
        return false;
    }
    return kind.rawFile.Open(files, *name);
}

bool DataSaver::WriteColorRaw(std::uint32_t width, std::uint32_t height, std::int32_t number,
                              const SharedBuffer<std::uint8_t>& pixels)
{
    // A picture whose buffer is smaller than its size says is never read past its end.
    const std::size_t bytes = ImageBytes(width, height);
    return bytes <= pixels.count && AppendRaw(Color(), number, pixels.data.get(), bytes);
}

bool DataSaver::WriteDepthRaw(std::int32_t number, const SharedBuffer<std::uint16_t>& depthValues)
{
    return depthValues.count == kDepthRawValues && AppendRaw(Depth(), number, depthValues.data.get(), kDepthRawFrameSize);
}

bool DataSaver::AppendRaw(ImageKind kind, std::int32_t number, const void* data, std::size_t size)
{
    bool ok = true;
    if (kind.rawFile.IsOpen() && number - kind.rawStart > kRawFrameSpan) {
        ok = kind.rawFile.Close();
        ++kind.rawIndex;
        // A file that did not open stays closed, so the write below fails and says so.
        (void)OpenRawFile(kind);
        kind.rawStart = number;
    } else if (!kind.rawFile.IsOpen()) {
        // No raw file yet (the form was switched to raw during the run) or the last open failed: begin one now,
        // holding as many frames as a run's first file. If it does not open, the write below fails and says so.
        (void)OpenRawFile(kind);
        kind.rawStart = number - 1;
    }
    return kind.rawFile.Write(data, size) && ok;
}

bool DataSaver::FinishColor() { return FinishImage(Color()); }

bool DataSaver::FinishDepth() { return FinishImage(Depth()); }

bool DataSaver::FinishImage(ImageKind kind)
{
    const bool ok = kind.rawFile.Close();
    kind.frameCount = 0;
    kind.rawIndex = 0;
    kind.rawStart = 0;
    kind.folder.reset();
    return ok;
}

std::int32_t DataSaver::WriteBitmapFile(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                                        std::size_t pixelBytes, const std::u16string& fileName)
{
    const std::size_t imageBytes = ImageBytes(width, height);
    if (!pixels || imageBytes > pixelBytes || imageBytes > 0xFFFFFFFFu - kBitmapHeaderSize) return kGeneralFailure;
    std::uint8_t headers[kBitmapHeaderSize];
    FillBitmapHeaders(width, height, headers);
    std::unique_ptr<RecordingFile> file = files.Create(fileName);
    if (!file) return kAccessDenied;
    bool ok = file->Write(headers, 14) && file->Write(headers + 14, 40) && file->Write(pixels, imageBytes);
    ok = file->Close() && ok;
    return ok ? 0 : kGeneralFailure;
}
