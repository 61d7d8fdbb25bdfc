// How many paints a second an image view manages: a 640 x 480 picture with two tracked people over it, painted again
// and again the way a frame repaints it (invalidate without erasing, then the paint). Prints the rate.
//
// Windows program; under Wine it draws through the DC render target as the program does there.
#include "streams/RenderFactories.h"
#include "streams/tests/ViewerHost.h"

#include <windows.h>

#include <cstdio>

int main()
{
    CreateRenderFactories();
    int result = 1;
    {
        ViewerHost host;
        NuiStreamViewer view(&host);
        StreamImage image;
        FillPicture(image, 640, 480, 0xFF336699u);
        runtime::SkeletonFrame frame{};
        frame.skeletons[0] = StandingPerson(1, -0.3f);
        frame.skeletons[1] = StandingPerson(2, 0.3f);
        view.image = &image;
        view.skeletonFrame = &frame;
        if (host.Open(view, 640, 480)) {
            HWND window = view.WindowHandle();
            auto paint = [&] {
                ::InvalidateRect(window, nullptr, FALSE);
                ::UpdateWindow(window);
            };
            auto measure = [&](const char* what) {
                for (int i = 0; i < 20; ++i) paint();
                LARGE_INTEGER frequency;
                LARGE_INTEGER start;
                LARGE_INTEGER end;
                ::QueryPerformanceFrequency(&frequency);
                const int paints = 200;
                ::QueryPerformanceCounter(&start);
                for (int i = 0; i < paints; ++i) paint();
                ::QueryPerformanceCounter(&end);
                const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
                std::printf("%s render target, %s: %.1f paints/s, %.2f ms a paint\n",
                            StreamRenderer::DrawsThroughDc() ? "DC" : "window", what, paints / seconds,
                            1000.0 * seconds / paints);
            };
            measure("640x480 picture with two skeletons in a 640x480 view");
            view.MoveTo(RECT{0, 0, 320, 240});
            measure("640x480 picture with two skeletons in a 320x240 view");
            view.MoveTo(RECT{0, 0, 640, 480});
            view.skeletonFrame = nullptr;
            measure("640x480 picture alone");
            view.image = nullptr;
            measure("black view with the badge");
            result = 0;
        } else {
            std::printf("no window\n");
        }
        view.image = nullptr;
    }
    ReleaseRenderFactories();
    return result;
}
