// What an image or skeleton stream needs of the view it draws into. Portable: the Win32 image view
// (NuiStreamViewer) implements it, and the native tests use fakes.
//
// Thread: the sensor window thread only.
#pragma once

#include "runtime/RuntimeTypes.h"

#include <cstdint>

class StreamImage;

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

    // Shows the view and paints it at once.
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool HasWindow() = 0;
    // Requests a repaint of the whole view without erasing.
    virtual void Invalidate() = 0;
    // A new frame of the attached image stream: repaint and count it for the rate badge.
    virtual void ShowFrame() = 0;
    virtual void CountFrame() = 0;

protected:
    ~StreamView() = default;
};
