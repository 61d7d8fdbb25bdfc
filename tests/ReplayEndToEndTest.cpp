// Replayed runs as a user meets them, in the real program under Wine: a run recorded from a simulated sensor,
// replayed and recorded again, comes back byte for byte; small runs written with the recorder's own layout code
// show their frames in both views on the X display, loop with loop=yes, keep showing them when a format the run
// does not hold is chosen, go on looping through time stamps far outside the run (the log says so once a kind),
// leave with loop=no (the console shows the sensor unpowered), a run of colour bitmaps only replays its colour
// while the console's log says why its depth view stays empty, and a run whose manifest gives sizes no sensor has
// replays its frames at the sensor's size and says why.
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/RecordedRun.h"
#include "formats/RunManifest.h"
#include "recording/SkeletonBlocks.h"
#include "resources/Captions.h"
#include "resources/resource.h"
#include "streams/StreamImage.h"
#include "tests/EndToEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both captions are kept as wide strings because the tests find the program's windows by caption,
// through Program::Windows and WaitForWindows.
const std::wstring kSensorWindow = kSensorWindowCaption;
const std::wstring kConsole = kConsoleCaption;
// ShowRecordingTab does not stop at selecting this index: it also waits until the Capture button
// is visible, so a changed tab order shows up there first.
constexpr int kRecordingTab = 3;
constexpr int kStatusLog = IDC_STATUS_LOG_LIST;
constexpr int kDrive = IDC_DRIVE;
constexpr int kFolder = IDC_FOLDER;
constexpr int kSubfolder = IDC_SUBFOLDER;
constexpr int kCapture = IDC_CAPTURE;
constexpr int kStop = IDC_STOP;
constexpr int kSkeletonBox = IDC_RECORD_SKELETON;
constexpr int kColorBinary = IDC_COLOR_BINARY;
constexpr int kDepthBinary = IDC_DEPTH_BINARY;
constexpr int kSkeletonWriter = IDC_SKELETON_WRITER;
constexpr int kColorWriter = IDC_COLOR_WRITER;
constexpr int kDepthWriter = IDC_DEPTH_WRITER;
constexpr int kMessage = IDC_RECORDING_MESSAGE;

using Bytes = std::vector<std::uint8_t>;

std::string Narrow(const fs::path& path) { return driver::Narrow(path.wstring()); }

