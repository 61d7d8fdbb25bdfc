// The program's entry point (console thread) and its composition root: the command line (app/ProgramOptions.h), the
// sensor runtime (the simulated one, from the scenario its environment variable names), the process-wide rendering
// factories, then the console, which runs until it is closed and every sensor window thread has ended.
#include "app/CMainWindow.h"
#include "app/ProgramOptions.h"
#include "formats/Text.h"
#include "platform/DatagramSocket.h"
#include "runtime/SensorRuntime.h"
#include "runtime/simulated/SimulatedRuntime.h"
#include "streams/RenderFactories.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!words) return arguments;
    for (int i = 1; i < count; ++i) {
        const std::wstring word = words[i];
        arguments.push_back(Utf8FromUtf16(std::u16string(word.begin(), word.end())));
    }
    ::LocalFree(words);
    return arguments;
}

// To the standard error the program was started with (a terminal, a pipe, a file), else in a message box: a
// program started from the desktop has no other place to say it.
void ShowMessage(const std::string& text, bool failure)
{
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (err && err != INVALID_HANDLE_VALUE && ::GetFileType(err) != FILE_TYPE_UNKNOWN &&
        ::WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return;
    }
    const std::u16string wide = Utf16FromUtf8(text);
    ::MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(wide.c_str()), L"Pavoret",
                  MB_OK | (failure ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::wstring Wide(const std::string& text)
{
    const std::u16string wide = Utf16FromUtf8(text);
    return std::wstring(wide.begin(), wide.end());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    const ParsedCommandLine command = ParseProgramCommandLine(Arguments());
    if (!command.run) {
        ShowMessage(command.message, command.exitCode != 0);
        return command.exitCode;
    }
    std::unique_ptr<platform::DatagramSocket> socket;
    std::unique_ptr<live::SkeletonOscSender> liveSkeletons;
    if (command.options.osc) {
        std::string error;
        socket = platform::DatagramSocket::Open(command.options.osc->host, command.options.osc->port, &error);
        if (!socket) {
            ShowMessage("pavoret: --osc: " + error + "\n", true);
            return kProgramExitUsage;
        }
        // Resolved once here: every sensor window opens a socket of its own to the numeric address.
        liveSkeletons = std::make_unique<live::SkeletonOscSender>(live::OscTarget{socket->PeerHost(), command.options.osc->port});
    }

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
        if (liveSkeletons) console.SendSkeletonsTo(liveSkeletons.get(), Wide(socket->Peer()));
        result = console.Run();
        // Every sensor window thread has ended with the console's loop, so no renderer holds them any more.
        ReleaseRenderFactories();
    }
    runtime::InstallRuntime(nullptr);
    if (SUCCEEDED(com)) ::CoUninitialize();
    return result;
}
