// The recorder's construction, its producer side and its counters. Thread: the sensor window thread, except the
// counters (any thread). Each image push takes its kind's lock twice, briefly: to reserve the frame's bytes in the
// budget and to append the copy, which is made in between, outside the lock.
#include "recording/DataSaver.h"

#include "formats/FrameIndex.h"
#include "recording/BackgroundTable.h"
#include "recording/RecordingPaths.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

// The colour and depth kinds take their byte limits and file names here, once. The skeleton kind
// holds no limit of its own, so its push reads it from the stored limits. Each kind starts with an
// empty queue set, and nothing is opened on disk until a writer pass does it.
DataSaver::DataSaver(RecordingFileSystem& files, runtime::SensorRuntime* bones, RecorderLimits limits,
                     RecorderClock clock)
    : files(files), bones(bones), limits(limits), clock(std::move(clock)),
      color(RecordedKind::Color, limits.colorBytes, kColorBitmapNameFormat, kColorRawNameFormat, kColorIndexFileName,
            u"colour"),
      depth(RecordedKind::Depth, limits.depthBytes, kDepthBitmapNameFormat, kDepthRawNameFormat, kDepthIndexFileName,
            u"depth")
{
}

// The writers have ended by now (the window drains them before its teardown); what is still open is flushed and
// closed by the file streams, and anything still queued goes with the queues.
DataSaver::~DataSaver() = default;

// Calling an empty std::function throws, so the clock is tested before use.
std::chrono::steady_clock::time_point DataSaver::Now() const
{
    return clock ? clock() : std::chrono::steady_clock::now();
}

// Unlike an image push, this holds the lock throughout, since a skeleton frame is small enough to
// copy under it. One frame is spread over parallel queues, one per slot plus time stamps and frame
// numbers, and entries belong together only by their position, so all queues must have the same
// length whenever the lock is free.
bool DataSaver::PushSkeletonFrame(const runtime::SkeletonFrame& frame, const FrameTarget& target)
{
    std::lock_guard<platform::Lock> guard(skeleton.lock);
    if (!skeleton.Reserve(kSkeletonFrameBytes, limits.skeletonBytes)) return false;
    try {
        SkeletonQueueSet& set = skeleton.Queues();
        set.runs.BeforePush(target.folder, target.run);
        for (int slot = 0; slot < runtime::kSkeletonCount; ++slot) set.slots[slot].push_back(frame.skeletons[slot]);
        set.timeStamps.push_back(frame.timeStamp);
        // Frame numbers go in last: their queue's length then tells the recovery below how many
        // frames were complete.
        set.frameNumbers.push_back(frame.frameNumber);
        set.runs.Pushed();
    } catch (const std::bad_alloc&) {
        // The queues of a full memory stay as they were, all of the same length: a slot queue that took the frame
        // gives it back.
        if (skeleton.queues) {
            // The set can be missing here, because making a new one may be what ran out of memory.
            // Otherwise, if the push for slot 3 fails with 10 frames queued, slots 0 to 2 hold 11
            // entries and lose their last, while the rest still hold 10.
            SkeletonQueueSet& set = *skeleton.queues;
            const std::size_t length = set.frameNumbers.size();
            for (auto& slot : set.slots) {
                if (slot.size() > length) slot.pop_back();
            }
            if (set.timeStamps.size() > length) set.timeStamps.pop_back();
        }
        // The reservation was made before the copy, so a frame that was not queued must return it
        // or the budget would shrink for good.
        skeleton.queuedBytes -= kSkeletonFrameBytes;
        ++skeleton.dropped;
        return false;
    }
    return true;
}

bool DataSaver::PushColorFrame(const ImageView& image, const FrameTarget& target)
{
    return PushImage(color, image, nullptr, target);
}

bool DataSaver::PushDepthFrame(const ImageView& image, const std::uint16_t* depthMillimetres,
                               const FrameTarget& target)
{
    return PushImage(depth, image, depthMillimetres, target);
}

// Reserves, copies, then appends. After a successful reservation every path must end in exactly
// one Append, which either keeps the bytes with the queued frame or gives them back. A missing or
// empty picture is refused before that and not counted as a drop.
bool DataSaver::PushImage(ImageKind& kind, const ImageView& image, const std::uint16_t* depthMillimetres,
                          const FrameTarget& target)
{
    if (!image.pixels || image.bufferSize == 0) return false;
    const bool withValues = kind.kind == RecordedKind::Depth;
    // The full table of depth values is charged whatever the picture's size: a 640 x 480 depth
    // frame costs 1228800 + 614400 + 64 = 1843264 bytes, a colour frame of that size 1228864.
    const std::size_t bytes = image.bufferSize + (withValues ? kDepthRawFrameSize : 0) + kImageOverheadBytes;
    {
        std::lock_guard<platform::Lock> guard(kind.lock);
        if (!kind.Reserve(bytes, kind.limit)) return false;
    }
    QueuedImage queued;
    try {
        std::shared_ptr<std::uint8_t[]> copy = pixelBuffers->Take(image.bufferSize);
        std::memcpy(copy.get(), image.pixels, image.bufferSize);
        queued.pixels = {std::move(copy), image.bufferSize};
        if (withValues) {
            std::shared_ptr<std::uint16_t[]> values = depthBuffers->Take(kDepthRawValues);
            // The product is capped so that a larger frame cannot overrun the buffer. A 320 x 240
            // frame copies 76800 values and leaves 230400 to be zeroed; without depth values all
            // 307200 are zeroed.
            const std::size_t frameValues =
                depthMillimetres ? std::min<std::size_t>(std::size_t{image.width} * image.height, kDepthRawValues)
                                 : 0;
            if (frameValues > 0) std::memcpy(values.get(), depthMillimetres, frameValues * sizeof(std::uint16_t));
            // Values past the frame's own pixels belong to no frame: written as zeros, never as stale values.
            std::fill(values.get() + frameValues, values.get() + kDepthRawValues, std::uint16_t{0});
            queued.depthValues = {std::move(values), kDepthRawValues};
        }
    } catch (const std::bad_alloc&) {
        // An entry without buffers tells Append that the copy failed, so that it only undoes the
        // reservation and counts the drop.
        return Append(kind, {}, target, bytes, false);
    }
    // A background frame is a bitmap even while the run records raw.
    queued.info = {image.width,     image.height,    image.frameNumber,
                   image.timeStamp, image.imageType, target.background ? kFormatBitmap : target.format,
                   target.background};
    return Append(kind, std::move(queued), target, bytes, false);
}

