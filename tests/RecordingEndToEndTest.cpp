// Recording as a user does it, with both programs (one writer thread, and one per kind): the "Recording" tab's real
// controls, "Capture" and "Stop", the writer labels and the panel's counts, and what lands on disk, checked byte by
// byte: record sizes and numbering, plausible skeleton positions and unit quaternions, readable bitmaps, raw frame
// sizes, the background table, and the accounting of every frame (the frame indexes, the run manifest, the counts of
// frames written, missed and dropped). Then the reliability cases: bad input, repeated buttons, a background capture
// during a run, closing the window, the console or the sensor during a run, killing the program; takes that nothing
// destroys: a second Capture into one folder, two windows and two programs recording into one folder, refused
// Captures; a disk that fills up and a disk without free inodes (drives X: and Y:, small file systems that
// recording/tests/small-drive.sh maps).
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/RunManifest.h"
#include "recording/FolderClaim.h"
#include "recording/RecordingFileSystem.h"
#include "tests/EndToEnd.h"
#include "tests/EndToEndFiles.h"

#include "resources/Captions.h"
#include "resources/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

const std::wstring kSensorWindow = kSensorWindowCaption;
const std::wstring kConsole = kConsoleCaption;
constexpr int kRecordingTab = 3;

// Control numbers of the recording panel, as the program's resources give them.
constexpr int kDrive = IDC_DRIVE;
constexpr int kFolder = IDC_FOLDER;
constexpr int kSubfolder = IDC_SUBFOLDER;
constexpr int kCapture = IDC_CAPTURE;
constexpr int kStop = IDC_STOP;
constexpr int kSkeletonBox = IDC_RECORD_SKELETON;
constexpr int kColorImage = IDC_COLOR_IMAGE;
constexpr int kColorBinary = IDC_COLOR_BINARY;
constexpr int kDepthImage = IDC_DEPTH_IMAGE;
constexpr int kDepthBinary = IDC_DEPTH_BINARY;
constexpr int kBackground = IDC_BACKGROUND;
constexpr int kSkeletonBuffering = IDC_SKELETON_BUFFERING;
constexpr int kSkeletonWriter = IDC_SKELETON_WRITER;
constexpr int kColorWriter = IDC_COLOR_WRITER;
constexpr int kDepthWriter = IDC_DEPTH_WRITER;
constexpr int kMessage = IDC_RECORDING_MESSAGE;
constexpr int kSkeletonCounts = IDC_SKELETON_COUNTS;
constexpr int kColorCounts = IDC_COLOR_COUNTS;
constexpr int kDepthCounts = IDC_DEPTH_COUNTS;
constexpr int kWriterLabels[] = {kSkeletonWriter, kColorWriter, kDepthWriter};
// Menu commands of the sensor window.
constexpr int kDepth320x240 = ID_DEPTH_320X240;

constexpr std::size_t kRecord = 1920;
constexpr std::size_t kTimeRecord = 40;
constexpr std::size_t kBitmapSize = 1228854;
constexpr std::size_t kColorRawFrame = 1228800;
constexpr std::size_t kDepthRawFrame = 614400;

using e2e::DeleteTree;
using e2e::Exists;
using e2e::FileSize;
using e2e::ReadAll;

// No program holds the file open any more: it can be opened without sharing.
bool IsClosed(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
}

std::size_t CountFiles(const std::wstring& folder, const std::wstring& pattern)
{
    std::size_t count = 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((folder + L"\\" + pattern).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        ++count;
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return count;
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint64_t U64(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return U32(b, at) | static_cast<std::uint64_t>(U32(b, at + 4)) << 32;
}

float F32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    const std::uint32_t bits = U32(b, at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The three skeleton files of a folder, checked record by record; returns the number of frames.
std::size_t CheckSkeletonFiles(const std::wstring& folder)
{
    const std::vector<std::uint8_t> positions = ReadAll(folder + L"\\Joint_Position.binary");
    const std::vector<std::uint8_t> orientations = ReadAll(folder + L"\\Joint_Orientation.binary");
    const std::vector<std::uint8_t> times = ReadAll(folder + L"\\liTimeStamp.binary");
    EXPECT_EQ(0u, positions.size() % kRecord) << driver::Narrow(folder);
    EXPECT_EQ(positions.size(), orientations.size()) << driver::Narrow(folder);
    const std::size_t frames = positions.size() / kRecord;
    EXPECT_EQ(frames * kTimeRecord, times.size()) << driver::Narrow(folder);
    if (frames * kTimeRecord != times.size() || positions.size() != orientations.size()) return 0;

    std::size_t trackedSlots = 0;
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t t = k * kTimeRecord;
        EXPECT_EQ(k + 1, U64(times, t)) << "record " << k;
        if (k > 0) {
            EXPECT_GT(U64(times, t + 8), U64(times, t - kTimeRecord + 8)) << "frame numbers rise";
        }
        EXPECT_EQ(U64(times, t + 32) & 0xFFFFFFFFu, U64(times, t + 24));
        for (std::size_t slot = 0; slot < 6; ++slot) {
            const std::size_t block = k * kRecord + slot * 320;
            bool tracked = false;
            for (std::size_t j = 0; j < 20; ++j) tracked = tracked || F32(positions, block + j * 16 + 12) > 0.0f;
            if (!tracked) {
                std::size_t nonZero = 0;
                for (std::size_t i = 0; i < 320; ++i) nonZero += orientations[block + i] != 0;
                EXPECT_EQ(0u, nonZero) << "frame " << k << " slot " << slot;
                continue;
            }
            ++trackedSlots;
            for (std::size_t j = 0; j < 20; ++j) {
                const std::size_t entry = block + j * 16;
                const float state = F32(positions, entry + 12);
                EXPECT_TRUE(state == 0.0f || state == 1.0f || state == 2.0f) << state;
                if (state > 0.0f) {
                    const float z = F32(positions, entry + 8);
                    EXPECT_GT(z, 0.3f) << "frame " << k << " joint " << j;
                    EXPECT_LT(z, 8.0f) << "frame " << k << " joint " << j;
                    EXPECT_LT(std::fabs(F32(positions, entry)), 4.0f);
                    EXPECT_LT(std::fabs(F32(positions, entry + 4)), 3.0f);
                }
                double length = 0;
                for (std::size_t c = 0; c < 4; ++c) {
                    const double v = F32(orientations, entry + c * 4);
                    length += v * v;
                }
                EXPECT_NEAR(1.0, std::sqrt(length), 1e-3) << "frame " << k << " slot " << slot << " joint " << j;
            }
        }
    }
    EXPECT_GT(trackedSlots, 0u) << "the simulated people are tracked";
    return frames;
}

// A bitmap as the recorder writes it, and readable by the system's own bitmap loader.
void CheckBitmap(const std::wstring& path, std::uint32_t width, std::uint32_t height)
{
    const std::vector<std::uint8_t> file = ReadAll(path);
    ASSERT_EQ(54u + std::size_t{width} * height * 4, file.size()) << driver::Narrow(path);
    EXPECT_EQ('B', file[0]);
    EXPECT_EQ('M', file[1]);
    EXPECT_EQ(file.size(), U32(file, 2));
    EXPECT_EQ(width, U32(file, 18));
    EXPECT_EQ(static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)), U32(file, 22));
    EXPECT_EQ(32u, file[28] | file[29] << 8);
    HBITMAP bitmap = static_cast<HBITMAP>(
        ::LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    EXPECT_NE(nullptr, bitmap) << driver::Narrow(path);
    if (bitmap) {
        BITMAP info{};
        ::GetObjectW(bitmap, sizeof info, &info);
        EXPECT_EQ(static_cast<LONG>(width), info.bmWidth);
        EXPECT_EQ(static_cast<LONG>(height), std::labs(info.bmHeight));
        ::DeleteObject(bitmap);
    }
}

// Bitmaps numbered 1 to n with no gap; returns n.
std::size_t CheckBitmapSeries(const std::wstring& folder, const std::wstring& suffix)
{
    const std::size_t count = CountFiles(folder, L"*" + suffix);
    for (std::size_t n = 1; n <= count; ++n) {
        const std::wstring path = folder + L"\\" + std::to_wstring(n) + suffix;
        EXPECT_TRUE(Exists(path)) << driver::Narrow(path);
        // Checking every file would take long under Wine; the first, the last and a few between will do.
        if (n == 1 || n == count || n % 17 == 0) CheckBitmap(path, 640, 480);
    }
    return count;
}

// One kind's line of the panel's counts: "Skeleton: 12 written, 0 missed, 0 dropped".
struct KindCounts {
    bool shown = false;
    std::uint64_t written = 0;
    std::uint64_t missed = 0;
    std::uint64_t dropped = 0;
};

KindCounts ParseCounts(const std::wstring& text)
{
    KindCounts counts;
    const std::size_t colon = text.find(L": ");
    if (colon == std::wstring::npos) return counts;
    unsigned long long written = 0, missed = 0, dropped = 0;
    if (std::swscanf(text.c_str() + colon + 2, L"%llu written, %llu missed, %llu dropped", &written, &missed,
                     &dropped) != 3) {
        return counts;
    }
    return {true, written, missed, dropped};
}

// The whole records of a skeleton time-stamp file; a cut last record is not one.
std::vector<TimeStampRecord> SkeletonStamps(const std::wstring& folder)
{
    const std::vector<std::uint8_t> bytes = ReadAll(folder + L"\\liTimeStamp.binary");
    std::vector<TimeStampRecord> records;
    for (std::size_t at = 0; at + kTimeRecord <= bytes.size(); at += kTimeRecord) {
        const std::optional<TimeStampRecord> record = ReadTimeStampRecord(bytes.data() + at);
        EXPECT_TRUE(record) << "record " << records.size() << " of " << driver::Narrow(folder);
        if (record) records.push_back(*record);
    }
    return records;
}

FrameIndex ReadIndex(const std::wstring& path)
{
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    return ParseFrameIndex(std::string(bytes.begin(), bytes.end()));
}

std::optional<RunManifest> ParseManifest(const std::wstring& base, std::string* error)
{
    const std::vector<std::uint8_t> bytes = ReadAll(base + L"\\Run.json");
    return ParseRunManifest(std::string(bytes.begin(), bytes.end()), error);
}

std::optional<RunManifest> ReadManifest(const std::wstring& base)
{
    std::string error;
    std::optional<RunManifest> manifest = ParseManifest(base, &error);
    EXPECT_TRUE(manifest) << driver::Narrow(base) << "\\Run.json: " << error;
    return manifest;
}

// Until the run's manifest says it is complete: its files are closed and counted.
testing::AssertionResult ManifestComplete(const std::wstring& base)
{
    std::string error;
    return e2e::Eventually(
        "the manifest of " + driver::Narrow(base) + " to say the run is complete",
        [&] {
            const std::optional<RunManifest> manifest = ParseManifest(base, &error);
            return manifest && manifest->complete;
        },
        [&] { return error.empty() ? std::string("\"complete\": false") : error; });
}

// A file's size and a 64-bit FNV-1a hash of its bytes.
struct FileHash {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const FileHash& other) const { return size == other.size && hash == other.hash; }
};

