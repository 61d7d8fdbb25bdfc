// How many paints a second an image view manages, drawn both ways in one run: with Direct2D (as on Windows; under
// Wine through a DC render target, as the program drew there before it drew with GDI) and with GDI (as the program
// draws under Wine). Each case paints a view again and again the way a new frame repaints it (a paint asked for,
// then the window's paint), and prints paints a second, milliseconds a paint and the processor time a paint took.
//
// Windows program: run it under Wine (scripts/wine-run.sh build/windows/streams/streams_paint_bench.exe) or on
// Windows; pin it (taskset -c 0,1) to see a small machine.
#include "streams/RenderFactories.h"
#include "streams/tests/ViewerHost.h"

#include <windows.h>

#include <cstdio>

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double ProcessSeconds()
{
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto value = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(value(kernel) + value(user)) / 1e7;
}

struct Figure {
    double paintsPerSecond;
    double milliseconds;
    double processorMilliseconds;
};

class Bench {
public:
    explicit Bench(ViewDrawing drawing) : view(&host, drawing)
    {
        FillPicture(image, 640, 480, 0xFF336699u);
        frame.skeletons[0] = StandingPerson(1, -0.3f);
        frame.skeletons[1] = StandingPerson(2, 0.3f);
    }

    bool Open() { return host.Open(view, 640, 480); }

    Figure Measure(const RECT& place, bool picture, bool skeletons)
    {
        view.MoveTo(place);
        view.image = picture ? &image : nullptr;
        view.skeletonFrame = skeletons ? &frame : nullptr;
        for (int i = 0; i < 20; ++i) Paint();
        const int paints = 300;
        LARGE_INTEGER start;
        LARGE_INTEGER end;
        const double processorStart = ProcessSeconds();
        ::QueryPerformanceCounter(&start);
        for (int i = 0; i < paints; ++i) Paint();
        ::QueryPerformanceCounter(&end);
        const double processor = ProcessSeconds() - processorStart;
        const double seconds = Seconds(start, end);
        view.image = nullptr;
        view.skeletonFrame = nullptr;
        return {paints / seconds, 1000.0 * seconds / paints, 1000.0 * processor / paints};
    }

private:
    void Paint()
    {
        view.RequestPaint();
        ::UpdateWindow(view.WindowHandle());
    }

    ViewerHost host;
    NuiStreamViewer view;
    StreamImage image;
    runtime::SkeletonFrame frame{};
};

}  // namespace

int main()
{
    CreateRenderFactories();
    const struct {
        const char* what;
        RECT place;
        bool picture;
        bool skeletons;
    } cases[] = {
        {"640x480 picture, two skeletons, 640x480 view", {0, 0, 640, 480}, true, true},
        {"640x480 picture, two skeletons, 320x240 view", {0, 0, 320, 240}, true, true},
        {"640x480 picture alone, 640x480 view", {0, 0, 640, 480}, true, false},
        {"black view with the badge", {0, 0, 640, 480}, false, false},
    };
    constexpr int kCases = sizeof cases / sizeof cases[0];
    Figure figures[2][kCases] = {};
    const ViewDrawing drawings[2] = {ViewDrawing::Direct2D, ViewDrawing::Gdi};
    for (int d = 0; d < 2; ++d) {
        Bench bench(drawings[d]);
        if (!bench.Open()) {
            std::printf("no window\n");
            return 1;
        }
        for (int c = 0; c < kCases; ++c) {
            figures[d][c] = bench.Measure(cases[c].place, cases[c].picture, cases[c].skeletons);
        }
    }
    ReleaseRenderFactories();

    std::printf("Direct2D through a %s render target against GDI, one view:\n",
                StreamRenderer::DrawsThroughDc() ? "DC" : "window");
    std::printf("%-48s %14s %14s %14s %14s %8s\n", "case", "D2D paints/s", "D2D cpu ms", "GDI paints/s", "GDI cpu ms",
                "GDI/D2D");
    for (int c = 0; c < kCases; ++c) {
        const Figure& a = figures[0][c];
        const Figure& b = figures[1][c];
        std::printf("%-48s %14.1f %14.2f %14.1f %14.2f %7.1fx\n", cases[c].what, a.paintsPerSecond,
                    a.processorMilliseconds, b.paintsPerSecond, b.processorMilliseconds,
                    b.paintsPerSecond / a.paintsPerSecond);
    }
    return 0;
}
