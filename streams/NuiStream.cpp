// Thread: the sensor window thread.
#include "streams/NuiStream.h"

#include "streams/LockedTexture.h"

// Turns the sensor's colour frames into a picture and shows it in the attached view. Start picks
// type and resolution and opens through ReopenStream, which also sets the picture size the
// conversions work with. From then on HandleFrameEvent polls the event, converts one frame into
// the stream's own image, marks it for recording and presents it. The view keeps a bare pointer to
// that image, so attaching and destroying must keep the pointer right.
NuiStream::NuiStream(runtime::Sensor* sensor) : sensor(sensor) {}

NuiStream::~NuiStream()
{
    // The picture is a member of the derived stream, so a view that outlives the stream would
    // otherwise keep a dangling pointer.
    if (viewer) viewer->image = nullptr;
}

StreamView* NuiStream::AttachViewer(StreamView* newViewer)
{
    StreamView* previous = viewer;
    viewer = newViewer;
    if (newViewer) newViewer->SetPaused(paused);
    return previous;
}

void NuiStream::SetPaused(bool pause)
{
    paused = pause;
    if (viewer) viewer->SetPaused(pause);
}

StreamView* NuiStream::AttachImageViewer(StreamView* newViewer, StreamImage* picture, std::int32_t type)
{
    if (newViewer) {
        newViewer->image = picture;
        // bufferSize stays 0 until a conversion has allocated pixels, so a view attached before
        // the first frame waits for PresentImage.
        if (picture->bufferSize != 0 && newViewer->HasWindow()) {
            newViewer->RequestPaint();
            newViewer->CountFrame();
        }
        newViewer->imageType = type;
    }
    return NuiStream::AttachViewer(newViewer);
}

void NuiStream::PresentImage(StreamImage* picture, bool hidden)
{
    if (!viewer) return;
    if (hidden) {
        viewer->Hide();
        return;
    }
    viewer->Show();
    viewer->image = picture;
    viewer->ShowFrame();
}

StreamView* NuiColorStream::AttachViewer(StreamView* newViewer)
{
    return AttachImageViewer(newViewer, &image, imageType);
}

runtime::ResultCode NuiColorStream::Start()
{
    imageType = runtime::kImageColor;
    if (viewer) viewer->imageType = runtime::kImageColor;
    imageResolution = runtime::kResolution640x480;
    return ReopenStream();
}

runtime::ResultCode NuiColorStream::ReopenStream()
{
    if (!sensor) return runtime::kFail;
    const runtime::ResultCode result =
        sensor->OpenImageStream(imageType, imageResolution, 0, kFrameBufferCount, frameEvent, &streamHandle);
    if (runtime::Failed(result)) return result;
    // Set only after a successful open: a failed reopen keeps the old expected size, although
    // imageType may already be new.
    image.SetExpectedSize(imageResolution);
    return result;
}

void NuiColorStream::HandleFrameEvent()
{
    // Another stream's event may have caused the message.
    if (!sensor || !platform::WaitEventHandle(frameEvent, 0)) return;
    runtime::ImageFrame frame{};
    if (runtime::Failed(sensor->GetNextImageFrame(streamHandle, 0, &frame))) return;
    // Noted before the pause test, so frames skipped while paused do not look like gaps.
    gaps.Note(frame.frameNumber);

    if (!paused && frame.texture) {
        LockedTexture locked(frame.texture);
        if (locked.HasData()) {
            switch (imageType) {
            case runtime::kImageColorInfrared: image.ConvertInfraredFrame(locked.Bytes(), locked.Size()); break;
            case runtime::kImageColorRawBayer:
                // ConvertBayerFrame receives no size, so it is checked here: 640 x 480 needs
                // 307200 bytes.
                if (locked.Size() == image.expectedWidth * image.expectedHeight) image.ConvertBayerFrame(locked.Bytes());
                break;
            default: image.CopyColorFrame(locked.Bytes(), locked.Size()); break;
            }
            // Taken whether or not the frame had the size the format implies: the recorder keeps pace with the
            // sensor, and the view repaints with the picture it has.
            frameNumber = frame.frameNumber;
            latest = &image;
            timeStamp = frame.timeStamp;
            PresentImage(&image, hideView);
        }
    }
    sensor->ReleaseImageFrame(streamHandle, &frame);
}