// Every file under `folder`, by its path relative to it, hashed.
std::map<std::wstring, FileHash> HashTree(const std::wstring& folder)
{
    std::map<std::wstring, FileHash> hashes;
    for (const auto& [path, bytes] : e2e::ReadTree(folder)) {
        std::uint64_t hash = 0xCBF29CE484222325ull;
        for (std::uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
        hashes[path] = {bytes.size(), hash};
    }
    return hashes;
}

// Frames the sensor numbered between the first and the last of these that are not among them.
std::uint64_t Gaps(const std::vector<std::uint32_t>& numbers)
{
    std::uint64_t gaps = 0;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        EXPECT_GT(numbers[i], numbers[i - 1]) << "frame numbers rise, at " << i;
        if (numbers[i] > numbers[i - 1]) gaps += numbers[i] - numbers[i - 1] - 1;
    }
    return gaps;
}

// Every line of a kind's frame index names a frame that is whole in its file, every frame of the kind's files has
// exactly one line, and a raw file holds frames of one size. Returns the frame numbers in order.
std::vector<std::uint32_t> CheckIndex(const std::wstring& folder, const std::wstring& indexName,
                                      std::uint64_t rawFrameBytesAt640)
{
    const FrameIndex index = ReadIndex(folder + L"\\" + indexName);
    EXPECT_EQ(0u, index.damagedLine) << driver::Narrow(indexName) << ": " << index.damage;
    std::map<std::string, std::vector<const FrameIndexLine*>> byFile;
    std::vector<std::uint32_t> numbers;
    for (const FrameIndexLine& line : index.lines) {
        byFile[line.file].push_back(&line);
        numbers.push_back(line.frameNumber);
    }
    for (const auto& [file, lines] : byFile) {
        SCOPED_TRACE(file);
        const std::wstring path = folder + L"\\" + driver::Widen(file);
        if (lines.front()->fileFormat == FrameFileFormat::Bitmap) {
            EXPECT_EQ(1u, lines.size()) << "one line per bitmap";
            EXPECT_EQ(54u + std::uint64_t{lines.front()->width} * lines.front()->height * 4, FileSize(path));
            continue;
        }
        const std::uint64_t frameBytes =
            rawFrameBytesAt640 ? rawFrameBytesAt640 : std::uint64_t{lines.front()->width} * lines.front()->height * 4;
        EXPECT_EQ(lines.size() * frameBytes, FileSize(path)) << "one line per raw frame";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(i, lines[i]->index);
            EXPECT_EQ(lines.front()->width, lines[i]->width) << "a raw file holds one frame size";
            EXPECT_EQ(lines.front()->height, lines[i]->height) << "a raw file holds one frame size";
        }
    }
    // No file of the kind without its lines.
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = driver::Narrow(entry.cFileName);
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == driver::Narrow(indexName)) continue;
            if (FileSize(folder + L"\\" + entry.cFileName) == 0) continue;
            EXPECT_EQ(1u, byFile.count(name)) << name << " has no line in " << driver::Narrow(indexName);
        } while (::FindNextFileW(find, &entry));
        ::FindClose(find);
    }
    return numbers;
}

// Take `take` of `folder`: the folder itself, then "folder (002)", "folder (003)", ...
std::wstring TakeFolder(const std::wstring& folder, int take)
{
    if (take == 1) return folder;
    wchar_t number[16];
    std::swprintf(number, 16, L" (%03d)", take);
    return folder + number;
}

// The panel of one sensor window, driven through its real controls.
class PanelDriver {
public:
    explicit PanelDriver(HWND window = nullptr) : window(window) {}

    HWND Control(int id) const { return driver::Control(window, id); }
    void Type(int id, const std::wstring& text) const { driver::SetText(Control(id), text); }
    void Check(int id, bool checked = true) const
    {
        HWND box = Control(id);
        if (driver::IsChecked(box) != checked) driver::Click(box);
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsChecked(box) == checked; }, 5000)) << "box " << id;
    }
    void Press(int id) const { driver::Click(Control(id)); }
    std::wstring Text(int id) const { return driver::Text(Control(id)); }
    bool WaitForText(int id, const std::wstring& text, DWORD timeoutMs = 30000) const
    {
        return driver::WaitFor([&] { return Text(id) == text; }, timeoutMs);
    }
    KindCounts Counts(int id) const { return ParseCounts(Text(id)); }
    // Until the kind's line says at least `frames` written.
    void WaitForWritten(int id, std::uint64_t frames, DWORD timeoutMs = 120000) const
    {
        ASSERT_TRUE(driver::WaitFor([&] { return Counts(id).written >= frames; }, timeoutMs))
            << "waited for " << frames << " frames written, the panel says \"" << driver::Narrow(Text(id)) << "\"";
    }
    void WaitForRecording(std::initializer_list<int> labels) const
    {
        for (int label : labels) {
            ASSERT_TRUE(WaitForText(label, L"Recording ")) << label << " " << driver::Narrow(Text(label));
        }
    }
    void StopAndWaitForDone(std::initializer_list<int> labels) const
    {
        Press(kStop);
        for (int label : labels) {
            ASSERT_TRUE(WaitForText(label, L"DONE! ", 120000)) << label << " " << driver::Narrow(Text(label));
        }
        WaitForRunEnd();
    }
    // Until the panel says that every file of the run is written and closed.
    void WaitForRunEnd() const
    {
        ASSERT_TRUE(driver::WaitFor([&] { return Text(kMessage).find(L"Recorded into ") == 0; }, 120000))
            << "waited for \"Recorded into\", the panel says \"" << driver::Narrow(Text(kMessage)) << "\"";
    }

    HWND window;
};

