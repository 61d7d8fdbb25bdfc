// Thread: the writer thread(s).
#include "recording/WriterLoop.h"

namespace {

constexpr RecordedKind kKinds[] = {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth};

unsigned Bit(RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return kSkeletonWriter;
    case RecordedKind::Color: return kColorWriter;
    case RecordedKind::Depth: break;
    }
    return kDepthWriter;
}

}  // namespace

WriteResult WriterPass(DataSaver& recorder, const RecordingPanel& panel, RecordedKind kind, bool forceStopping)
{
    const bool stopping = forceStopping || panel.Stopping(kind);
    switch (kind) {
    case RecordedKind::Skeleton: return recorder.WriteSkeletonFrame(stopping);
    case RecordedKind::Color: return recorder.WriteColorFrame(stopping);
    case RecordedKind::Depth: break;
    }
    return recorder.WriteDepthFrame(stopping);
}

int writerLoop(DataSaver& recorder, const RecordingPanel& panel, WriterLabels& labels, platform::EventHandle stopEvent,
               unsigned kinds)
{
    auto cycle = [&](bool closing) {
        bool busy = false;
        for (RecordedKind kind : kKinds) {
            if (!(kinds & Bit(kind))) continue;
            const WriteResult result = WriterPass(recorder, panel, kind, closing);
            if (result == WriteResult::Idle) continue;
            busy = true;
            labels.ShowWriterResult(kind, result);
        }
        return busy;
    };

    // The 1 ms wait is the pause of an idle loop; with a backlog the next cycle follows at once, so the writer works
    // it off at disk speed instead of one frame of each kind a timer tick.
    bool busy = false;
    while (!platform::WaitEventHandle(stopEvent, busy ? 0 : 1)) busy = cycle(false);
    // The window is closing: every kind is finished as after "Stop", at disk speed, until nothing is left.
    while (cycle(true)) {
    }
    return 0;
}
