// The recorder of one sensor window: it decouples taking frames, which must keep pace with the sensor, from writing
// files, which may lag behind.
//
// Threads and locks:
// - The sensor window thread (producer) queues frames (Push*), announces each kind's part of a run (AnnounceRun)
//   and queues background tables, from a copy of the depth values. DataSaver.cpp.
// - The writer thread(s) (consumer) give each kind one pass at a time (Write*Frame): take one frame (or table),
//   write it into the files of the run that queued it, in the form it was queued with, note it in the kind's frame
//   index, and finish the kind once it is stopping and drained. DataSaverWriters.cpp. In the build with separate
//   writers each kind has a thread of its own; the three kinds share no writer state.
// - Each kind's lock guards its queue set (also its creation and disposal) and its byte count, and is held only for
//   a few queue operations; no operation holds two of them. Pixels are copied and files written outside the locks.
//
// A run's folder and its RunRecord travel with its frames through the queue, so the writer never reads the panel's
// paths, and a new run started before the previous one of the kind has drained only begins once the previous run's
// frames have gone into the previous run's files. A new run that carries on the run still being written in its
// folder goes on in its files instead of truncating them.
//
// Failures stay failures: once a file of a kind could not be opened or written in a run, every later pass of the
// kind in that run reports Failed, whatever it managed, and the run records the first failure; later frames are
// still tried, so writing resumes when the disk has room again. Colour and depth frames are not written while the
// disk has less than the skeleton reserve free, so that on a filling disk the skeleton files go on longest.
//
// The queues are bounded by a memory budget per kind; past it, frames of that kind are dropped and counted.
#pragma once

#include "platform/Lock.h"
#include "recording/BufferPool.h"
#include "recording/BufferedFile.h"
#include "recording/LockstepFiles.h"
#include "formats/FileLayouts.h"
#include "recording/RecorderQueues.h"
#include "recording/RecordingFileSystem.h"
#include "recording/RunRecord.h"
#include "recording/WriteResult.h"
#include "runtime/RuntimeTypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace runtime {
class SensorRuntime;
}

// Bytes of queued frames that each kind may hold. The defaults let about 20 seconds of colour (1.2 MB a frame) and
// of depth (1.8 MB a frame, picture and values) pile up at 30 frames a second, and over an hour of skeleton data:
// about 2.1 GiB a sensor at most, so that four sensors stay within 9 GiB of a 24 GiB machine.
struct RecorderLimits {
    std::size_t skeletonBytes = std::size_t{64} << 20;
    std::size_t colorBytes = std::size_t{1} << 30;
    std::size_t depthBytes = std::size_t{1} << 30;
    // Free space that colour and depth frames leave on their disk: about nine minutes of skeleton data, which goes
    // on after they stop.
    std::uint64_t skeletonReserveBytes = std::uint64_t{64} << 20;
    // Buffered skeleton records reach the operating system at least this often, so that a crash or a kill loses
    // less than a second of them.
    std::chrono::milliseconds flushInterval{500};
};

using RecorderClock = std::function<std::chrono::steady_clock::time_point()>;

struct RecorderCounts {
    std::uint64_t skeleton = 0;
    std::uint64_t color = 0;
    std::uint64_t depth = 0;
};

// A colour or depth picture as the stream holds it: `bufferSize` bytes of width x height pixels of 4 bytes, with the
// sensor's frame number and time stamp and the runtime's image type of the frame.
struct ImageView {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bufferSize = 0;
    std::uint32_t frameNumber = 0;
    std::int64_t timeStamp = 0;
    std::int32_t imageType = 0;
};

// Where a queued frame goes: its run's folder of the kind, the run, and for colour and depth the form chosen when it
// was queued (kFormatBitmap or kFormatRaw) and whether it is a one-off background frame (always a bitmap).
struct FrameTarget {
    std::u16string folder;
    std::shared_ptr<RunRecord> run;
    std::int32_t format = kFormatBitmap;
    bool background = false;
};