class RecordingEndToEndTest : public testing::Test {
protected:
    void Start(const std::string& scenario = "sensor recorder people=2 seed=3\n", std::size_t windows = 1)
    {
        program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", scenario), SeparateWriters());
        sensorWindows = program->WaitForWindows(kSensorWindow, windows);
        ASSERT_EQ(windows, sensorWindows.size());
        for (HWND w : sensorWindows) {
            ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(w); }, 10000));
            HWND tabs = driver::ChildOfClass(w, L"SysTabControl32");
            ASSERT_NE(nullptr, tabs);
            ASSERT_TRUE(driver::SelectTab(tabs, kRecordingTab));
            ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(driver::Control(w, kCapture)); }, 5000));
        }
        window = sensorWindows[0];
        panel = PanelDriver(window);
    }
    void TearDown() override
    {
        for (e2e::Program* p : {program.get(), otherProgram.get()}) {
            if (!p) continue;
            for (HWND w : p->Windows(kSensorWindow)) driver::Close(w);
            for (HWND w : p->Windows(kConsole)) driver::Close(w);
            p->Wait(30000);
        }
    }
    // A second Pavoret program beside the first, with one sensor window on its "Recording" tab.
    PanelDriver StartOtherProgram(const std::string& scenario)
    {
        otherProgram = std::make_unique<e2e::Program>(e2e::WriteScenario("other-scenario.txt", scenario));
        const std::vector<HWND> windows = otherProgram->WaitForWindows(kSensorWindow, 1);
        EXPECT_EQ(1u, windows.size());
        if (windows.empty()) return PanelDriver();
        EXPECT_TRUE(driver::WaitFor([&] { return driver::IsVisible(windows[0]); }, 10000));
        HWND tabs = driver::ChildOfClass(windows[0], L"SysTabControl32");
        EXPECT_TRUE(tabs && driver::SelectTab(tabs, kRecordingTab));
        EXPECT_TRUE(driver::WaitFor([&] { return driver::IsVisible(driver::Control(windows[0], kCapture)); }, 5000));
        return PanelDriver(windows[0]);
    }

    // A folder of its own for each test and build, under C:\KinectData, empty at the start.
    std::wstring Folder()
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        return driver::Widen(std::string("e2e-") + test->test_suite_name() + "-" + test->name());
    }
    std::wstring Base() { return L"C:\\KinectData\\" + Folder(); }
    void CleanBase() { DeleteTree(Base()); }

    HWND Control(int id) { return panel.Control(id); }
    void Type(int id, const std::wstring& text) { panel.Type(id, text); }
    void Check(int id) { panel.Check(id); }
    void Press(int id) { panel.Press(id); }
    std::wstring Text(int id) { return panel.Text(id); }
    bool WaitForText(int id, const std::wstring& text, DWORD timeoutMs = 30000)
    {
        return panel.WaitForText(id, text, timeoutMs);
    }
    // Capture into `subfolder` (under the test's base) with the given boxes checked, and wait until it has started
    // in take `take` of that folder.
    void Capture(const std::wstring& subfolder, std::initializer_list<int> boxes, const PanelDriver* on = nullptr,
                 int take = 1)
    {
        const PanelDriver& p = on ? *on : panel;
        p.Type(kDrive, L"C");
        p.Type(kFolder, Folder());
        p.Type(kSubfolder, subfolder);
        for (int box : boxes) p.Check(box);
        p.Press(kCapture);
        // The line names this run's folder, so that the message of the run before is not taken for it.
        const std::wstring line = L"Recording into " + TakeFolder(Base() + (subfolder.empty() ? L"" : L"\\" + subfolder), take);
        ASSERT_TRUE(driver::WaitFor(
            [&] {
                const std::wstring text = p.Text(kMessage);
                const bool named = text.compare(0, line.size(), line) == 0;
                return named && (text.size() == line.size() || text[line.size()] == L'\r');
            },
            10000))
            << "waited for \"" << driver::Narrow(line) << "\", the panel says \"" << driver::Narrow(p.Text(kMessage))
            << "\"";
    }
    // Capture into the test's folder on the small drive X: with the given boxes checked, and wait until it has started.
    void CaptureOnTheSmallDrive(std::initializer_list<int> boxes)
    {
        Type(kDrive, L"X");
        Type(kFolder, Folder());
        Type(kSubfolder, L"");
        for (int box : boxes) Check(box);
        Press(kCapture);
        ASSERT_TRUE(e2e::Eventually("the run on X:", [&] { return Text(kMessage).find(L"Recording into X:") == 0; },
                                    [&] { return driver::Narrow(Text(kMessage)); }));
    }
    void WaitForRecording(std::initializer_list<int> labels) { panel.WaitForRecording(labels); }
    void StopAndWaitForDone(std::initializer_list<int> labels) { panel.StopAndWaitForDone(labels); }
    // Ends the program as a crash or the task manager would: no file is closed or flushed by it.
    void Kill()
    {
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, program->Id());
        ASSERT_NE(nullptr, process);
        ::TerminateProcess(process, 9);
        ::WaitForSingleObject(process, 30000);
        ::CloseHandle(process);
        program->Wait(30000);
    }

    virtual bool SeparateWriters() const { return false; }

    void RecordsAndAccountsForEveryFrameCase();
    void RecordsRawColourAndDepthBitmapsCase();
    void ABackgroundCaptureWritesTwoBitmapsAndTheTableAndEndsDoneCase();
    void ABackgroundDuringARawRunAtALowerResolutionCase();
    void BadBoxTextsAreRefusedOnThePanelAndNoRunStartsCase();
    void CaptureTwiceStopTwiceAndCaptureBeforeTheWritersDrainedCase();
    void ClosingTheWindowDuringARunKeepsEveryQueuedFrameCase();
    void ClosingTheConsoleDuringARunKeepsEveryQueuedFrameCase();
    void ASensorDisconnectedDuringARunKeepsEveryQueuedFrameCase();
    void AKilledProgramLeavesEveryFileReadableCase();
    void TwoWindowsCapturingIntoOneFolderEachGetATakeOfTheirOwnCase();
    void ASecondCaptureIntoOneFolderLeavesEveryByteOfTheFirstTakeCase();
    void TwoProgramsCapturingIntoOneFolderNeverShareAFileCase();
    void RefusedCapturesNeverShowDoneOrRecordedIntoCase();
    void AFullDiskStopsColourAndDepthFirstAndTheSkeletonGoesOnCase();
    void AFullDiskLeavesTheSkeletonFilesInStepWithThePanelsCountCase();
    void ADiskWithoutFreeInodesEndsEveryKindFailedAndLeavesNoPartTreeCase();

    std::unique_ptr<e2e::Program> program;
    std::unique_ptr<e2e::Program> otherProgram;
    std::vector<HWND> sensorWindows;
    HWND window = nullptr;
    PanelDriver panel;
};

// The same cases with the build that runs one writer thread per kind.
class RecordingEndToEndSeparateWritersTest : public RecordingEndToEndTest {
protected:
    bool SeparateWriters() const override { return true; }
};