// The error code overload reports failures instead of throwing, and the result is dropped, so a
// folder that does not exist yet is no problem.
void DeleteTree(const fs::path& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Serves as a lookup key for whole frames. The result depends on the order of the bytes, and the
// unsigned multiplication wraps around at 64 bits by definition. Equal hashes are not taken as
// proof of equal frames: CheckStretch compares the bytes afterwards.
std::uint64_t Hash(const Bytes& bytes)
{
    std::uint64_t hash = 1469598103934665603ull;
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

class SensorWindow {
public:
    explicit SensorWindow(HWND window) : window(window) {}

    HWND Handle() const { return window; }
    HWND Control(int id) const { return driver::Control(window, id); }
    std::wstring Text(int id) const { return driver::Text(Control(id)); }
    void Type(int id, const std::wstring& text) const { driver::SetText(Control(id), text); }
    void Press(int id) const { driver::Click(Control(id)); }
    bool Check(int id) const
    {
        HWND box = Control(id);
        if (!driver::IsChecked(box)) driver::Click(box);
        return driver::WaitFor([&] { return driver::IsChecked(box); }, 10000);
    }
    bool WaitForText(int id, const std::wstring& text, DWORD timeoutMs) const
    {
        return driver::WaitFor([&] { return Text(id) == text; }, timeoutMs);
    }
    bool ShowRecordingTab() const
    {
        HWND tabs = driver::ChildOfClass(window, L"SysTabControl32");
        return tabs && driver::SelectTab(tabs, kRecordingTab) &&
               driver::WaitFor([&] { return driver::IsVisible(Control(kCapture)); }, 10000);
    }
    // "Capture" of skeleton, raw colour and raw depth into C:\KinectData\<folder>\<subfolder>, and its start.
    void Capture(const std::wstring& folder, const std::wstring& subfolder) const
    {
        ASSERT_NO_FATAL_FAILURE(StartCapture(folder, subfolder));
        for (int label : {kSkeletonWriter, kColorWriter, kDepthWriter}) {
            ASSERT_TRUE(WaitForText(label, L"Recording ", 30000)) << label << " says " << driver::Narrow(Text(label));
        }
    }
    // The same, returning once the run has begun, before any frame of it has been written.
    void StartCapture(const std::wstring& folder, const std::wstring& subfolder) const
    {
        ASSERT_TRUE(ShowRecordingTab());
        Type(kDrive, L"C");
        Type(kFolder, folder);
        Type(kSubfolder, subfolder);
        for (int box : {kSkeletonBox, kColorBinary, kDepthBinary}) ASSERT_TRUE(Check(box)) << box;
        Press(kCapture);
        ASSERT_TRUE(driver::WaitFor([&] { return Text(kMessage).find(L"Recording into ") == 0; }, 20000))
            << "the run did not start; the panel says " << driver::Narrow(Text(kMessage));
    }
    void StopAndWaitForDone() const
    {
        Press(kStop);
        for (int label : {kSkeletonWriter, kColorWriter, kDepthWriter}) {
            ASSERT_TRUE(WaitForText(label, L"DONE! ", 300000)) << label << " says " << driver::Narrow(Text(label));
        }
    }

    bool FindViews(e2e::ImageViews* views) const { return e2e::FindImageViews(window, views); }

private:
    HWND window;
};

// Sensor windows are closed before the consoles, and then the program gets two minutes to finish
// with result 0. A caption without a window is simply passed over, so this also works when one
// kind of window is already gone.
void CloseProgram(e2e::Program& program)
{
    for (HWND window : program.Windows(kSensorWindow)) driver::Close(window);
    for (HWND window : program.Windows(kConsole)) driver::Close(window);
    EXPECT_EQ(0u, program.Wait(120000));
}

// --- The round trip ---

struct RunFiles {
    // The reader shares ownership of the run. Both pointers stay empty when the folder cannot be
    // opened, so a test has to check run before it uses either.
    std::shared_ptr<const RecordedRun> run;
    std::unique_ptr<RecordedRunReader> reader;
};

RunFiles OpenRun(const fs::path& folder)
{
    std::string error;
    RunFiles files;
    files.run = RecordedRun::Open(folder.u16string(), &error);
    // EXPECT is used because an ASSERT cannot leave a function that returns a value. The caller
    // gets the empty RunFiles and has to stop by itself.
    EXPECT_TRUE(files.run) << error;
    if (files.run) {
        files.reader = std::make_unique<RecordedRunReader>(files.run);
        for (const std::string& note : files.run->Notes()) std::printf("%s: %s\n", Narrow(folder).c_str(), note.c_str());
    }
    return files;
}

// Gives colour and depth frames the same form, a plain byte vector, so that one hash and one
// comparison serve both. An index past the end throws from at(); a failed read is recorded as a
// failure, and the buffer is still returned.
Bytes ReadFrame(RunFiles& files, FrameKind kind, std::size_t index)
{
    const RunFrame& frame = files.run->Frames(kind).at(index);
    std::string error;
    if (kind == FrameKind::Color) {
        // Four bytes a pixel: a 640 x 480 picture takes 1,228,800 bytes. Starting the product with
        // a size_t keeps the whole multiplication in that type.
        Bytes pixels(std::size_t{frame.width} * frame.height * 4);
        EXPECT_TRUE(files.reader->ReadPicture(kind, index, pixels.data(), &error)) << error;
        return pixels;
    }
    std::vector<std::uint16_t> values(std::size_t{frame.width} * frame.height);
    EXPECT_TRUE(files.reader->ReadDepthValues(index, values.data(), &error)) << error;
    // Two bytes a value, copied as they lie in memory: 640 x 480 values become 614,400 bytes.
    Bytes bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The copy's frames of a kind are one stretch of the original's, in order, byte for byte.
void CheckStretch(RunFiles& original, RunFiles& copy, FrameKind kind, const char* name)
{
    // The place of the copy's first frame in the original is found by hash; from there both runs
    // are walked side by side. Frames are read one at a time, so neither recording has to fit in
    // memory.
    const std::size_t originals = original.run->Frames(kind).size();
    const std::size_t copies = copy.run->Frames(kind).size();
    std::printf("%s: %zu frames recorded, %zu recorded again from the replay\n", name, originals, copies);
    ASSERT_GT(copies, 30u) << name;
    std::map<std::uint64_t, std::size_t> byHash;
    // emplace keeps the entry that is already there, so if two original frames are identical the
    // earlier index is the one found.
    for (std::size_t i = 0; i < originals; ++i) byHash.emplace(Hash(ReadFrame(original, kind, i)), i);
    const Bytes first = ReadFrame(copy, kind, 0);
    const auto found = byHash.find(Hash(first));
    ASSERT_NE(found, byHash.end()) << name << ": the first frame recorded again is none of the original's";
    const std::size_t start = found->second;
    // Keeps the reads below inside the original. With 360 originals and 120 copies, a start at 200
    // ends at 320 and passes, while a start at 300 would need 420 frames and fails. A copy that
    // ran over the loop point of the replay fails here too.
    ASSERT_LE(start + copies, originals) << name;
    for (std::size_t i = 0; i < copies; ++i) {
        const Bytes again = i == 0 ? first : ReadFrame(copy, kind, i);
        // The vectors are compared inside ASSERT_TRUE so that a failure prints the frame numbers
        // and not the contents of two pictures.
        ASSERT_TRUE(again == ReadFrame(original, kind, start + i))
            << name << ": frame " << i << " recorded again is not the original's frame " << start + i
            << " (a frame was missed or changed)";
    }
}

// Twelve seconds of the scenario's live sensor, recorded into C:\KinectData\<folder>\original; `look` sees its window
// first.
void RecordLive(const std::string& scenario, const std::wstring& folder,
                const std::function<void(const SensorWindow&)>& look = {})
{
    e2e::Program program(e2e::WriteScenario("live.txt", scenario));
    const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
    ASSERT_EQ(1u, windows.size());
    const SensorWindow window(windows[0]);
    if (look) look(window);
    window.Capture(folder, L"original");
    // The length of the recording, not a wait for anything.
    ::Sleep(12000);
    window.StopAndWaitForDone();
    CloseProgram(program);
}

TEST(ReplayEndToEndTest, ARunReplayedAndRecordedAgainComesBackByteForByte)
{
    const fs::path base = L"C:\\KinectData\\e2e-replay-round-trip";
    DeleteTree(base);
    ASSERT_NO_FATAL_FAILURE(RecordLive("sensor live people=2 seed=3\n", L"e2e-replay-round-trip"));
    {
        e2e::Program program(e2e::WriteScenario(
            "replay.txt", "sensor replayed replay=\"" + Narrow(base / L"original") + "\" loop=yes\n"));
        const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
        ASSERT_EQ(1u, windows.size());
        const SensorWindow window(windows[0]);
        window.Capture(L"e2e-replay-round-trip", L"again");
        ::Sleep(4000);
        window.StopAndWaitForDone();
        CloseProgram(program);
    }

    RunFiles original = OpenRun(base / L"original");
    RunFiles copy = OpenRun(base / L"again");
    ASSERT_TRUE(original.run && copy.run);

    // Skeleton records by frame number: positions, orientations, frame number and time stamp as they were, and one
    // stretch of the original's records.
    const std::vector<TimeStampRecord>& originalStamps = original.run->SkeletonStamps();
    const std::vector<TimeStampRecord>& copyStamps = copy.run->SkeletonStamps();
    std::printf("skeleton: %zu frames recorded, %zu recorded again from the replay\n", originalStamps.size(),
                copyStamps.size());
    ASSERT_GT(copyStamps.size(), 30u);
    std::map<std::uint32_t, std::size_t> byNumber;
    for (std::size_t k = 0; k < originalStamps.size(); ++k) byNumber.emplace(originalStamps[k].frameNumber, k);
    std::size_t previous = 0;
    for (std::size_t j = 0; j < copyStamps.size(); ++j) {
        const auto found = byNumber.find(copyStamps[j].frameNumber);
        ASSERT_NE(found, byNumber.end()) << "skeleton frame number " << copyStamps[j].frameNumber << " is not the original's";
        const std::size_t k = found->second;
        if (j > 0) {
            ASSERT_EQ(previous + 1, k) << "after the original's record " << previous << " came record " << k
                                       << ": frames were missed while the replay was recorded";
        }
        previous = k;
        EXPECT_EQ(originalStamps[k].timeStamp, copyStamps[j].timeStamp) << "record " << j;
        std::uint8_t a[kSkeletonRecordSize], b[kSkeletonRecordSize];
        std::string error;
        ASSERT_TRUE(original.reader->ReadPositions(k, a, &error)) << error;
        ASSERT_TRUE(copy.reader->ReadPositions(j, b, &error)) << error;
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "positions of frame number " << copyStamps[j].frameNumber;
        ASSERT_TRUE(original.reader->ReadOrientations(k, a, &error)) << error;
        ASSERT_TRUE(copy.reader->ReadOrientations(j, b, &error)) << error;
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "orientations of frame number " << copyStamps[j].frameNumber;
    }
    CheckStretch(original, copy, FrameKind::Color, "colour");
    CheckStretch(original, copy, FrameKind::Depth, "depth");

    original = {};
    copy = {};
    DeleteTree(base);
}

// --- Small runs: what the views show ---

constexpr int kQuadrantFrames = 24;
constexpr int kBitmapFrames = 15;
// Fixed depths for quarters 0 to 2. The fourth quarter changes with the frame, so it alone tells
// depth frames apart.
const std::uint16_t kQuadrantDepths[3] = {900, 1800, 3200};

// The parts are signed ints so that Near can subtract them and Patch can return -1 for a place
// with no pixels.
struct Rgb {
    int r;
    int g;
    int b;
};

// Frame k of the quadrant run: each quarter of the picture one colour, the top left one telling k.
Rgb QuadrantColor(int k, int quadrant)
{
    // Frame 0 gives 10 and frame 23 gives 240. The step of 10 is larger than the tolerance of 6 in
    // Near, so the exact colour of one frame does not match its neighbour. The value must stay
    // within a byte: k = 25 would already give 260.
    const int tell = 10 + 10 * k;
    switch (quadrant) {
    case 0: return {tell, 50, 200};
    case 1: return {200, tell, 50};
    case 2: return {50, 200, tell};
    default: return {tell, tell, 128};
    }
}

// Depth frame k: three quarters at fixed depths, the bottom right one at 1000 + 100 k millimetres.
std::uint16_t QuadrantDepth(int k, int quadrant)
{
    // From 1000 for frame 0 to 3300 for frame 23.
    return quadrant < 3 ? kQuadrantDepths[quadrant] : static_cast<std::uint16_t>(1000 + 100 * k);
}

// Green runs from 108 for picture 1 to 220 for picture 15, in steps of 8, again wider than the
// tolerance in Near.
Rgb BitmapColor(int n) { return {20, 100 + 8 * n, 60}; }

// Numbers the quarters 0 and 1 across the top, 2 and 3 across the bottom: (400, 300) gives 2 + 1 =
// 3. QuarterMiddle relies on the same numbering.
int QuadrantOf(int x, int y) { return (y < 240 ? 0 : 2) + (x < 320 ? 0 : 1); }

void WriteFile(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    // Binary mode matters on Windows, where text mode would write an extra byte before every byte
    // of value 10. An existing file is replaced.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << Narrow(path);
}

void WriteText(const fs::path& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

// Time stamps of a damaged run: far beyond it and far before it.
constexpr std::int64_t kWildStamp = std::int64_t{1} << 62;

// A run as the recorder of today writes it: skeleton files, raw colour and depth with their index files, Run.json.
// With `wildStamps` two skeleton stamps (frames 6 and 12) and a colour stamp (frame 9) lie far outside the run.
void WriteQuadrantRun(const fs::path& folder, bool wildStamps = false)
{
    Bytes positions, orientations, stamps, colour, depth;
    std::string colorIndex = FrameIndexHeader(), depthIndex = FrameIndexHeader();
    for (int k = 0; k < kQuadrantFrames; ++k) {
        const std::int64_t stamp = 5000 + (k * 1000) / 30;
        const auto number = static_cast<std::uint32_t>(300 + k);
        // One person near the middle of the picture, far from where the quarters are looked at.
        runtime::SkeletonData person{};
        person.trackingState = runtime::kSkeletonTracked;
        for (int j = 0; j < runtime::kJointCount; ++j) {
            person.joints[j] = {0.02f * static_cast<float>(j % 4) - 0.03f, 0.3f - 0.03f * static_cast<float>(j), 3.5f, 1.0f};
            person.jointStates[j] = runtime::kJointTracked;
        }
        std::uint8_t record[kSkeletonRecordSize] = {};
        FillPositionBlock(person, record);
        positions.insert(positions.end(), record, record + sizeof record);
        orientations.resize(orientations.size() + kSkeletonRecordSize, 0);
        std::uint8_t time[kTimeStampRecordSize];
        const bool wildSkeleton = wildStamps && (k == 5 || k == 11);
        FillTimeStampRecord(k + 1, number, wildSkeleton ? (k == 5 ? kWildStamp : -kWildStamp) : stamp, time);
        stamps.insert(stamps.end(), time, time + sizeof time);

        const std::size_t colourAt = colour.size(), depthAt = depth.size();
        colour.resize(colourAt + 640 * 480 * 4);
        depth.resize(depthAt + kDepthRawFrameSize);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                const Rgb c = QuadrantColor(k, QuadrantOf(x, y));
                std::uint8_t* pixel = &colour[colourAt + (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 4];
                pixel[0] = static_cast<std::uint8_t>(c.b);
                pixel[1] = static_cast<std::uint8_t>(c.g);
                pixel[2] = static_cast<std::uint8_t>(c.r);
                pixel[3] = 255;
                const std::uint16_t mm = QuadrantDepth(k, QuadrantOf(x, y));
                std::uint8_t* value = &depth[depthAt + (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 2];
                value[0] = static_cast<std::uint8_t>(mm);
                value[1] = static_cast<std::uint8_t>(mm >> 8);
            }
        }
        const auto index = static_cast<std::uint32_t>(k);
        const std::int64_t colourStamp = wildStamps && k == 8 ? kWildStamp : stamp;
        colorIndex += FormatFrameIndexLine({"Color_Raw_0.binary", index, number, colourStamp, 640, 480, FrameFileFormat::Raw, 1, false});
        depthIndex += FormatFrameIndexLine({"Depth_Raw_0.binary", index, number, stamp, 640, 480, FrameFileFormat::Raw, 0, false});
    }
    WriteFile(folder / "Skel" / "Joint_Position.binary", positions);
    WriteFile(folder / "Skel" / "Joint_Orientation.binary", orientations);
    WriteFile(folder / "Skel" / "liTimeStamp.binary", stamps);
    WriteFile(folder / "Color" / "Color_Raw_0.binary", colour);
    WriteFile(folder / "Depth" / "Depth_Raw_0.binary", depth);
    WriteText(folder / "Color" / "Color_Index.csv", colorIndex);
    WriteText(folder / "Depth" / "Depth_Index.csv", depthIndex);
    RunManifest manifest;
    manifest.complete = true;
    manifest.tiltDegrees = 0;
    WriteText(folder / "Run.json", FormatRunManifest(manifest));
}

// A run of before the index files: colour and depth bitmaps only, no skeleton, no manifest.
void WriteBitmapRun(const fs::path& folder)
{
    // The pictures count from 1, and so do their file names, from 1_Color.bmp to 15_Color.bmp.
    for (int n = 1; n <= kBitmapFrames; ++n) {
        Bytes file(kBitmapHeaderSize + 640 * 480 * 4);
        std::uint8_t headers[kBitmapHeaderSize];
        FillBitmapHeaders(640, 480, headers);
        std::memcpy(file.data(), headers, sizeof headers);
        const Rgb c = BitmapColor(n);
        // Every pixel of a picture has the same colour, so it makes no difference in which order
        // the rows of the bitmap are stored.
        for (std::size_t p = 0; p < 640 * 480; ++p) {
            std::uint8_t* pixel = &file[kBitmapHeaderSize + p * 4];
            pixel[0] = static_cast<std::uint8_t>(c.b);
            pixel[1] = static_cast<std::uint8_t>(c.g);
            pixel[2] = static_cast<std::uint8_t>(c.r);
            pixel[3] = 255;
        }
        WriteFile(folder / "Color" / (std::to_string(n) + "_Color.bmp"), file);
        // The depth bitmap is the same file as the colour one: a picture, with no depth in
        // millimetres to be had from it.
        WriteFile(folder / "Depth" / (std::to_string(n) + "_depth.bmp"), file);
    }
}

// The mean colour of a 7 x 7 patch around (x, y) of the screen picture.
Rgb Patch(const driver::Image& screen, int x, int y)
{
    // Averages up to 49 pixels. Those outside the screen are left out, and if none remain the
    // result is -1 in each part, which is not near a quadrant or bitmap colour.
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            if (x + dx < 0 || y + dy < 0 || x + dx >= screen.width || y + dy >= screen.height) continue;
            const std::uint32_t pixel = screen.At(x + dx, y + dy);
            r += static_cast<int>(pixel >> 16 & 0xFF);
            g += static_cast<int>(pixel >> 8 & 0xFF);
            b += static_cast<int>(pixel & 0xFF);
            ++n;
        }
    }
    return n ? Rgb{r / n, g / n, b / n} : Rgb{-1, -1, -1};
}

// A difference of up to 6 in each part is accepted, which leaves room for small changes from
// scaling and drawing. It must stay below the steps between frames, 10 for the quadrants and 8 for
// the bitmaps.
bool Near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6; }

std::string Show(Rgb c) { return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")"; }

// Where the middle of each quarter of a 640 x 480 picture lands in a view that shows it whole (kept to its shape,
// in the middle of the view).
POINT QuarterMiddle(const RECT& view, int quadrant)
{
    const double width = view.right - view.left, height = view.bottom - view.top;
    // The smaller scale makes the whole picture fit, and the rest becomes equal margins. In a 400
    // x 400 view at (0, 0) the scale is 0.625 and the picture is 400 x 300 with 50 above it; the
    // middle of quarter 3 lands at (300, 275).
    const double scale = std::min(width / 640.0, height / 480.0);
    const double left = view.left + (width - 640.0 * scale) / 2, top = view.top + (height - 480.0 * scale) / 2;
    const double x = quadrant % 2 == 0 ? 160 : 480, y = quadrant < 2 ? 120 : 360;
    return {static_cast<LONG>(left + x * scale), static_cast<LONG>(top + y * scale)};
}

// The result is in quadrant order, which the two functions that recognise a frame depend on when
// they index it.
std::vector<Rgb> Quarters(const driver::Image& screen, const RECT& view)
{
    std::vector<Rgb> seen;
    for (int q = 0; q < 4; ++q) {
        const POINT at = QuarterMiddle(view, q);
        seen.push_back(Patch(screen, at.x, at.y));
    }
    return seen;
}

std::string Show(const std::vector<Rgb>& colours)
{
    std::string text;
    for (const Rgb& c : colours) text += Show(c) + " ";
    return text;
}

// The quadrant frame the colour view shows, or -1.
int ColourFrameShown(const std::vector<Rgb>& quarters)
{
    // All four quarters have to agree with the same k. A view caught with parts of two frames, or
    // with something drawn over a sampled place, gives -1, and the callers look again.
    for (int k = 0; k < kQuadrantFrames; ++k) {
        bool all = true;
        for (int q = 0; q < 4; ++q) all = all && Near(quarters[static_cast<std::size_t>(q)], QuadrantColor(k, q));
        if (all) return k;
    }
    return -1;
}

// Splits the table's colour into red, green and blue in the same way as Patch does with a screen
// pixel, so the two can be compared.
Rgb DepthShade(const StreamImage& table, std::uint16_t millimetres)
{
    const std::uint32_t colour = table.DepthColor(0, millimetres);
    return {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF), static_cast<int>(colour & 0xFF)};
}

