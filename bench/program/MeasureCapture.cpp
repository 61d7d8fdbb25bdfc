// pavoret-measure.exe: how the whole program keeps up, measured from what it writes and shows. It starts Pavoret
// with a scenario of N simulated sensors, places the sensor windows side by side so that every view is on the
// screen, optionally records through each window's "Recording" tab (skeleton, colour bitmaps, depth raw) for a
// given time, and reports per sensor:
//   - missed frames, counted from the files: gaps in the skeleton file's frame numbers, and in the frame numbers of
//     the colour and depth frame indexes when the recorder writes them (else the colour bitmaps and depth raw frames
//     are counted and set against the skeleton frames, which arrive at the same rate);
//   - what the recording panel counts of each kind: written, missed, dropped;
//   - paints a second and frames a second of both views (the views answer WM_QUERY_VIEW_FIGURE);
//   - the share of one processor the sensor window thread was busy (its processor time over the wall time).
// Then it stops the recording, waits until every writer reads "DONE! " and removes the recorded files (--keep
// leaves them).
//
//   pavoret-measure.exe [--sensors N] [--seconds S] [--record] [--separate-writers] [--keep] [--people P]
//   pavoret-measure.exe --soak MINUTES [--sensors N] [--sample-seconds S]
//
// --soak runs the program with its views shown for that long instead and prints, every S seconds (default 60), its
// Windows process id and its handle count (scripts/soak-memory.sh adds the memory and threads). Wine counts no GDI
// or USER objects (GetGuiResources answers 0), so none are printed.
//
// Exit status 0 when it could measure, 1 when the program or its windows did not come up or a wait gave up.
// scripts/measure-capture.sh builds it and runs it for the figures of the capture targets, pinned or not.
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "resources/Captions.h"
#include "resources/resource.h"
#include "streams/ViewFigures.h"
#include "tools/Driver.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::wstring kSensorWindow = kSensorWindowCaption;
const std::wstring kConsole = kConsoleCaption;
constexpr wchar_t kViewProperty[] = L"Pavoret.StreamView";
constexpr DWORD kStartDeadlineMs = 120000;
// The writers may have much to drain after a long run with several sensors.
constexpr DWORD kDrainDeadlineMs = 1800000;

struct Options {
    int sensors = 1;
    int seconds = 60;
    int people = 2;
    bool record = false;
    bool separateWriters = false;
    bool keep = false;
    int soakMinutes = 0;
    int sampleSeconds = 60;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        auto number = [&](int& value) {
            if (i + 1 >= argc) return false;
            value = std::wcstol(argv[++i], nullptr, 10);
            return true;
        };
        if (argument == L"--sensors") {
            if (!number(options.sensors) || options.sensors < 1 || options.sensors > 8) return false;
        } else if (argument == L"--seconds") {
            if (!number(options.seconds) || options.seconds < 1) return false;
        } else if (argument == L"--people") {
            if (!number(options.people) || options.people < 0 || options.people > 6) return false;
        } else if (argument == L"--record") {
            options.record = true;
        } else if (argument == L"--separate-writers") {
            options.separateWriters = true;
        } else if (argument == L"--soak") {
            if (!number(options.soakMinutes) || options.soakMinutes < 1) return false;
        } else if (argument == L"--sample-seconds") {
            if (!number(options.sampleSeconds) || options.sampleSeconds < 1) return false;
        } else if (argument == L"--keep") {
            options.keep = true;
        } else {
            return false;
        }
    }
    return true;
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

struct Figures {
    LONG_PTR paints = 0;
    LONG_PTR frames = 0;
};

LONG_PTR Query(HWND view, ViewFigure figure)
{
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(view, WM_QUERY_VIEW_FIGURE, static_cast<WPARAM>(figure), 0, SMTO_ABORTIFHUNG, 10000,
                               &result)) {
        return -1;
    }
    return static_cast<LONG_PTR>(result);
}

