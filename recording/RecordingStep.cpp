// Thread: the sensor window thread, inside the handling of a stream event.
#include "recording/RecordingStep.h"

#include "recording/RecordingPaths.h"

namespace {

RecorderCounts Minus(const RecorderCounts& a, const RecorderCounts& b)
{
    return {a.skeleton - b.skeleton, a.color - b.color, a.depth - b.depth};
}

}  // namespace

void RecordStreamFrames(RecordingPanel& panel, DataSaver& recorder, RecordingSources& sources)
{
    if (!panel.recording) {
        panel.ShowSkeletonBuffering(false);
        panel.ShowColorBuffering(false);
        panel.ShowDepthBuffering(false);
        return;
    }
    if (panel.dropBaselinePending) {
        panel.dropBaseline = recorder.Dropped();
        panel.dropBaselinePending = false;
    }

    if (panel.skeletonOn) {
        if (panel.openSkeletonFiles) {
            recorder.OpenSkeletonFiles(panel.skeletonPath);
            panel.openSkeletonFiles = false;
        }
        if (const runtime::SkeletonFrame* frame = sources.LatestSkeletonFrame()) {
            if (recorder.PushSkeletonFrame(*frame, panel.skeletonPath)) panel.ShowSkeletonBuffering(panel.recording);
            sources.ConsumeSkeletonFrame();
        }
    }

    // A background frame is the stream's unconsumed picture, or the one the regular step has just queued when the
    // kind is recorded too; without either the request waits for the next frame.
    ImageView colorQueued;
    bool haveColor = false;
    if (panel.colorOn) {
        if (panel.openColorRawFiles) {
            recorder.OpenColorRawFile(panel.colorPath);
            panel.openColorRawFiles = false;
        }
        if (sources.LatestColorImage(&colorQueued)) {
            haveColor = true;
            if (recorder.PushColorFrame(colorQueued, panel.colorPath)) panel.ShowColorBuffering(panel.recording);
            sources.ConsumeColorImage();
        }
    }
    if (panel.backgroundColorPending) {
        ImageView image = colorQueued;
        if (sources.LatestColorImage(&image) || haveColor) {
            panel.colorFormat = kFormatBitmap;
            recorder.PushColorFrame(image, panel.colorPath);
            panel.ShowColorBuffering(panel.recording);
            panel.backgroundColorPending = false;
        }
    }

    ImageView depthQueued;
    bool haveDepth = false;
    if (panel.depthOn) {
        if (panel.openDepthRawFiles) {
            recorder.OpenDepthRawFile(panel.depthPath);
            panel.openDepthRawFiles = false;
        }
        if (sources.LatestDepthImage(&depthQueued)) {
            haveDepth = true;
            if (recorder.PushDepthFrame(depthQueued, sources.DepthMillimetres(), panel.depthPath)) {
                panel.ShowDepthBuffering(panel.recording);
            }
            sources.ConsumeDepthImage();
        }
    }
    if (panel.backgroundDepthPending) {
        ImageView image = depthQueued;
        if (sources.LatestDepthImage(&image) || haveDepth) {
            panel.depthFormat = kFormatBitmap;
            const std::uint16_t* depth = sources.DepthMillimetres();
            recorder.PushDepthFrame(image, depth, panel.depthPath);
            if (!recorder.WriteBackground(depth, panel.basePath)) {
                panel.ShowMessage(u"Cannot write the background table " + panel.basePath +
                                  u"\\BackGround.csv.");
            }
            panel.ShowDepthBuffering(panel.recording);
            panel.backgroundDepthPending = false;
        }
    }

    panel.ShowDroppedFrames(Minus(recorder.Dropped(), panel.dropBaseline));
}