// The depth frame the depth view shows (coloured by the program's own table), or -1.
int DepthFrameShown(const std::vector<Rgb>& quarters, const StreamImage& table)
{
    // The first three quarters are the same for every k: they confirm that a depth frame is shown,
    // and the fourth says which one. If two shades lie within the tolerance, the lower k is
    // returned.
    for (int k = 0; k < kQuadrantFrames; ++k) {
        bool all = true;
        for (int q = 0; q < 4; ++q) all = all && Near(quarters[static_cast<std::size_t>(q)], DepthShade(table, QuadrantDepth(k, q)));
        if (all) return k;
    }
    return -1;
}

driver::Image XDisplay()
{
    std::string error;
    driver::Image screen = driver::CaptureXDisplay(&error);
    // A screen that cannot be read fails the test even if a later look succeeds. The caller still
    // gets the image and checks its width.
    EXPECT_GT(screen.width, 0) << "the X display cannot be read: " << error;
    return screen;
}

void SaveScreen(const driver::Image& screen, const std::string& name)
{
    EXPECT_TRUE(driver::SavePng(screen, driver::Narrow(e2e::OutputFolder() + L"\\" + driver::Widen(name) + L".png")));
}

std::vector<std::vector<std::wstring>> ConsoleRows(e2e::Program& program, int list)
{
    const std::vector<HWND> consoles = program.Windows(kConsole);
    // No console window yet gives no rows, so a test that polls the log simply tries again.
    if (consoles.empty()) return {};
    return driver::ListRows(driver::Control(consoles[0], list));
}