struct Sensor {
    HWND window = nullptr;
    HWND colorView = nullptr;
    HWND depthView = nullptr;
    std::wstring subfolder;
    Figures colorStart, depthStart, colorEnd, depthEnd;
    LONG_PTR threadStart = 0;
    LONG_PTR threadEnd = 0;
    std::wstring dropped;
};

// The two views: the children that carry the image view's mark, the colour view left of the depth view.
bool FindViews(Sensor& sensor)
{
    std::vector<HWND> views;
    for (HWND child = ::GetWindow(sensor.window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::GetPropW(child, kViewProperty)) views.push_back(child);
    }
    if (views.size() != 2) return false;
    RECT a{};
    RECT b{};
    ::GetWindowRect(views[0], &a);
    ::GetWindowRect(views[1], &b);
    sensor.colorView = a.left <= b.left ? views[0] : views[1];
    sensor.depthView = a.left <= b.left ? views[1] : views[0];
    return true;
}

void Sample(Sensor& sensor, Figures& color, Figures& depth, LONG_PTR& thread)
{
    color = {Query(sensor.colorView, ViewFigure::Paints), Query(sensor.colorView, ViewFigure::Frames)};
    depth = {Query(sensor.depthView, ViewFigure::Paints), Query(sensor.depthView, ViewFigure::Frames)};
    thread = Query(sensor.colorView, ViewFigure::WindowThreadMilliseconds);
}

std::vector<std::uint8_t> ReadAll(const std::wstring& path)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The files in `folder` whose names end in `suffix`, with their sizes.
std::vector<std::uintmax_t> FileSizes(const std::wstring& folder, const std::wstring& suffix)
{
    std::vector<std::uintmax_t> sizes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder), error)) {
        const std::wstring name = entry.path().filename().wstring();
        if (entry.is_regular_file(error) && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            sizes.push_back(entry.file_size(error));
        }
    }
    return sizes;
}

// Frame numbers in order of writing, and the frames missing between them.
struct Numbers {
    std::size_t frames = 0;
    std::uint64_t gaps = 0;
    bool known = false;
};

Numbers Gaps(const std::vector<std::uint32_t>& numbers)
{
    Numbers result;
    result.frames = numbers.size();
    result.known = true;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        if (numbers[i] > numbers[i - 1] + 1) result.gaps += numbers[i] - numbers[i - 1] - 1;
    }
    return result;
}

Numbers SkeletonNumbers(const std::wstring& folder)
{
    const std::vector<std::uint8_t> times = ReadAll(folder + L"\\liTimeStamp.binary");
    std::vector<std::uint32_t> numbers;
    for (std::size_t at = 0; at + kTimeStampRecordSize <= times.size(); at += kTimeStampRecordSize) {
        if (const auto record = ReadTimeStampRecord(times.data() + at)) numbers.push_back(record->frameNumber);
    }
    return Gaps(numbers);
}

// From the kind's frame index when the recorder wrote one; not known otherwise.
Numbers IndexNumbers(const std::wstring& file)
{
    const std::vector<std::uint8_t> bytes = ReadAll(file);
    if (bytes.empty()) return {};
    const FrameIndex index = ParseFrameIndex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::vector<std::uint32_t> numbers;
    for (const FrameIndexLine& line : index.lines) {
        if (!line.background) numbers.push_back(line.frameNumber);
    }
    return Gaps(numbers);
}

std::string Narrow(const std::wstring& text) { return driver::Narrow(text); }

double PerSecond(LONG_PTR from, LONG_PTR to, double seconds)
{
    return from < 0 || to < 0 || seconds <= 0 ? -1.0 : static_cast<double>(to - from) / seconds;
}

class RecordingTab {
public:
    explicit RecordingTab(HWND window) : window(window) {}
    HWND Control(int id) const { return driver::Control(window, id); }
    std::wstring Text(int id) const { return driver::Text(Control(id)); }
    void Check(int id)
    {
        HWND box = Control(id);
        if (box && !driver::IsChecked(box)) driver::Click(box);
    }

private:
    HWND window;
};