#define RECORDING_IN_BOTH_BUILDS(Name)                                                                                \
    TEST_F(RecordingEndToEndTest, Name) { Name##Case(); }                                                          \
    TEST_F(RecordingEndToEndSeparateWritersTest, Name) { Name##Case(); }

RECORDING_IN_BOTH_BUILDS(RecordsAndAccountsForEveryFrame)
RECORDING_IN_BOTH_BUILDS(RecordsRawColourAndDepthBitmaps)
RECORDING_IN_BOTH_BUILDS(ABackgroundCaptureWritesTwoBitmapsAndTheTableAndEndsDone)
RECORDING_IN_BOTH_BUILDS(ABackgroundDuringARawRunAtALowerResolution)
RECORDING_IN_BOTH_BUILDS(BadBoxTextsAreRefusedOnThePanelAndNoRunStarts)
RECORDING_IN_BOTH_BUILDS(CaptureTwiceStopTwiceAndCaptureBeforeTheWritersDrained)
RECORDING_IN_BOTH_BUILDS(ClosingTheWindowDuringARunKeepsEveryQueuedFrame)
RECORDING_IN_BOTH_BUILDS(ClosingTheConsoleDuringARunKeepsEveryQueuedFrame)
RECORDING_IN_BOTH_BUILDS(ASensorDisconnectedDuringARunKeepsEveryQueuedFrame)
RECORDING_IN_BOTH_BUILDS(AKilledProgramLeavesEveryFileReadable)
RECORDING_IN_BOTH_BUILDS(TwoWindowsCapturingIntoOneFolderEachGetATakeOfTheirOwn)
RECORDING_IN_BOTH_BUILDS(AFullDiskStopsColourAndDepthFirstAndTheSkeletonGoesOn)
RECORDING_IN_BOTH_BUILDS(ADiskWithoutFreeInodesEndsEveryKindFailedAndLeavesNoPartTree)

// Cases where the two builds do not differ (the panel, the folders and the claims are the same code, and the skeleton
// writer is one pass either way): the build with one writer thread.
TEST_F(RecordingEndToEndTest, ASecondCaptureIntoOneFolderLeavesEveryByteOfTheFirstTake)
{
    ASecondCaptureIntoOneFolderLeavesEveryByteOfTheFirstTakeCase();
}
TEST_F(RecordingEndToEndTest, TwoProgramsCapturingIntoOneFolderNeverShareAFile)
{
    TwoProgramsCapturingIntoOneFolderNeverShareAFileCase();
}
TEST_F(RecordingEndToEndTest, RefusedCapturesNeverShowDoneOrRecordedInto) { RefusedCapturesNeverShowDoneOrRecordedIntoCase(); }
TEST_F(RecordingEndToEndTest, AFullDiskLeavesTheSkeletonFilesInStepWithThePanelsCount)
{
    AFullDiskLeavesTheSkeletonFilesInStepWithThePanelsCountCase();
}

// Skeleton data, colour bitmaps and raw depth through the panel (15 s in the build with one writer, 3 s in the other),
// and every frame accounted for: each bitmap and raw frame has one line in its index, the indexes' frame numbers and
// time stamps meet the skeleton records' (as a reader that aligns the kinds by time stamp finds them), the panel's
// counts and the manifest's agree with the files, and the frames the panel calls missed are the gaps in the frame
// numbers of the files.
void RecordingEndToEndTest::RecordsAndAccountsForEveryFrameCase()
{
    const std::uint64_t frames = SeparateWriters() ? 90 : 450;
    CleanBase();
    Start();
    // Before any run the writer labels keep their resource text.
    for (int label : kWriterLabels) EXPECT_EQ(L" ...", Text(label));
    Capture(L"take1", {kSkeletonBox, kColorImage, kDepthBinary});
    WaitForRecording({kSkeletonWriter, kColorWriter, kDepthWriter});
    EXPECT_TRUE(WaitForText(kSkeletonBuffering, L"Buffering "));
    panel.WaitForWritten(kSkeletonCounts, frames);
    StopAndWaitForDone({kSkeletonWriter, kColorWriter, kDepthWriter});
    e2e::Screenshot(window, "recording-panel");

    const std::wstring base = Base() + L"\\take1";
    const std::size_t skeletonFrames = CheckSkeletonFiles(base + L"\\Skel");
    EXPECT_GE(skeletonFrames, frames);
    const std::size_t bitmaps = CheckBitmapSeries(base + L"\\Color", L"_Color.bmp");
    EXPECT_GT(bitmaps, frames / 2);
    const std::wstring raw = base + L"\\Depth\\Depth_Raw_0.binary";
    const std::vector<std::uint8_t> depth = ReadAll(raw);
    ASSERT_GT(depth.size(), 0u);
    EXPECT_EQ(0u, depth.size() % kDepthRawFrame);
    // The simulated room lies between half a metre and eight metres away.
    std::size_t plausible = 0;
    for (std::size_t i = 0; i + 1 < kDepthRawFrame; i += 2 * 97) {
        const unsigned mm = depth[i] | depth[i + 1] << 8;
        plausible += mm >= 500 && mm <= 8000;
    }
    EXPECT_GT(plausible, kDepthRawFrame / (2 * 97) / 2);
    for (const wchar_t* name : {L"\\Skel\\Joint_Position.binary", L"\\Depth\\Depth_Raw_0.binary",
                                L"\\Color\\Color_Index.csv", L"\\Depth\\Depth_Index.csv", L"\\Run.json"}) {
        EXPECT_TRUE(IsClosed(base + name)) << driver::Narrow(name);
    }

    // The indexes: one line per frame in the files.
    const std::vector<std::uint32_t> colorNumbers = CheckIndex(base + L"\\Color", L"Color_Index.csv", 0);
    const std::vector<std::uint32_t> depthNumbers = CheckIndex(base + L"\\Depth", L"Depth_Index.csv", kDepthRawFrame);
    EXPECT_EQ(bitmaps, colorNumbers.size());
    std::uint64_t depthFrames = 0;
    for (int k = 0; Exists(base + L"\\Depth\\Depth_Raw_" + std::to_wstring(k) + L".binary"); ++k) {
        depthFrames += FileSize(base + L"\\Depth\\Depth_Raw_" + std::to_wstring(k) + L".binary") / kDepthRawFrame;
    }
    EXPECT_EQ(depthFrames, depthNumbers.size());

    // Aligned by time stamp, as the README's reader does: every colour and depth frame meets the skeleton record of
    // its moment, which carries the same frame number.
    const std::vector<TimeStampRecord> stamps = SkeletonStamps(base + L"\\Skel");
    std::map<std::int64_t, std::uint32_t> skeletonAt;
    std::vector<std::uint32_t> skeletonNumbers;
    for (const TimeStampRecord& r : stamps) {
        skeletonAt[r.timeStamp] = r.frameNumber;
        skeletonNumbers.push_back(r.frameNumber);
    }
    std::size_t aligned = 0, alignable = 0;
    for (const wchar_t* index : {L"\\Color\\Color_Index.csv", L"\\Depth\\Depth_Index.csv"}) {
        for (const FrameIndexLine& line : ReadIndex(base + index).lines) {
            // Frames before the first or after the last skeleton record have no partner.
            if (stamps.empty() || line.timeStampMs < stamps.front().timeStamp ||
                line.timeStampMs > stamps.back().timeStamp) {
                continue;
            }
            ++alignable;
            const auto found = skeletonAt.find(line.timeStampMs);
            if (found == skeletonAt.end()) continue;
            ++aligned;
            EXPECT_EQ(found->second, line.frameNumber) << driver::Narrow(index) << " at " << line.timeStampMs;
        }
    }
    EXPECT_GT(alignable, frames);
    const KindCounts skeleton = panel.Counts(kSkeletonCounts);
    const KindCounts color = panel.Counts(kColorCounts);
    const KindCounts depthCounts = panel.Counts(kDepthCounts);
    // A colour or depth frame without a skeleton record of its moment is one whose skeleton frame was missed.
    EXPECT_LE(alignable - aligned, 2 * (skeleton.missed + skeleton.dropped)) << aligned << " of " << alignable;

    // The panel's counts and the manifest agree with the files; missed frames are the gaps in the frame numbers.
    EXPECT_EQ(skeletonFrames, skeleton.written);
    EXPECT_EQ(bitmaps, color.written);
    EXPECT_EQ(depthFrames, depthCounts.written);
    EXPECT_EQ(Gaps(skeletonNumbers), skeleton.missed + skeleton.dropped);
    EXPECT_EQ(Gaps(colorNumbers), color.missed + color.dropped);
    EXPECT_EQ(Gaps(depthNumbers), depthCounts.missed + depthCounts.dropped);
    const std::optional<RunManifest> manifest = ReadManifest(base);
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->complete);
    EXPECT_FALSE(manifest->sensorId.empty());
    EXPECT_FALSE(manifest->ended.empty());
    EXPECT_TRUE(manifest->tiltDegrees.has_value());
    EXPECT_EQ(skeletonFrames, manifest->skeleton.framesWritten);
    EXPECT_EQ(bitmaps, manifest->color.framesWritten);
    EXPECT_EQ(depthFrames, manifest->depth.framesWritten);
    EXPECT_EQ("bitmap", manifest->color.fileFormat);
    EXPECT_EQ("raw", manifest->depth.fileFormat);
    EXPECT_EQ(640u, manifest->depth.width);
    EXPECT_EQ(skeleton.missed, manifest->skeleton.framesMissed);
    EXPECT_EQ(color.dropped, manifest->color.framesDropped);
    EXPECT_EQ(depthCounts.missed, manifest->depth.framesMissed);
    EXPECT_TRUE(manifest->skeleton.failure.empty() && manifest->color.failure.empty());
    std::printf("[ figures  ] %zu skeleton records, %zu colour bitmaps, %llu raw depth frames; missed %llu/%llu/%llu, "
                "dropped %llu/%llu/%llu; %zu of %zu colour and depth frames met a skeleton record\n",
                skeletonFrames, bitmaps, static_cast<unsigned long long>(depthFrames),
                static_cast<unsigned long long>(skeleton.missed), static_cast<unsigned long long>(color.missed),
                static_cast<unsigned long long>(depthCounts.missed), static_cast<unsigned long long>(skeleton.dropped),
                static_cast<unsigned long long>(color.dropped), static_cast<unsigned long long>(depthCounts.dropped),
                aligned, alignable);
    // Some 800 MB: not kept after the checks.
    DeleteTree(base);
}

void RecordingEndToEndTest::RecordsRawColourAndDepthBitmapsCase()
{
    CleanBase();
    Start();
    Capture(L"", {kColorBinary, kDepthImage});
    WaitForRecording({kColorWriter, kDepthWriter});
    panel.WaitForWritten(kDepthCounts, 20);
    StopAndWaitForDone({kColorWriter, kDepthWriter});
    EXPECT_EQ(L" ... ", Text(kSkeletonWriter));
    EXPECT_EQ(L"", Text(kSkeletonCounts));
    const std::uint64_t raw = FileSize(Base() + L"\\Color\\Color_Raw_0.binary");
    EXPECT_GT(raw, 0u);
    EXPECT_EQ(0u, raw % kColorRawFrame);
    const std::size_t bitmaps = CheckBitmapSeries(Base() + L"\\Depth", L"_depth.bmp");
    EXPECT_GT(bitmaps, 3u);
    EXPECT_FALSE(Exists(Base() + L"\\Skel"));
    EXPECT_EQ(raw / kColorRawFrame, CheckIndex(Base() + L"\\Color", L"Color_Index.csv", 0).size());
    EXPECT_EQ(bitmaps, CheckIndex(Base() + L"\\Depth", L"Depth_Index.csv", 0).size());
    EXPECT_EQ(raw / kColorRawFrame, panel.Counts(kColorCounts).written);
    const std::optional<RunManifest> manifest = ReadManifest(Base());
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(manifest->skeleton.recorded);
    EXPECT_EQ("raw", manifest->color.fileFormat);
    EXPECT_EQ(bitmaps, manifest->depth.framesWritten);
}

// A background capture alone: two bitmaps and the table, and after "Stop" every kind of it says "DONE! ".
void RecordingEndToEndTest::ABackgroundCaptureWritesTwoBitmapsAndTheTableAndEndsDoneCase()
{
    CleanBase();
    Start();
    Capture(L"", {kBackground});
    const std::wstring table = Base() + L"\\BackGround.csv";
    ASSERT_TRUE(driver::WaitFor([&] { return Exists(Base() + L"\\Depth\\1_depth.bmp") && IsClosed(table); }, 30000));
    ASSERT_TRUE(driver::WaitFor([&] { return FileSize(Base() + L"\\Color\\1_Color.bmp") == kBitmapSize; }, 30000));
    StopAndWaitForDone({kColorWriter, kDepthWriter});
    CheckBitmap(Base() + L"\\Color\\1_Color.bmp", 640, 480);
    CheckBitmap(Base() + L"\\Depth\\1_depth.bmp", 640, 480);
    // One capture: no second frame of either kind.
    EXPECT_FALSE(Exists(Base() + L"\\Color\\2_Color.bmp"));
    EXPECT_FALSE(Exists(Base() + L"\\Depth\\2_depth.bmp"));
    EXPECT_FALSE(driver::IsChecked(Control(kSkeletonBox)));
    for (const wchar_t* index : {L"\\Color\\Color_Index.csv", L"\\Depth\\Depth_Index.csv"}) {
        const FrameIndex lines = ReadIndex(Base() + index);
        ASSERT_EQ(1u, lines.lines.size()) << driver::Narrow(index);
        EXPECT_TRUE(lines.lines[0].background);
    }
    const std::optional<RunManifest> manifest = ReadManifest(Base());
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->backgroundRequested && manifest->backgroundWritten);

    const std::vector<std::uint8_t> bytes = ReadAll(table);
    const std::string text(bytes.begin(), bytes.end());
    std::size_t lines = 0;
    std::size_t inRoom = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(std::string::npos, end);
        double x, y, z;
        ASSERT_EQ(3, std::sscanf(text.c_str() + start, "%lf,%lf,%lf", &x, &y, &z)) << lines;
        inRoom += z >= 0.5 && z <= 8.0;
        ++lines;
        start = end + 2;
    }
    EXPECT_EQ(307200u, lines);
    // Metres, not sixty-fourths of them: most of the picture is the room.
    EXPECT_GT(inRoom, 307200u / 2);
}

