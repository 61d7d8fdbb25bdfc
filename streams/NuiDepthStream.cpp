// Thread: the sensor window thread.
#include "streams/NuiDepthStream.h"

#include "streams/LockedTexture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

StreamView* NuiDepthStream::AttachViewer(StreamView* newViewer)
{
    return AttachImageViewer(newViewer, &image, imageType);
}

runtime::ResultCode NuiDepthStream::Start() { return OpenWithResolution(runtime::kResolution640x480); }

runtime::ResultCode NuiDepthStream::OpenWithResolution(std::int32_t resolution)
{
    if (!sensor) return runtime::kFail;
    const bool playerIndex = (sensor->InitializationFlags() & runtime::kInitUseSkeleton) != 0 ||
                             (sensor->InitializationFlags() & runtime::kInitUseDepthAndPlayerIndex) != 0;
    imageType = playerIndex ? runtime::kImageDepthAndPlayerIndex : runtime::kImageDepth;
    const runtime::ResultCode result =
        sensor->OpenImageStream(imageType, resolution, 0, kFrameBufferCount, frameEvent, &streamHandle);
    if (runtime::Failed(result)) return result;
    // The range mode may have been chosen before this stream existed, or for the stream it replaces.
    sensor->SetImageStreamFlags(streamHandle, nearMode ? runtime::kStreamFlagNearMode : 0u);
    imageResolution = resolution;
    image.SetExpectedSize(resolution);
    return result;
}

void NuiDepthStream::HandleFrameEvent()
{
    if (!sensor || !platform::WaitEventHandle(frameEvent, 0)) return;
    runtime::ImageFrame frame{};
    if (runtime::Failed(sensor->GetNextImageFrame(streamHandle, 0, &frame))) return;
    gaps.Note(frame.frameNumber);

    // Whatever the result, a texture handed out is this reference's and goes with it.
    runtime::Reference<runtime::FrameTexture> texture;
    std::int32_t nearFlag = 0;
    if (!paused &&
        runtime::Succeeded(sensor->GetExtendedDepthTexture(streamHandle, &frame, &nearFlag, texture.Put())) &&
        texture) {
        const LockedTexture locked(texture.Get());
        if (locked.HasData()) {
            const std::uint32_t size = locked.Size();
            if (size == image.expectedWidth * image.expectedHeight * 4) {
                image.ConvertDepthFrame(nearFlag != 0, depthTreatment, locked.Bytes());
            }
            frameNumber = frame.frameNumber;
            timeStamp = frame.timeStamp;
            latest = &image;

            // A frame of an older resolution may be smaller than the last converted picture (two quick resolution
            // changes); only the pixels the frame has are copied.
            const std::uint32_t count = std::min({image.width * image.height, size / 4, kMaxDepthPixels});
            const std::uint8_t* pixel = locked.Bytes();
            for (std::uint32_t i = 0; i < count; ++i, pixel += 4) {
                std::uint16_t depth;
                std::memcpy(&depth, pixel + offsetof(runtime::DepthPixel, depth), sizeof depth);
                depthMillimetres[i] = depth;
            }

            PresentImage(&image, hideView);
        }
    }
    sensor->ReleaseImageFrame(streamHandle, &frame);
}
