// Thread: the sensor window thread.
#include "streams/StreamView.h"

#include "streams/StreamImage.h"

void StreamView::ShowFrame()
{
    if (!image || image->bufferSize == 0 || !HasWindow()) return;
    Invalidate();
    CountFrame();
}

void StreamView::CountFrameAt(std::uint32_t now)
{
    ++frameCount;
    const std::uint32_t elapsed = now - rateTick;
    if (elapsed < 1000) return;
    const std::uint32_t frames = frameCount - rateFrameCount;
    framesPerSecond = static_cast<std::int32_t>(static_cast<double>(frames) * 1000.0 / elapsed + 0.5);
    rateTick = now;
    rateFrameCount = frameCount;
}
