// The recorder of one sensor window: it decouples taking frames, which must keep pace with the sensor, from writing
// files, which may lag behind.
//
// Threads and locks:
// - The sensor window thread (producer) queues frames (Push*), announces the files of a new run (Open*) and writes
//   the background table (WriteBackground). DataSaver.cpp.
// - The writer thread(s) (consumer) give each kind one pass at a time (Write*Frame): take one frame, write it into
//   the files of the run that queued it, and finish the kind once it is stopping and drained. DataSaverWriters.cpp.
//   In the build with separate writers each kind has a thread of its own; the three kinds share no writer state.
// - skeletonLock, colorLock and depthLock guard their kind's queue set (also its creation and disposal) and its
//   byte count, and are held only for a few queue operations; no operation holds two of them. Pixels are copied and
//   files written outside the locks.
//
// A run's folder travels with its frames through the queue, so the writer never reads the panel's paths, and a new
// run started before the previous one of the kind has drained only begins once the previous run's frames have gone
// into the previous run's files. A new run in the same folder as the one still being written carries on in its
// files instead of truncating them.
//
// The queues are bounded by a memory budget per kind; past it, frames of that kind are dropped and counted.
#pragma once

#include "platform/Lock.h"
#include "recording/BufferPool.h"
#include "recording/BufferedFile.h"
#include "formats/FileLayouts.h"
#include "recording/RecorderQueues.h"
#include "recording/RecordingFileSystem.h"
#include "recording/WriteResult.h"
#include "runtime/RuntimeTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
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
};

struct RecorderCounts {
    std::uint64_t skeleton = 0;
    std::uint64_t color = 0;
    std::uint64_t depth = 0;
};

// A colour or depth picture as the stream holds it: `bufferSize` bytes of width x height pixels of 4 bytes.
struct ImageView {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bufferSize = 0;
};

class DataSaver {
public:
    // `bones` computes the bone orientations of the skeleton files; null writes zero orientations.
    DataSaver(RecordingFileSystem& files, runtime::SensorRuntime* bones, RecorderLimits limits = {});
    ~DataSaver();
    DataSaver(const DataSaver&) = delete;
    DataSaver& operator=(const DataSaver&) = delete;

    // Sensor window thread. A push returns false when the frame was not queued (nothing to queue, or dropped because
    // the kind's budget is used up). `folder` is the run's folder of the kind.
    bool PushSkeletonFrame(const runtime::SkeletonFrame& frame, const std::u16string& folder);
    bool PushColorFrame(const ImageView& image, const std::u16string& folder);
    // Copies the first width x height of `depthMillimetres` (640 values a row) and zeros for the rest of 640 x 480.
    bool PushDepthFrame(const ImageView& image, const std::uint16_t* depthMillimetres, const std::u16string& folder);
    // A run starts in `folder`: its skeleton files, or its first raw file, are opened before its first frame.
    void OpenSkeletonFiles(const std::u16string& folder);
    void OpenColorRawFile(const std::u16string& folder);
    void OpenDepthRawFile(const std::u16string& folder);
    // Writes "BackGround.csv" in `baseFolder` at once; false when it could not be written.
    [[nodiscard]] bool WriteBackground(const std::uint16_t* depthMillimetres, const std::u16string& baseFolder);

    // Writer thread of each kind: one pass.
    [[nodiscard]] WriteResult WriteSkeletonFrame(bool stopping);
    [[nodiscard]] WriteResult WriteColorFrame(bool stopping, std::int32_t format);
    [[nodiscard]] WriteResult WriteDepthFrame(bool stopping, std::int32_t format);

    // A 54-byte header and the pixels, as one file; 0, or 0x80070005 when it cannot be created, 0x80004005 when a
    // write fails. `pixelBytes` must hold width x height x 4 bytes. Any thread.
    std::int32_t WriteBitmapFile(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels,
                                 std::size_t pixelBytes, const std::u16string& fileName);

    // Any thread.
    RecorderCounts Dropped() const;
    RecorderCounts QueuedFrames() const;
    RecorderCounts QueuedBytes() const;

private:
    // What a queued frame costs besides its pixel and depth-value buffers.
    static constexpr std::size_t kSkeletonFrameBytes =
        sizeof(runtime::SkeletonData) * runtime::kSkeletonCount + sizeof(std::uint32_t) + sizeof(std::int64_t);
    static constexpr std::size_t kImageOverheadBytes = 64;

