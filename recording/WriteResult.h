// What one pass of a writer did (the writer loop shows it in the panel's writer labels), and the three kinds of
// recorded data.
#pragma once

#include <cstdint>

enum class WriteResult : std::int32_t {
    // A frame was taken from the queue but could not be written, or a file of the kind could not be opened, written
    // or finished; once a kind has failed in a run, every later pass of that run that did something says so too.
    Failed = 0,
    // A frame was taken from the queue and written.
    Written = 1,
    // The kind is stopping and its queue is empty: its files are closed, its queue set disposed, its counters reset.
    Finished = 2,
    // Nothing to do.
    Idle = 4,
};

enum class RecordedKind { Skeleton, Color, Depth };

// Output formats of colour and depth frames.
constexpr std::int32_t kFormatNone = 0;
constexpr std::int32_t kFormatBitmap = 1;
constexpr std::int32_t kFormatRaw = 2;
