// A window to hold image views in the Windows tests and the paint benchmark: the sensor window's dialog (template
// 142) without anything in it, shown at a fixed place, with a view on it.
#pragma once

#include "resources/resource.h"
#include "runtime/RuntimeTypes.h"
#include "streams/NuiStreamViewer.h"
#include "streams/StreamImage.h"
#include "ui/NuiViewer.h"

#include <cstring>

class ViewerHost final : public NuiViewer {
public:
    ViewerHost() : NuiViewer(nullptr) {}
    ~ViewerHost()
    {
        if (dialogWindow) ::DestroyWindow(dialogWindow);
    }
    INT_PTR HandleMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    int DialogId() override { return IDD_SENSOR_WINDOW; }

    // Shows the host with a client area of at least width x height and the view placed at its top left corner.
    bool Open(NuiStreamViewer& view, int width, int height)
    {
        if (!Create() || !view.Create()) return false;
        RECT frame{0, 0, width, height};
        ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongW(dialogWindow, GWL_STYLE)), TRUE,
                             static_cast<DWORD>(::GetWindowLongW(dialogWindow, GWL_EXSTYLE)));
        int outerWidth = frame.right - frame.left;
        int outerHeight = frame.bottom - frame.top;
        // A narrow window wraps its menu bar onto more lines than the estimate allows for.
        for (int attempt = 0; attempt < 3; ++attempt) {
            ::SetWindowPos(dialogWindow, HWND_TOP, 0, 0, outerWidth, outerHeight, SWP_SHOWWINDOW);
            RECT client{};
            ::GetClientRect(dialogWindow, &client);
            if (client.right >= width && client.bottom >= height) break;
            outerWidth += width - client.right > 0 ? width - client.right : 0;
            outerHeight += height - client.bottom > 0 ? height - client.bottom : 0;
        }
        view.MoveTo(RECT{0, 0, width, height});
        view.Show();
        return true;
    }
};

// A picture of one colour (0xAARRGGBB; the alpha byte is not shown).
inline void FillPicture(StreamImage& image, std::uint32_t width, std::uint32_t height, std::uint32_t colour)
{
    image.width = width;
    image.height = height;
    std::uint8_t* pixels = image.EnsureBuffer(width * height * 4);
    for (std::uint32_t i = 0; i < width * height; ++i) std::memcpy(pixels + 4 * i, &colour, 4);
}

// A tracked person standing at 2 m whose joints go down the middle of the picture.
inline runtime::SkeletonData StandingPerson(std::uint32_t id, float x)
{
    runtime::SkeletonData skeleton{};
    skeleton.trackingState = runtime::kSkeletonTracked;
    skeleton.trackingId = id;
    skeleton.position = {x, 0.0f, 2.0f, 1.0f};
    for (int j = 0; j < runtime::kJointCount; ++j) {
        skeleton.joints[j] = {x + 0.02f * static_cast<float>(j % 5), 0.7f - 0.07f * static_cast<float>(j), 2.0f,
                              1.0f};
        skeleton.jointStates[j] = runtime::kJointTracked;
    }
    return skeleton;
}
