// Thread: the sensor window thread.
#include "streams/StreamView.h"

#include "streams/StreamImage.h"

#include <algorithm>
#include <atomic>

namespace {

// Shared by the views of every window; only the order within one window matters.
std::atomic<std::uint64_t> nextPaintOrder{1};

}  // namespace

void StreamView::ShowFrame()
{
    if (!image || image->bufferSize == 0 || !HasWindow()) return;
    // The paint asked for here draws the latest skeletons too, so the count of skeleton frames
    // that waited for a picture starts again.
    skeletonsSincePicture = 0;
    RequestPaint();
    CountFrame();
}

void StreamView::ShowSkeletons(const runtime::SkeletonFrame* skeletons)
{
    if (!HasWindow()) return;
    // Read before skeletonFrame is replaced: it tells whether an overlay is on screen that has to
    // be painted away, also when a paused view shows its copy.
    const bool hadSkeletons = OverlaySkeletons() != nullptr;
    skeletonFrame = skeletons;
    if (!skeletons) {
        hasPausedSkeletons = false;
        if (hadSkeletons) RequestPaint();
        return;
    }
    // A paused view keeps the skeletons of its picture, so a new skeleton frame changes nothing it shows.
    if (paused) return;
    // With pictures keeping pace the count goes 1, 0, 1, 0 and skeletons cost no paint of their
    // own; a second frame without a picture between makes it 2.
    if (++skeletonsSincePicture >= 2) RequestPaint();
}

void StreamView::SetPausedAt(bool pause, std::uint32_t now)
{
    // A repeated pause must not copy again: skeletonFrame has moved on since, and the copy would
    // no longer match the kept picture.
    if (pause == paused) return;
    paused = pause;
    hasPausedSkeletons = pause && skeletonFrame != nullptr;
    if (hasPausedSkeletons) pausedSkeletons = *skeletonFrame;
    framesPerSecond = 0;
    rateTick = now;
    rateFrameCount = frameCount;
    if (HasWindow()) RequestPaint();
}

const runtime::SkeletonFrame* StreamView::OverlaySkeletons() const
{
    if (paused) return hasPausedSkeletons ? &pausedSkeletons : nullptr;
    return skeletonFrame;
}

void StreamView::SetReplayPaused(bool pause)
{
    if (pause == replayPaused) return;
    replayPaused = pause;
    if (HasWindow()) RequestPaint();
}

void StreamView::RequestPaint()
{
    // Keeping the first order number while a paint is due preserves the view's place in the queue.
    if (paintDue) return;
    paintDue = true;
    paintDueOrder = nextPaintOrder.fetch_add(1);
    Invalidate();
}

void StreamView::Painted()
{
    paintDue = false;
    ++paintCount;
}

void StreamView::CountFrameAt(std::uint32_t now)
{
    ++frameCount;
    UpdateRate(now);
}

void StreamView::RefreshRateAt(std::uint32_t now)
{
    const std::int32_t shown = framesPerSecond;
    UpdateRate(now);
    if (framesPerSecond != shown && HasWindow()) RequestPaint();
}

void StreamView::UpdateRate(std::uint32_t now)
{
    // Unsigned subtraction survives the wrap: from 0xFFFFFF00 to 0x00000300 gives 0x400, 1024 ms.
    const std::uint32_t elapsed = now - rateTick;
    if (elapsed < 1000) return;
    const std::uint32_t frames = frameCount - rateFrameCount;
    // For example, 31 frames in 1033 ms give 30.01, shown as 30.
    framesPerSecond = static_cast<std::int32_t>(static_cast<double>(frames) * 1000.0 / elapsed + 0.5);
    rateTick = now;
    rateFrameCount = frameCount;
}

int PaintOrder(StreamView* target, StreamView* const* views, int count, StreamView** order)
{
    int n = 0;
    if (target && !target->paintDue) order[n++] = target;
    const int firstDue = n;
    for (int i = 0; i < count; ++i) {
        StreamView* view = views[i];
        if (view && view->paintDue && std::find(order, order + n, view) == order + n) order[n++] = view;
    }
    if (target && target->paintDue && std::find(order, order + n, target) == order + n) order[n++] = target;
    // Sorting starts after a target that has no paint due, whose paintDueOrder is left over from
    // an earlier paint and would misplace it.
    std::sort(order + firstDue, order + n,
              [](const StreamView* a, const StreamView* b) { return a->paintDueOrder < b->paintDueOrder; });
    return n;
}