class DataSaver {
public:
    // `bones` computes the bone orientations of the skeleton files; null writes zero orientations. `clock` (the
    // steady clock when empty) times the flushes.
    DataSaver(RecordingFileSystem& files, runtime::SensorRuntime* bones, RecorderLimits limits = {},
              RecorderClock clock = {});
    ~DataSaver();
    DataSaver(const DataSaver&) = delete;
    DataSaver& operator=(const DataSaver&) = delete;

    // Sensor window thread. A push returns false when the frame was not queued (nothing to queue, or dropped because
    // the kind's budget is used up).
    bool PushSkeletonFrame(const runtime::SkeletonFrame& frame, const FrameTarget& target);
    bool PushColorFrame(const ImageView& image, const FrameTarget& target);
    // Copies the first width x height of `depthMillimetres` (640 values a row) and zeros for the rest of 640 x 480.
    bool PushDepthFrame(const ImageView& image, const std::uint16_t* depthMillimetres, const FrameTarget& target);
    // The same for a folder alone, without a run record (tools and tests that write runs): the kinds' files without
    // frame indexes, as runs were written before indexes and manifests; colour and depth frames queued so take their
    // form from the writer pass that writes them.
    bool PushSkeletonFrame(const runtime::SkeletonFrame& frame, const std::u16string& folder)
    {
        return PushSkeletonFrame(frame, FrameTarget{folder, nullptr, kFormatNone, false});
    }
    bool PushColorFrame(const ImageView& image, const std::u16string& folder)
    {
        return PushColorFrame(image, FrameTarget{folder, nullptr, kFormatNone, false});
    }
    bool PushDepthFrame(const ImageView& image, const std::uint16_t* depthMillimetres, const std::u16string& folder)
    {
        return PushDepthFrame(image, depthMillimetres, FrameTarget{folder, nullptr, kFormatNone, false});
    }
    // A kind's part of a run starts in `folder`: its files (the skeleton files, the frame index, and the first raw
    // file when `openRawFile`) are opened before its first frame, also when it gets none.
    void AnnounceRun(RecordedKind kind, const std::u16string& folder, const std::shared_ptr<RunRecord>& run,
                     bool openRawFile);
    // Shorthands of AnnounceRun without a run record.
    void OpenSkeletonFiles(const std::u16string& folder) { AnnounceRun(RecordedKind::Skeleton, folder, nullptr, true); }
    void OpenColorRawFile(const std::u16string& folder) { AnnounceRun(RecordedKind::Color, folder, nullptr, true); }
    void OpenDepthRawFile(const std::u16string& folder) { AnnounceRun(RecordedKind::Depth, folder, nullptr, true); }
    // Queues "BackGround.csv" in `baseFolder` for the depth writer, which writes it in its place among the depth
    // frames of `target` (the run's depth folder and the run); `grid` holds the table's 640 x 480 depth values
    // (BackgroundGrid). False when it cannot be queued (the path is too long, or memory is used up).
    [[nodiscard]] bool QueueBackgroundTable(const std::uint16_t* grid, const std::u16string& baseFolder,
                                            const FrameTarget& target);
    // Writes "BackGround.csv" in `baseFolder` at once; false when it could not be written. Any thread.
    [[nodiscard]] bool WriteBackground(const std::uint16_t* grid, const std::u16string& baseFolder);

    // Writer thread of each kind: one pass. `format` is the form of frames queued without one of their own.
    [[nodiscard]] WriteResult WriteSkeletonFrame(bool stopping);
    [[nodiscard]] WriteResult WriteColorFrame(bool stopping, std::int32_t format = kFormatBitmap);
    [[nodiscard]] WriteResult WriteDepthFrame(bool stopping, std::int32_t format = kFormatBitmap);

