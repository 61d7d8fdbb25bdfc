// Recording as a user does it, with both programs (one writer thread, and one per kind): the "Recording" tab's real
// controls, "Capture" and "Stop", the writer labels, and what lands on disk, checked byte by byte: record sizes and
// numbering, plausible skeleton positions and unit quaternions, readable bitmaps, raw frame sizes, the background
// table. Then the reliability cases: bad input, repeated buttons, closing the window, the console or the sensor
// during a run, and a disk that fills up (drive X:, a small file system that recording/tests/small-drive.sh maps).
#include "tests/EndToEnd.h"

#include "resources/Captions.h"
#include "resources/resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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
constexpr int kWriterLabels[] = {kSkeletonWriter, kColorWriter, kDepthWriter};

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

class RecordingEndToEndTest : public testing::Test {
protected:
    void Start(const std::string& scenario = "sensor recorder people=2 seed=3\n")
    {
        program = std::make_unique<e2e::Program>(e2e::WriteScenario("scenario.txt", scenario), SeparateWriters());
        const std::vector<HWND> windows = program->WaitForWindows(kSensorWindow, 1);
        ASSERT_EQ(1u, windows.size());
        window = windows[0];
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(window); }, 10000));
        HWND tabs = driver::ChildOfClass(window, L"SysTabControl32");
        ASSERT_NE(nullptr, tabs);
        ASSERT_TRUE(driver::SelectTab(tabs, kRecordingTab));
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsVisible(Control(kCapture)); }, 5000));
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

    HWND Control(int id) { return driver::Control(window, id); }
    void Type(int id, const std::wstring& text) { driver::SetText(Control(id), text); }
    void Check(int id)
    {
        HWND box = Control(id);
        if (!driver::IsChecked(box)) driver::Click(box);
        ASSERT_TRUE(driver::WaitFor([&] { return driver::IsChecked(box); }, 5000));
    }
    void Press(int id) { driver::Click(Control(id)); }
    std::wstring Text(int id) { return driver::Text(Control(id)); }
    bool WaitForText(int id, const std::wstring& text, DWORD timeoutMs = 30000)
    {
        return driver::WaitFor([&] { return Text(id) == text; }, timeoutMs);
    }
    // Capture into `folder` (under the test's base) with the given boxes checked, and wait until it has started.
    void Capture(const std::wstring& subfolder, std::initializer_list<int> boxes)
    {
        Type(kDrive, L"C");
        Type(kFolder, Folder());
        Type(kSubfolder, subfolder);
        for (int box : boxes) Check(box);
        Press(kCapture);
        ASSERT_TRUE(driver::WaitFor([&] { return Text(kMessage).find(L"Recording into ") == 0; }, 10000))
            << driver::Narrow(Text(kMessage));
    }
    void WaitForRecording(std::initializer_list<int> labels)
    {
        for (int label : labels) ASSERT_TRUE(WaitForText(label, L"Recording ")) << label << " " << driver::Narrow(Text(label));
    }
    void StopAndWaitForDone(std::initializer_list<int> labels)
    {
        Press(kStop);
        for (int label : labels) {
            ASSERT_TRUE(WaitForText(label, L"DONE! ", 120000)) << label << " " << driver::Narrow(Text(label));
        }
    }

    virtual bool SeparateWriters() const { return false; }

    void RecordsSkeletonColourBitmapsAndRawDepthThroughThePanelCase();
    void RecordsRawColourAndDepthBitmapsCase();
    void ABackgroundCaptureWritesTwoBitmapsAndTheTableCase();
    void BadBoxTextsAreRefusedOnThePanelAndNoRunStartsCase();
    void CaptureTwiceStopTwiceAndCaptureBeforeTheWritersDrainedCase();
    void ClosingTheWindowDuringARunKeepsEveryQueuedFrameCase();
    void ClosingTheConsoleDuringARunKeepsEveryQueuedFrameCase();
    void ASensorDisconnectedDuringARunKeepsEveryQueuedFrameCase();
    void AFullDiskIsReportedAndWhatWasWrittenStaysReadableCase();

    std::unique_ptr<e2e::Program> program;
    HWND window = nullptr;
};

// The same cases with the build that runs one writer thread per kind.
class RecordingEndToEndSeparateWritersTest : public RecordingEndToEndTest {
protected:
    bool SeparateWriters() const override { return true; }
};

