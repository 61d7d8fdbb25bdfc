// The recorder's queue sets: what the sensor window thread has queued and the writer has not taken yet. Each set is
// guarded by its kind's lock in DataSaver; these types hold no lock themselves.
#pragma once

#include "runtime/RuntimeTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

class RunRecord;

// A reference-counted frame buffer: held by the queue and by the writer while it writes; the last holder frees it.
template <typename T>
struct SharedBuffer {
    std::shared_ptr<const T[]> data;
    std::size_t count = 0;
};

// Where a kind's frames go from one queue position on: the folder of the run that queued them, the run itself, and
// whether the run's raw file is to be opened at once rather than with its first raw frame.
struct RunStart {
    std::uint64_t firstFrame = 0;
    std::u16string folder;
    std::shared_ptr<RunRecord> run;
    bool openFiles = false;
};

// The run starts of one queue set, in queue order. Frames queued after a run start belong to that run until the next
// one, so a frame is written into the files of the run that queued it, even when a new run has begun since.
class RunSchedule {
public:
    // Producer side. A run start is queued when the folder or the run changes, and always when a run announces
    // itself.
    void Announce(const std::u16string& folder, const std::shared_ptr<RunRecord>& run, bool openFiles)
    {
        starts.push_back({pushed, folder, run, openFiles});
        lastFolder = folder;
        lastRun = run.get();
    }
    void BeforePush(const std::u16string& folder, const std::shared_ptr<RunRecord>& run)
    {
        if (!lastFolder || *lastFolder != folder || lastRun != run.get()) Announce(folder, run, false);
    }
    void Pushed() { ++pushed; }

    // Consumer side: the next run start that applies before the frame about to be taken.
    bool TakeDue(RunStart* start)
    {
        if (starts.empty() || starts.front().firstFrame > popped) return false;
        *start = std::move(starts.front());
        starts.pop_front();
        return true;
    }
    void Popped() { ++popped; }
    bool HasRunStarts() const { return !starts.empty(); }

private:
    std::deque<RunStart> starts;
    std::optional<std::u16string> lastFolder;
    // Compared only, never followed: the run is kept alive by the run starts and the writers.
    const RunRecord* lastRun = nullptr;
    std::uint64_t pushed = 0;
    std::uint64_t popped = 0;
};

// Queued skeleton frames: all queues have the same length and their elements at one position belong to one frame,
// which always occupies all six slot queues.
struct SkeletonQueueSet {
    std::deque<runtime::SkeletonData> slots[runtime::kSkeletonCount];
    std::deque<std::uint32_t> frameNumbers;
    std::deque<std::int64_t> timeStamps;
    RunSchedule runs;
};

// What the writer needs to know of a colour or depth frame besides its pixels: the sensor's numbering, the runtime's
// image type, and the form chosen when the frame was queued (a later change on the panel does not touch it).
struct ImageFrameInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frameNumber = 0;
    std::int64_t timeStamp = 0;
    std::int32_t imageType = 0;
    std::int32_t format = 0;
    // A one-off background frame: always a bitmap, marked so in the frame index.
    bool background = false;
};

// A queued colour or depth display image (32 bits a pixel, blue, green, red, alpha, rows top first) and, for depth,
// its 640 x 480 depth values. In the depth queue an entry may instead be a background table still to be written
// (`tablePath` set, no pixels, `depthValues` the table's 640 x 480 grid): it keeps its place among the frames, so
// that it is written within its run.
struct QueuedImage {
    SharedBuffer<std::uint8_t> pixels;
    SharedBuffer<std::uint16_t> depthValues;
    ImageFrameInfo info;
    std::u16string tablePath;
};

struct ImageQueueSet {
    std::deque<QueuedImage> frames;
    // Entries of `frames` that are background tables.
    std::size_t tables = 0;
    RunSchedule runs;
};
