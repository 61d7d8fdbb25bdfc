// The recording step's view of a sensor window's three streams: their `latest` frames and the depth stream's
// depth values. Thread: the sensor window thread.
#pragma once

#include "recording/RecordingStep.h"
#include "streams/NuiDepthStream.h"
#include "streams/NuiSkeletonStream.h"
#include "streams/NuiStream.h"

// Lends the recording step each stream's pending frame without copying it. A Latest call hands out
// pointers into the stream's own frame, and the matching Consume call clears only the stream's
// `latest` pointer, so a frame is not offered twice. Read a frame before consuming it, since
// afterwards this view no longer reaches it.
class StreamRecordingSources final : public RecordingSources {
public:
    StreamRecordingSources(NuiColorStream& color, NuiDepthStream& depth, NuiSkeletonStream& skeleton)
        : color(color), depth(depth), skeleton(skeleton)
    {
    }

    const runtime::SkeletonFrame* LatestSkeletonFrame() override { return skeleton.latest; }
    void ConsumeSkeletonFrame() override { skeleton.latest = nullptr; }
    bool LatestColorImage(ImageView* image) override { return View(color.latest, image); }
    void ConsumeColorImage() override { color.latest = nullptr; }
    bool LatestDepthImage(ImageView* image) override { return View(depth.latest, image); }
    void ConsumeDepthImage() override { depth.latest = nullptr; }
    const std::uint16_t* DepthMillimetres() override { return depth.depthMillimetres; }

private:
    static bool View(const StreamImage* picture, ImageView* image)
    {
        // On false, `image` keeps whatever it held before, so callers must check the result before
        // using it.
        if (!picture || !picture->pixels || picture->bufferSize == 0) return false;
        *image = {picture->pixels.get(), picture->width, picture->height, picture->bufferSize};
        return true;
    }

    // References, not owners: the three streams must outlive this object.
    NuiColorStream& color;
    NuiDepthStream& depth;
    NuiSkeletonStream& skeleton;
};