bool DataSaver::Append(ImageKind& kind, QueuedImage entry, const FrameTarget& target, std::size_t bytes, bool table)
{
    // Read before the entry is moved into the queue, which would empty its pointers.
    const bool copied = entry.pixels.data || entry.depthValues.data;
    std::lock_guard<platform::Lock> guard(kind.lock);
    if (copied) {
        try {
            ImageQueueSet& set = kind.Queues();
            set.runs.BeforePush(target.folder, target.run);
            set.frames.push_back(std::move(entry));
            // Counted only once the entry is in the queue, so that the number of tables never
            // exceeds the number of entries.
            if (table) ++set.tables;
            set.runs.Pushed();
            return true;
        } catch (const std::bad_alloc&) {
        }
    }
    // Reached both by a failed copy and by a queue that could not grow.
    kind.queuedBytes -= bytes;
    ++kind.dropped;
    return false;
}

void DataSaver::AnnounceRun(RecordedKind kind, const std::u16string& folder, const std::shared_ptr<RunRecord>& run,
                            bool openRawFile)
{
    // Generic because the skeleton kind has a different queue set type from the image kinds. An
    // announcement takes nothing from the budget.
    auto announce = [&](auto& k) {
        std::lock_guard<platform::Lock> guard(k.lock);
        k.Queues().runs.Announce(folder, run, openRawFile);
    };
    switch (kind) {
    case RecordedKind::Skeleton: announce(skeleton); break;
    case RecordedKind::Color: announce(color); break;
    case RecordedKind::Depth: announce(depth); break;
    }
}

// The table shares the depth queue and budget but carries no picture. An unusable path or missing
// grid is refused before anything is reserved, and only a lack of budget or memory counts as a
// drop.
bool DataSaver::QueueBackgroundTable(const std::uint16_t* grid, const std::u16string& baseFolder,
                                     const FrameTarget& target)
{
    const std::optional<std::u16string> path = PrintPath(u"%s\\%s", {baseFolder, kBackgroundFileName});
    if (!path || !grid) return false;
    const std::size_t bytes = kDepthRawFrameSize + kImageOverheadBytes;
    {
        std::lock_guard<platform::Lock> guard(depth.lock);
        if (!depth.Reserve(bytes, depth.limit)) return false;
    }
    QueuedImage table;
    try {
        std::shared_ptr<std::uint16_t[]> copy = depthBuffers->Take(kDepthRawValues);
        std::memcpy(copy.get(), grid, kDepthRawFrameSize);
        table.depthValues = {std::move(copy), kDepthRawValues};
        table.tablePath = *path;
    } catch (const std::bad_alloc&) {
        return Append(depth, {}, target, bytes, true);
    }
    return Append(depth, std::move(table), target, bytes, true);
}

// Bypasses the queue and its budget: the caller's thread formats and writes the whole table before
// this returns.
bool DataSaver::WriteBackground(const std::uint16_t* grid, const std::u16string& baseFolder)
{
    const std::optional<std::u16string> name = PrintPath(u"%s\\%s", {baseFolder, kBackgroundFileName});
    if (!name || !grid) return false;
    return WriteBackgroundTable(files, *name, grid);
}

// The counters are atomic, so no lock is needed here.
RecorderCounts DataSaver::Dropped() const
{
    return {skeleton.dropped.load(), color.dropped.load(), depth.dropped.load()};
}

// The locks are taken one after another, so the three counts may belong to slightly different
// moments. A kind whose queue set has been disposed of counts as zero.
RecorderCounts DataSaver::QueuedFrames() const
{
    RecorderCounts counts;
    {
        std::lock_guard<platform::Lock> guard(skeleton.lock);
        counts.skeleton = skeleton.queues ? skeleton.queues->frameNumbers.size() : 0;
    }
    {
        std::lock_guard<platform::Lock> guard(color.lock);
        counts.color = color.queues ? color.queues->frames.size() : 0;
    }
    {
        std::lock_guard<platform::Lock> guard(depth.lock);
        // Tables sit in the same queue but are not frames: five entries with one table among them
        // give 4.
        counts.depth = depth.queues ? depth.queues->frames.size() - depth.queues->tables : 0;
    }
    return counts;
}

// Includes bytes reserved for pictures still being copied, so it can be above zero while no frame
// is queued yet.
RecorderCounts DataSaver::QueuedBytes() const
{
    RecorderCounts counts;
    {
        std::lock_guard<platform::Lock> guard(skeleton.lock);
        counts.skeleton = skeleton.queuedBytes;
    }
    {
        std::lock_guard<platform::Lock> guard(color.lock);
        counts.color = color.queuedBytes;
    }
    {
        std::lock_guard<platform::Lock> guard(depth.lock);
        counts.depth = depth.queuedBytes;
    }
    return counts;
}