int LogCount(e2e::Program& program, const std::wstring& first, const std::wstring& second)
{
    int count = 0;
    for (const std::vector<std::wstring>& row : ConsoleRows(program, kStatusLog)) {
        if (row.size() >= 2 && row[0].find(first) != std::wstring::npos && row[1] == second) ++count;
    }
    return count;
}

bool LogHas(e2e::Program& program, const std::wstring& first, const std::wstring& second)
{
    return LogCount(program, first, second) > 0;
}

std::string ShowRows(const std::vector<std::vector<std::wstring>>& rows)
{
    std::string text;
    for (const auto& row : rows) {
        for (const std::wstring& cell : row) text += driver::Narrow(cell) + " | ";
        text += "\n";
    }
    return text;
}

// A program replaying one run (one sensor window, so that the X display shows its views), and what its views show.
class ReplayedRun {
public:
    // The program starts in the initialiser. window stays empty unless exactly one sensor window
    // appears and becomes visible, so a test has to check it before use.
    explicit ReplayedRun(const std::string& scenario) : program(e2e::WriteScenario("replay.txt", scenario))
    {
        const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
        if (windows.size() == 1 && driver::WaitFor([&] { return driver::IsVisible(windows[0]); }, 20000)) {
            window = std::make_unique<SensorWindow>(windows[0]);
        }
    }
    ~ReplayedRun()
    {
        // When the sensor window is gone or never came, nothing is closed here; a test whose run
        // ends by itself closes the console on its own.
        if (window && ::IsWindow(window->Handle())) CloseProgram(program);
    }

