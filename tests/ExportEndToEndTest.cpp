// A run recorded through the program's "Recording" tab (skeleton, colour bitmaps, raw depth), exported by the Linux
// pavoret-export (started from here as a Unix program) and by pavoret-export.exe under Wine: both exports hold the
// same files, byte for byte (the motion files C3D and TRC and the video too) except the PNG pictures, whose pixels
// are the same (the Linux program compresses them with libdeflate, the Windows one with zlib), and they hold what
// was recorded.
#include "export/ImageCodec.h"
#include "formats/FileLayouts.h"
#include "resources/Captions.h"
#include "resources/resource.h"
#include "tests/EndToEnd.h"
#include "tests/EndToEndFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using e2e::DeleteTree;
using e2e::Exists;
using e2e::ReadText;
using e2e::FileSize;
using e2e::ReadAll;
using e2e::UnixPath;

const std::wstring kSensorWindow = kSensorWindowCaption;
constexpr int kRecordingTab = 3;
// The labels on which each of the three writers chosen in Record reports its state; Record waits
// for all of them.
constexpr int kWriterLabels[] = {IDC_SKELETON_WRITER, IDC_COLOR_WRITER, IDC_DEPTH_WRITER};
// Enough frames to be a run, few enough to keep the test short. Colour bitmaps go to disk one by one, so their
// count shows how far the run has come.
constexpr int kColorFrames = 20;
// Exporting or copying never takes this long unless something hangs.
constexpr DWORD kProgramDeadlineMs = 300000;

std::wstring WindowsPath(const std::string& unixPath) { return e2e::WindowsPath(unixPath); }

// Runs the Linux exporter through /bin/sh.
int RunLinuxExporter(const std::string& arguments, const std::string& folder, std::string* log)
{
    return e2e::RunUnixCommand("'" + std::string(PAVORET_NATIVE_EXPORT) + "' " + arguments, folder, "native-export",
                               kProgramDeadlineMs, log);
}

// Runs pavoret-export.exe with its output in a log file; its exit code, or -1 when it did not end in time.
int RunWindowsExporter(const std::wstring& arguments, const std::wstring& logPath, std::string* log)
{
    // The log handle has to be inheritable, and CreateProcessW below has to be told to pass
    // handles on; without either the exporter could not write to it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE logFile = ::CreateFileW(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Makes the three handles below take effect. Output and errors share one log, so they appear
    // in the order written.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = logFile;
    startup.hStdError = logFile;
    const std::wstring program = e2e::WindowsPath(PAVORET_EXPORT_EXE);
    // The path is quoted because it may hold spaces; it is also given separately as the program to
    // start.
    std::wstring command = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const bool started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                          &startup, &process);
    ::CloseHandle(logFile);
    if (!started) {
        *log = "cannot start " + driver::Narrow(program) + " (error " + std::to_string(::GetLastError()) + ")";
        return -1;
    }
    // Stays -1 when the deadline passes: the process is then ended with code 1, but that code is
    // not read back.
    DWORD code = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(process.hProcess, kProgramDeadlineMs) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &code);
    } else {
        ::TerminateProcess(process.hProcess, 1);
    }
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    *log = ReadText(logPath);
    return static_cast<int>(code);
}

// Whether two PNG files decode to the same picture: size, channels, bits and every sample.
bool SamePixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    const std::optional<png::DecodedImage> first = png::Decode(a.data(), a.size());
    const std::optional<png::DecodedImage> second = png::Decode(b.data(), b.size());
    return first && second && first->width == second->width && first->height == second->height &&
           first->channels == second->channels && first->bitDepth == second->bitDepth &&
           first->samples == second->samples;
}

class ExportEndToEndTest : public testing::Test {
protected:
    void TearDown() override
    {
        if (program) program->CloseAll();
    }

    HWND Control(int id) { return driver::Control(window, id); }
    std::wstring Text(int id) { return driver::Text(Control(id)); }
    void Check(int id)
    {
        ASSERT_TRUE(e2e::SetChecked(Control(id)));
    }

