// What every end-to-end test needs: the programs' paths, scenario files for the simulated runtime, a started
// program that is ended again when the test is over, and screenshots kept under the build tree.
#pragma once

#include "tools/Driver.h"

#include <string>
#include <vector>

namespace e2e {

// The Windows path of a file of the build tree (the tests see it through Wine's drive Z:).
std::wstring WindowsPath(const std::string& unixPath);
std::wstring ProgramPath(bool separateWriters = false);
// A folder for this test's screenshots and files, under the build tree; created on first use.
std::wstring OutputFolder();

// Writes `text` to a scenario file in the output folder and returns its path.
std::wstring WriteScenario(const std::string& name, const std::string& text);

// The program under test, started with a scenario; killed when the object goes if it has not ended by then.
class Program {
public:
    explicit Program(const std::wstring& scenario, bool separateWriters = false,
                     const std::vector<std::wstring>& environment = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return process.Started(); }
    DWORD Id() const { return process.Id(); }
    // The program's top-level windows with this caption.
    std::vector<HWND> Windows(const std::wstring& caption) const;
    // Waits until the program shows `count` windows with this caption (and returns them), or the time is over.
    std::vector<HWND> WaitForWindows(const std::wstring& caption, std::size_t count, DWORD timeoutMs = 20000) const;
    // Exit code, or STILL_ACTIVE when it has not ended within the time.
    DWORD Wait(DWORD timeoutMs) { return process.Wait(timeoutMs); }

private:
    driver::Process process;
};

// Saves a screenshot of the window as NAME.png in the output folder; returns the picture.
driver::Image Screenshot(HWND window, const std::string& name);

}  // namespace e2e
