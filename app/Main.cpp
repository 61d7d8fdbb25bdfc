// The program's entry point (console thread) and its composition root: the sensor runtime (the simulated one, from
// the scenario its environment variable names), the process-wide rendering factories, then the console, which runs
// until it is closed and every sensor window thread has ended.
#include "app/CMainWindow.h"
#include "runtime/SensorRuntime.h"
#include "runtime/simulated/SimulatedRuntime.h"
#include "streams/RenderFactories.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <memory>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // The shell's "open" of the "More Info." link may hand the address to a shell extension, which needs COM on
    // the calling thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // The console's dialog holds a link control and two list views; their classes must exist before it is made.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    // Made before the console registers its callbacks, and kept until every window that holds its sensors is gone.
    const std::unique_ptr<runtime::SensorRuntime> sensors = simulated::CreateFromEnvironment();
    runtime::InstallRuntime(sensors.get());
    CreateRenderFactories();
    int result = 0;
    {
        CMainWindow console(instance);
        result = console.Run();
        // Every sensor window thread has ended with the console's loop, so no renderer holds them any more.
        ReleaseRenderFactories();
    }
    runtime::InstallRuntime(nullptr);
    if (SUCCEEDED(com)) ::CoUninitialize();
    return result;
}
