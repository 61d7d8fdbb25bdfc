// The stream base and the colour stream. A stream opens its data stream on the sensor, owns the event that the
// runtime signals when a frame is ready, and, on every stream event of its window, takes its frame if there is one,
// makes it drawable, marks it for the recording step (`latest`) and hands it back to the runtime.
//
// Portable: the streams reach the sensor through the runtime contract and their views through StreamView.
// Thread: the sensor window thread. The event thread only waits on frameEvent; the streams never set or reset it,
// the runtime does.
#pragma once

#include "platform/Event.h"
#include "runtime/Reference.h"
#include "runtime/SensorRuntime.h"
#include "streams/FrameGaps.h"
#include "streams/StreamImage.h"
#include "streams/StreamView.h"

#include <cstdint>

class NuiStream {
public:
    explicit NuiStream(runtime::Sensor* sensor);
    // Clears the attached view's picture; the runtime stream itself stays open (the sensor's shutdown ends it).
    virtual ~NuiStream();
    NuiStream(const NuiStream&) = delete;
    NuiStream& operator=(const NuiStream&) = delete;

    // Attaches a view (or none) and returns the one attached before, untouched. The new view takes this stream's
    // pause flag.
    virtual StreamView* AttachViewer(StreamView* newViewer);
    virtual void HandleFrameEvent() = 0;
    // While paused, frames are still taken and handed back so that the runtime keeps delivering, but not shown.
    virtual void SetPaused(bool pause);
    virtual runtime::ResultCode Start() = 0;

protected:
    // Frames the runtime may hold for each image stream.
    static constexpr std::uint32_t kFrameBufferCount = 2;

    // The image streams' attach: the view shows `picture` as `type`, repainted and counting a frame at once when a
    // picture exists.
    StreamView* AttachImageViewer(StreamView* newViewer, StreamImage* picture, std::int32_t type);
    // After a new picture: the view shows it, or is hidden while the user hides it.
    void PresentImage(StreamImage* picture, bool hidden);

private:
    platform::Event ownedFrameEvent{true, false};

public:
    StreamView* viewer = nullptr;
    runtime::SensorReference sensor;
    bool paused = false;
    runtime::StreamHandle streamHandle = runtime::InvalidStream();
    // Manual reset, created not signalled; null if it could not be created.
    const platform::EventHandle frameEvent = ownedFrameEvent.Get();
};

class NuiColorStream : public NuiStream {
public:
    explicit NuiColorStream(runtime::Sensor* sensor) : NuiStream(sensor) {}

    // The view shows this stream's picture and type; it is repainted and counts a frame when a picture exists.
    StreamView* AttachViewer(StreamView* newViewer) override;
    void HandleFrameEvent() override;
    // Opens RGB 640x480.
    runtime::ResultCode Start() override;
    // Opens with the current imageType and imageResolution; the menu sets them first. The runtime replaces a
    // stream that is already open.
    runtime::ResultCode ReopenStream();

    // The picture of the last processed frame, until the recording step takes it.
    StreamImage* latest = nullptr;
    std::uint32_t frameNumber = 0;
    std::int64_t timeStamp = 0;
    FrameGaps gaps;
    // Hide the view instead of showing frames; the frames are still processed and recorded.
    bool hideView = false;
    std::int32_t imageType = runtime::kImageColor;
    std::int32_t imageResolution = runtime::kResolution640x480;
    StreamImage image;
};
