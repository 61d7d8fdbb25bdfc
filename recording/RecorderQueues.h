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

// A reference-counted frame buffer: held by the queue and by the writer while it writes; the last holder frees it.
template <typename T>
struct SharedBuffer {
    std::shared_ptr<const T[]> data;
    std::size_t count = 0;
};

// Where a kind's frames go from one queue position on: the folder of the run that queued them, and whether the
// run's files are to be opened at once (skeleton files, the first raw file) rather than with its first frame.
struct RunStart {
    std::uint64_t firstFrame = 0;
    std::u16string folder;
    bool openFiles = false;
};

// The run starts of one queue set, in queue order. Frames queued after a run start belong to that run until the next
// one, so a frame is written into the files of the run that queued it, even when a new run has begun since.
class RunSchedule {
public:
    // Producer side. A run start is queued when the folder changes, and always when files are to be opened.
    void Announce(const std::u16string& folder, bool openFiles)
    {
        starts.push_back({pushed, folder, openFiles});
        lastFolder = folder;
    }
    void BeforePush(const std::u16string& folder)
    {
        if (!lastFolder || *lastFolder != folder) Announce(folder, false);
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

// Queued colour or depth display images (32 bits a pixel, blue, green, red, alpha, rows top first); the three
// queues have the same length, and for depth the recorder's rawDepthQueue too.
struct ImageQueueSet {
    std::deque<SharedBuffer<std::uint8_t>> images;
    std::deque<std::uint32_t> widths;
    std::deque<std::uint32_t> heights;
    RunSchedule runs;
};
