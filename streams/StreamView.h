// What an image or skeleton stream needs of the view it draws into, and the view's own state: the picture and the
// skeletons to draw, the pause flag of its image stream, the frame-rate count, and when the view has something new
// to paint. Portable: the Win32 image view (NuiStreamViewer) implements the four window operations and paints, and
// the native tests use fakes.
//
// When a view paints: at most once for each new picture, whatever arrives in between. The streams only say what
// changed; RequestPaint asks the window for one paint (Invalidate) and asks again only after the view has painted
// (Painted). A skeleton frame rides along with the next picture of the view's image stream; it needs a paint of its
// own only when that stream does not keep pace (a second skeleton frame arrives before the next picture), and an
// overlay that goes away is painted away at once.
//
// Thread: the sensor window thread only.
#pragma once

#include "platform/Event.h"
#include "runtime/RuntimeTypes.h"

#include <cstdint>

class StreamImage;

// Bits of StreamView::edgeWarnings: the edges of the picture that inferred joints came close to in one paint.
constexpr std::uint32_t kEdgeLeft = 0x1;
constexpr std::uint32_t kEdgeTop = 0x10;
constexpr std::uint32_t kEdgeRight = 0x100;
constexpr std::uint32_t kEdgeBottom = 0x1000;

class StreamView {
public:
    // Image type of the attached image stream; decides whether skeleton points are mapped to colour coordinates.
    std::int32_t imageType = runtime::kImageColor;
    // Picture to draw; not owned.
    const StreamImage* image = nullptr;
    // Skeletons to draw; null = none; not owned. The streams set it through ShowSkeletons.
    const runtime::SkeletonFrame* skeletonFrame = nullptr;
    // The attached image stream's pause flag: the view keeps its last picture with the skeletons it showed with it,
    // marked paused. The streams set it through SetPaused.
    bool paused = false;
    // The sensor's replay stands still (paused, or between steps): the badge shows the pause sign, not the rate.
    bool replayPaused = false;
    // The number in the frame-rate badge.
    std::int32_t framesPerSecond = 0;
    std::uint32_t frameCount = 0;
    // frameCount and the tick count (ms) at the last rate computation.
    std::uint32_t rateFrameCount = 0;
    std::uint32_t rateTick;
    // Edges approached in the paint under way (kEdgeLeft ...).
    std::uint32_t edgeWarnings = 0;

    // A paint has been asked for and not done yet.
    bool paintDue = false;
    // Grows with every paint asked for by any view, so the view that has waited longest paints first.
    std::uint64_t paintDueOrder = 0;
    // Skeleton frames shown since the last picture.
    std::uint32_t skeletonsSincePicture = 0;
    // Paints done, for the paint-rate figures of the measurements.
    std::uint32_t paintCount = 0;

    // Shows the view and paints it at once.
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool HasWindow() = 0;
    // Asks the window for a repaint of the whole view without erasing.
    virtual void Invalidate() = 0;

    // A new frame of the attached image stream: when there is a picture and a window, a paint is due and the frame
    // is counted.
    void ShowFrame();
    // The skeleton stream's frame (or none) for the overlay; a view without a window is left alone. A paused view
    // keeps drawing the skeletons it had when it paused, until the skeleton stream has none (it paused too).
    void ShowSkeletons(const runtime::SkeletonFrame* skeletons);
    // The attached image stream's pause flag. A paused view shows a rate of 0 and keeps a copy of the skeletons it
    // shows, which belong to its last picture; counting starts afresh on resuming.
    void SetPaused(bool pause) { SetPausedAt(pause, platform::TickCountMs()); }
    void SetPausedAt(bool pause, std::uint32_t now);
    // The skeletons the overlay draws: the stream's latest, or those kept with the paused picture; null = none.
    const runtime::SkeletonFrame* OverlaySkeletons() const;
    // The replay's state for the badge; a change is painted at once, since no frame comes to paint it.
    void SetReplayPaused(bool pause);
    // Asks for a paint unless one is already due.
    void RequestPaint();
    // Called by each paint of the view.
    void Painted();

    // Counts a frame for the rate badge at the current tick count.
    void CountFrame() { CountFrameAt(platform::TickCountMs()); }
    // The same at a given tick count: the rate is recomputed at most once a second, rounded to the nearest whole
    // frame; tick counts wrap at 2^32.
    void CountFrameAt(std::uint32_t now);
    // Recomputes the rate when a second has passed without one, so that a stream that stopped delivering falls to
    // 0; asks for a paint when the number changed. The view calls it from time to time.
    void RefreshRateAt(std::uint32_t now);

protected:
    StreamView() : rateTick(platform::TickCountMs()) {}
    ~StreamView() = default;
    StreamView(const StreamView&) = delete;
    StreamView& operator=(const StreamView&) = delete;

private:
    // The rate of the frames counted since the last computation, if a second has passed.
    void UpdateRate(std::uint32_t now);

    // A copy, since the skeleton stream goes on filling the frame it shows; made when the view pauses.
    runtime::SkeletonFrame pausedSkeletons{};
    bool hasPausedSkeletons = false;
};

// The order in which the views of one window paint in one pass: `target` (the view the window asked to paint) and
// the other views that have a paint due, the one that has waited longest first. A target without a paint due (its
// window needs a repaint for another reason, for instance it was uncovered) goes first. Returns how many views are
// in `order`, which has room for `count` + 1.
int PaintOrder(StreamView* target, StreamView* const* views, int count, StreamView** order);