bool StartRecording(Sensor& sensor, const std::wstring& folder)
{
    HWND tabs = driver::ChildOfClass(sensor.window, WC_TABCONTROLW);
    if (!tabs || !driver::SelectTab(tabs, 3)) return false;
    RecordingTab tab(sensor.window);
    if (!driver::WaitFor([&] { return driver::IsVisible(tab.Control(IDC_CAPTURE)); }, kStartDeadlineMs)) return false;
    driver::SetText(tab.Control(IDC_DRIVE), L"C");
    driver::SetText(tab.Control(IDC_FOLDER), folder);
    driver::SetText(tab.Control(IDC_SUBFOLDER), sensor.subfolder);
    tab.Check(IDC_RECORD_SKELETON);
    tab.Check(IDC_COLOR_IMAGE);
    tab.Check(IDC_DEPTH_BINARY);
    const bool checked = driver::WaitFor(
        [&] {
            return driver::IsChecked(tab.Control(IDC_RECORD_SKELETON)) &&
                   driver::IsChecked(tab.Control(IDC_COLOR_IMAGE)) && driver::IsChecked(tab.Control(IDC_DEPTH_BINARY));
        },
        kStartDeadlineMs);
    if (!checked) return false;
    driver::Click(tab.Control(IDC_CAPTURE));
    return driver::WaitFor([&] { return tab.Text(IDC_SKELETON_BUFFERING) == L"Buffering "; }, kStartDeadlineMs);
}

bool WritersDone(const Sensor& sensor, std::string& seen)
{
    RecordingTab tab(sensor.window);
    seen.clear();
    bool done = true;
    for (int id : {IDC_SKELETON_WRITER, IDC_COLOR_WRITER, IDC_DEPTH_WRITER}) {
        const std::wstring text = tab.Text(id);
        seen += "'" + Narrow(text) + "' ";
        if (text != L"DONE! ") done = false;
    }
    return done;
}

// The handles a process holds, from the system's handle table (GetProcessHandleCount answers 0 under Wine, the
// table does not).
long HandleCount(DWORD processId)
{
    // One entry of the table as Wine and Windows lay it out (on Windows the process id is the low half).
    struct Entry {
        ULONG processId;
        BYTE type;
        BYTE flags;
        USHORT handle;
        void* object;
        ULONG access;
    };
    struct Table {
        ULONG count;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::vector<std::uint8_t> buffer(1 << 20);
    LONG status;
    for (;;) {
        ULONG needed = 0;
        status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status != kInfoLengthMismatch) break;
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) return -1;
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    long count = 0;
    for (ULONG i = 0; i < table->count; ++i) count += (table->entries[i].processId & 0xFFFF) == (processId & 0xFFFF);
    return count;
}