    // A 54-byte header and the pixels, as one file created as `mode` says; 0, or 0x80070005 when it cannot be
    // created, 0x80004005 when a write fails. `pixelBytes` must hold width x height x 4 bytes. Any thread.
    [[nodiscard]] std::int32_t WriteBitmapFile(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                                               std::size_t pixelBytes, const std::u16string& fileName,
                                               CreateMode mode = CreateMode::Replace);

    // Any thread.
    RecorderCounts Dropped() const;
    RecorderCounts QueuedFrames() const;
    RecorderCounts QueuedBytes() const;

private:
    // What a queued frame costs besides its pixel and depth-value buffers.
    static constexpr std::size_t kSkeletonFrameBytes =
        sizeof(runtime::SkeletonData) * runtime::kSkeletonCount + sizeof(std::uint32_t) + sizeof(std::int64_t);
    static constexpr std::size_t kImageOverheadBytes = 64;

    // A kind's writer: the run it is writing and that run's files. Touched only by the kind's own writer pass.
    struct RunFiles {
        void Begin(const RunStart& start)
        {
            run = start.run;
            folder = start.folder;
            failed = false;
            tableMade = false;
            frameCount = 0;
            written = 0;
        }
        // A run's files are its own: made where no file is, never over another's. Files written without a run
        // (tools, tests) replace what is there.
        CreateMode Mode() const { return run ? CreateMode::New : CreateMode::Replace; }
        // The run's outcome is decided by then; `failed` goes with the next run's start.
        void End()
        {
            run.reset();
            folder.reset();
            frameCount = 0;
            written = 0;
        }

        std::shared_ptr<RunRecord> run;
        // Set while a part of a run is being written.
        std::optional<std::u16string> folder;
        // A file of the kind could not be opened or written in this run.
        bool failed = false;
        // The run made its background table (depth only).
        bool tableMade = false;
        std::int32_t frameCount = 0;
        std::uint64_t written = 0;
    };

    // What every kind has: its queue set with its lock, budget and drops, and its writer.
    template <typename QueueSet>
    struct KindQueue {
        // The kind's queue set, made anew after a finished run disposed of it. Under `lock`.
        QueueSet& Queues()
        {
            if (!queues) {
                queues.reset(new QueueSet);
                queuesStale = false;
            }
            return *queues;
        }
        // Takes `bytes` of the kind's budget; false, counting a drop, when it is used up. Under `lock`.
        bool Reserve(std::size_t bytes, std::size_t limit)
        {
            if (queuedBytes + bytes > limit) {
                ++dropped;
                return false;
            }
            queuedBytes += bytes;
            return true;
        }

        mutable platform::Lock lock;
        std::unique_ptr<QueueSet> queues{new QueueSet};
        bool queuesStale = false;
        std::size_t queuedBytes = 0;
        std::atomic<std::uint64_t> dropped{0};
        RunFiles writer;
    };

    struct SkeletonKind : KindQueue<SkeletonQueueSet> {
        // Positions, orientations and time stamps, in step; a few seconds of frames wait in memory for the disk.
        LockstepFiles files{{kSkeletonRecordSize, kSkeletonRecordSize, kTimeStampRecordSize},
                            BufferedFile::kBufferSize / kSkeletonRecordSize};
        // Frames of the files counted in the run so far.
        std::uint64_t framesReported = 0;
        // The last time the files that failed to open were tried again.
        std::chrono::steady_clock::time_point lastOpenTry{};
    };

    struct ImageKind : KindQueue<ImageQueueSet> {
        ImageKind(RecordedKind kind, std::size_t limit, const char16_t* bitmapName, const char16_t* rawName,
                  const char16_t* indexName, const char16_t* what)
            : kind(kind), limit(limit), bitmapName(bitmapName), rawName(rawName), indexName(indexName), what(what)
        {
        }
        const RecordedKind kind;
        const std::size_t limit;
        const char16_t* const bitmapName;
        const char16_t* const rawName;
        const char16_t* const indexName;
        // "colour" or "depth", for the failure texts.
        const char16_t* const what;