    // Records a short run of skeleton data, colour bitmaps and raw depth into C:\KinectData\<folder>.
    void Record(const std::wstring& folder)
    {
        program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", "sensor exported people=2 seed=5\n"));
        // The window exists before it is shown, so its visibility is awaited separately below.
        const std::vector<HWND> windows = program->WaitForWindows(kSensorWindow, 1);
        ASSERT_EQ(1u, windows.size());
        window = windows[0];
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(window); }, 10000));
        HWND tabs = driver::ChildOfClass(window, L"SysTabControl32");
        ASSERT_NE(nullptr, tabs);
        ASSERT_TRUE(driver::SelectTab(tabs, kRecordingTab));
        // The controls of the tab can be used once they show; switching may take a moment.
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(Control(IDC_CAPTURE)); }, 5000));
        driver::SetText(Control(IDC_DRIVE), L"C");
        driver::SetText(Control(IDC_FOLDER), folder);
        driver::SetText(Control(IDC_SUBFOLDER), L"");
        Check(IDC_RECORD_SKELETON);
        Check(IDC_COLOR_IMAGE);
        Check(IDC_DEPTH_BINARY);
        driver::Click(Control(IDC_CAPTURE));
        // The message has to begin with these words; what follows them is left open. Anything else
        // shown after 10 s is printed with the failure.
        ASSERT_TRUE(driver::WaitFor([&] { return Text(IDC_RECORDING_MESSAGE).find(L"Recording into ") == 0; }, 10000))
            << driver::Narrow(Text(IDC_RECORDING_MESSAGE));
        // The numbers in the bitmap names start at 1, so the file for 20 shows that twenty colour
        // frames have come through.
        const std::wstring bitmap = L"C:\\KinectData\\" + folder + L"\\Color\\" + std::to_wstring(kColorFrames) + L"_Color.bmp";
        ASSERT_TRUE(driver::WaitFor([&] { return Exists(bitmap); }, 60000)) << "waited for " << driver::Narrow(bitmap);
        driver::Click(Control(IDC_STOP));
        // Stopping does not finish the files at once. Each writer must report that it is done
        // before anything is read, or the exports could see a run that is still growing. The space
        // after "DONE!" is part of the comparison.
        for (int label : kWriterLabels) {
            ASSERT_TRUE(driver::WaitFor([&] { return Text(label) == L"DONE! "; }, 120000))
                << label << " says " << driver::Narrow(Text(label));
        }
    }

    std::unique_ptr<e2e::Program> program;
    HWND window = nullptr;
};

