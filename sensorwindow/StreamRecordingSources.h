// The recording step's view of a sensor window's three streams: their `latest` frames with the frames' numbers, time
// stamps and image types, the depth stream's depth values and the streams' missed frames; and what a run's manifest
// says of the sensor. Thread: the sensor window thread.
#pragma once

#include "recording/RecordingStep.h"
#include "recording/RunRecord.h"
#include "streams/NuiDepthStream.h"
#include "streams/NuiSkeletonStream.h"
#include "streams/NuiStream.h"

class StreamRecordingSources final : public RecordingSources {
public:
    StreamRecordingSources(NuiColorStream& color, NuiDepthStream& depth, NuiSkeletonStream& skeleton)
        : color(color), depth(depth), skeleton(skeleton)
    {
    }

    const runtime::SkeletonFrame* LatestSkeletonFrame() override { return skeleton.latest; }
    void ConsumeSkeletonFrame() override { skeleton.latest = nullptr; }
    bool LatestColorImage(ImageView* image) override
    {
        return View(color.latest, color.frameNumber, color.timeStamp, color.imageType, image);
    }
    void ConsumeColorImage() override { color.latest = nullptr; }
    bool LatestDepthImage(ImageView* image) override
    {
        return View(depth.latest, depth.frameNumber, depth.timeStamp, depth.imageType, image);
    }
    void ConsumeDepthImage() override { depth.latest = nullptr; }
    const std::uint16_t* DepthMillimetres() override { return depth.depthMillimetres; }
    std::uint64_t MissedFrames(RecordedKind kind) override
    {
        switch (kind) {
        case RecordedKind::Skeleton: return skeleton.gaps.Missed();
        case RecordedKind::Color: return color.gaps.Missed();
        case RecordedKind::Depth: break;
        }
        return depth.gaps.Missed();
    }

private:
    static bool View(const StreamImage* picture, std::uint32_t frameNumber, std::int64_t timeStamp,
                     std::int32_t imageType, ImageView* image)
    {
        if (!picture || !picture->pixels || picture->bufferSize == 0) return false;
        *image = {picture->pixels.get(), picture->width, picture->height, picture->bufferSize,
                  frameNumber,           timeStamp,      imageType};
        return true;
    }

    NuiColorStream& color;
    NuiDepthStream& depth;
    NuiSkeletonStream& skeleton;
};

// The sensor and its modes as a run's manifest gives them: the sensor's id, the range and tracking modes, and the
// tilt angle, which the sensor is asked for once.
inline RunSettings ReadRunSettings(runtime::Sensor* sensor, const NuiDepthStream& depth,
                                   const NuiSkeletonStream& skeleton)
{
    RunSettings settings;
    if (sensor) {
        if (const char16_t* id = sensor->ConnectionId()) settings.sensorId = id;
        std::int32_t degrees = 0;
        if (runtime::Succeeded(sensor->GetElevationAngle(&degrees))) settings.tiltDegrees = degrees;
    }
    settings.nearRange = depth.nearMode;
    settings.seated = skeleton.seated;
    return settings;
}