    // A picture of the X display and the middles of both views' quarters in it; false when either cannot be had.
    bool Look()
    {
        // One picture of the screen serves both views, so their samples come from the same moment.
        // When the look fails, the quarters keep the values of the last successful one, and those
        // are what the failure messages print.
        e2e::ImageViews views;
        if (!window || !window->FindViews(&views)) return false;
        const RECT& color = views.color;
        const RECT& depth = views.depth;
        screen = XDisplay();
        if (screen.width == 0) return false;
        colourQuarters = Quarters(screen, color);
        depthQuarters = Quarters(screen, depth);
        depthView = driver::Crop(screen, depth);
        return true;
    }

    // Whether the colour view's frame goes back to the start `times` times before a hang would; the frames seen say
    // what it showed.
    bool Loops(int times, std::vector<int>* shown)
    {
        int loops = 0;
        return driver::WaitFor(
            [&] {
                if (!Look()) return false;
                const int k = ColourFrameShown(colourQuarters);
                if (k < 0) return false;
                if (!shown->empty() && k < shown->back()) ++loops;
                shown->push_back(k);
                return loops >= times;
            },
            60000);
    }

    e2e::Program program;
    std::unique_ptr<SensorWindow> window;
    driver::Image screen;
    driver::Image depthView;
    std::vector<Rgb> colourQuarters;
    std::vector<Rgb> depthQuarters;
};

TEST(ReplayEndToEndTest, AReplayedRunShowsItsFramesInBothViewsAndLoops)
{
    const fs::path folder = fs::path(e2e::OutputFolder()) / "quadrants";
    DeleteTree(folder);
    WriteQuadrantRun(folder);
    ReplayedRun replay("sensor quadrants replay=\"" + Narrow(folder) + "\" loop=yes\n");
    ASSERT_TRUE(replay.window);

    // The run lasts 0.8 s: the frame shown goes back to the start, again and again.
    std::vector<int> shownFrames;
    EXPECT_TRUE(replay.Loops(2, &shownFrames))
        << "the frames shown did not go back to the start twice; " << shownFrames.size()
        << " frames seen, the quarters of the last look " << Show(replay.colourQuarters);
    SaveScreen(replay.screen, "quadrants-running");

    // Formats the run does not hold: the log says what it holds once each is refused, and from then on the views
    // keep showing its frames as they come (a refused colour format would otherwise leave the last picture frozen).
    driver::SendCommand(replay.window->Handle(), ID_COLOR_INFRARED_640);
    driver::SendCommand(replay.window->Handle(), ID_DEPTH_320X240);
    for (const wchar_t* note : {L"quadrants: Color was recorded at 640 x 480: other formats are not replayed",
                                L"quadrants: Depth was recorded at 640 x 480: other formats are not replayed"}) {
        EXPECT_TRUE(driver::WaitFor([&] { return LogHas(replay.program, note, L"Note"); }, 20000))
            << driver::Narrow(note) << " is not in the log:\n" << ShowRows(ConsoleRows(replay.program, kStatusLog));
    }
    // The menu checks the formats the views still get, the first item of each group, not the refused ones.
    struct Group {
        const char* name;
        int topLevel;
        int position;
        int rows;
    };
    for (const Group& group : {Group{"colour Resolution", 0, 1, 6}, Group{"depth Resolution", 1, 2, 3}}) {
        std::string seen;
        EXPECT_EQ(0, e2e::MarkedMenuRow(replay.window->Handle(), group.topLevel, group.position, group.rows, &seen))
            << "the " << group.name << " menu's check on the X display; " << seen;
    }
    const StreamImage table;
    std::vector<int> colourAfter, depthAfter;
    auto moves = [](const std::vector<int>& seen) {
        return seen.size() >= 2 && std::any_of(seen.begin(), seen.end(), [&](int k) { return k != seen.front(); });
    };
    EXPECT_TRUE(driver::WaitFor(
        [&] {
            if (!replay.Look()) return false;
            if (const int k = ColourFrameShown(replay.colourQuarters); k >= 0) colourAfter.push_back(k);
            if (const int k = DepthFrameShown(replay.depthQuarters, table); k >= 0) depthAfter.push_back(k);
            return moves(colourAfter) && moves(depthAfter);
        },
        30000))
        << "after choosing formats the run does not hold, the views show " << colourAfter.size() << " and "
        << depthAfter.size() << " of its frames, not moving; colour quarters " << Show(replay.colourQuarters)
        << ", depth quarters " << Show(replay.depthQuarters);

    // Paused, each view keeps its last frame: one of the run's frames in each.
    driver::SendCommand(replay.window->Handle(), ID_COLOR_PAUSE);
    driver::SendCommand(replay.window->Handle(), ID_DEPTH_PAUSE);
    int colourFrame = -1, depthFrame = -1;
    EXPECT_TRUE(driver::WaitFor(
        [&] {
            if (!replay.Look()) return false;
            colourFrame = ColourFrameShown(replay.colourQuarters);
            depthFrame = DepthFrameShown(replay.depthQuarters, table);
            return colourFrame >= 0 && depthFrame >= 0;
        },
        30000))
        << "colour view quarters " << Show(replay.colourQuarters) << ", depth view quarters "
        << Show(replay.depthQuarters) << "; a depth frame's first three would be "
        << Show(DepthShade(table, kQuadrantDepths[0])) << " " << Show(DepthShade(table, kQuadrantDepths[1])) << " "
        << Show(DepthShade(table, kQuadrantDepths[2]));
    std::printf("paused on colour frame %d and depth frame %d\n", colourFrame, depthFrame);
    SaveScreen(replay.screen, "quadrants-paused");
}

