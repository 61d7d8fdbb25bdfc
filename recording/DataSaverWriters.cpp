// The recorder's writer passes: skeleton files, colour and depth bitmaps, raw files and frame indexes, background
// tables, and the finishing of a kind. Thread: the writer thread of each kind (one for all three kinds, or one each
// in the build with separate writers). A pass holds its kind's lock only to take run starts and one entry, or to
// dispose of the drained queue set.
#include "recording/DataSaver.h"

#include "formats/FrameIndex.h"
#include "formats/Text.h"
#include "recording/BackgroundTable.h"
#include "recording/RecordingPaths.h"
#include "recording/SkeletonBlocks.h"
#include "runtime/SensorRuntime.h"

#include <algorithm>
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

// The file's own name, without its folder.
std::string FileNameOf(const std::u16string& path)
{
    const std::size_t slash = path.rfind(u'\\');
    return Utf8FromUtf16(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

std::u16string CannotCreate(const std::u16string& path) { return u"Cannot create " + path + u"."; }

std::u16string CannotWrite(const std::u16string& path) { return u"Cannot write " + path + u" (is the disk full?)."; }

std::u16string Mebibytes(std::uint64_t bytes)
{
    const std::string digits = std::to_string(bytes >> 20);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

WriteResult DataSaver::Outcome(const RunFiles& writer, WriteResult result) const
{
    // Once a run of the kind has failed, nothing it does later may look like success.
    const bool looksWell = result == WriteResult::Written || result == WriteResult::Finished;
    return writer.failed && looksWell ? WriteResult::Failed : result;
}

std::u16string DataSaver::WithinRun(const RunFiles& writer, std::u16string text)
{
    // Files are named within the run's folder, which the panel and the manifest give already: short enough to read.
    if (!writer.run) return text;
    const std::u16string base = writer.run->BaseFolder() + u"\\";
    for (std::size_t at = text.find(base); at != std::u16string::npos; at = text.find(base, at)) {
        text.erase(at, base.size());
    }
    return text;
}

void DataSaver::Fail(RecordedKind kind, RunFiles& writer, const std::u16string& failure)
{
    writer.failed = true;
    if (writer.run) writer.run->KindFailed(kind, WithinRun(writer, failure));
}

// --- Skeleton ---

WriteResult DataSaver::WriteSkeletonFrame(bool stopping)
{
    std::vector<RunStart> starts;
    SkeletonFrameTaken frame;
    bool haveFrame = false;
    bool finishing = false;
    {
        std::lock_guard<platform::Lock> guard(skeleton.lock);
        if (!skeleton.queues) return WriteResult::Idle;
        SkeletonQueueSet& set = *skeleton.queues;
        RunStart start;
        while (set.runs.TakeDue(&start)) starts.push_back(std::move(start));
        if (!set.frameNumbers.empty()) {
            for (int slot = 0; slot < runtime::kSkeletonCount; ++slot) {
                frame.slots[slot] = set.slots[slot].front();
                set.slots[slot].pop_front();
            }
            frame.frameNumber = set.frameNumbers.front();
            set.frameNumbers.pop_front();
            frame.timeStamp = set.timeStamps.front();
            set.timeStamps.pop_front();
            set.runs.Popped();
            skeleton.queuedBytes -= kSkeletonFrameBytes;
            haveFrame = true;
        } else if (stopping && !set.runs.HasRunStarts()) {
            // Drained: run starts just taken are applied first (a run without frames still leaves its files), then
            // the kind is finished. Disposed under the lock, so that a push never meets a set that is going away.
            skeleton.queues.reset();
            skeleton.queuesStale = true;
            finishing = true;
        }
    }

    const bool failedBefore = skeleton.writer.failed;
    for (const RunStart& start : starts) BeginSkeletonRun(start);
    if (finishing) {
        EndSkeletonRun();
        return Outcome(skeleton.writer, WriteResult::Finished);
    }
    if (haveFrame) return Outcome(skeleton.writer, WriteSkeletonRecords(frame));

    // Nothing to take: what is buffered still reaches the operating system in time, and files that could not be
    // opened are tried again.
    if (skeleton.writer.folder) {
        if (!skeleton.files.AllOpen() && Now() - skeleton.lastOpenTry >= limits.flushInterval) OpenSkeletonFilesNow();
        FlushSkeletonFiles(false);
    }
    return skeleton.writer.failed && !failedBefore ? WriteResult::Failed : WriteResult::Idle;
}

void DataSaver::BeginSkeletonRun(const RunStart& start)
{
    RunFiles& writer = skeleton.writer;
    // The same run carried on in the same folder: it goes on in the files it has, which hold the earlier frames.
    if (writer.folder && *writer.folder == start.folder && writer.run == start.run) return;
    if (writer.folder) EndSkeletonRun();
    writer.Begin(start);
    if (writer.run) writer.run->KindBegan(RecordedKind::Skeleton, true);
    // Nothing is open here: the part before, if any, was ended and closed its files.
    (void)skeleton.files.Close();
    skeleton.framesReported = 0;
    OpenSkeletonFilesNow();
}

void DataSaver::OpenSkeletonFilesNow()
{
    const char16_t* const names[] = {kJointPositionFileName, kJointOrientationFileName, kTimeStampFileName};
    skeleton.lastOpenTry = Now();
    for (std::size_t i = 0; i < skeleton.files.Count(); ++i) {
        if (skeleton.files.IsOpen(i)) continue;
        const std::optional<std::u16string> name = PrintPath(u"%s\\%s", {*skeleton.writer.folder, names[i]});
        if (name && skeleton.files.Open(i, files, *name, skeleton.writer.Mode())) continue;
        Fail(RecordedKind::Skeleton, skeleton.writer, CannotCreate(name ? *name : *skeleton.writer.folder));
    }
}

WriteResult DataSaver::WriteSkeletonRecords(const SkeletonFrameTaken& frame)
{
    RunFiles& writer = skeleton.writer;
    const runtime::SkeletonData* const slots = frame.slots;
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
    // The count numbers the records in the files, so it counts only frames that went in.
    FillTimeStampRecord(writer.frameCount + 1, frame.frameNumber, frame.timeStamp, times);

    if (!writer.folder) return WriteResult::Failed;
    LockstepFiles& out = skeleton.files;
    if (!out.AllOpen() && Now() - skeleton.lastOpenTry >= limits.flushInterval) OpenSkeletonFilesNow();
    // A frame goes into all three files or into none, so that record k of each file is the same frame.
    if (!out.AllOpen()) return WriteResult::Failed;
    if (!out.MakeRoom()) {
        ReportSkeletonFrames();
        Fail(RecordedKind::Skeleton, writer, CannotWrite(out.Path(out.FailedFile())));
        return WriteResult::Failed;
    }
    const void* const records[] = {positions, orientations, times};
    out.Append(records);
    ++writer.frameCount;
    FlushSkeletonFiles(false);
    return WriteResult::Written;
}

void DataSaver::FlushSkeletonFiles(bool force)
{
    LockstepFiles& out = skeleton.files;
    if (!out.AnyOpen()) return;
    const bool ok = force ? out.Flush() : out.FlushIfDue(Now(), limits.flushInterval);
    ReportSkeletonFrames();
    if (!ok) Fail(RecordedKind::Skeleton, skeleton.writer, CannotWrite(out.Path(out.FailedFile())));
}

void DataSaver::ReportSkeletonFrames()
{
    // The run counts what the files hold, so that the panel's count is what a reader finds.
    const std::uint64_t inFiles = skeleton.files.FramesInFiles();
    if (inFiles <= skeleton.framesReported) return;
    const std::uint64_t frames = inFiles - skeleton.framesReported;
    skeleton.framesReported = inFiles;
    skeleton.writer.written += frames;
    if (skeleton.writer.run) {
        skeleton.writer.run->FramesWritten(RecordedKind::Skeleton, nullptr, frames, frames * skeleton.files.FrameBytes());
    }
}

void DataSaver::EndSkeletonRun()
{
    RunFiles& writer = skeleton.writer;
    LockstepFiles& out = skeleton.files;
    const bool hadFiles = out.AnyOpen();
    const bool closed = out.Close();
    ReportSkeletonFrames();
    // Frames the disk never took are not in the files, and the files hold the same frames.
    if (hadFiles && !closed) Fail(RecordedKind::Skeleton, writer, CannotWrite(out.Path(out.FailedFile())));
    if (writer.run) writer.run->KindEnded(RecordedKind::Skeleton);
    writer.End();
}

// --- Colour and depth ---

WriteResult DataSaver::WriteColorFrame(bool stopping, std::int32_t format)
{
    return WriteImageFrame(color, stopping, format);
}

WriteResult DataSaver::WriteDepthFrame(bool stopping, std::int32_t format)
{
    return WriteImageFrame(depth, stopping, format);
}

WriteResult DataSaver::WriteImageFrame(ImageKind& kind, bool stopping, std::int32_t format)
{
    std::vector<RunStart> starts;
    QueuedImage entry;
    bool haveEntry = false;
    bool finishing = false;
    {
        std::lock_guard<platform::Lock> guard(kind.lock);
        if (!kind.queues) return WriteResult::Idle;
        ImageQueueSet& set = *kind.queues;
        RunStart start;
        while (set.runs.TakeDue(&start)) starts.push_back(std::move(start));
        if (!set.frames.empty()) {
            entry = std::move(set.frames.front());
            set.frames.pop_front();
            set.runs.Popped();
            if (!entry.tablePath.empty()) {
                --set.tables;
                kind.queuedBytes -= kDepthRawFrameSize + kImageOverheadBytes;
            } else {
                kind.queuedBytes -= entry.pixels.count + (entry.depthValues.data ? kDepthRawFrameSize : 0) +
                                    kImageOverheadBytes;
            }
            haveEntry = true;
        } else if (stopping && !set.runs.HasRunStarts()) {
            kind.queues.reset();
            kind.queuesStale = true;
            finishing = true;
        }
    }

    const bool failedBefore = kind.writer.failed;
    for (const RunStart& start : starts) BeginImageRun(kind, start);
    if (finishing) {
        EndImageRun(kind);
        return Outcome(kind.writer, WriteResult::Finished);
    }
    if (haveEntry) {
        if (!entry.tablePath.empty()) {
            WriteTable(kind, entry);
            return Outcome(kind.writer, WriteResult::Written);
        }
        if (entry.info.format == kFormatNone) entry.info.format = format;
        return Outcome(kind.writer, WriteImage(kind, entry) ? WriteResult::Written : WriteResult::Failed);
    }
    // An index line the disk did not take is tried again.
    if (kind.indexFile.IsOpen() && !kind.indexFile.FlushIfDue(Now(), limits.flushInterval)) {
        Fail(kind.kind, kind.writer, CannotWrite(kind.indexFile.Path()));
    }
    return kind.writer.failed && !failedBefore ? WriteResult::Failed : WriteResult::Idle;
}

void DataSaver::BeginImageRun(ImageKind& kind, const RunStart& start)
{
    RunFiles& writer = kind.writer;
    if (writer.folder && *writer.folder == start.folder && writer.run == start.run) {
        // The run goes on in the folder it is writing: numbering, the index and the raw file carry on; a raw file
        // asked for now begins with the next raw frame, in a file of its own.
        if (start.openFiles && !kind.rawFile.IsOpen()) {
            kind.rawStart = kind.rawFrames;
            OpenRawFile(kind);
        }
        return;
    }
    if (writer.folder) EndImageRun(kind);
    writer.Begin(start);
    kind.ResetRaw();
    if (writer.run) writer.run->KindBegan(kind.kind, true);

    // A run of the panel has its frame index; a folder written without a run record gets the files alone. The part
    // before, if any, was ended and closed its index.
    const std::optional<std::u16string> index = PrintPath(u"%s\\%s", {start.folder, kind.indexName});
    if (!writer.run) {
        (void)kind.indexFile.Close();
    } else if (!index || !kind.indexFile.Open(files, *index, writer.Mode())) {
        Fail(kind.kind, writer, CannotCreate(index ? *index : start.folder));
    } else {
        // An empty buffer takes the header; what the disk does not take now goes with the next line.
        const std::string header = FrameIndexHeader();
        (void)kind.indexFile.Write(header.data(), header.size());
        (void)kind.indexFile.Flush();
    }
    if (start.openFiles) OpenRawFile(kind);
}

void DataSaver::OpenRawFile(ImageKind& kind)
{
    // A file of this run that was made already is never made again: that would cut what it holds. A file that could
    // not be made is tried again under its number. The file before was closed by the caller, which heard how.
    if (kind.rawIndex < 0 || kind.rawIndexMade) ++kind.rawIndex;
    (void)kind.rawFile.Close();
    kind.rawFramesInFile = 0;
    kind.rawIndexMade = false;
    const std::optional<std::u16string> name = PrintPath(kind.rawName, {*kind.writer.folder, kind.rawIndex});
    if (name && kind.rawFile.Open(files, *name, kind.writer.Mode())) {
        kind.rawIndexMade = true;
        return;
    }
    Fail(kind.kind, kind.writer, CannotCreate(name ? *name : *kind.writer.folder));
}

void DataSaver::EndImageRun(ImageKind& kind)
{
    RunFiles& writer = kind.writer;
    if (!kind.rawFile.Close()) Fail(kind.kind, writer, CannotWrite(kind.rawFile.Path()));
    if (!kind.indexFile.Close()) Fail(kind.kind, writer, CannotWrite(kind.indexFile.Path()));
    if (writer.run) writer.run->KindEnded(kind.kind);
    writer.End();
    kind.ResetRaw();
}

bool DataSaver::RoomForFrame(ImageKind& kind, std::size_t bytes)
{
    const std::optional<std::uint64_t> free = files.FreeBytes(*kind.writer.folder);
    if (!free || *free >= bytes + limits.skeletonReserveBytes) return true;
    Fail(kind.kind, kind.writer,
         u"The disk has less than " + Mebibytes(limits.skeletonReserveBytes) + u" MiB free: " + kind.what +
             u" frames are not written while it is so full, so that skeleton data can go on.");
    return false;
}

bool DataSaver::WriteImage(ImageKind& kind, const QueuedImage& frame)
{
    RunFiles& writer = kind.writer;
    const std::int32_t number = ++writer.frameCount;
    if (!writer.folder) return false;
    const ImageFrameInfo& info = frame.info;
    std::string file;
    std::uint32_t position = 0;
    std::size_t bytes = 0;
    if (info.format == kFormatBitmap) {
        bytes = kBitmapHeaderSize + ImageBytes(info.width, info.height);
        if (!RoomForFrame(kind, bytes)) return false;
        const std::optional<std::u16string> name = PrintPath(kind.bitmapName, {*writer.folder, number});
        if (!name) {
            Fail(kind.kind, writer, CannotCreate(*writer.folder + u"\\..."));
            return false;
        }
        const std::int32_t result = WriteBitmapFile(info.width, info.height, frame.pixels.data.get(),
                                                    frame.pixels.count, *name, writer.Mode());
        if (result < 0) {
            Fail(kind.kind, writer, result == kAccessDenied ? CannotCreate(*name) : CannotWrite(*name));
            return false;
        }
        file = FileNameOf(*name);
    } else if (info.format == kFormatRaw) {
        if (!AppendRaw(kind, frame, &file, &position)) return false;
        bytes = kind.kind == RecordedKind::Depth ? kDepthRawFrameSize : ImageBytes(info.width, info.height);
    } else {
        return false;
    }
    ++writer.written;
    if (writer.run) writer.run->FramesWritten(kind.kind, &info, 1, bytes);
    WriteIndexLine(kind, frame, file, position);
    return true;
}

bool DataSaver::AppendRaw(ImageKind& kind, const QueuedImage& frame, std::string* fileName, std::uint32_t* position)
{
    RunFiles& writer = kind.writer;
    const ImageFrameInfo& info = frame.info;
    const bool depthValues = kind.kind == RecordedKind::Depth;
    const void* data = depthValues ? static_cast<const void*>(frame.depthValues.data.get())
                                   : static_cast<const void*>(frame.pixels.data.get());
    const std::size_t size = depthValues ? kDepthRawFrameSize : ImageBytes(info.width, info.height);
    // A picture whose buffer is smaller than its size says is never read past its end.
    const bool whole = depthValues ? frame.depthValues.count == kDepthRawValues : size <= frame.pixels.count;
    if (!whole || !data) {
        Fail(kind.kind, writer, u"A " + std::u16string(kind.what) + u" frame was smaller than its size.");
        return false;
    }
    if (!RoomForFrame(kind, size)) return false;

    const std::int32_t n = ++kind.rawFrames;
    if (kind.rawFile.IsOpen() && n - kind.rawStart > kRawFrameSpan) {
        // Full: the next file holds one frame more than a run's first (frames n to n + 200).
        if (!kind.rawFile.Close()) Fail(kind.kind, writer, CannotWrite(kind.rawFile.Path()));
        OpenRawFile(kind);
        kind.rawStart = n;
    } else if (kind.rawFile.IsOpen() && kind.rawFramesInFile > 0 &&
               (info.width != kind.rawWidth || info.height != kind.rawHeight)) {
        // A new size begins a new file, so that a reader may split every file by one frame size.
        if (!kind.rawFile.Close()) Fail(kind.kind, writer, CannotWrite(kind.rawFile.Path()));
        OpenRawFile(kind);
        kind.rawStart = n - 1;
    } else if (!kind.rawFile.IsOpen()) {
        // No raw file yet (the form was switched to raw during the run), or the last one failed: begin one, holding
        // as many frames as a run's first file.
        OpenRawFile(kind);
        kind.rawStart = n - 1;
    }
    if (!kind.rawFile.IsOpen()) return false;
    if (!kind.rawFile.Write(data, size)) {
        // The part of this frame that went in is cut off again, so that the file holds whole frames, those its index
        // lists; it takes no more, the next frame begins the next file. Its close adds nothing to the failure noted.
        Fail(kind.kind, writer, CannotWrite(kind.rawFile.Path()));
        (void)kind.rawFile.CutTo(std::uint64_t{kind.rawFramesInFile} * size);
        (void)kind.rawFile.Close();
        return false;
    }
    *position = kind.rawFramesInFile++;
    kind.rawWidth = info.width;
    kind.rawHeight = info.height;
    *fileName = FileNameOf(kind.rawFile.Path());
    return true;
}

void DataSaver::WriteIndexLine(ImageKind& kind, const QueuedImage& frame, const std::string& file,
                               std::uint32_t position)
{
    if (!kind.writer.run) return;
    const ImageFrameInfo& info = frame.info;
    FrameIndexLine line;
    line.file = file;
    line.index = position;
    line.frameNumber = info.frameNumber;
    line.timeStampMs = info.timeStamp;
    line.width = info.width;
    line.height = info.height;
    line.fileFormat = info.format == kFormatRaw ? FrameFileFormat::Raw : FrameFileFormat::Bitmap;
    line.imageType = info.imageType;
    line.background = info.background;
    const std::string text = FormatFrameIndexLine(line);
    // The line goes to the operating system with its frame; one the disk did not take is tried again later.
    if (!kind.indexFile.Write(text.data(), text.size()) || !kind.indexFile.Flush()) {
        const std::u16string& path = kind.indexFile.IsOpen() ? kind.indexFile.Path() : *kind.writer.folder;
        Fail(kind.kind, kind.writer, CannotWrite(path));
    }
}

void DataSaver::WriteTable(ImageKind& kind, const QueuedImage& table)
{
    std::u16string failure;
    // A run makes its table afresh; a second background capture of the same run replaces the table it made.
    const CreateMode mode = kind.writer.tableMade ? CreateMode::Replace : kind.writer.Mode();
    std::uint64_t bytes = 0;
    if (WriteBackgroundTable(files, table.tablePath, table.depthValues.data.get(), mode, &bytes)) {
        kind.writer.tableMade = true;
    } else {
        failure = CannotWrite(table.tablePath);
        // A table that was begun is this run's own, to be replaced by the next try.
        if (bytes > 0) kind.writer.tableMade = true;
    }
    if (!failure.empty()) Fail(kind.kind, kind.writer, failure);
    if (kind.writer.run) kind.writer.run->BackgroundTableWritten(WithinRun(kind.writer, failure), bytes);
}

std::int32_t DataSaver::WriteBitmapFile(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                                        std::size_t pixelBytes, const std::u16string& fileName, CreateMode mode)
{
    const std::size_t imageBytes = ImageBytes(width, height);
    if (!pixels || imageBytes > pixelBytes || imageBytes > 0xFFFFFFFFu - kBitmapHeaderSize) return kGeneralFailure;
    std::uint8_t headers[kBitmapHeaderSize];
    FillBitmapHeaders(width, height, headers);
    std::unique_ptr<RecordingFile> file = files.Create(fileName, mode);
    if (!file) return kAccessDenied;
    bool ok = file->Write(headers, 14) && file->Write(headers + 14, 40) && file->Write(pixels, imageBytes);
    ok = file->Close() && ok;
    return ok ? 0 : kGeneralFailure;
}