#define RECORDING_IN_BOTH_BUILDS(Name)                                                                                \
    TEST_F(RecordingEndToEndTest, Name) { Name##Case(); }                                                          \
    TEST_F(RecordingEndToEndSeparateWritersTest, Name) { Name##Case(); }

RECORDING_IN_BOTH_BUILDS(RecordsSkeletonColourBitmapsAndRawDepthThroughThePanel)
RECORDING_IN_BOTH_BUILDS(RecordsRawColourAndDepthBitmaps)
RECORDING_IN_BOTH_BUILDS(ABackgroundCaptureWritesTwoBitmapsAndTheTable)
RECORDING_IN_BOTH_BUILDS(BadBoxTextsAreRefusedOnThePanelAndNoRunStarts)
RECORDING_IN_BOTH_BUILDS(CaptureTwiceStopTwiceAndCaptureBeforeTheWritersDrained)
RECORDING_IN_BOTH_BUILDS(ClosingTheWindowDuringARunKeepsEveryQueuedFrame)
RECORDING_IN_BOTH_BUILDS(ClosingTheConsoleDuringARunKeepsEveryQueuedFrame)
RECORDING_IN_BOTH_BUILDS(ASensorDisconnectedDuringARunKeepsEveryQueuedFrame)
RECORDING_IN_BOTH_BUILDS(AFullDiskIsReportedAndWhatWasWrittenStaysReadable)

void RecordingEndToEndTest::RecordsSkeletonColourBitmapsAndRawDepthThroughThePanelCase()
{
    CleanBase();
    Start();
    // Before any run the writer labels keep their resource text.
    for (int label : kWriterLabels) EXPECT_EQ(L" ...", Text(label));
    Capture(L"take1", {kSkeletonBox, kColorImage, kDepthBinary});
    WaitForRecording({kSkeletonWriter, kColorWriter, kDepthWriter});
    EXPECT_TRUE(WaitForText(kSkeletonBuffering, L"Buffering "));
    ::Sleep(1500);
    StopAndWaitForDone({kSkeletonWriter, kColorWriter, kDepthWriter});
    e2e::Screenshot(window, "recording-panel");

    const std::wstring base = Base() + L"\\take1";
    EXPECT_GT(CheckSkeletonFiles(base + L"\\Skel"), 10u);
    EXPECT_GT(CheckBitmapSeries(base + L"\\Color", L"_Color.bmp"), 5u);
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
    for (const wchar_t* name : {L"\\Skel\\Joint_Position.binary", L"\\Depth\\Depth_Raw_0.binary"}) {
        EXPECT_TRUE(IsClosed(base + name)) << driver::Narrow(name);
    }
}

void RecordingEndToEndTest::RecordsRawColourAndDepthBitmapsCase()
{
    CleanBase();
    Start();
    Capture(L"", {kColorBinary, kDepthImage});
    WaitForRecording({kColorWriter, kDepthWriter});
    ::Sleep(1000);
    StopAndWaitForDone({kColorWriter, kDepthWriter});
    EXPECT_EQ(L" ... ", Text(kSkeletonWriter));
    const std::uint64_t raw = FileSize(Base() + L"\\Color\\Color_Raw_0.binary");
    EXPECT_GT(raw, 0u);
    EXPECT_EQ(0u, raw % kColorRawFrame);
    EXPECT_GT(CheckBitmapSeries(Base() + L"\\Depth", L"_depth.bmp"), 3u);
    EXPECT_FALSE(Exists(Base() + L"\\Skel"));
}

void RecordingEndToEndTest::ABackgroundCaptureWritesTwoBitmapsAndTheTableCase()
{
    CleanBase();
    Start();
    Capture(L"", {kBackground});
    const std::wstring table = Base() + L"\\BackGround.csv";
    ASSERT_TRUE(driver::WaitFor([&] { return Exists(Base() + L"\\Depth\\1_depth.bmp") && IsClosed(table); }, 30000));
    ASSERT_TRUE(driver::WaitFor([&] { return FileSize(Base() + L"\\Color\\1_Color.bmp") == kBitmapSize; }, 30000));
    CheckBitmap(Base() + L"\\Color\\1_Color.bmp", 640, 480);
    CheckBitmap(Base() + L"\\Depth\\1_depth.bmp", 640, 480);
    // One capture: no second frame of either kind.
    ::Sleep(1000);
    EXPECT_FALSE(Exists(Base() + L"\\Color\\2_Color.bmp"));
    EXPECT_FALSE(driver::IsChecked(Control(kSkeletonBox)));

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
    ::Sleep(300);
    EXPECT_NE(L"Buffering ", Text(kSkeletonBuffering));
}

void RecordingEndToEndTest::CaptureTwiceStopTwiceAndCaptureBeforeTheWritersDrainedCase()
{
    CleanBase();
    Start();
    Capture(L"a", {kSkeletonBox, kDepthImage});
    WaitForRecording({kSkeletonWriter, kDepthWriter});
    // A second Capture starts a new run at once, in another folder.
    Capture(L"b", {});
    ::Sleep(800);
    Press(kStop);
    Press(kStop);
    // Capture again before the depth bitmaps have drained.
    Capture(L"c", {});
    ::Sleep(800);
    StopAndWaitForDone({kSkeletonWriter, kDepthWriter});
    for (const wchar_t* run : {L"\\a", L"\\b", L"\\c"}) {
        SCOPED_TRACE(driver::Narrow(run));
        EXPECT_GT(CheckSkeletonFiles(Base() + run + L"\\Skel"), 0u);
        EXPECT_GT(CheckBitmapSeries(Base() + run + L"\\Depth", L"_depth.bmp"), 0u);
    }
}

// Closing during a run: every frame queued is written, each run's files are complete and closed.
void CheckRunClosedCleanly(const std::wstring& base)
{
    EXPECT_GT(CheckSkeletonFiles(base + L"\\Skel"), 0u);
    const std::size_t bitmaps = CheckBitmapSeries(base + L"\\Color", L"_Color.bmp");
    EXPECT_GT(bitmaps, 0u);
    // The last bitmap is whole: the writer finished it before the program let go.
    EXPECT_EQ(kBitmapSize, FileSize(base + L"\\Color\\" + std::to_wstring(bitmaps) + L"_Color.bmp"));
    const std::uint64_t raw = FileSize(base + L"\\Depth\\Depth_Raw_0.binary");
    EXPECT_EQ(0u, raw % kDepthRawFrame);
    for (const wchar_t* name : {L"\\Skel\\Joint_Position.binary", L"\\Skel\\Joint_Orientation.binary",
                                L"\\Skel\\liTimeStamp.binary", L"\\Depth\\Depth_Raw_0.binary"}) {
        EXPECT_TRUE(IsClosed(base + name)) << driver::Narrow(name);
    }
}

void RecordingEndToEndTest::ClosingTheWindowDuringARunKeepsEveryQueuedFrameCase()
{
    CleanBase();
    Start();
    Capture(L"", {kSkeletonBox, kColorImage, kDepthBinary});
    WaitForRecording({kSkeletonWriter, kColorWriter, kDepthWriter});
    ::Sleep(1000);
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
    ::Sleep(1000);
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

void RecordingEndToEndTest::AFullDiskIsReportedAndWhatWasWrittenStaysReadableCase()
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
    // 8 MiB hold a few bitmaps and raw depth frames, then the disk is full.
    EXPECT_TRUE(WaitForText(kColorWriter, L" Cannot Open Bitmap File ", 60000)) << driver::Narrow(Text(kColorWriter));
    Press(kStop);
    for (int label : kWriterLabels) {
        EXPECT_TRUE(driver::WaitFor(
            [&] {
                const std::wstring text = Text(label);
                return text == L"DONE! " || text == L" Cannot Open Bitmap File " || text == L" Cannot Open CSV File ";
            },
            60000))
            << label << " " << driver::Narrow(Text(label));
    }
    // The program still answers, and every bitmap that was written whole is a valid one.
    EXPECT_TRUE(::IsWindow(window));
    const std::size_t bitmaps = CountFiles(base + L"\\Color", L"*_Color.bmp");
    EXPECT_GT(bitmaps, 0u);
    for (std::size_t n = 1; n <= bitmaps; ++n) {
        const std::wstring path = base + L"\\Color\\" + std::to_wstring(n) + L"_Color.bmp";
        if (FileSize(path) == kBitmapSize) CheckBitmap(path, 640, 480);
    }
    // The skeleton files may end in a part of a record; every whole record before it is in order.
    const std::vector<std::uint8_t> times = ReadAll(base + L"\\Skel\\liTimeStamp.binary");
    for (std::size_t k = 0; (k + 1) * kTimeRecord <= times.size(); ++k) EXPECT_EQ(k + 1, U64(times, k * kTimeRecord));
    driver::Close(window);
    EXPECT_TRUE(driver::WaitFor([&] { return program->Windows(kSensorWindow).empty(); }, 60000));
}

}  // namespace
