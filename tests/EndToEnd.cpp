#include "tests/EndToEnd.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace e2e {

std::wstring WindowsPath(const std::string& unixPath)
{
    std::wstring path = L"Z:" + driver::Widen(unixPath);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

std::wstring ProgramPath(bool separateWriters)
{
    return WindowsPath(separateWriters ? PAVORET_SEPARATE_WRITERS_EXE : PAVORET_EXE);
}

std::wstring OutputFolder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = PAVORET_E2E_OUTPUT;
    ::CreateDirectoryW(WindowsPath(folder).c_str(), nullptr);
    if (test) {
        folder += std::string("/") + test->test_suite_name() + "." + test->name();
        ::CreateDirectoryW(WindowsPath(folder).c_str(), nullptr);
    }
    return WindowsPath(folder);
}

std::wstring WriteScenario(const std::string& name, const std::string& text)
{
    const std::wstring path = OutputFolder() + L"\\" + driver::Widen(name);
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    EXPECT_NE(nullptr, file) << "cannot write " << driver::Narrow(path);
    if (file) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return path;
}

Program::Program(const std::wstring& scenario, bool separateWriters, const std::vector<std::wstring>& environment)
{
    std::vector<std::wstring> entries = environment;
    entries.push_back(L"PAVORET_SIMULATION=" + scenario);
    process = driver::Process::Start(ProgramPath(separateWriters), entries);
    EXPECT_TRUE(process.Started()) << "cannot start " << driver::Narrow(ProgramPath(separateWriters));
}

Program::~Program()
{
    if (process.Started() && process.Wait(0) == STILL_ACTIVE) process.Kill();
}

std::vector<HWND> Program::Windows(const std::wstring& caption) const
{
    return process.Started() ? driver::FindWindows(caption, process.Id()) : std::vector<HWND>{};
}

std::vector<HWND> Program::WaitForWindows(const std::wstring& caption, std::size_t count, DWORD timeoutMs) const
{
    std::vector<HWND> windows;
    driver::WaitFor(
        [&] {
            windows = Windows(caption);
            return windows.size() >= count;
        },
        timeoutMs);
    return windows;
}

driver::Image Screenshot(HWND window, const std::string& name)
{
    driver::Image image = driver::Capture(window);
    const std::wstring path = OutputFolder() + L"\\" + driver::Widen(name) + L".png";
    EXPECT_TRUE(driver::SavePng(image, driver::Narrow(path))) << "cannot save " << driver::Narrow(path);
    return image;
}

}  // namespace e2e