TEST(ReplayEndToEndTest, ARunWithWildTimeStampsGoesOnLoopingAndTheLogSaysSoOncePerKind)
{
    const fs::path folder = fs::path(e2e::OutputFolder()) / "wild";
    DeleteTree(folder);
    WriteQuadrantRun(folder, true);
    ReplayedRun replay("sensor wild replay=\"" + Narrow(folder) + "\" loop=yes\n");
    ASSERT_TRUE(replay.window);

    std::vector<int> shownFrames;
    EXPECT_TRUE(replay.Loops(3, &shownFrames))
        << "the replay froze or stopped looping: " << shownFrames.size() << " frames seen, the last "
        << (shownFrames.empty() ? -1 : shownFrames.back()) << "; the quarters of the last look "
        << Show(replay.colourQuarters);
    const wchar_t* notes[] = {
        L"wild: Skel: 2 time stamps that run backwards or lie beyond the run, the first at frame 6, are replayed at "
        L"the nominal frame interval",
        L"wild: Color: 1 time stamp that runs backwards or lies beyond the run, the first at frame 9, is replayed at "
        L"the nominal frame interval",
    };
    for (const wchar_t* note : notes) {
        EXPECT_TRUE(driver::WaitFor([&] { return LogHas(replay.program, note, L"Note"); }, 20000))
            << driver::Narrow(note) << " is not in the log:\n" << ShowRows(ConsoleRows(replay.program, kStatusLog));
    }
    // Loops later, still once each.
    shownFrames.clear();
    EXPECT_TRUE(replay.Loops(1, &shownFrames));
    for (const wchar_t* note : notes) EXPECT_EQ(1, LogCount(replay.program, note, L"Note")) << driver::Narrow(note);
    SaveScreen(replay.screen, "wild-stamps-looping");
}

// A run whose manifest gives frame sizes no sensor has, and no index files to say otherwise: a colour size whose
// frames would take 0 bytes, a depth size larger than the raw depth frames. The manifest is not used, the console's
// log says why, and both views show the run's frames at the sensor's size.
TEST(ReplayEndToEndTest, ARunWhoseManifestGivesSizesNoSensorHasReplaysItsFramesAndSaysWhy)
{
    struct Case {
        const char* name;
        FrameSize color;
        FrameSize depth;
        const wchar_t* note;
    };
    const Case cases[] = {
        {"lying-colour", {2147483648u, 2147483648u}, {640, 480},
         L"lying-colour: Run.json is not used: \"kinds.color.width\": 2147483648 by 2147483648 is no sensor's frame size"},
        {"lying-depth", {640, 480}, {1280, 960},
         L"lying-depth: Run.json is not used: \"kinds.depth.width\": 1280 by 960 is no sensor's frame size"},
    };
    const StreamImage table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = fs::path(e2e::OutputFolder()) / c.name;
        DeleteTree(folder);
        WriteQuadrantRun(folder);
        fs::remove(folder / "Color" / "Color_Index.csv");
        fs::remove(folder / "Depth" / "Depth_Index.csv");
        RunManifest manifest;
        manifest.complete = true;
        manifest.color = {true, "Color", "raw", 1, c.color.width, c.color.height, kQuadrantFrames, 0, 0, ""};
        manifest.depth = {true, "Depth", "raw", 0, c.depth.width, c.depth.height, kQuadrantFrames, 0, 0, ""};
        WriteText(folder / "Run.json", FormatRunManifest(manifest));

        ReplayedRun replay(std::string("sensor ") + c.name + " replay=\"" + Narrow(folder) + "\" loop=yes\n");
        ASSERT_TRUE(replay.window) << "the program shows no window for the run";
        EXPECT_TRUE(driver::WaitFor([&] { return LogHas(replay.program, c.note, L"Note"); }, 20000))
            << ShowRows(ConsoleRows(replay.program, kStatusLog));
        int colour = -1, depth = -1;
        EXPECT_TRUE(driver::WaitFor(
            [&] {
                if (!replay.Look()) return false;
                colour = std::max(colour, ColourFrameShown(replay.colourQuarters));
                depth = std::max(depth, DepthFrameShown(replay.depthQuarters, table));
                return colour >= 0 && depth >= 0;
            },
            30000))
            << "colour view quarters " << Show(replay.colourQuarters) << ", depth view quarters "
            << Show(replay.depthQuarters);
        SaveScreen(replay.screen, c.name);
    }
}

