// pavoret-driver.exe: the test driver's operations for scripts.
//
//   pavoret-driver windows CAPTION                 the handles of the top-level windows with that caption
//   pavoret-driver wait CAPTION [MS]               waits until such a window exists (exit 1 on timeout)
//   pavoret-driver text CAPTION ID                 prints a control's text
//   pavoret-driver click CAPTION ID                clicks a button or check box
//   pavoret-driver settext CAPTION ID TEXT         replaces an edit control's text
//   pavoret-driver tab CAPTION INDEX               selects a tab of the window's tab control
//   pavoret-driver command CAPTION ID              sends a menu command
//   pavoret-driver list CAPTION ID                 prints a list view's rows, cells separated by tabs
//   pavoret-driver controls CAPTION               every control: id, class, rectangle in the window's client
//                                                  area, visible or hidden, text
//   pavoret-driver close CAPTION                   closes the window
//   pavoret-driver resize CAPTION WIDTH HEIGHT     gives the window that outer size in pixels
//   pavoret-driver screenshot CAPTION|--screen|--xdisplay FILE.png
//                                                  saves what the screen shows of every window with that caption
//                                                  (FILE.png, FILE-2.png, ...) or of the whole screen
// CAPTION picks the first window with that caption. Exit status 0 on success, 1 when the window, control or file
// is missing, 2 on a usage error.
#include "tools/Driver.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int Usage()
{
    std::fputs("usage: pavoret-driver windows|wait|text|click|settext|tab|command|list|controls|close|resize|screenshot ...\n",
               stderr);
    return 2;
}

int Missing(const char* what, const std::wstring& name)
{
    std::fprintf(stderr, "pavoret-driver: no %s %s\n", what, driver::Narrow(name).c_str());
    return 1;
}

void PrintLine(const std::wstring& text) { std::printf("%s\n", driver::Narrow(text).c_str()); }

int Run(int count, wchar_t** arguments)
{
    if (count < 3) return Usage();
    const std::wstring command = arguments[1];
    const std::wstring caption = arguments[2];

    if (command == L"screenshot") {
        if (count != 4) return Usage();
        const std::string file = driver::Narrow(arguments[3]);
        if (caption == L"--screen") return driver::SavePng(driver::CaptureScreen(), file) ? 0 : 1;
        if (caption == L"--xdisplay") {
            std::string error;
            const driver::Image image = driver::CaptureXDisplay(&error);
            if (image.width == 0) {
                std::fprintf(stderr, "pavoret-driver: %s\n", error.c_str());
                return 1;
            }
            return driver::SavePng(image, file) ? 0 : 1;
        }
        const std::vector<HWND> windows = driver::FindWindows(caption);
        if (windows.empty()) return Missing("window", caption);
        const std::string stem = file.size() > 4 ? file.substr(0, file.size() - 4) : file;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            const std::string name = i == 0 ? file : stem + "-" + std::to_string(i + 1) + ".png";
            if (!driver::SavePng(driver::Capture(windows[i]), name)) return Missing("file", driver::Widen(name));
            std::printf("%s\n", name.c_str());
        }
        return 0;
    }
    if (command == L"windows") {
        for (HWND window : driver::FindWindows(caption)) std::printf("%p\n", static_cast<void*>(window));
        return 0;
    }
    if (command == L"wait") {
        const DWORD timeout = count > 3 ? static_cast<DWORD>(std::wcstoul(arguments[3], nullptr, 10)) : 10000;
        return driver::WaitForWindow(caption, timeout) ? 0 : Missing("window", caption);
    }

    HWND window = driver::WaitForWindow(caption, 5000);
    if (!window) return Missing("window", caption);
    if (command == L"controls") {
        for (HWND control : driver::Descendants(window)) {
            const RECT r = driver::RectIn(window, control);
            std::printf("%d\t%s\t%ld,%ld,%ld,%ld\t%s\t%s\n", ::GetDlgCtrlID(control),
                        driver::Narrow(driver::ClassName(control)).c_str(), r.left, r.top, r.right, r.bottom,
                        driver::IsVisible(control) ? "visible" : "hidden", driver::Narrow(driver::Text(control)).c_str());
        }
        return 0;
    }
    if (command == L"close") {
        driver::Close(window);
        return 0;
    }
    if (command == L"tab") {
        if (count != 4) return Usage();
        HWND tabs = driver::ChildOfClass(window, L"SysTabControl32");
        if (!tabs) return Missing("tab control in", caption);
        return driver::SelectTab(tabs, _wtoi(arguments[3])) ? 0 : Missing("tab", arguments[3]);
    }
    if (command == L"resize") {
        if (count != 5) return Usage();
        return driver::Resize(window, _wtoi(arguments[3]), _wtoi(arguments[4])) ? 0 : 1;
    }
    if (count < 4) return Usage();
    const int id = _wtoi(arguments[3]);
    if (command == L"command") {
        driver::SendCommand(window, id);
        return 0;
    }
    HWND control = driver::Control(window, id);
    if (!control) return Missing("control", arguments[3]);
    if (command == L"text") {
        PrintLine(driver::Text(control));
    } else if (command == L"click") {
        driver::Click(control);
    } else if (command == L"settext" && count == 5) {
        driver::SetText(control, arguments[4]);
    } else if (command == L"list") {
        for (const auto& row : driver::ListRows(control)) {
            std::wstring line;
            for (std::size_t i = 0; i < row.size(); ++i) line += (i ? L"\t" : L"") + row[i];
            PrintLine(line);
        }
    } else {
        return Usage();
    }
    return 0;
}

}  // namespace

int wmain(int count, wchar_t** arguments) { return Run(count, arguments); }