// During a raw depth run the depth resolution drops to 320 x 240 and a background capture is taken: the raw files
// never mix sizes, the background frames are bitmaps of their own while the run's frames before and after stay raw,
// and the table takes each line from the frame's own pixel under its grid position.
void RecordingEndToEndTest::ABackgroundDuringARawRunAtALowerResolutionCase()
{
    CleanBase();
    Start();
    Capture(L"", {kSkeletonBox, kDepthBinary});
    WaitForRecording({kSkeletonWriter, kDepthWriter});
    panel.WaitForWritten(kDepthCounts, 15);
    driver::SendCommand(window, kDepth320x240);
    const std::uint64_t before = panel.Counts(kDepthCounts).written;
    panel.WaitForWritten(kDepthCounts, before + 30);
    Check(kBackground);
    const std::wstring table = Base() + L"\\BackGround.csv";
    ASSERT_TRUE(driver::WaitFor([&] { return Exists(table) && IsClosed(table); }, 60000));
    const std::uint64_t after = panel.Counts(kDepthCounts).written;
    panel.WaitForWritten(kDepthCounts, after + 15);
    StopAndWaitForDone({kSkeletonWriter, kDepthWriter});

    const FrameIndex index = ReadIndex(Base() + L"\\Depth\\Depth_Index.csv");
    CheckIndex(Base() + L"\\Depth", L"Depth_Index.csv", kDepthRawFrame);
    std::set<std::string> rawFiles;
    std::size_t backgroundAt = index.lines.size();
    std::size_t small = 0;
    for (std::size_t i = 0; i < index.lines.size(); ++i) {
        const FrameIndexLine& line = index.lines[i];
        if (line.background) {
            EXPECT_EQ(index.lines.size(), backgroundAt) << "one background frame";
            backgroundAt = i;
            EXPECT_EQ(FrameFileFormat::Bitmap, line.fileFormat);
            CheckBitmap(Base() + L"\\Depth\\" + driver::Widen(line.file), line.width, line.height);
            continue;
        }
        EXPECT_EQ(FrameFileFormat::Raw, line.fileFormat) << "the run stays raw, line " << i;
        rawFiles.insert(line.file);
        small += line.width == 320;
    }
    ASSERT_LT(backgroundAt, index.lines.size());
    EXPECT_GT(backgroundAt, 0u);
    EXPECT_LT(backgroundAt + 1, index.lines.size()) << "raw frames follow the background frame";
    EXPECT_EQ(320u, index.lines[backgroundAt].width);
    EXPECT_GE(rawFiles.size(), 2u) << "the new resolution began a raw file of its own";
    EXPECT_GT(small, 30u);

    // At 320 x 240 each frame pixel fills two by two lines of the table; rows of 640 read from a 320-wide frame
    // would not repeat so.
    const std::vector<std::uint8_t> bytes = ReadAll(table);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<float> z;
    z.reserve(307200);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(std::string::npos, end);
        double x, y, depthZ;
        ASSERT_EQ(3, std::sscanf(text.c_str() + start, "%lf,%lf,%lf", &x, &y, &depthZ));
        z.push_back(static_cast<float>(depthZ));
        start = end + 2;
    }
    ASSERT_EQ(307200u, z.size());
    std::size_t pairs = 0, equal = 0, inRoom = 0;
    for (std::size_t r = 0; r < 480; r += 2) {
        for (std::size_t c = 0; c < 640; c += 2) {
            const float v = z[r * 640 + c];
            ++pairs;
            equal += v == z[r * 640 + c + 1] && v == z[(r + 1) * 640 + c] && v == z[(r + 1) * 640 + c + 1];
            inRoom += v >= 0.5f && v <= 8.0f;
        }
    }
    EXPECT_EQ(pairs, equal);
    EXPECT_GT(inRoom, pairs / 2);
}

void RecordingEndToEndTest::BadBoxTextsAreRefusedOnThePanelAndNoRunStartsCase()
{
    Start();
    struct Case {
        const wchar_t* drive;
        const wchar_t* folder;
        const wchar_t* subfolder;
    };
    const Case cases[] = {
        {L"DD", L"x", L""}, {L"C", L"..", L""}, {L"C", L"a*b", L""}, {L"C", L"ok", L"CON"}, {L"C", L"\\abs", L""},
        {L"C", L"C:\\Windows", L""},
    };
    Check(kSkeletonBox);
    for (const Case& c : cases) {
        Type(kMessage, L"");
        Type(kDrive, c.drive);
        Type(kFolder, c.folder);
        Type(kSubfolder, c.subfolder);
        Press(kCapture);
        EXPECT_TRUE(driver::WaitFor([&] { return Text(kMessage).find(L"No run was started.") != std::wstring::npos; },
                                    5000))
            << driver::Narrow(c.folder) << ": " << driver::Narrow(Text(kMessage));
        EXPECT_EQ(L" ...", Text(kSkeletonWriter));
    }
    EXPECT_FALSE(Exists(L"C:\\KinectData\\ok\\CON"));
    // The stream events go on without a run: the buffering labels say so.
    EXPECT_TRUE(WaitForText(kSkeletonBuffering, L"Stopped ")) << driver::Narrow(Text(kSkeletonBuffering));
    EXPECT_EQ(L"", Text(kSkeletonCounts));
}

void RecordingEndToEndTest::CaptureTwiceStopTwiceAndCaptureBeforeTheWritersDrainedCase()
{
    CleanBase();
    Start();
    Capture(L"a", {kSkeletonBox, kDepthImage});
    WaitForRecording({kSkeletonWriter, kDepthWriter});
    // A second Capture starts a new run at once, in another folder.
    Capture(L"b", {});
    panel.WaitForWritten(kSkeletonCounts, 10);
    Press(kStop);
    Press(kStop);
    // Capture again before the depth bitmaps have drained.
    Capture(L"c", {});
    panel.WaitForWritten(kSkeletonCounts, 10);
    StopAndWaitForDone({kSkeletonWriter, kDepthWriter});
    for (const wchar_t* run : {L"\\a", L"\\b", L"\\c"}) {
        SCOPED_TRACE(driver::Narrow(run));
        EXPECT_GT(CheckSkeletonFiles(Base() + run + L"\\Skel"), 0u);
        const std::size_t bitmaps = CheckBitmapSeries(Base() + run + L"\\Depth", L"_depth.bmp");
        EXPECT_GT(bitmaps, 0u);
        EXPECT_EQ(bitmaps, CheckIndex(Base() + run + L"\\Depth", L"Depth_Index.csv", 0).size());
        const std::optional<RunManifest> manifest = ReadManifest(Base() + run);
        ASSERT_TRUE(manifest);
        EXPECT_TRUE(manifest->complete);
        EXPECT_EQ(bitmaps, manifest->depth.framesWritten);
    }
}

// Closing during a run: every frame queued is written, each run's files are complete and closed.
void CheckRunClosedCleanly(const std::wstring& base)
{
    // The window goes first; its writers finish the run's files after it.
    ASSERT_TRUE(ManifestComplete(base));
    const std::size_t records = CheckSkeletonFiles(base + L"\\Skel");
    EXPECT_GT(records, 0u);
    const std::size_t bitmaps = CheckBitmapSeries(base + L"\\Color", L"_Color.bmp");
    EXPECT_GT(bitmaps, 0u);
    // The last bitmap is whole: the writer finished it before the program let go.
    EXPECT_EQ(kBitmapSize, FileSize(base + L"\\Color\\" + std::to_wstring(bitmaps) + L"_Color.bmp"));
    std::uint64_t raw = 0;
    for (int k = 0; Exists(base + L"\\Depth\\Depth_Raw_" + std::to_wstring(k) + L".binary"); ++k) {
        const std::uint64_t size = FileSize(base + L"\\Depth\\Depth_Raw_" + std::to_wstring(k) + L".binary");
        EXPECT_EQ(0u, size % kDepthRawFrame) << k;
        raw += size;
    }
    for (const wchar_t* name : {L"\\Skel\\Joint_Position.binary", L"\\Skel\\Joint_Orientation.binary",
                                L"\\Skel\\liTimeStamp.binary", L"\\Depth\\Depth_Raw_0.binary", L"\\Run.json"}) {
        EXPECT_TRUE(IsClosed(base + name)) << driver::Narrow(name);
    }
    EXPECT_EQ(bitmaps, CheckIndex(base + L"\\Color", L"Color_Index.csv", 0).size());
    const std::optional<RunManifest> manifest = ReadManifest(base);
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->complete);
    EXPECT_EQ(records, manifest->skeleton.framesWritten);
    EXPECT_EQ(bitmaps, manifest->color.framesWritten);
    EXPECT_EQ(raw / kDepthRawFrame, manifest->depth.framesWritten);
}

void RecordingEndToEndTest::ClosingTheWindowDuringARunKeepsEveryQueuedFrameCase()
{
    CleanBase();
    Start();
    Capture(L"", {kSkeletonBox, kColorImage, kDepthBinary});
    WaitForRecording({kSkeletonWriter, kColorWriter, kDepthWriter});
    panel.WaitForWritten(kColorCounts, 10);
    driver::Close(window);
    ASSERT_TRUE(driver::WaitFor([&] { return program->Windows(kSensorWindow).empty(); }, 60000));
    // The console stays; the window's files are complete.
    EXPECT_FALSE(program->Windows(kConsole).empty());
    CheckRunClosedCleanly(Base());
}

void RecordingEndToEndTest::ClosingTheConsoleDuringARunKeepsEveryQueuedFrameCase()
{
    CleanBase();
    Start();
    Capture(L"", {kSkeletonBox, kColorImage, kDepthBinary});
    WaitForRecording({kSkeletonWriter, kColorWriter, kDepthWriter});
    panel.WaitForWritten(kColorCounts, 10);
    for (HWND console : program->Windows(kConsole)) driver::Close(console);
    EXPECT_EQ(0u, program->Wait(60000));
    CheckRunClosedCleanly(Base());
}

