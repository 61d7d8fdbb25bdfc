// Whoever wants every skeleton frame as the skeleton stream takes it (smoothed, as the views draw it and the
// recorder queues it): the stream calls TakeSkeletonFrame on the thread that takes the frames, once per frame. The
// frame is valid for the length of the call; a sink must return at once.
#pragma once

#include "runtime/RuntimeTypes.h"

class SkeletonFrameSink {
public:
    virtual void TakeSkeletonFrame(const runtime::SkeletonFrame& frame) = 0;

protected:
    ~SkeletonFrameSink() = default;
};