    // The members of one image kind, so that colour and depth share their code.
    struct ImageKind {
        platform::Lock& lock;
        std::unique_ptr<ImageQueueSet>& queues;
        bool& queuesStale;
        std::deque<SharedBuffer<std::uint16_t>>* rawValues;
        std::size_t& queuedBytes;
        std::size_t limit;
        std::atomic<std::uint64_t>& dropped;
        std::int32_t& frameCount;
        std::int32_t& rawIndex;
        std::int32_t& rawStart;
        BufferedFile& rawFile;
        std::optional<std::u16string>& folder;
        const char16_t* bitmapName;
        const char16_t* rawName;
    };
    ImageKind Color();
    ImageKind Depth();

    // A frame taken from the queues by a writer pass.
    struct SkeletonFrameTaken {
        runtime::SkeletonData slots[runtime::kSkeletonCount];
        std::uint32_t frameNumber = 0;
        std::int64_t timeStamp = 0;
    };
    struct ImageFrameTaken {
        SharedBuffer<std::uint8_t> pixels;
        SharedBuffer<std::uint16_t> depthValues;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    bool PushImage(ImageKind kind, const ImageView& image, const std::uint16_t* depthMillimetres,
                   const std::u16string& folder);
    void AnnounceImageRun(ImageKind kind, const std::u16string& folder);

    // Writer side. The pops run under the kind's lock, with a frame queued.
    void PopSkeletonFrame(SkeletonFrameTaken* frame);
    void PopColorFrame(ImageFrameTaken* frame);
    void PopDepthFrame(ImageFrameTaken* frame);
    void PopImageFrame(ImageKind kind, ImageFrameTaken* frame);
    [[nodiscard]] WriteResult WriteImageFrame(ImageKind kind, bool stopping, std::int32_t format);
    [[nodiscard]] bool BeginImageRun(ImageKind kind, const RunStart& start);
    [[nodiscard]] bool OpenRawFile(ImageKind kind);
    [[nodiscard]] bool WriteColorRaw(std::uint32_t width, std::uint32_t height, std::int32_t number,
                       const SharedBuffer<std::uint8_t>& pixels);
    [[nodiscard]] bool WriteDepthRaw(std::int32_t number, const SharedBuffer<std::uint16_t>& depthValues);
    [[nodiscard]] bool AppendRaw(ImageKind kind, std::int32_t number, const void* data, std::size_t size);
    bool FinishColor();
    bool FinishDepth();
    bool FinishImage(ImageKind kind);
    [[nodiscard]] bool BeginSkeletonRun(const RunStart& start);
    bool FinishSkeleton();

    RecordingFileSystem& files;
    runtime::SensorRuntime* bones;
    RecorderLimits limits;
    // Buffers of written frames, reused for the next ones: a few pictures' worth, and a few depth-value frames.
    std::shared_ptr<BufferPool<std::uint8_t>> pixelBuffers = BufferPool<std::uint8_t>::Make(std::size_t{16} << 20);
    std::shared_ptr<BufferPool<std::uint16_t>> depthBuffers = BufferPool<std::uint16_t>::Make(kDepthRawFrameSize * 4);

    mutable platform::Lock skeletonLock;
    mutable platform::Lock colorLock;
    mutable platform::Lock depthLock;
    std::unique_ptr<SkeletonQueueSet> skeletonQueues;
    std::unique_ptr<ImageQueueSet> colorQueues;
    std::unique_ptr<ImageQueueSet> depthQueues;
    // One buffer of 640 x 480 depth values per queued depth image, in the same order as depthQueues.
    std::deque<SharedBuffer<std::uint16_t>> rawDepthQueue;
    bool colorQueuesStale = false;
    bool depthQueuesStale = false;
    bool skeletonQueuesStale = false;
    // Under the kind's lock.
    std::size_t skeletonQueuedBytes = 0;
    std::size_t colorQueuedBytes = 0;
    std::size_t depthQueuedBytes = 0;
    std::atomic<std::uint64_t> skeletonDropped{0};
    std::atomic<std::uint64_t> colorDropped{0};
    std::atomic<std::uint64_t> depthDropped{0};

    // Writer side: touched only by the kind's own writer pass.
    BufferedFile positionFile;
    BufferedFile orientationFile;
    BufferedFile timeStampFile;
    BufferedFile depthRawFile;
    BufferedFile colorRawFile;
    std::optional<std::u16string> skeletonFolder;
    std::optional<std::u16string> colorFolder;
    std::optional<std::u16string> depthFolder;
    std::int32_t skeletonFrameCount = 0;
    std::int32_t colorFrameCount = 0;
    std::int32_t colorRawIndex = 0;
    std::int32_t colorRawStart = 0;
    std::int32_t depthRawStart = 0;
    std::int32_t depthFrameCount = 0;
    std::int32_t depthRawIndex = 0;
};