TEST(ReplayEndToEndTest, ARunOfColourBitmapsShowsItsColourSaysWhyThereIsNoDepthAndLeavesAtItsEnd)
{
    const fs::path folder = fs::path(e2e::OutputFolder()) / "bitmaps";
    DeleteTree(folder);
    WriteBitmapRun(folder);
    // 15 frames at a tenth of their speed: five seconds.
    ReplayedRun replay("sensor bitmaps replay=\"" + Narrow(folder) + "\" speed=0.1\n");
    ASSERT_TRUE(replay.window);
    int shown = -1;
    EXPECT_TRUE(driver::WaitFor(
        [&] {
            if (!replay.Look()) return false;
            for (int n = 1; n <= kBitmapFrames; ++n) {
                bool all = true;
                for (const Rgb& c : replay.colourQuarters) all = all && Near(c, BitmapColor(n));
                // There is no break, so if a colour lies between two steps and matches both, the
                // later picture is kept. The test needs some picture of the run, not a certain
                // one.
                if (all) shown = n;
            }
            return shown > 0;
        },
        30000))
        << "the colour view shows " << Show(replay.colourQuarters);
    // The depth view checked next was cut from this same screen picture, so it is judged at a
    // moment when colour was being shown.
    SaveScreen(replay.screen, "bitmaps-replayed");
    // No picture in the depth view: its middle is all one colour.
    EXPECT_EQ(1, driver::CountColours(replay.depthView, replay.depthView.width / 4, replay.depthView.height / 4,
                                      replay.depthView.width * 3 / 4, replay.depthView.height * 3 / 4))
        << "the depth view of a run without depth values shows a picture";
    EXPECT_TRUE(driver::WaitFor(
        [&] { return LogHas(replay.program, L"bitmaps: Depth was recorded as bitmaps only", L"Note"); }, 20000))
        << ShowRows(ConsoleRows(replay.program, kStatusLog));

    // Without loop=yes the run ends: its window goes, and the console logs the sensor as unpowered.
    const HWND window = replay.window->Handle();
    // The handle was copied while the window existed; IsWindow turning false for it is the sign
    // that the program removed the window by itself.
    EXPECT_TRUE(driver::WaitFor([&] { return !::IsWindow(window); }, 60000)) << "the window of the run that ended is still there";
    EXPECT_TRUE(driver::WaitFor([&] { return LogHas(replay.program, L"bitmaps", L"NotPowered"); }, 20000))
        << ShowRows(ConsoleRows(replay.program, kStatusLog));
    SaveScreen(XDisplay(), "after-the-end");
    // The sensor window is already gone, so the console is what remains to be closed before the
    // program can end with 0. The destructor of ReplayedRun then finds no window and does nothing.
    for (HWND console : replay.program.Windows(kConsole)) driver::Close(console);
    EXPECT_EQ(0u, replay.program.Wait(60000));
}

// The recorded frame number in the "Replay" tab's "Frame number N, ..." line; 0 when it shows none.
std::uint32_t ShownNumber(const std::wstring& time)
{
    unsigned number = 0;
    return std::swscanf(time.c_str(), L"Frame number %u,", &number) == 1 ? number : 0;
}

testing::AssertionResult Says(const SensorWindow& window, int id, const std::function<bool(const std::wstring&)>& wanted,
                              const std::string& awaited)
{
    return e2e::Eventually(awaited, [&] { return wanted(window.Text(id)); }, [&] {
        return e2e::ControlName(window.Control(id)) + " says \"" + driver::Narrow(window.Text(id)) + "\"";
    });
}

testing::AssertionResult Says(const SensorWindow& window, int id, const std::wstring& text)
{
    return Says(window, id, [&](const std::wstring& shown) { return shown == text; }, "\"" + driver::Narrow(text) + "\"");
}

// A key as the user presses it in the sensor window, down and up, on its "Replay" tab.
void PressKey(const SensorWindow& window, UINT key)
{
    HWND tab = ::GetParent(window.Control(IDC_REPLAY_PLAY));
    ::PostMessageW(tab, WM_KEYDOWN, key, 1);
    ::PostMessageW(tab, WM_KEYUP, key, 0xC0000001);
}

// --- A replay as a player ---

