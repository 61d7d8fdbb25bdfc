// The writer loop: turns the recorder's queues into files. Each cycle checks the stop event, waiting up to 1 ms when
// the cycle before found nothing to do, then gives each of its writers one pass, in the order skeleton, colour,
// depth, and shows each pass's outcome in that kind's writer label. One loop runs all three writers, or, in the
// build with separate writers, three loops run one each.
//
// When the stop event is set the loop does not end at once: it finishes every kind it writes (writes what is
// queued, closes the files) and only then returns, so closing a sensor window loses nothing already queued. The
// wait is bounded by what is queued at that moment, since the window queues nothing once it is closing.
//
// Thread: the writer thread(s). Labels are handed to WriterLabels, which must not wait for the window thread.
#pragma once

#include "platform/Event.h"
#include "recording/DataSaver.h"
#include "recording/RecordingPanel.h"
#include "recording/WriteResult.h"

// Shows a pass's outcome in the panel's writer label of the kind; called on the writer thread for every pass that
// did not return Idle. Must not wait for the sensor window thread.
class WriterLabels {
public:
    virtual void ShowWriterResult(RecordedKind kind, WriteResult result) = 0;

protected:
    ~WriterLabels() = default;
};

// Which writers a loop runs.
enum WriterKinds : unsigned {
    kSkeletonWriter = 1u << 0,
    kColorWriter = 1u << 1,
    kDepthWriter = 1u << 2,
    kAllWriters = kSkeletonWriter | kColorWriter | kDepthWriter,
};

// One pass of the kind's writer with the panel's stopping flag.
WriteResult WriterPass(DataSaver& recorder, const RecordingPanel& panel, RecordedKind kind, bool forceStopping);

// Runs until `stopEvent` is set and the loop's kinds are finished; returns 0.
int writerLoop(DataSaver& recorder, const RecordingPanel& panel, WriterLabels& labels, platform::EventHandle stopEvent,
               unsigned kinds = kAllWriters);
