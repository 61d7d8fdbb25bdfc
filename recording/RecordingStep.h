// The recording step that the sensor window runs at every stream event, after its three streams have taken their
// frames: queue the new frame of each kind that is on, announce the files of a new run, take the background frames
// and write the background table. Portable: the streams are reached through RecordingSources.
//
// Thread: the sensor window thread.
#pragma once

#include "recording/DataSaver.h"
#include "recording/RecordingPanel.h"
#include "runtime/RuntimeTypes.h"

#include <cstdint>

// The frames that the streams processed and the recording step has not consumed yet (each stream's `latest`).
class RecordingSources {
public:
    // Null when the skeleton stream has no unconsumed frame.
    virtual const runtime::SkeletonFrame* LatestSkeletonFrame() = 0;
    virtual void ConsumeSkeletonFrame() = 0;
    // False, leaving `image` as it was, when the stream has no unconsumed picture.
    virtual bool LatestColorImage(ImageView* image) = 0;
    virtual void ConsumeColorImage() = 0;
    virtual bool LatestDepthImage(ImageView* image) = 0;
    virtual void ConsumeDepthImage() = 0;
    // The depth stream's 640 x 480 depth values in millimetres; the first width x height belong to its last frame.
    virtual const std::uint16_t* DepthMillimetres() = 0;

protected:
    ~RecordingSources() = default;
};

void RecordStreamFrames(RecordingPanel& panel, DataSaver& recorder, RecordingSources& sources);