// A run recorded from a live sensor is replayed, paused, sought to a frame number in its middle through the "Replay"
// tab, played for two seconds, paused for two with the keyboard and stepped five frames on, and recorded again all
// the while. The copy holds the original's skeleton records from the sought frame on, byte for byte and without a
// gap, nothing from the pause and exactly the five steps, and its colour frames are the original's of the same
// moments. The tab's controls lie inside the window and the X display shows every one of them; a live sensor's window
// has no such tab.
TEST(ReplayEndToEndTest, ASoughtPausedAndSteppedReplayRecordsTheOriginalsFramesExactly)
{
    const fs::path base = L"C:\\KinectData\\e2e-player";
    DeleteTree(base);
    ASSERT_NO_FATAL_FAILURE(RecordLive("sensor live people=2 seed=5\n", L"e2e-player", [](const SensorWindow& window) {
        EXPECT_FALSE(window.Control(IDC_REPLAY_PLAY)) << "a live sensor's window has a transport";
    }));
    RunFiles original = OpenRun(base / L"original");
    ASSERT_TRUE(original.run);
    const std::vector<TimeStampRecord>& originalStamps = original.run->SkeletonStamps();
    ASSERT_GT(originalStamps.size(), 200u);
    const std::size_t soughtPlace = originalStamps.size() / 2;
    const auto sought = static_cast<std::uint32_t>(originalStamps[soughtPlace].frameNumber);

    std::uint32_t paused = 0;
    {
        e2e::Program program(e2e::WriteScenario(
            "replay.txt", "sensor replayed replay=\"" + Narrow(base / L"original") + "\" loop=yes\n"));
        const std::vector<HWND> windows = program.WaitForWindows(kSensorWindow, 1);
        ASSERT_EQ(1u, windows.size());
        const SensorWindow window(windows[0]);
        ASSERT_TRUE(window.Control(IDC_REPLAY_PLAY)) << "the replayed sensor's window has no transport";
        const std::wstring ofAll = L" of " + std::to_wstring(originalStamps.size());
        ASSERT_TRUE(Says(window, IDC_REPLAY_FRAME, [&](const std::wstring& text) {
            return text.size() > ofAll.size() && text.compare(text.size() - ofAll.size(), ofAll.size(), ofAll) == 0;
        }, "the tab to count the run's skeleton frames"));
        ASSERT_TRUE(Says(window, IDC_REPLAY_STATE, L"Playing"));

        // The tab, as the window opens on it: every control inside the window, and on the X display.
        HWND tab = ::GetParent(window.Control(IDC_REPLAY_PLAY));
        const std::vector<std::string> misplaced = e2e::MisplacedControls(window.Handle(), tab);
        EXPECT_TRUE(misplaced.empty()) << e2e::Join(misplaced);
        EXPECT_TRUE(e2e::ShowsEveryControl(window.Handle(), tab, "the Replay tab"));
        e2e::Screenshot(window.Handle(), "replay-tab");

        window.Press(IDC_REPLAY_PLAY);
        ASSERT_TRUE(Says(window, IDC_REPLAY_STATE, L"Paused"));
        ASSERT_TRUE(Says(window, IDC_REPLAY_PLAY, L"Play"));
        window.StartCapture(L"e2e-player", L"again");
        HWND tabs = driver::ChildOfClass(window.Handle(), L"SysTabControl32");
        ASSERT_TRUE(tabs && driver::SelectTab(tabs, 4));
        window.Type(IDC_REPLAY_GOTO, std::to_wstring(sought));
        window.Press(IDC_REPLAY_GO);
        ASSERT_TRUE(Says(window, IDC_REPLAY_TIME, [&](const std::wstring& text) { return ShownNumber(text) == sought; },
                         "the sought frame " + std::to_string(sought)));
        EXPECT_TRUE(Says(window, IDC_REPLAY_FRAME, L"Frame " + std::to_wstring(soughtPlace + 1) + ofAll));
        for (int label : {kSkeletonWriter, kColorWriter, kDepthWriter}) ASSERT_TRUE(Says(window, label, L"Recording "));

        window.Press(IDC_REPLAY_PLAY);
        ASSERT_TRUE(Says(window, IDC_REPLAY_STATE, L"Playing"));
        // Two seconds of play, then two of pause: lengths of the take, not waits for anything.
        ::Sleep(2000);
        PressKey(window, VK_SPACE);
        ASSERT_TRUE(Says(window, IDC_REPLAY_STATE, L"Paused"));
        paused = ShownNumber(window.Text(IDC_REPLAY_TIME));
        ASSERT_GT(paused, sought + 20) << "two seconds of play";
        ::Sleep(2000);
        EXPECT_EQ(paused, ShownNumber(window.Text(IDC_REPLAY_TIME))) << "the paused replay moved";
        for (std::uint32_t step = 1; step <= 5; ++step) {
            PressKey(window, VK_RIGHT);
            ASSERT_TRUE(Says(window, IDC_REPLAY_TIME,
                             [&](const std::wstring& text) { return ShownNumber(text) == paused + step; },
                             "step " + std::to_string(step)));
        }
        EXPECT_EQ(L"Paused", window.Text(IDC_REPLAY_STATE));
        window.StopAndWaitForDone();
        CloseProgram(program);
    }

    RunFiles copy = OpenRun(base / L"again");
    ASSERT_TRUE(copy.run);
    std::map<std::uint32_t, std::size_t> byNumber;
    for (std::size_t k = 0; k < originalStamps.size(); ++k) byNumber.emplace(originalStamps[k].frameNumber, k);
    const std::vector<TimeStampRecord>& copyStamps = copy.run->SkeletonStamps();
    std::printf("sought frame %u, paused at %u; %zu skeleton records recorded again\n", sought, paused, copyStamps.size());
    ASSERT_FALSE(copyStamps.empty());
    EXPECT_EQ(sought, copyStamps.front().frameNumber) << "the first record is not the sought frame's";
    EXPECT_EQ(paused + 5, copyStamps.back().frameNumber) << "the last record is not the fifth step's";
    EXPECT_EQ(paused + 5 - sought + 1, copyStamps.size()) << "frames came during the pause, or some were missed";
    for (std::size_t j = 0; j < copyStamps.size(); ++j) {
        const auto found = byNumber.find(copyStamps[j].frameNumber);
        ASSERT_NE(found, byNumber.end()) << "record " << j << " is none of the original's";
        const std::size_t k = found->second;
        ASSERT_EQ(soughtPlace + j, k) << "record " << j << " is the original's record " << k;
        EXPECT_EQ(originalStamps[k].timeStamp, copyStamps[j].timeStamp) << "record " << j;
        std::uint8_t a[kSkeletonRecordSize], b[kSkeletonRecordSize];
        std::string error;
        ASSERT_TRUE(original.reader->ReadPositions(k, a, &error)) << error;
        ASSERT_TRUE(copy.reader->ReadPositions(j, b, &error)) << error;
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "positions of record " << j;
        ASSERT_TRUE(original.reader->ReadOrientations(k, a, &error)) << error;
        ASSERT_TRUE(copy.reader->ReadOrientations(j, b, &error)) << error;
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "orientations of record " << j;
    }

    // Colour and depth: the original's frames of the same moments, from the sought one to the last step's, byte for
    // byte.
    for (const FrameKind kind : {FrameKind::Color, FrameKind::Depth}) {
        SCOPED_TRACE(kind == FrameKind::Color ? "colour" : "depth");
        const std::vector<RunFrame>& originals = original.run->Frames(kind);
        const std::vector<RunFrame>& copies = copy.run->Frames(kind);
        ASSERT_FALSE(copies.empty());
        std::size_t start = originals.size();
        for (std::size_t i = 0; i < originals.size(); ++i) {
            if (originals[i].frameNumber == copies.front().frameNumber) start = i;
        }
        ASSERT_LT(start, originals.size()) << "the first frame recorded again is none of the original's";
        EXPECT_EQ(originalStamps[soughtPlace].timeStamp, copies.front().timeStampMs.value_or(-1))
            << "the first frame is not of the sought moment";
        EXPECT_EQ(copyStamps.back().timeStamp, copies.back().timeStampMs.value_or(-1))
            << "the last frame is not of the last step's moment";
        ASSERT_LE(start + copies.size(), originals.size());
        for (std::size_t i = 0; i < copies.size(); ++i) {
            EXPECT_EQ(originals[start + i].frameNumber, copies[i].frameNumber) << "frame " << i;
            ASSERT_TRUE(ReadFrame(original, kind, start + i) == ReadFrame(copy, kind, i)) << "the bytes of frame " << i;
        }
    }
    original = {};
    copy = {};
    DeleteTree(base);
}

}  // namespace
