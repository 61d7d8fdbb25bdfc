// Thread: the sensor window thread, inside the handling of a stream event.
#include "recording/RecordingStep.h"

#include "recording/BackgroundTable.h"

#include <vector>

namespace {

constexpr RecordedKind kKinds[] = {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth};

int Index(RecordedKind kind) { return static_cast<int>(kind); }

std::uint64_t Of(const RecorderCounts& counts, RecordedKind kind)
{
    switch (kind) {
    case RecordedKind::Skeleton: return counts.skeleton;
    case RecordedKind::Color: return counts.color;
    case RecordedKind::Depth: break;
    }
    return counts.depth;
}

// Kinds of a new run, or joining one, are announced before any frame of theirs is queued, also when "Stop" came
// before this event: their files are made and each kind's writer can end its part.
void AnnounceKinds(RecordingPanel& panel, DataSaver& recorder, RecordingSources& sources)
{
    const RecorderCounts dropped = recorder.Dropped();
    for (RecordedKind kind : kKinds) {
        const int k = Index(kind);
        if (!panel.announcePending[k]) continue;
        const bool openRaw = (kind == RecordedKind::Color && panel.openColorRawFiles) ||
                             (kind == RecordedKind::Depth && panel.openDepthRawFiles);
        recorder.AnnounceRun(kind, panel.PathOf(kind), panel.run, openRaw);
        panel.dropBaseline[k] = Of(dropped, kind);
        panel.missedBaseline[k] = sources.MissedFrames(kind);
        panel.announcePending[k] = false;
    }
    panel.openColorRawFiles = false;
    panel.openDepthRawFiles = false;
}

}  // namespace

void RecordStreamFrames(RecordingPanel& panel, DataSaver& recorder, RecordingSources& sources)
{
    AnnounceKinds(panel, recorder, sources);
    if (!panel.recording) {
        panel.ShowSkeletonBuffering(false);
        panel.ShowColorBuffering(false);
        panel.ShowDepthBuffering(false);
        if (panel.run) panel.ShowRunStatus(panel.run->Status());
        return;
    }
    const std::shared_ptr<RunRecord>& run = panel.run;

    if (panel.skeletonOn) {
        if (const runtime::SkeletonFrame* frame = sources.LatestSkeletonFrame()) {
            if (recorder.PushSkeletonFrame(*frame, {panel.skeletonPath, run})) panel.ShowSkeletonBuffering(true);
            sources.ConsumeSkeletonFrame();
        }
    }

    // A background frame is the stream's unconsumed picture, or the one the regular step has just queued when the
    // kind is recorded too; without either the request waits for the next frame. It is a bitmap of its own: the
    // form of the kind's other frames stays as the user chose it.
    ImageView colorQueued;
    bool haveColor = false;
    if (panel.colorOn && sources.LatestColorImage(&colorQueued)) {
        haveColor = true;
        if (recorder.PushColorFrame(colorQueued, {panel.colorPath, run, panel.colorFormat})) {
            panel.ShowColorBuffering(true);
        }
        sources.ConsumeColorImage();
    }
    if (panel.backgroundColorPending) {
        ImageView image = colorQueued;
        if (sources.LatestColorImage(&image) || haveColor) {
            recorder.PushColorFrame(image, {panel.colorPath, run, kFormatBitmap, true});
            panel.ShowColorBuffering(true);
            panel.backgroundColorPending = false;
        }
    }

    ImageView depthQueued;
    bool haveDepth = false;
    if (panel.depthOn && sources.LatestDepthImage(&depthQueued)) {
        haveDepth = true;
        const FrameTarget target{panel.depthPath, run, panel.depthFormat, false};
        if (recorder.PushDepthFrame(depthQueued, sources.DepthMillimetres(), target)) panel.ShowDepthBuffering(true);
        sources.ConsumeDepthImage();
    }
    if (panel.backgroundDepthPending) {
        ImageView image = depthQueued;
        if (sources.LatestDepthImage(&image) || haveDepth) {
            const FrameTarget target{panel.depthPath, run, kFormatBitmap, true};
            const std::uint16_t* depth = sources.DepthMillimetres();
            recorder.PushDepthFrame(image, depth, target);
            // The window thread only copies the values; the depth writer formats and writes the table.
            std::vector<std::uint16_t> grid(kBackgroundColumns * kBackgroundRows);
            BackgroundGrid(depth, image.width, image.height, grid.data());
            if (!recorder.QueueBackgroundTable(grid.data(), panel.basePath, target) && run) {
                run->BackgroundTableWritten(u"Cannot write the background table " + panel.basePath +
                                            u"\\BackGround.csv: no memory is left to queue it.");
            }
            panel.ShowDepthBuffering(true);
            panel.backgroundDepthPending = false;
        }
    }

    if (run) {
        const RecorderCounts dropped = recorder.Dropped();
        for (RecordedKind kind : kKinds) {
            if (!panel.OnOf(kind)) continue;
            const int k = Index(kind);
            run->SetStepCounts(kind, Of(dropped, kind) - panel.dropBaseline[k],
                               sources.MissedFrames(kind) - panel.missedBaseline[k]);
        }
        panel.ShowRunStatus(run->Status());
    }
}