void RecordingEndToEndTest::ASensorDisconnectedDuringARunKeepsEveryQueuedFrameCase()
{
    CleanBase();
    Start("sensor leaving people=2\nat 9 status leaving Disconnected\n");
    Capture(L"", {kSkeletonBox, kColorImage, kDepthBinary});
    WaitForRecording({kSkeletonWriter, kColorWriter, kDepthWriter});
    ASSERT_TRUE(driver::WaitFor([&] { return program->Windows(kSensorWindow).empty(); }, 60000));
    CheckRunClosedCleanly(Base());
}

// Killed during a run: every file holds whole records up to its last flush, and a reader that takes whole records
// only reads them all. The skeleton files reach the disk while the run goes on, so they hold the run's first frames.
void RecordingEndToEndTest::AKilledProgramLeavesEveryFileReadableCase()
{
    CleanBase();
    Start();
    Capture(L"", {kSkeletonBox, kColorImage, kDepthBinary});
    WaitForRecording({kSkeletonWriter, kColorWriter, kDepthWriter});
    const std::wstring stamps = Base() + L"\\Skel\\liTimeStamp.binary";
    ASSERT_TRUE(driver::WaitFor([&] { return FileSize(stamps) >= 30 * kTimeRecord; }, 30000))
        << "waited for 30 skeleton records on the disk while recording, the file has " << FileSize(stamps)
        << " bytes and the panel says \"" << driver::Narrow(Text(kSkeletonCounts)) << "\"";
    Kill();

    const std::wstring base = Base();
    const std::vector<TimeStampRecord> records = SkeletonStamps(base + L"\\Skel");
    EXPECT_GE(records.size(), 30u);
    for (std::size_t k = 0; k < records.size(); ++k) ASSERT_EQ(k + 1, records[k].frameCount) << "record " << k;
    // Positions and orientations: flushed in the same passes as the time stamps, so the same whole records, give or
    // take the last flush; every whole record reads as a record.
    const std::vector<std::uint8_t> positions = ReadAll(base + L"\\Skel\\Joint_Position.binary");
    const std::vector<std::uint8_t> orientations = ReadAll(base + L"\\Skel\\Joint_Orientation.binary");
    EXPECT_GE(positions.size() / kRecord + 140, records.size());
    EXPECT_GE(orientations.size() / kRecord + 140, records.size());
    for (std::size_t k = 0; (k + 1) * kRecord <= std::min(positions.size(), orientations.size()); k += 7) {
        for (int slot = 0; slot < 6; ++slot) {
            const JointEntry joint = ReadJointEntry(positions.data() + k * kRecord, slot, 0);
            EXPECT_TRUE(joint.state >= 0 && joint.state <= 2) << "positions record " << k;
            const BoneQuaternion bone = ReadBoneQuaternion(orientations.data() + k * kRecord, slot, 0);
            const double length = std::sqrt(double{bone.x} * bone.x + double{bone.y} * bone.y +
                                             double{bone.z} * bone.z + double{bone.w} * bone.w);
            // A unit quaternion for a tracked skeleton, zeros for a slot without one.
            EXPECT_TRUE(std::fabs(length - 1.0) < 1e-3 || length == 0.0)
                << "orientations record " << k << ": " << length;
        }
    }
    // Colour: every bitmap the index names is whole; only the last bitmap may be cut.
    const FrameIndex color = ReadIndex(base + L"\\Color\\Color_Index.csv");
    EXPECT_TRUE(color.damagedLine == 0 || color.damagedLine == color.lines.size() + 2) << color.damage;
    EXPECT_GT(color.lines.size(), 0u);
    for (const FrameIndexLine& line : color.lines) {
        CheckBitmap(base + L"\\Color\\" + driver::Widen(line.file), line.width, line.height);
    }
    const std::size_t bitmaps = CountFiles(base + L"\\Color", L"*_Color.bmp");
    EXPECT_LE(bitmaps, color.lines.size() + 1);
    // Depth: the raw file holds whole frames, and at least those its index names.
    const FrameIndex depth = ReadIndex(base + L"\\Depth\\Depth_Index.csv");
    EXPECT_TRUE(depth.damagedLine == 0 || depth.damagedLine == depth.lines.size() + 2) << depth.damage;
    const std::uint64_t raw = FileSize(base + L"\\Depth\\Depth_Raw_0.binary");
    EXPECT_GE(raw / kDepthRawFrame, depth.lines.size());
    // The manifest tells that the run was cut short.
    const std::optional<RunManifest> manifest = ReadManifest(base);
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(manifest->complete);
    EXPECT_TRUE(manifest->skeleton.recorded && manifest->color.recorded && manifest->depth.recorded);
    program.reset();
}

// Two sensor windows and one folder: the second window's Capture goes into a take of its own beside the first
// window's run, which goes on untouched, and each take is whole with its own manifest.
void RecordingEndToEndTest::TwoWindowsCapturingIntoOneFolderEachGetATakeOfTheirOwnCase()
{
    CleanBase();
    DeleteTree(TakeFolder(Base(), 2));
    Start("sensor first people=2 seed=3\nsensor second people=1 seed=4\n", 2);
    const PanelDriver first(sensorWindows[0]);
    const PanelDriver second(sensorWindows[1]);
    Capture(L"", {kSkeletonBox}, &first);
    first.WaitForRecording({kSkeletonWriter});
    Capture(L"", {kColorImage}, &second, 2);
    EXPECT_NE(std::wstring::npos, second.Text(kMessage).find(L"\r\nTake 2 of " + Base() + L": "))
        << driver::Narrow(second.Text(kMessage));
    e2e::Screenshot(sensorWindows[1], "second-take");
    second.WaitForWritten(kColorCounts, 3);
    first.WaitForWritten(kSkeletonCounts, 20);
    first.StopAndWaitForDone({kSkeletonWriter});
    second.StopAndWaitForDone({kColorWriter});
    EXPECT_FALSE(Exists(Base() + L"\\Color")) << "the second window wrote nothing into the first one's take";
    EXPECT_FALSE(Exists(TakeFolder(Base(), 2) + L"\\Skel"));
    const std::size_t records = CheckSkeletonFiles(Base() + L"\\Skel");
    const std::optional<RunManifest> manifest = ReadManifest(Base());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(1u, manifest->take);
    EXPECT_EQ(records, manifest->skeleton.framesWritten);
    EXPECT_FALSE(manifest->color.recorded);
    const std::optional<RunManifest> secondManifest = ReadManifest(TakeFolder(Base(), 2));
    ASSERT_TRUE(secondManifest);
    EXPECT_EQ(2u, secondManifest->take);
    EXPECT_EQ(CheckBitmapSeries(TakeFolder(Base(), 2) + L"\\Color", L"_Color.bmp"), secondManifest->color.framesWritten);
    EXPECT_NE(manifest->sensorId, secondManifest->sensorId);
    DeleteTree(TakeFolder(Base(), 2));
}

// Two Captures into one folder, one after the other: every file of the first take keeps every byte, and the second
// take is whole in a folder of its own, with its own manifest; a background capture alone follows the same rule.
void RecordingEndToEndTest::ASecondCaptureIntoOneFolderLeavesEveryByteOfTheFirstTakeCase()
{
    for (int take : {1, 2, 3}) DeleteTree(TakeFolder(Base(), take));
    Start();
    Capture(L"", {kSkeletonBox, kColorBinary, kDepthImage});
    WaitForRecording({kSkeletonWriter, kColorWriter, kDepthWriter});
    panel.WaitForWritten(kDepthCounts, 10);
    StopAndWaitForDone({kSkeletonWriter, kColorWriter, kDepthWriter});
    const std::map<std::wstring, FileHash> first = HashTree(Base());
    ASSERT_TRUE(first.count(L"Run.json") && first.count(L"Skel/liTimeStamp.binary") &&
                first.count(L"Color/Color_Raw_0.binary") && first.count(L"Depth/1_depth.bmp"))
        << first.size() << " files";

    // The boxes and the folder as they were: one click more.
    Press(kCapture);
    const std::wstring secondTake = TakeFolder(Base(), 2);
    ASSERT_TRUE(e2e::Eventually("the second Capture to name its take",
                                [&] { return Text(kMessage).find(L"Recording into " + secondTake + L"\r\n") == 0; },
                                [&] { return driver::Narrow(Text(kMessage)); }));
    e2e::Screenshot(window, "second-take-of-a-folder");
    panel.WaitForWritten(kDepthCounts, 10);
    StopAndWaitForDone({kSkeletonWriter, kColorWriter, kDepthWriter});
    EXPECT_TRUE(first == HashTree(Base())) << "every file of the first take is as it was, and no file came";

    const std::size_t records = CheckSkeletonFiles(secondTake + L"\\Skel");
    const std::size_t bitmaps = CheckBitmapSeries(secondTake + L"\\Depth", L"_depth.bmp");
    const std::uint64_t raw = FileSize(secondTake + L"\\Color\\Color_Raw_0.binary");
    EXPECT_EQ(raw / kColorRawFrame, CheckIndex(secondTake + L"\\Color", L"Color_Index.csv", 0).size());
    EXPECT_EQ(bitmaps, CheckIndex(secondTake + L"\\Depth", L"Depth_Index.csv", 0).size());
    const std::optional<RunManifest> manifest = ReadManifest(secondTake);
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->complete);
    EXPECT_EQ(2u, manifest->take);
    EXPECT_EQ(records, manifest->skeleton.framesWritten);
    EXPECT_EQ(bitmaps, manifest->depth.framesWritten);
    EXPECT_EQ(raw / kColorRawFrame, manifest->color.framesWritten);

    // A background capture alone into the same folder: take 3, the takes before untouched.
    const std::map<std::wstring, FileHash> second = HashTree(secondTake);
    Capture(L"", {kBackground}, nullptr, 3);
    const std::wstring thirdTake = TakeFolder(Base(), 3);
    ASSERT_TRUE(e2e::Eventually("the background table of take 3",
                                [&] { return Exists(thirdTake + L"\\BackGround.csv") && IsClosed(thirdTake + L"\\BackGround.csv"); }));
    StopAndWaitForDone({kColorWriter, kDepthWriter});
    CheckBitmap(thirdTake + L"\\Color\\1_Color.bmp", 640, 480);
    CheckBitmap(thirdTake + L"\\Depth\\1_depth.bmp", 640, 480);
    EXPECT_TRUE(first == HashTree(Base()));
    EXPECT_TRUE(second == HashTree(secondTake));
    for (int take : {1, 2, 3}) DeleteTree(TakeFolder(Base(), take));
}

