// Recording as a user does it, with both programs (one writer thread, and one per kind): the "Recording" tab's real
// controls, "Capture" and "Stop", the writer labels and the panel's counts, and what lands on disk, checked byte by
// byte: record sizes and numbering, plausible skeleton positions and unit quaternions, readable bitmaps, raw frame
// sizes, the background table, and the accounting of every frame (the frame indexes, the run manifest, the counts of
// frames written, missed and dropped). Then the reliability cases: bad input, repeated buttons, a background capture
// during a run, closing the window, the console or the sensor during a run, killing the program, two windows and
// one folder, a disk that fills up and a disk without free inodes (drives X: and Y:, small file systems that
// recording/tests/small-drive.sh maps).
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/RunManifest.h"
#include "tests/EndToEnd.h"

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

std::vector<std::uint8_t> ReadAll(const std::wstring& path)
{
    std::vector<std::uint8_t> bytes;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    ::GetFileSizeEx(file, &size);
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty()) ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    ::CloseHandle(file);
    return bytes;
}

std::uint64_t FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// No program holds the file open any more: it can be opened without sharing.
bool IsClosed(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
}

void DeleteTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                DeleteTree(path);
            } else {
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(find, &entry));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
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

std::optional<RunManifest> ReadManifest(const std::wstring& base)
{
    const std::vector<std::uint8_t> bytes = ReadAll(base + L"\\Run.json");
    std::string error;
    std::optional<RunManifest> manifest = ParseRunManifest(std::string(bytes.begin(), bytes.end()), &error);
    EXPECT_TRUE(manifest) << driver::Narrow(base) << "\\Run.json: " << error;
    return manifest;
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
        if (!program) return;
        for (HWND w : program->Windows(kSensorWindow)) driver::Close(w);
        for (HWND w : program->Windows(kConsole)) driver::Close(w);
        program->Wait(30000);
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
    // Capture into `subfolder` (under the test's base) with the given boxes checked, and wait until it has started.
    void Capture(const std::wstring& subfolder, std::initializer_list<int> boxes, const PanelDriver* on = nullptr)
    {
        const PanelDriver& p = on ? *on : panel;
        p.Type(kDrive, L"C");
        p.Type(kFolder, Folder());
        p.Type(kSubfolder, subfolder);
        for (int box : boxes) p.Check(box);
        p.Press(kCapture);
        // The line names this run's folder, so that the message of the run before is not taken for it.
        const std::wstring line = L"Recording into " + Base() + (subfolder.empty() ? L"" : L"\\" + subfolder);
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
    void TwoWindowsNeverRecordIntoOneFolderCase();
    void AFullDiskStopsColourAndDepthFirstAndTheSkeletonGoesOnCase();
    void ADiskWithoutFreeInodesEndsEveryKindFailedAndLeavesNoPartTreeCase();

    std::unique_ptr<e2e::Program> program;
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
RECORDING_IN_BOTH_BUILDS(TwoWindowsNeverRecordIntoOneFolder)
RECORDING_IN_BOTH_BUILDS(AFullDiskStopsColourAndDepthFirstAndTheSkeletonGoesOn)
RECORDING_IN_BOTH_BUILDS(ADiskWithoutFreeInodesEndsEveryKindFailedAndLeavesNoPartTree)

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

// Two sensor windows and one folder: the second Capture is refused with a message naming the folder, and the first
// run goes on untouched.
void RecordingEndToEndTest::TwoWindowsNeverRecordIntoOneFolderCase()
{
    CleanBase();
    Start("sensor first people=2 seed=3\nsensor second people=1 seed=4\n", 2);
    const PanelDriver first(sensorWindows[0]);
    const PanelDriver second(sensorWindows[1]);
    Capture(L"", {kSkeletonBox}, &first);
    first.WaitForRecording({kSkeletonWriter});
    second.Type(kDrive, L"C");
    second.Type(kFolder, Folder());
    second.Type(kSubfolder, L"");
    second.Check(kColorImage);
    second.Press(kCapture);
    const std::wstring refusal = L"Another sensor window is recording into " + Base() + L". No run was started.";
    EXPECT_TRUE(driver::WaitFor([&] { return second.Text(kMessage) == refusal; }, 10000))
        << driver::Narrow(second.Text(kMessage));
    EXPECT_EQ(L" ...", second.Text(kColorWriter));
    EXPECT_FALSE(Exists(Base() + L"\\Color"));
    e2e::Screenshot(sensorWindows[1], "refused-capture");
    first.WaitForWritten(kSkeletonCounts, 20);
    first.StopAndWaitForDone({kSkeletonWriter});
    const std::size_t records = CheckSkeletonFiles(Base() + L"\\Skel");
    const std::optional<RunManifest> manifest = ReadManifest(Base());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(records, manifest->skeleton.framesWritten);
    EXPECT_FALSE(manifest->color.recorded);
    // Once the first run is complete, the folder is free for the other window.
    second.Press(kCapture);
    EXPECT_TRUE(driver::WaitFor([&] { return second.Text(kMessage).find(L"Recording into ") == 0; }, 10000))
        << driver::Narrow(second.Text(kMessage));
    second.WaitForWritten(kColorCounts, 3);
    second.StopAndWaitForDone({kColorWriter});
}

// A full disk: colour and depth stop first (their labels show the failure for good, never "DONE! "), while the
// skeleton files go on and end "DONE! "; what was written stays readable in whole records.
void RecordingEndToEndTest::AFullDiskStopsColourAndDepthFirstAndTheSkeletonGoesOnCase()
{
    if (!Exists(L"X:\\")) GTEST_SKIP() << "no small drive X: (recording/tests/small-drive.sh needs the right to mount)";
    const std::wstring base = L"X:\\KinectData\\" + Folder();
    DeleteTree(base);
    Start();
    Type(kDrive, L"X");
    Type(kFolder, Folder());
    Type(kSubfolder, L"");
    Check(kSkeletonBox);
    Check(kColorImage);
    Check(kDepthBinary);
    Press(kCapture);
    ASSERT_TRUE(driver::WaitFor([&] { return Text(kMessage).find(L"Recording into X:") == 0; }, 10000))
        << driver::Narrow(Text(kMessage));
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
    const std::optional<RunManifest> manifest = ReadManifest(L"Y:\\KinectData");
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->complete);
    EXPECT_EQ(0u, manifest->skeleton.framesWritten + manifest->color.framesWritten + manifest->depth.framesWritten);
    EXPECT_FALSE(manifest->skeleton.failure.empty() || manifest->color.failure.empty() ||
                 manifest->depth.failure.empty());
    driver::Close(window);
    EXPECT_TRUE(driver::WaitFor([&] { return program->Windows(kSensorWindow).empty(); }, 60000));
    DeleteTree(L"Y:\\KinectData");
}

}  // namespace
