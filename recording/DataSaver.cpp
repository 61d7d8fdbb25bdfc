// The recorder's construction, its producer side and its counters. Thread: the sensor window thread, except the
// counters (any thread). Each push takes its kind's lock twice, briefly: to reserve the frame's bytes in the budget
// and to append the copy, which is made in between, outside the lock.
#include "recording/DataSaver.h"

#include "recording/BackgroundTable.h"
#include "recording/RecordingPaths.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

DataSaver::DataSaver(RecordingFileSystem& files, runtime::SensorRuntime* bones, RecorderLimits limits)
    : files(files), bones(bones), limits(limits), skeletonQueues(new SkeletonQueueSet),
      colorQueues(new ImageQueueSet), depthQueues(new ImageQueueSet)
{
}

// The writers have ended by now (the window drains them before its teardown); what is still open is flushed and
// closed by the file streams, and anything still queued goes with the queues.
DataSaver::~DataSaver() = default;

DataSaver::ImageKind DataSaver::Color()
{
    return {colorLock,       colorQueues,   colorQueuesStale, nullptr,      colorQueuedBytes,
            limits.colorBytes, colorDropped, colorFrameCount, colorRawIndex, colorRawStart,
            colorRawFile,    colorFolder,   u"%s\\%ld_Color.bmp", u"%s\\Color_Raw_%ld.binary"};
}

DataSaver::ImageKind DataSaver::Depth()
{
    return {depthLock,       depthQueues,   depthQueuesStale, &rawDepthQueue, depthQueuedBytes,
            limits.depthBytes, depthDropped, depthFrameCount, depthRawIndex,  depthRawStart,
            depthRawFile,    depthFolder,   u"%s\\%ld_depth.bmp", u"%s\\Depth_Raw_%ld.binary"};
}

bool DataSaver::PushSkeletonFrame(const runtime::SkeletonFrame& frame, const std::u16string& folder)
{
    std::lock_guard<platform::Lock> guard(skeletonLock);
    if (skeletonQueuedBytes + kSkeletonFrameBytes > limits.skeletonBytes) {
        ++skeletonDropped;
        return false;
    }
    try {
        if (!skeletonQueues) {
            skeletonQueues.reset(new SkeletonQueueSet);
            skeletonQueuesStale = false;
        }
        SkeletonQueueSet& set = *skeletonQueues;
        set.runs.BeforePush(folder);
        for (int slot = 0; slot < runtime::kSkeletonCount; ++slot) set.slots[slot].push_back(frame.skeletons[slot]);
        set.timeStamps.push_back(frame.timeStamp);
        set.frameNumbers.push_back(frame.frameNumber);
        set.runs.Pushed();
    } catch (const std::bad_alloc&) {
        // The queues of a full memory stay as they were, all of the same length: a slot queue that took the frame
        // gives it back.
        if (skeletonQueues) {
            SkeletonQueueSet& set = *skeletonQueues;
            const std::size_t length = set.frameNumbers.size();
            for (auto& slot : set.slots) {
                if (slot.size() > length) slot.pop_back();
            }
            if (set.timeStamps.size() > length) set.timeStamps.pop_back();
        }
        ++skeletonDropped;
        return false;
    }
    skeletonQueuedBytes += kSkeletonFrameBytes;
    return true;
}

bool DataSaver::PushColorFrame(const ImageView& image, const std::u16string& folder)
{
    return PushImage(Color(), image, nullptr, folder);
}

bool DataSaver::PushDepthFrame(const ImageView& image, const std::uint16_t* depthMillimetres,
                               const std::u16string& folder)
{
    return PushImage(Depth(), image, depthMillimetres, folder);
}