// Two Pavoret programs capturing into one base folder at once: each run lands in a take of its own, claimed across
// the programs, so no file is claimed by both: each run's indexes list only its own files, each raw file holds every
// frame its index lists, and each manifest counts what its own files hold.
void RecordingEndToEndTest::TwoProgramsCapturingIntoOneFolderNeverShareAFileCase()
{
    for (int take : {1, 2, 3}) DeleteTree(TakeFolder(Base(), take));
    Start("sensor first people=2 seed=3\n");
    const PanelDriver other = StartOtherProgram("sensor second people=1 seed=4\n");
    ASSERT_NE(nullptr, other.window);
    const PanelDriver* const both[] = {&panel, &other};
    for (const PanelDriver* p : both) {
        p->Type(kDrive, L"C");
        p->Type(kFolder, Folder());
        p->Type(kSubfolder, L"");
        for (int box : {kSkeletonBox, kColorBinary, kDepthBinary}) p->Check(box);
    }
    // As close together as two clicks can be.
    panel.Press(kCapture);
    other.Press(kCapture);
    std::wstring folders[2];
    for (int i = 0; i < 2; ++i) {
        const PanelDriver& p = i == 0 ? panel : other;
        ASSERT_TRUE(e2e::Eventually("both programs to start recording",
                                    [&] { return p.Text(kMessage).find(L"Recording into ") == 0; },
                                    [&] { return driver::Narrow(p.Text(kMessage)); }));
        const std::wstring text = p.Text(kMessage);
        folders[i] = text.substr(15, text.find(L'\r') == std::wstring::npos ? std::wstring::npos : text.find(L'\r') - 15);
    }
    std::sort(std::begin(folders), std::end(folders));
    EXPECT_EQ(Base(), folders[0]);
    EXPECT_EQ(TakeFolder(Base(), 2), folders[1]);
    for (const PanelDriver* p : both) p->WaitForWritten(kColorCounts, 30);
    for (const PanelDriver* p : both) p->StopAndWaitForDone({kSkeletonWriter, kColorWriter, kDepthWriter});

    std::set<std::string> sensors;
    for (const std::wstring& folder : folders) {
        SCOPED_TRACE(driver::Narrow(folder));
        const std::size_t records = CheckSkeletonFiles(folder + L"\\Skel");
        // CheckIndex: every line names a whole frame of a file of this folder, and every file has its lines.
        const std::vector<std::uint32_t> color = CheckIndex(folder + L"\\Color", L"Color_Index.csv", 0);
        const std::vector<std::uint32_t> depth = CheckIndex(folder + L"\\Depth", L"Depth_Index.csv", kDepthRawFrame);
        const std::optional<RunManifest> manifest = ReadManifest(folder);
        ASSERT_TRUE(manifest);
        EXPECT_TRUE(manifest->complete);
        EXPECT_EQ(records, manifest->skeleton.framesWritten);
        EXPECT_EQ(color.size(), manifest->color.framesWritten);
        EXPECT_EQ(depth.size(), manifest->depth.framesWritten);
        EXPECT_GE(color.size(), 30u);
        sensors.insert(manifest->sensorId);
    }
    EXPECT_EQ(2u, sensors.size()) << "one take of each program";

    // The next Capture of either program goes on to take 3 and leaves both takes as they are.
    const std::map<std::wstring, FileHash> before[2] = {HashTree(folders[0]), HashTree(folders[1])};
    other.Press(kCapture);
    ASSERT_TRUE(e2e::Eventually("the third take", [&] {
        return other.Text(kMessage).find(L"Recording into " + TakeFolder(Base(), 3) + L"\r\n") == 0;
    }));
    other.WaitForWritten(kColorCounts, 5);
    other.StopAndWaitForDone({kSkeletonWriter, kColorWriter, kDepthWriter});
    EXPECT_TRUE(before[0] == HashTree(folders[0]));
    EXPECT_TRUE(before[1] == HashTree(folders[1]));
    for (int take : {1, 2, 3}) DeleteTree(TakeFolder(Base(), take));

    // A folder that another program has claimed and not yet made anything in (here this test, with the programs' own
    // claim) is skipped: the claim alone keeps a Capture out of it.
    {
        const std::wstring base = Base();
        std::optional<FolderClaim> held =
            FolderClaim::Take(PlatformRecordingFileSystem(), std::u16string(base.begin(), base.end()));
        ASSERT_TRUE(held);
        panel.Press(kCapture);
        EXPECT_TRUE(e2e::Eventually("a take beside the claimed folder", [&] {
            return panel.Text(kMessage).find(L"Recording into " + TakeFolder(Base(), 2) + L"\r\n") == 0;
        }, [&] { return driver::Narrow(panel.Text(kMessage)); }));
        panel.StopAndWaitForDone({kSkeletonWriter, kColorWriter, kDepthWriter});
        EXPECT_FALSE(Exists(Base()));
    }
    // Once it is let go, the folder is free.
    panel.Press(kCapture);
    EXPECT_TRUE(e2e::Eventually("the freed folder's take", [&] {
        return panel.Text(kMessage).find(L"Recording into " + Base()) == 0 &&
               panel.Text(kMessage).find(L"(002)") == std::wstring::npos;
    }, [&] { return driver::Narrow(panel.Text(kMessage)); }));
    panel.StopAndWaitForDone({kSkeletonWriter, kColorWriter, kDepthWriter});
    for (int take : {1, 2, 3}) DeleteTree(TakeFolder(Base(), take));
}

// Refused Captures (a device name in the folder boxes, nothing checked) say why on the message line and leave the
// writer labels as they were; "Stop" after them changes nothing, and never shows "DONE! " or "Recorded into".
void RecordingEndToEndTest::RefusedCapturesNeverShowDoneOrRecordedIntoCase()
{
    CleanBase();
    Start();
    struct Case {
        const wchar_t* subfolder;
        std::vector<int> boxes;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {L"CON", {kSkeletonBox, kColorImage}, L"\"CON\" is a name Windows reserves. No run was started."},
        {L"", {}, L"Nothing is checked to record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(driver::Narrow(c.reason));
        Type(kMessage, L"");
        Type(kDrive, L"C");
        Type(kFolder, Folder());
        Type(kSubfolder, c.subfolder);
        for (int box : {kSkeletonBox, kColorImage, kColorBinary, kDepthImage, kDepthBinary, kBackground}) {
            panel.Check(box, std::find(c.boxes.begin(), c.boxes.end(), box) != c.boxes.end());
        }
        Press(kCapture);
        ASSERT_TRUE(e2e::Eventually("the refusal", [&] { return Text(kMessage).find(c.reason) != std::wstring::npos; },
                                    [&] { return driver::Narrow(Text(kMessage)); }));
        EXPECT_EQ(std::wstring::npos, Text(kMessage).find(L"Record")) << driver::Narrow(Text(kMessage));
        for (int label : kWriterLabels) EXPECT_EQ(L" ...", Text(label)) << label;
        Press(kStop);
        // Clicks are handled in order, and the writers answer a Stop within moments: two clicks on a box after the
        // Stop, each waited for, let a label the Stop caused arrive first.
        for (bool checked : {true, false}) panel.Check(kBackground, checked);
        e2e::Screenshot(window, "refused-capture");
        for (int label : kWriterLabels) EXPECT_EQ(L" ...", Text(label)) << label;
        EXPECT_EQ(std::wstring::npos, Text(kMessage).find(L"Record")) << driver::Narrow(Text(kMessage));
        EXPECT_EQ(L"", Text(kSkeletonCounts));
    }
    EXPECT_FALSE(Exists(Base()));
}

// A full disk: colour and depth stop first (their labels show the failure for good, never "DONE! "), while the
// skeleton files go on and end "DONE! "; what was written stays readable in whole records.
void RecordingEndToEndTest::AFullDiskStopsColourAndDepthFirstAndTheSkeletonGoesOnCase()
{
    if (!Exists(L"X:\\")) GTEST_SKIP() << "no small drive X: (recording/tests/small-drive.sh needs the right to mount)";
    const std::wstring base = L"X:\\KinectData\\" + Folder();
    DeleteTree(base);
    Start();
    CaptureOnTheSmallDrive({kSkeletonBox, kColorImage, kDepthBinary});
    EXPECT_TRUE(WaitForText(kColorWriter, L" Cannot Open Bitmap File ", 60000)) << driver::Narrow(Text(kColorWriter));
    EXPECT_TRUE(WaitForText(kDepthWriter, L" Cannot Open Bitmap File ", 60000)) << driver::Narrow(Text(kDepthWriter));
    // The skeleton goes on after colour and depth have stopped.
    const std::uint64_t skeletonThen = panel.Counts(kSkeletonCounts).written;
    panel.WaitForWritten(kSkeletonCounts, skeletonThen + 30);
    EXPECT_EQ(L"Recording ", Text(kSkeletonWriter));
    EXPECT_NE(std::wstring::npos, Text(kMessage).find(L"\r\nColor: The disk has less than 64 MiB free"))
        << driver::Narrow(Text(kMessage));
    e2e::Screenshot(window, "full-disk");
    Press(kStop);
    panel.WaitForRunEnd();
    // The label follows the run's end by a posted message.
    EXPECT_TRUE(WaitForText(kSkeletonWriter, L"DONE! ")) << driver::Narrow(Text(kSkeletonWriter));
    EXPECT_EQ(L" Cannot Open Bitmap File ", Text(kColorWriter));
    EXPECT_EQ(L" Cannot Open Bitmap File ", Text(kDepthWriter));

    // Every bitmap the index names is whole and valid; the skeleton files hold every record the panel counted.
    const FrameIndex color = ReadIndex(base + L"\\Color\\Color_Index.csv");
    EXPECT_GT(color.lines.size(), 0u);
    for (const FrameIndexLine& line : color.lines) {
        CheckBitmap(base + L"\\Color\\" + driver::Widen(line.file), 640, 480);
    }
    const std::size_t records = CheckSkeletonFiles(base + L"\\Skel");
    EXPECT_GT(records, skeletonThen);
    EXPECT_EQ(records, panel.Counts(kSkeletonCounts).written);
    const std::optional<RunManifest> manifest = ReadManifest(base);
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->complete);
    EXPECT_EQ(records, manifest->skeleton.framesWritten);
    EXPECT_TRUE(manifest->skeleton.failure.empty());
    EXPECT_FALSE(manifest->color.failure.empty());
    EXPECT_FALSE(manifest->depth.failure.empty());
    driver::Close(window);
    EXPECT_TRUE(driver::WaitFor([&] { return program->Windows(kSensorWindow).empty(); }, 60000));
    DeleteTree(base);
}

