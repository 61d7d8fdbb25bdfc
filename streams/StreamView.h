// What an image or skeleton stream needs of the view it draws into, and the view's own state: the picture and the
// skeletons to draw, the pause flag of its image stream and the frame-rate count. Portable: the Win32 image view
// (NuiStreamViewer) implements the four window operations, and the native tests use fakes.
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
    // Skeletons to draw; null = none; not owned.
    const runtime::SkeletonFrame* skeletonFrame = nullptr;
    // The attached image stream's pause flag; suppresses the skeleton overlay.
    bool paused = false;
    // The number in the frame-rate badge.
    std::int32_t framesPerSecond = 0;
    std::uint32_t frameCount = 0;
    // frameCount and the tick count (ms) at the last rate computation.
    std::uint32_t rateFrameCount = 0;
    std::uint32_t rateTick;
    // Edges approached in the paint under way (kEdgeLeft ...).
    std::uint32_t edgeWarnings = 0;

    // Shows the view and paints it at once.
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool HasWindow() = 0;
    // Requests a repaint of the whole view without erasing.
    virtual void Invalidate() = 0;

    // A new frame of the attached image stream: when there is a picture and a window, repaint and count the frame.
    void ShowFrame();
    // Counts a frame for the rate badge at the current tick count.
    void CountFrame() { CountFrameAt(platform::TickCountMs()); }
    // The same at a given tick count: the rate is recomputed at most once a second, rounded to the nearest whole
    // frame; tick counts wrap at 2^32.
    void CountFrameAt(std::uint32_t now);

protected:
    StreamView() : rateTick(platform::TickCountMs()) {}
    ~StreamView() = default;
    StreamView(const StreamView&) = delete;
    StreamView& operator=(const StreamView&) = delete;
};