        void ResetRaw()
        {
            rawFrames = 0;
            rawIndex = -1;
            rawIndexMade = false;
            rawStart = 0;
            rawFramesInFile = 0;
        }

        BufferedFile indexFile;
        BufferedFile rawFile;
        // Raw frames of the run: they roll the raw files over, as bitmaps of the same run do not.
        std::int32_t rawFrames = 0;
        // The number of the run's current raw file (-1 before its first), and whether that file was made.
        std::int32_t rawIndex = -1;
        bool rawIndexMade = false;
        std::int32_t rawStart = 0;
        // Frames in the current raw file, and their size: a raw file never holds two sizes.
        std::uint32_t rawFramesInFile = 0;
        std::uint32_t rawWidth = 0;
        std::uint32_t rawHeight = 0;
    };

    // A frame or table taken from the queues by a writer pass.
    struct SkeletonFrameTaken {
        runtime::SkeletonData slots[runtime::kSkeletonCount];
        std::uint32_t frameNumber = 0;
        std::int64_t timeStamp = 0;
    };

    bool PushImage(ImageKind& kind, const ImageView& image, const std::uint16_t* depthMillimetres,
                   const FrameTarget& target);
    // Appends `entry` to the kind's queue as a frame of `target`'s run; gives the reserved bytes back and counts a
    // drop when memory runs out. The bytes were reserved before.
    bool Append(ImageKind& kind, QueuedImage entry, const FrameTarget& target, std::size_t bytes, bool table);

    // Writer side.
    [[nodiscard]] WriteResult WriteImageFrame(ImageKind& kind, bool stopping, std::int32_t format);
    WriteResult Outcome(const RunFiles& writer, WriteResult result) const;
    void Fail(RecordedKind kind, RunFiles& writer, const std::u16string& failure);
    static std::u16string WithinRun(const RunFiles& writer, std::u16string text);
    void BeginSkeletonRun(const RunStart& start);
    // Opens those of the three files that are not open; a failure is the kind's.
    void OpenSkeletonFilesNow();
    void EndSkeletonRun();
    [[nodiscard]] WriteResult WriteSkeletonRecords(const SkeletonFrameTaken& frame);
    void FlushSkeletonFiles(bool force);
    // Tells the run of the frames that reached every skeleton file since the last call.
    void ReportSkeletonFrames();
    void BeginImageRun(ImageKind& kind, const RunStart& start);
    // Begins the run's next raw file (or tries again the one that could not be made); a failure is the kind's.
    void OpenRawFile(ImageKind& kind);
    void EndImageRun(ImageKind& kind);
    [[nodiscard]] bool WriteImage(ImageKind& kind, const QueuedImage& frame);
    [[nodiscard]] bool AppendRaw(ImageKind& kind, const QueuedImage& frame, std::string* fileName,
                                 std::uint32_t* position);
    [[nodiscard]] bool RoomForFrame(ImageKind& kind, std::size_t bytes);
    void WriteIndexLine(ImageKind& kind, const QueuedImage& frame, const std::string& file, std::uint32_t position);
    void WriteTable(ImageKind& kind, const QueuedImage& table);
    std::chrono::steady_clock::time_point Now() const;

    RecordingFileSystem& files;
    runtime::SensorRuntime* bones;
    RecorderLimits limits;
    RecorderClock clock;
    // Buffers of written frames, reused for the next ones: a few pictures' worth, and a few depth-value frames.
    std::shared_ptr<BufferPool<std::uint8_t>> pixelBuffers = BufferPool<std::uint8_t>::Make(std::size_t{16} << 20);
    std::shared_ptr<BufferPool<std::uint16_t>> depthBuffers = BufferPool<std::uint16_t>::Make(kDepthRawFrameSize * 4);

    SkeletonKind skeleton;
    ImageKind color;
    ImageKind depth;
};
