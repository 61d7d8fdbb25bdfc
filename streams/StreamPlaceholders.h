// Placeholder streams and image view, until the live streams land: the streams open their runtime streams and take
// and hand back each frame, so the frame events behave; the view is a black child dialog.
// Thread: the sensor window thread.
#pragma once

#include "platform/Event.h"
#include "runtime/SensorRuntime.h"
#include "sensorwindow/NuiViewer.h"
#include "streams/StreamView.h"

// Joins the dialog window of NuiViewer with the StreamView interface through which a stream refers
// to its view.
class NuiStreamViewer final : public NuiViewer, public StreamView {
public:
    explicit NuiStreamViewer(NuiViewer* parent) : NuiViewer(parent) {}
    INT_PTR HandleMessage(HWND, UINT message, WPARAM, LPARAM) override
    {
        // The brush returned for WM_CTLCOLORDLG paints the dialog background. It is a stock
        // object, so nobody has to delete it.
        return message == WM_CTLCOLORDLG ? reinterpret_cast<INT_PTR>(::GetStockObject(BLACK_BRUSH)) : 0;
    }
    int DialogId() override;
    // The qualified call picks the NuiViewer implementation; an unqualified one would call this
    // override again without end.
    void Show() override { NuiViewer::Show(); }
    void Hide() override { NuiViewer::Hide(); }
    bool HasWindow() override { return dialogWindow != nullptr; }
    void Invalidate() override
    {
        // The test matters because InvalidateRect with a null window handle invalidates all
        // windows on the desktop.
        if (dialogWindow) ::InvalidateRect(dialogWindow, nullptr, FALSE);
    }
};

// Base of the streams: holds a counted reference to the sensor and owns the frame event for its
// whole life. Start hands the event to the runtime, and HandleFrameEvent then takes the frame it
// announces.
class NuiStream {
public:
    explicit NuiStream(runtime::Sensor* sensor) : sensor(sensor), frameEvent(platform::CreateEventHandle(true, false))
    {
        if (sensor) sensor->AddRef();
    }
    virtual ~NuiStream()
    {
        platform::CloseEventHandle(frameEvent);
        if (sensor) sensor->Release();
    }
    // Swaps the pointer and returns the old one. The stream deletes neither view, so ownership
    // stays with the callers.
    virtual StreamView* AttachViewer(StreamView* newViewer)
    {
        StreamView* previous = viewer;
        viewer = newViewer;
        return previous;
    }
    virtual void HandleFrameEvent() = 0;
    virtual runtime::ResultCode Start() = 0;

    StreamView* viewer = nullptr;
    runtime::Sensor* sensor;
    runtime::StreamHandle streamHandle = runtime::InvalidStream();
    platform::EventHandle frameEvent;
};

class NuiImagePlaceholderStream : public NuiStream {
public:
    NuiImagePlaceholderStream(runtime::Sensor* sensor, std::int32_t imageType) : NuiStream(sensor), type(imageType) {}
    runtime::ResultCode Start() override
    {
        // Fills in streamHandle, which HandleFrameEvent needs to fetch and release frames.
        return sensor->OpenImageStream(type, runtime::kResolution640x480, 0, 2, frameEvent, &streamHandle);
    }
    void HandleFrameEvent() override
    {
        if (!platform::WaitEventHandle(frameEvent, 0)) return;
        runtime::ImageFrame frame{};
        if (runtime::Failed(sensor->GetNextImageFrame(streamHandle, 0, &frame))) return;
        // Each frame fetched successfully is handed back at once; a failed fetch has returned
        // above with nothing to release.
        sensor->ReleaseImageFrame(streamHandle, &frame);
    }

private:
    std::int32_t type;
};

class NuiColorStream : public NuiImagePlaceholderStream {
public:
    explicit NuiColorStream(runtime::Sensor* sensor) : NuiImagePlaceholderStream(sensor, runtime::kImageColor) {}
};

class NuiDepthStream : public NuiImagePlaceholderStream {
public:
    explicit NuiDepthStream(runtime::Sensor* sensor)
        : NuiImagePlaceholderStream(sensor, runtime::kImageDepthAndPlayerIndex)
    {
    }
};

class NuiSkeletonStream : public NuiStream {
public:
    explicit NuiSkeletonStream(runtime::Sensor* sensor) : NuiStream(sensor) {}
    runtime::ResultCode Start() override { return sensor->EnableSkeletonTracking(frameEvent, 0); }
    void HandleFrameEvent() override
    {
        if (!platform::WaitEventHandle(frameEvent, 0)) return;
        // Skeleton data is written into the `frame` member, so unlike an image frame it needs no
        // release call.
        sensor->GetNextSkeletonFrame(0, &frame);
    }
    StreamView* depthViewer = nullptr;
    runtime::SkeletonFrame frame{};
};