// Fills every byte left on the disk of `path` with the file `path`.
void FillDisk(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    std::vector<std::uint8_t> block(1 << 20, 0xF1);
    for (DWORD size = static_cast<DWORD>(block.size()); size > 0; size /= 2) {
        DWORD written = 0;
        while (::WriteFile(file, block.data(), size, &written, nullptr) && written == size) {
        }
    }
    ::CloseHandle(file);
}

// A disk that fills up while skeleton data is recorded, and stays full to the end of the run: while it is full and
// after "Stop", the three skeleton files hold the same whole number of records, and that is the panel's count.
void RecordingEndToEndTest::AFullDiskLeavesTheSkeletonFilesInStepWithThePanelsCountCase()
{
    if (!Exists(L"X:\\")) GTEST_SKIP() << "no small drive X: (recording/tests/small-drive.sh needs the right to mount)";
    const std::wstring base = L"X:\\KinectData\\" + Folder();
    const std::wstring filler = L"X:\\filler.bin";
    DeleteTree(base);
    ::DeleteFileW(filler.c_str());
    // The other cases on X: need its room back, whatever happens here.
    struct RemovedAtTheEnd {
        const std::wstring& path;
        ~RemovedAtTheEnd() { ::DeleteFileW(path.c_str()); }
    } fillerGoes{filler};
    Start();
    CaptureOnTheSmallDrive({kSkeletonBox});
    panel.WaitForWritten(kSkeletonCounts, 30);
    FillDisk(filler);
    const std::wstring skel = base + L"\\Skel\\";
    auto sizes = [&] {
        return std::to_string(FileSize(skel + L"Joint_Position.binary")) + ", " +
               std::to_string(FileSize(skel + L"Joint_Orientation.binary")) + " and " +
               std::to_string(FileSize(skel + L"liTimeStamp.binary")) + " bytes";
    };
    auto inStep = [&] {
        const std::uint64_t positions = FileSize(skel + L"Joint_Position.binary");
        return positions % kRecord == 0 && FileSize(skel + L"Joint_Orientation.binary") == positions &&
               FileSize(skel + L"liTimeStamp.binary") == positions / kRecord * kTimeRecord;
    };
    EXPECT_TRUE(e2e::Eventually("the skeleton writer to meet the full disk",
                                [&] { return Text(kSkeletonWriter) == L" Cannot Open CSV File "; },
                                [&] { return driver::Narrow(Text(kSkeletonWriter)); }));
    EXPECT_TRUE(e2e::Eventually("the skeleton files to hold the same whole records while the disk is full", inStep,
                                sizes));
    e2e::Screenshot(window, "full-disk-skeleton");
    Press(kStop);
    panel.WaitForRunEnd();
    EXPECT_TRUE(inStep()) << sizes();
    const std::size_t records = CheckSkeletonFiles(base + L"\\Skel");
    EXPECT_GT(records, 30u);
    EXPECT_EQ(records, panel.Counts(kSkeletonCounts).written) << driver::Narrow(Text(kSkeletonCounts));
    EXPECT_EQ(L" Cannot Open CSV File ", Text(kSkeletonWriter));
    // The manifest could not take the end of the run, and says what it said before, whole.
    const std::optional<RunManifest> manifest = ReadManifest(base);
    ASSERT_TRUE(manifest);
    EXPECT_NE(std::wstring::npos, Text(kMessage).find(L"Run.json")) << driver::Narrow(Text(kMessage));
    driver::Close(window);
    EXPECT_TRUE(driver::WaitFor([&] { return program->Windows(kSensorWindow).empty(); }, 60000));
    DeleteTree(base);
}

// A disk without free inodes (drive Y:, six of them): a tree that could only partly be made is removed again, and a
// run whose files cannot be made ends with every kind's failure on its label, never "DONE! ".
void RecordingEndToEndTest::ADiskWithoutFreeInodesEndsEveryKindFailedAndLeavesNoPartTreeCase()
{
    if (!Exists(L"Y:\\")) GTEST_SKIP() << "no drive Y: (recording/tests/small-drive.sh needs the right to mount)";
    DeleteTree(L"Y:\\KinectData");
    Start();
    Type(kDrive, L"Y");
    Type(kFolder, L"a");
    Type(kSubfolder, L"b");
    Check(kSkeletonBox);
    Check(kColorImage);
    Check(kDepthBinary);
    Press(kCapture);
    EXPECT_TRUE(driver::WaitFor([&] { return Text(kMessage).find(L"No run was started.") != std::wstring::npos; },
                                10000))
        << driver::Narrow(Text(kMessage));
    EXPECT_FALSE(Exists(L"Y:\\KinectData")) << "the part of the tree that was made is gone";

    // Folders fit, the manifest does not: refused too, and "Stop" after it shows nothing of a run.
    Type(kSubfolder, L"");
    Press(kCapture);
    const std::wstring refusal = L"Cannot create Y:\\KinectData\\a\\Run.json. No run was started.";
    EXPECT_TRUE(e2e::Eventually("the refusal", [&] { return Text(kMessage) == refusal; },
                                [&] { return driver::Narrow(Text(kMessage)); }));
    EXPECT_FALSE(Exists(L"Y:\\KinectData"));
    Press(kStop);
    for (bool checked : {true, false}) panel.Check(kBackground, checked);
    for (int label : kWriterLabels) EXPECT_EQ(L" ...", Text(label)) << label;
    EXPECT_EQ(refusal, Text(kMessage));
    Check(kSkeletonBox);
    Check(kColorImage);
    Check(kDepthBinary);

    Type(kFolder, L"");
    Type(kSubfolder, L"");
    Press(kCapture);
    ASSERT_TRUE(driver::WaitFor([&] { return Text(kMessage).find(L"Recording into Y:") == 0; }, 10000))
        << driver::Narrow(Text(kMessage));
    EXPECT_TRUE(WaitForText(kSkeletonWriter, L" Cannot Open CSV File ")) << driver::Narrow(Text(kSkeletonWriter));
    EXPECT_TRUE(WaitForText(kColorWriter, L" Cannot Open Bitmap File ")) << driver::Narrow(Text(kColorWriter));
    EXPECT_TRUE(WaitForText(kDepthWriter, L" Cannot Open Bitmap File ")) << driver::Narrow(Text(kDepthWriter));
    Press(kStop);
    panel.WaitForRunEnd();
    EXPECT_EQ(L" Cannot Open CSV File ", Text(kSkeletonWriter));
    EXPECT_EQ(L" Cannot Open Bitmap File ", Text(kColorWriter));
    EXPECT_EQ(L" Cannot Open Bitmap File ", Text(kDepthWriter));
    EXPECT_NE(std::wstring::npos, Text(kMessage).find(L"\r\nSkeleton: Cannot create Skel\\"))
        << driver::Narrow(Text(kMessage));
    e2e::Screenshot(window, "no-inodes");
    // The manifest is replaced through a new file, for which there is no inode either: it stays as it was written at
    // "Capture", whole, and the panel says that it could not be brought up to date.
    const std::optional<RunManifest> manifest = ReadManifest(L"Y:\\KinectData");
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(manifest->complete);
    EXPECT_TRUE(manifest->skeleton.recorded && manifest->color.recorded && manifest->depth.recorded);
    EXPECT_EQ(0u, manifest->skeleton.framesWritten + manifest->color.framesWritten + manifest->depth.framesWritten);
    EXPECT_NE(std::wstring::npos, Text(kMessage).find(L"\r\nCannot create Y:\\KinectData\\Run.json."))
        << driver::Narrow(Text(kMessage));
    driver::Close(window);
    EXPECT_TRUE(driver::WaitFor([&] { return program->Windows(kSensorWindow).empty(); }, 60000));
    DeleteTree(L"Y:\\KinectData");
}

}  // namespace