bool DataSaver::PushImage(ImageKind kind, const ImageView& image, const std::uint16_t* depthMillimetres,
                          const std::u16string& folder)
{
    if (!image.pixels || image.bufferSize == 0) return false;
    const bool withValues = kind.rawValues != nullptr;
    const std::size_t bytes = image.bufferSize + (withValues ? kDepthRawFrameSize : 0) + kImageOverheadBytes;
    {
        std::lock_guard<platform::Lock> guard(kind.lock);
        if (kind.queuedBytes + bytes > kind.limit) {
            ++kind.dropped;
            return false;
        }
        kind.queuedBytes += bytes;
    }

    SharedBuffer<std::uint8_t> pixels;
    SharedBuffer<std::uint16_t> values;
    bool queued = false;
    try {
        std::shared_ptr<std::uint8_t[]> copy = pixelBuffers->Take(image.bufferSize);
        std::memcpy(copy.get(), image.pixels, image.bufferSize);
        pixels = {std::move(copy), image.bufferSize};
        if (withValues) {
            std::shared_ptr<std::uint16_t[]> depth = depthBuffers->Take(kDepthRawValues);
            const std::size_t frameValues =
                depthMillimetres ? std::min<std::size_t>(std::size_t{image.width} * image.height, kDepthRawValues)
                                 : 0;
            if (frameValues > 0) std::memcpy(depth.get(), depthMillimetres, frameValues * sizeof(std::uint16_t));
            // Values past the frame's own pixels belong to no frame: written as zeros, never as stale values.
            std::fill(depth.get() + frameValues, depth.get() + kDepthRawValues, std::uint16_t{0});
            values = {std::move(depth), kDepthRawValues};
        }

        std::lock_guard<platform::Lock> guard(kind.lock);
        if (!kind.queues) {
            kind.queues.reset(new ImageQueueSet);
            kind.queuesStale = false;
        }
        ImageQueueSet& set = *kind.queues;
        set.runs.BeforePush(folder);
        set.heights.push_back(image.height);
        set.widths.push_back(image.width);
        set.images.push_back(pixels);
        if (withValues) kind.rawValues->push_back(values);
        set.runs.Pushed();
        queued = true;
    } catch (const std::bad_alloc&) {
    }
    if (queued) return true;

    std::lock_guard<platform::Lock> guard(kind.lock);
    if (kind.queues) {
        // A full memory may have struck between two appends; the queues keep one length.
        ImageQueueSet& set = *kind.queues;
        const std::size_t length = set.images.size();
        if (set.heights.size() > length) set.heights.pop_back();
        if (set.widths.size() > length) set.widths.pop_back();
        if (withValues && kind.rawValues->size() > length) kind.rawValues->pop_back();
    }
    kind.queuedBytes -= bytes;
    ++kind.dropped;
    return false;
}

void DataSaver::OpenSkeletonFiles(const std::u16string& folder)
{
    std::lock_guard<platform::Lock> guard(skeletonLock);
    if (!skeletonQueues) {
        skeletonQueues.reset(new SkeletonQueueSet);
        skeletonQueuesStale = false;
    }
    skeletonQueues->runs.Announce(folder, true);
}

void DataSaver::AnnounceImageRun(ImageKind kind, const std::u16string& folder)
{
    std::lock_guard<platform::Lock> guard(kind.lock);
    if (!kind.queues) {
        kind.queues.reset(new ImageQueueSet);
        kind.queuesStale = false;
    }
    kind.queues->runs.Announce(folder, true);
}

void DataSaver::OpenColorRawFile(const std::u16string& folder) { AnnounceImageRun(Color(), folder); }

void DataSaver::OpenDepthRawFile(const std::u16string& folder) { AnnounceImageRun(Depth(), folder); }

bool DataSaver::WriteBackground(const std::uint16_t* depthMillimetres, const std::u16string& baseFolder)
{
    const std::optional<std::u16string> name = PrintPath(u"%s\\BackGround.csv", {baseFolder});
    if (!name || !depthMillimetres) return false;
    return WriteBackgroundTable(files, *name, depthMillimetres);
}

RecorderCounts DataSaver::Dropped() const { return {skeletonDropped.load(), colorDropped.load(), depthDropped.load()}; }

RecorderCounts DataSaver::QueuedFrames() const
{
    RecorderCounts counts;
    {
        std::lock_guard<platform::Lock> guard(skeletonLock);
        counts.skeleton = skeletonQueues ? skeletonQueues->frameNumbers.size() : 0;
    }
    {
        std::lock_guard<platform::Lock> guard(colorLock);
        counts.color = colorQueues ? colorQueues->images.size() : 0;
    }
    {
        std::lock_guard<platform::Lock> guard(depthLock);
        counts.depth = depthQueues ? depthQueues->images.size() : 0;
    }
    return counts;
}

RecorderCounts DataSaver::QueuedBytes() const
{
    RecorderCounts counts;
    {
        std::lock_guard<platform::Lock> guard(skeletonLock);
        counts.skeleton = skeletonQueuedBytes;
    }
    {
        std::lock_guard<platform::Lock> guard(colorLock);
        counts.color = colorQueuedBytes;
    }
    {
        std::lock_guard<platform::Lock> guard(depthLock);
        counts.depth = depthQueuedBytes;
    }
    return counts;
}