TEST_F(ExportEndToEndTest, ARecordedRunExportsTheSameOnLinuxAndUnderWine)
{
    ASSERT_TRUE(Exists(WindowsPath(PAVORET_NATIVE_EXPORT)))
        << PAVORET_NATIVE_EXPORT << " is missing: build the native tree first (cmake --build --preset native)";
    const std::wstring folder = L"e2e-ExportEndToEndTest";
    const std::wstring run = L"C:\\KinectData\\" + folder;
    DeleteTree(run);
    Record(folder);
    if (HasFatalFailure()) return;

    const std::wstring output = e2e::OutputFolder();
    const std::string runUnix = UnixPath(run);
    const std::string outputUnix = UnixPath(output);
    ASSERT_FALSE(runUnix.empty() || outputUnix.empty()) << "Wine cannot say where " << driver::Narrow(run) << " lies";
    DeleteTree(output + L"\\linux");
    DeleteTree(output + L"\\windows");

    // Every kind, point clouds too (they are written only when asked for).
    std::string log;
    // Every kind: those exported when none is named, and the motion files and the video, which are only on request.
    const std::string kinds = " --skeleton --color --depth --cloud --c3d --trc --video --quiet";
    const int linuxCode = RunLinuxExporter("'" + runUnix + "' '" + outputUnix + "/linux'" + kinds, outputUnix, &log);
    ASSERT_EQ(0, linuxCode) << log;
    const int windowsCode =
        RunWindowsExporter(L"\"" + run + L"\" \"" + output + L"\\windows\"" + driver::Widen(kinds),
                           output + L"\\windows-export.log", &log);
    ASSERT_EQ(0, windowsCode) << log;
    // A run folder that is not there is a missing input: exit status 1, as on Linux.
    EXPECT_EQ(1, RunWindowsExporter(L"\"" + run + L"-missing\" \"" + output + L"\\missing\"",
                                    output + L"\\missing-export.log", &log))
        << log;
    EXPECT_NE(std::string::npos, log.find("no such folder")) << log;

    std::map<std::wstring, std::vector<std::uint8_t>> linuxFiles = e2e::ReadTree(output + L"\\linux");
    const std::map<std::wstring, std::vector<std::uint8_t>> windowsFiles = e2e::ReadTree(output + L"\\windows");
    std::vector<std::wstring> differing;
    for (const auto& file : linuxFiles) {
        const auto other = windowsFiles.find(file.first);
        if (other == windowsFiles.end()) {
            differing.push_back(file.first);
        } else if (file.first.size() > 4 && file.first.compare(file.first.size() - 4, 4, L".png") == 0) {
            if (!SamePixels(file.second, other->second)) differing.push_back(file.first);
        } else if (other->second != file.second) {
            differing.push_back(file.first);
        }
    }
    EXPECT_TRUE(differing.empty()) << differing.size() << " of " << linuxFiles.size() << " files differ, the first "
                                   << driver::Narrow(differing.empty() ? L"" : differing[0]);
    EXPECT_EQ(linuxFiles.size(), windowsFiles.size());

    // What was recorded is in the export: every colour bitmap, every raw depth frame, every skeleton record.
    std::size_t bitmaps = 0;
    while (Exists(run + L"\\Color\\" + std::to_wstring(bitmaps + 1) + L"_Color.bmp")) ++bitmaps;
    const std::uint64_t depthFrames = FileSize(run + L"\\Depth\\Depth_Raw_0.binary") / kDepthRawFrameSize;
    const std::uint64_t skeletonFrames = FileSize(run + L"\\Skel\\liTimeStamp.binary") / kTimeStampRecordSize;
    EXPECT_GT(bitmaps, 0u);
    EXPECT_GT(depthFrames, 0u);
    EXPECT_GE(bitmaps, static_cast<std::size_t>(kColorFrames));
    EXPECT_GT(skeletonFrames, 0u);
    const auto count = [&](const std::wstring& prefix) {
        return std::count_if(linuxFiles.begin(), linuxFiles.end(),
                             [&](const auto& file) { return file.first.compare(0, prefix.size(), prefix) == 0; });
    };
    EXPECT_EQ(static_cast<std::ptrdiff_t>(bitmaps), count(L"color/"));
    EXPECT_EQ(static_cast<std::ptrdiff_t>(depthFrames), count(L"depth/"));
    EXPECT_EQ(static_cast<std::ptrdiff_t>(depthFrames), count(L"cloud/"));
    const std::string summary(linuxFiles[L"export.json"].begin(), linuxFiles[L"export.json"].end());
    EXPECT_NE(std::string::npos, summary.find("\"complete\": true")) << summary.substr(0, 2000);
    const std::string csv(linuxFiles[L"skeleton.csv"].begin(), linuxFiles[L"skeleton.csv"].end());
    EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), static_cast<std::ptrdiff_t>(skeletonFrames))
        << "the simulated people are tracked: rows for their joints";

    // The last colour picture is the last bitmap's pixels; the first depth picture holds the first raw frame.
    const std::vector<std::uint8_t> bitmap = ReadAll(run + L"\\Color\\" + std::to_wstring(bitmaps) + L"_Color.bmp");
    wchar_t name[32];
    std::swprintf(name, 32, L"color/%06zu.png", bitmaps);
    const std::vector<std::uint8_t>& colorPng = linuxFiles[name];
    const std::optional<png::DecodedImage> color = png::Decode(colorPng.data(), colorPng.size());
    ASSERT_TRUE(color);
    ASSERT_EQ(640u * 480 * 3, color->samples.size());
    ASSERT_EQ(54u + 640 * 480 * 4, bitmap.size());
    std::size_t wrong = 0;
    for (std::size_t p = 0; p < 640 * 480; ++p) {
        wrong += color->samples[3 * p] != bitmap[54 + 4 * p + 2] || color->samples[3 * p + 2] != bitmap[54 + 4 * p];
    }
    EXPECT_EQ(0u, wrong);
    const std::vector<std::uint8_t> raw = ReadAll(run + L"\\Depth\\Depth_Raw_0.binary");
    const std::vector<std::uint8_t>& depthPng = linuxFiles[L"depth/000001.png"];
    const std::optional<png::DecodedImage> depth = png::Decode(depthPng.data(), depthPng.size());
    ASSERT_TRUE(depth);
    ASSERT_EQ(16, depth->bitDepth);
    ASSERT_EQ(kDepthRawValues, depth->samples.size());
    wrong = 0;
    for (std::size_t v = 0; v < kDepthRawValues; ++v) wrong += depth->samples[v] != (raw[2 * v] | raw[2 * v + 1] << 8);
    EXPECT_EQ(0u, wrong);
}

}  // namespace