// One line a sample: minutes since the start, the program's process id and its handles.
void Soak(driver::Process& process, const Options& options)
{
    const DWORD start = ::GetTickCount();
    const DWORD end = start + static_cast<DWORD>(options.soakMinutes) * 60000;
    std::printf("soak: %d sensor(s) with their views shown for %d minutes\n", options.sensors, options.soakMinutes);
    for (;;) {
        std::printf("sample minute %.1f pid %lu handles %ld\n", (::GetTickCount() - start) / 60000.0,
                    static_cast<unsigned long>(process.Id()), HandleCount(process.Id()));
        std::fflush(stdout);
        const DWORD now = ::GetTickCount();
        if (static_cast<LONG>(end - now) <= 0 || process.Wait(0) != STILL_ACTIVE) break;
        ::Sleep(std::min<DWORD>(static_cast<DWORD>(options.sampleSeconds) * 1000, end - now));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: pavoret-measure [--sensors N] [--seconds S] [--record] [--separate-writers] "
                             "[--keep] [--people P] | --soak MINUTES [--sensors N] [--sample-seconds S]\n");
        return 2;
    }

    // The scenario beside this program.
    const std::wstring scenarioPath = ProgramFolder() + L"\\pavoret-measure-scenario.txt";
    {
        std::ofstream scenario(scenarioPath.c_str(), std::ios::binary);
        for (int i = 0; i < options.sensors; ++i) {
            scenario << "sensor measure" << i + 1 << " people=" << options.people << " seed=" << 11 + i << "\n";
        }
    }
    const std::wstring program = ProgramFolder() + L"\\..\\..\\app\\" +
                                 (options.separateWriters ? L"pavoret-separate-writers.exe" : L"pavoret.exe");
    driver::Process process = driver::Process::Start(program, {L"PAVORET_SIMULATION=" + scenarioPath});
    if (!process.Started()) {
        std::fprintf(stderr, "cannot start %s\n", Narrow(program).c_str());
        return 1;
    }
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "pavoret-measure: %s\n", why.c_str());
        process.Kill();
        return 1;
    };

    std::vector<HWND> windows;
    if (!driver::WaitFor(
            [&] {
                windows = driver::FindWindows(kSensorWindow, process.Id());
                return static_cast<int>(windows.size()) == options.sensors &&
                       std::all_of(windows.begin(), windows.end(), [](HWND w) { return driver::IsVisible(w); });
            },
            kStartDeadlineMs)) {
        return fail("waited for " + std::to_string(options.sensors) + " visible sensor windows, saw " +
                    std::to_string(windows.size()));
    }

    // Side by side, two to a row, on top of the console.
    for (HWND console : driver::FindWindows(kConsole, process.Id())) {
        ::SetWindowPos(console, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    RECT outer{};
    ::GetWindowRect(windows[0], &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    bool overlapping = false;
    std::vector<Sensor> sensors(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const int x = static_cast<int>(i % 2) * (width + 4);
        const int y = static_cast<int>(i / 2) * (height + 4);
        ::SetWindowPos(windows[i], HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        if (x + width > ::GetSystemMetrics(SM_CXSCREEN) || y + height > ::GetSystemMetrics(SM_CYSCREEN)) {
            overlapping = true;
        }
        sensors[i].window = windows[i];
        sensors[i].subfolder = L"sensor" + std::to_wstring(i + 1) + L"-" + std::to_wstring(::GetTickCount());
        if (!driver::WaitFor([&] { return FindViews(sensors[i]); }, kStartDeadlineMs)) {
            return fail("no two image views in sensor window " + std::to_string(i + 1));
        }
    }
    if (overlapping) std::printf("note: the screen is too small to show every window whole\n");

    if (options.soakMinutes > 0) {
        Soak(process, options);
        for (HWND window : driver::FindWindows(kSensorWindow, process.Id())) driver::Close(window);
        for (HWND window : driver::FindWindows(kConsole, process.Id())) driver::Close(window);
        if (process.Wait(60000) == STILL_ACTIVE) process.Kill();
        ::DeleteFileW(scenarioPath.c_str());
        return 0;
    }

    const std::wstring folder = L"PavoretMeasure";
    if (options.record) {
        for (Sensor& sensor : sensors) {
            if (!StartRecording(sensor, folder)) return fail("could not start recording in " + Narrow(sensor.subfolder));
        }
    }
    // Let every stream settle into its rate before the figures are taken.
    ::Sleep(2000);
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    LARGE_INTEGER end{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&start);
    for (Sensor& sensor : sensors) Sample(sensor, sensor.colorStart, sensor.depthStart, sensor.threadStart);
    ::Sleep(static_cast<DWORD>(options.seconds) * 1000);
    for (Sensor& sensor : sensors) Sample(sensor, sensor.colorEnd, sensor.depthEnd, sensor.threadEnd);
    ::QueryPerformanceCounter(&end);
    const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);

    std::printf("%d sensor(s), %s, %.1f s measured%s\n", options.sensors,
                options.record ? "recording skeleton + colour bitmaps + depth raw" : "not recording", seconds,
                options.separateWriters ? ", separate writers" : "");
    std::printf("%-7s %11s %11s %11s %11s %11s\n", "sensor", "colour p/s", "colour f/s", "depth p/s", "depth f/s",
                "thread busy");
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const Sensor& s = sensors[i];
        const double busy = s.threadStart < 0 || s.threadEnd < 0
                                ? -1.0
                                : 100.0 * static_cast<double>(s.threadEnd - s.threadStart) / (1000.0 * seconds);
        std::printf("%-7zu %11.1f %11.1f %11.1f %11.1f %10.1f%%\n", i + 1,
                    PerSecond(s.colorStart.paints, s.colorEnd.paints, seconds),
                    PerSecond(s.colorStart.frames, s.colorEnd.frames, seconds),
                    PerSecond(s.depthStart.paints, s.depthEnd.paints, seconds),
                    PerSecond(s.depthStart.frames, s.depthEnd.frames, seconds), busy);
    }

    int status = 0;
    if (options.record) {
        for (Sensor& sensor : sensors) driver::Click(RecordingTab(sensor.window).Control(IDC_STOP));
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            std::string seen;
            if (!driver::WaitFor([&] { return WritersDone(sensors[i], seen); }, kDrainDeadlineMs)) {
                std::fprintf(stderr, "sensor %zu: waited for every writer to read \"DONE! \", saw %s\n", i + 1,
                             seen.c_str());
                status = 1;
            }
            // The panel's counts of each kind: written, missed and dropped.
            for (int line : {IDC_SKELETON_COUNTS, IDC_COLOR_COUNTS, IDC_DEPTH_COUNTS}) {
                const std::wstring counts = RecordingTab(sensors[i].window).Text(line);
                if (!counts.empty()) sensors[i].dropped += (sensors[i].dropped.empty() ? L"" : L"; ") + counts;
            }
        }
        std::printf("%-7s %9s %8s | %9s %8s | %9s %8s | %s\n", "sensor", "skeleton", "missed", "colour", "missed",
                    "depth", "missed", "panel");
        for (std::size_t i = 0; i < sensors.size(); ++i) {
            const std::wstring base = L"C:\\KinectData\\" + folder + L"\\" + sensors[i].subfolder;
            const Numbers skeleton = SkeletonNumbers(base + L"\\Skel");
            Numbers color = IndexNumbers(base + L"\\Color\\Color_Index.csv");
            Numbers depth = IndexNumbers(base + L"\\Depth\\Depth_Index.csv");
            // Without an index: the files' frames against the skeleton frames of the same run.
            auto estimate = [&](Numbers& numbers, std::size_t count) {
                if (numbers.known) return;
                numbers.frames = count;
                numbers.gaps = skeleton.frames + skeleton.gaps > count ? skeleton.frames + skeleton.gaps - count : 0;
            };
            estimate(color, FileSizes(base + L"\\Color", L"_Color.bmp").size());
            std::uintmax_t rawBytes = 0;
            for (std::uintmax_t size : FileSizes(base + L"\\Depth", L".binary")) rawBytes += size;
            estimate(depth, static_cast<std::size_t>(rawBytes / kDepthRawFrameSize));
            std::printf("%-7zu %9zu %8llu | %9zu %7llu%s | %9zu %7llu%s | %s\n", i + 1, skeleton.frames,
                        static_cast<unsigned long long>(skeleton.gaps), color.frames,
                        static_cast<unsigned long long>(color.gaps), color.known ? " " : "~", depth.frames,
                        static_cast<unsigned long long>(depth.gaps), depth.known ? " " : "~",
                        sensors[i].dropped.empty() ? "no drops" : Narrow(sensors[i].dropped).c_str());
            std::error_code error;
            if (!options.keep) std::filesystem::remove_all(std::filesystem::path(base), error);
        }
        std::printf("missed: gaps in the frame numbers; ~ counted against the skeleton frames (no frame index)\n");
        if (!options.keep) ::RemoveDirectoryW((L"C:\\KinectData\\" + folder).c_str());
    }

    for (HWND window : driver::FindWindows(kSensorWindow, process.Id())) driver::Close(window);
    for (HWND window : driver::FindWindows(kConsole, process.Id())) driver::Close(window);
    if (process.Wait(60000) == STILL_ACTIVE) process.Kill();
    ::DeleteFileW(scenarioPath.c_str());
    return status;
}
