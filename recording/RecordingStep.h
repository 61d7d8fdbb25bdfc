// The recording step that the sensor window runs at every stream event, after its three streams have taken their
// frames: announce each kind's part of a new run, queue the new frame of each kind that is on with its run and its
// form, take the background frames and queue the background table, and show the run's counts. Portable: the streams
// are reached through RecordingSources.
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
    // False, leaving `image` as it was, when the stream has no unconsumed picture. The view carries the frame's
    // number, time stamp and image type.
    virtual bool LatestColorImage(ImageView* image) = 0;
    virtual void ConsumeColorImage() = 0;
    virtual bool LatestDepthImage(ImageView* image) = 0;
    virtual void ConsumeDepthImage() = 0;
    // The depth stream's depth values in millimetres: the first width x height (width values a row) belong to its
    // last frame.
    virtual const std::uint16_t* DepthMillimetres() = 0;
    // Frames the stream of the kind never got: the gaps in the runtime's frame numbers so far.
    virtual std::uint64_t MissedFrames(RecordedKind kind) = 0;

protected:
    ~RecordingSources() = default;
};

void RecordStreamFrames(RecordingPanel& panel, DataSaver& recorder, RecordingSources& sources);
