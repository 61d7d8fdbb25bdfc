// The depth stream: each frame's (player, depth) pixels become a picture through the colour table of its
// StreamImage, and its depths in millimetres are kept for the recorder.
//
// Portable. Thread: the sensor window thread (see NuiStream.h).
#pragma once

#include "streams/NuiStream.h"

#include <cstdint>

class NuiDepthStream : public NuiStream {
public:
    static constexpr std::uint32_t kMaxDepthPixels = 640 * 480;

    explicit NuiDepthStream(runtime::Sensor* sensor) : NuiStream(sensor) {}

    // As the colour stream's: the view shows this stream's picture and type.
    StreamView* AttachViewer(StreamView* newViewer) override;
    void HandleFrameEvent() override;
    // Opens 640x480.
    runtime::ResultCode Start() override;
    // Opens (or reopens) at resolution 0, 1 or 2, with the player index when the sensor was initialised for it, and
    // passes the range mode on to the new stream.
    runtime::ResultCode OpenWithResolution(std::int32_t resolution);

    // The picture of the last processed frame, until the recording step takes it.
    StreamImage* latest = nullptr;
    // Depth of each pixel of the last processed frame, rows top first: the first image.width x image.height entries
    // belong to that frame, the rest keep older values.
    std::uint16_t depthMillimetres[kMaxDepthPixels] = {};
    std::uint32_t frameNumber = 0;
    std::int64_t timeStamp = 0;
    FrameGaps gaps;
    bool hideView = false;
    // Range mode "Near"; the colour table follows the flag that the runtime reports with each frame instead.
    bool nearMode = false;
    // kImageDepthAndPlayerIndex or kImageDepth, by the last open.
    std::int32_t imageType = runtime::kImageDepthAndPlayerIndex;
    // The resolution of the last open that succeeded: what the stream delivers.
    std::int32_t imageResolution = runtime::kResolution640x480;
    StreamImage image;
    // kClampUnreliableDepths, kTintUnreliableDepths or kDisplayAllDepths; shows from the next converted frame.
    std::int32_t depthTreatment = kClampUnreliableDepths;
};
