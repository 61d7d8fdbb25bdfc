// Replay: a recorded run comes back as a live sensor. Runs are written here with the recorder's own layout code
// (skeleton, orientation and time-stamp records, raw frames, bitmaps, index lines, the manifest), from a simulated
// sensor or by hand, and replayed with the runtime's clock moved by hand: the round trip byte for byte, the timing,
// looping and leaving, the formats a recording holds, the window's tracking settings, and damaged or missing files.
#include "runtime/simulated/tests/TestSupport.h"

#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/RunManifest.h"
#include "formats/Text.h"
#include "platform/Event.h"
#include "recording/SkeletonBlocks.h"
#include "runtime/simulated/Replay.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

using Bytes = std::vector<std::uint8_t>;
// About 33.33 ms. It is kept as a fraction on purpose: five periods make 166.7 ms, and stamps made
// from it are rounded to whole milliseconds only where they are written.
constexpr double kPeriod = 1000.0 / 30.0;
constexpr std::size_t kColorBytes = 640 * 480 * 4;

// Grows a buffer by raw bytes, so each buffer ends up holding exactly what its file will hold,
// with no separators between records.
void Append(Bytes* to, const void* bytes, std::size_t size)
{
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    to->insert(to->end(), begin, begin + size);
}

// A run's files, written as the recorder writes them.
class RunWriter {
public:
    // The parameter hides the member of the same name and has been moved from by the time the body
    // runs, so the body has to say `this->folder`.
    explicit RunWriter(fs::path folder) : folder(std::move(folder)) { fs::create_directories(this->folder); }

    // Adds one record to each of the three skeleton files, so record k of positions, orientations
    // and stamps belongs to the same frame. The orientations are not part of the frame: `runtime`
    // works them out from the joints, and the caller must hand in one that is still alive.
    void Skeleton(const SkeletonFrame& frame, SensorRuntime& runtime)
    {
        // Both records start zeroed and each slot's block goes to its own offset. Slots without a
        // person are written too, since a block's place in the record is what tells its slot.
        std::uint8_t positions[kSkeletonRecordSize] = {};
        std::uint8_t orientations[kSkeletonRecordSize] = {};
        for (int slot = 0; slot < kSkeletonCount; ++slot) {
            BoneOrientation bones[kJointCount] = {};
            runtime.GetBoneOrientations(&frame.skeletons[slot], bones);
            FillPositionBlock(frame.skeletons[slot], positions + slot * kSkeletonBlockSize);
            FillOrientationBlock(bones, orientations + slot * kSkeletonBlockSize);
        }
        std::uint8_t stamp[kTimeStampRecordSize];
        // The count is raised before use, so the first record is number 1. Frame number and time
        // stamp come from the frame itself and may start anywhere.
        FillTimeStampRecord(static_cast<std::int64_t>(++skeletonCount), frame.frameNumber, frame.timeStamp, stamp);
        Append(&positionFile, positions, sizeof positions);
        Append(&orientationFile, orientations, sizeof orientations);
        Append(&stampFile, stamp, sizeof stamp);
    }
    // A colour picture of 4 bytes a pixel, appended to Color_Raw_0.binary.
    void ColorRaw(const Bytes& picture, std::uint32_t width, std::uint32_t height, std::uint32_t number, std::int64_t stamp,
                  std::int32_t imageType = kImageColor)
    {
        // The index line names the frame's place within the raw file, counted from 0, and the
        // counter moves on with each line. The picture must be appended once per line, as below,
        // or the places would no longer match the bytes.
        colorIndex += FormatFrameIndexLine({"Color_Raw_0.binary", colorRawFrames++, number, stamp, width, height,
                                            FrameFileFormat::Raw, imageType, false});
        Append(&colorRaw, picture.data(), picture.size());
    }
    // Depth counterpart of ColorRaw, taking millimetres without player indexes. `width` and
    // `height` go to the index line only; the caller must pass that many values.
    void DepthRaw(const std::vector<std::uint16_t>& millimetres, std::uint32_t width, std::uint32_t height,
                  std::uint32_t number, std::int64_t stamp)
    {
        depthIndex += FormatFrameIndexLine({"Depth_Raw_0.binary", depthRawFrames++, number, stamp, width, height,
                                            FrameFileFormat::Raw, kImageDepthAndPlayerIndex, false});
        // A raw depth frame takes kDepthRawFrameSize bytes at any resolution, so frame k starts at
        // k times that size. A picture of 80 x 60 fills the first 9600 bytes and leaves the rest
        // zero. More values than the frame has room for would write past its end.
        Bytes frame(kDepthRawFrameSize, 0);
        for (std::size_t i = 0; i < millimetres.size(); ++i) {
            // Low byte first: 1234 is 0x04D2 and is stored as D2 04.
            frame[2 * i] = static_cast<std::uint8_t>(millimetres[i]);
            frame[2 * i + 1] = static_cast<std::uint8_t>(millimetres[i] >> 8);
        }
        Append(&depthRaw, frame.data(), frame.size());
    }
    // Writes the bitmap at once rather than in Finish, and adds no index line. `n` is the number
    // in the file name; the damage test counts it from 1.
    void ColorBitmap(int n, const Bytes& picture, std::uint32_t width, std::uint32_t height)
    {
        std::uint8_t headers[kBitmapHeaderSize];
        FillBitmapHeaders(width, height, headers);
        Bytes file(sizeof headers + picture.size());
        std::memcpy(file.data(), headers, sizeof headers);
        std::memcpy(file.data() + sizeof headers, picture.data(), picture.size());
        Write("Color/" + std::to_string(n) + "_Color.bmp", file);
    }

    // Writes what was added; without `indexes` the run is one of before the index files and the manifest.
    void Finish(bool indexes, const RunManifest* manifest = nullptr)
    {
        // The three skeleton files are written together or not at all, because Skeleton fills them
        // in step and one being empty means all are.
        if (!positionFile.empty()) {
            Write("Skel/Joint_Position.binary", positionFile);
            Write("Skel/Joint_Orientation.binary", orientationFile);
            Write("Skel/liTimeStamp.binary", stampFile);
        }
        if (!colorRaw.empty()) Write("Color/Color_Raw_0.binary", colorRaw);
        if (!depthRaw.empty()) Write("Depth/Depth_Raw_0.binary", depthRaw);
        // An index is written only if raw frames of its kind were added, so a run of skeleton
        // frames alone has no index file even with `indexes` set.
        if (indexes && colorRawFrames > 0) WriteText("Color/Color_Index.csv", FrameIndexHeader() + colorIndex);
        if (indexes && depthRawFrames > 0) WriteText("Depth/Depth_Index.csv", FrameIndexHeader() + depthIndex);
        if (manifest) WriteText("Run.json", FormatRunManifest(*manifest));
    }

    // Writes a whole file under the run's folder, making the folders on the way and replacing a
    // file that is already there.
    void Write(const std::string& relative, const Bytes& bytes)
    {
        const fs::path path = folder / fs::u8path(relative);
        fs::create_directories(path.parent_path());
        // Binary mode matters on Windows, where text mode would turn each byte 0x0A into 0x0D 0x0A
        // and shift all that follows.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteText(const std::string& relative, const std::string& text) { Write(relative, Bytes(text.begin(), text.end())); }

    // The records added so far, readable before or after Finish, so the round trip can compare two
    // writers without reading files back.
    const Bytes& Positions() const { return positionFile; }
    const Bytes& Orientations() const { return orientationFile; }
    const Bytes& Stamps() const { return stampFile; }

private:
    fs::path folder;
    // Whole file contents kept in memory until Finish writes them; a frame of 640 x 480 colour
    // adds about 1.2 MB.
    Bytes positionFile, orientationFile, stampFile, colorRaw, depthRaw;
    std::string colorIndex, depthIndex;
    std::uint32_t colorRawFrames = 0, depthRawFrames = 0;
    std::size_t skeletonCount = 0;
};

// A picture that says which frame it is in every pixel, with alpha 255 as the streams make it.
Bytes Picture(int seed)
{
    Bytes pixels(kColorBytes);
    // Blue, green and red of a pixel are the same value, (pixel * 13 + seed * 71) modulo 256.
    // Pixel 2 of seed 1 gives 26 + 71 = 97. As 71 is odd, two seeds give the same picture only if
    // they differ by a multiple of 256.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(i / 4 * 13 + static_cast<std::size_t>(seed) * 71);
    return pixels;
}

// One person in slot `slot`, every joint tracked, at `z` metres.
SkeletonFrame PersonFrame(std::uint32_t number, std::int64_t stamp, int slot, float z)
{
    // Zeroing leaves the other slots empty. The person's own `position` stays zero as well, so the
    // place the tracking settings test expects can only come from the joints.
    SkeletonFrame frame{};
    frame.frameNumber = number;
    frame.timeStamp = stamp;
    SkeletonData& person = frame.skeletons[slot];
    person.trackingState = kSkeletonTracked;
    // No slot's number plus one, which is the id the replay is expected to give, so an id merely
    // carried over would be noticed.
    person.trackingId = 99;
    for (int j = 0; j < kJointCount; ++j) {
        // The joints are spread over x from -0.1 to 0.1 and go down in y by 0.08 a joint, all at
        // the same `z`, so no two lie on the same spot.
        person.joints[j] = {0.05f * static_cast<float>(j % 5) - 0.1f, 0.8f - 0.08f * static_cast<float>(j), z, 1.0f};
        // Joint 7 is inferred, so a run holds both states and a replay that turned one into the
        // other would differ. It still counts as a known joint, since the counting below leaves
        // out only kJointNotTracked.
        person.jointStates[j] = j == 7 ? kJointInferred : kJointTracked;
    }
    return frame;
}

// One call of either callback. Both kinds share one list, so `notice` must be looked at first:
// `status` means something only when it is false, `text` only when it is true.
struct Report {
    bool notice;
    SensorStatus status;
    std::u16string id;
    std::string text;
};

// `userData` must be the vector given at registration. The strings are copied into the report, so
// nothing here depends on how long the runtime keeps them.
void RecordStatus(SensorStatus status, const char16_t* id, const char16_t*, void* userData)
{
    static_cast<std::vector<Report>*>(userData)->push_back({false, status, id, {}});
}

// kStatusReady only fills the field; code that collects statuses has to skip notices, or it would
// count these as status changes.
void RecordNotice(const char16_t* id, const char16_t* text, void* userData)
{
    static_cast<std::vector<Report>*>(userData)->push_back({true, kStatusReady, id, Utf8FromUtf16(text)});
}

// Gives each test a temporary folder, one runtime with its first sensor, and the list of what the
// runtime reported. A test writes a run with RunWriter, calls Start with a scenario that replays
// it, opens what it needs, then moves the clock and drains the queues with the Next functions.
class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name keeps the tests' folders apart. The folder is removed first, so files
        // left by a run that was broken off cannot become part of a recording.
        base = fs::temp_directory_path() / (std::string("pavoret-replay-") + test->name());
        fs::remove_all(base);
        fs::create_directories(base);
    }
    void TearDown() override
    {
        // The order counts: the sensor is stopped and its reference dropped while the runtime
        // still exists, and the runtime goes before the folder that its replay reads from.
        if (sensor) sensor->Shutdown();
        sensor.Reset();
        runtime.reset();
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    fs::path Folder(const std::string& name) const { return base / name; }
    // A runtime without sensors, for the bone orientations of the runs written here.
    SensorRuntime& Writing()
    {
        // Made on first use and kept for the rest of the test. It is separate from `runtime`, so
        // runs can be written before Start and while no sensor is open.
        if (!writing) writing = ManualRuntime("");
        return *writing;
    }
    // The quotes keep a path with spaces together as one value in the scenario line.
    std::string Quoted(const fs::path& folder) const { return "\"" + folder.u8string() + "\""; }

    // Starts the runtime with `scenario` and initialises its first sensor at time 0; the replay's first frame is due
    // `lead` later.
    void Start(const std::string& scenario)
    {
        // Replaces the previous runtime, so a test that starts twice must shut down and reset
        // `sensor` first. `reports` is not emptied here: a test that looks at one start alone
        // clears it itself.
        runtime = ManualRuntime(scenario);
        // Both callbacks are set before the sensor is opened, so what opening and starting it
        // report is caught too.
        runtime->SetStatusCallback(RecordStatus, &reports);
        runtime->SetNoticeCallback(RecordNotice, &reports);
        sensor = OpenFirst(*runtime);
        // A failed ASSERT leaves only this function; the test that called it goes on.
        ASSERT_TRUE(sensor);
        ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    }
    // The resolutions must be ones the recording holds, as others are refused. Tests with smaller
    // depth pictures pass their own.
    void OpenStreams(std::int32_t colorResolution = kResolution640x480, std::int32_t depthResolution = kResolution640x480)
    {
        ASSERT_EQ(sensor->OpenImageStream(kImageColor, colorResolution, 0, 2, colorEvent.Get(), &color), kOk);
        ASSERT_EQ(sensor->OpenImageStream(kImageDepthAndPlayerIndex, depthResolution, 0, 2, depthEvent.Get(), &depth), kOk);
        ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);
    }

    // The texts in the order they arrived, with status changes left out.
    std::vector<std::string> Notices() const
    {
        std::vector<std::string> texts;
        for (const Report& report : reports)
            if (report.notice) texts.push_back(report.text);
        return texts;
    }
    // One string, for searching a part of a note and for the message of a failed check.
    std::string AllNotices() const
    {
        std::string all;
        for (const std::string& text : Notices()) all += text + "\n";
        return all;
    }

    // Takes one colour frame without waiting; false means none is due. Callers loop until false,
    // so that frames which came in the same clock step are all taken.
    bool NextColor(Bytes* bytes, ImageFrame* record)
    {
        ImageFrame frame{};
        if (sensor->GetNextImageFrame(color, 0, &frame) != kOk) return false;
        LockedRect locked{};
        frame.texture->LockRect(0, &locked, nullptr, 0);
        // The pixels are copied out before the texture is unlocked and the frame handed back. What
        // `record` keeps is good for number, stamp and type, not for reaching the texture again.
        bytes->assign(locked.bits, locked.bits + locked.size);
        frame.texture->UnlockRect(0);
        sensor->ReleaseImageFrame(color, &frame);
        *record = frame;
        return true;
    }
    // Like NextColor, but reads the extended texture, where each pixel holds the player index and
    // the depth apart. `players`, if given, tells whether any pixel had a player.
    bool NextDepth(std::vector<std::uint16_t>* millimetres, ImageFrame* record, bool* players = nullptr)
    {
        ImageFrame frame{};
        if (sensor->GetNextImageFrame(depth, 0, &frame) != kOk) return false;
        FrameTexture* texture = nullptr;
        std::int32_t nearMode = 0;
        EXPECT_EQ(sensor->GetExtendedDepthTexture(depth, &frame, &nearMode, &texture), kOk);
        millimetres->clear();
        // Without a texture the list stays empty and `players` keeps the caller's value. The
        // texture is a reference of its own, so it is released here, apart from the frame.
        if (texture) {
            LockedRect locked{};
            texture->LockRect(0, &locked, nullptr, 0);
            const auto* pixels = reinterpret_cast<const DepthPixel*>(locked.bits);
            // Cleared only once there are pixels to look at. A caller that starts with true
            // therefore sees a false only if the pixels were really examined.
            if (players) *players = false;
            for (std::size_t i = 0; i < static_cast<std::size_t>(locked.size) / sizeof(DepthPixel); ++i) {
                if (players && pixels[i].playerIndex != 0) *players = true;
                millimetres->push_back(pixels[i].depth);
            }
            texture->UnlockRect(0);
            texture->Release();
        }
        sensor->ReleaseImageFrame(depth, &frame);
        *record = frame;
        return true;
    }
    // The next skeleton frame, smoothed as the program does.
    bool NextSkeleton(SkeletonFrame* frame)
    {
        // A timeout of 0 keeps the test from blocking: the clock moves only by AdvanceTo, so
        // waiting could not bring a frame.
        if (sensor->GetNextSkeletonFrame(0, frame) != kOk) return false;
        EXPECT_EQ(sensor->SmoothSkeletonFrame(frame, nullptr), kOk);
        return true;
    }

    fs::path base;
    std::unique_ptr<SimulatedRuntime> runtime;
    std::unique_ptr<SimulatedRuntime> writing;
    Ref<Sensor> sensor;
    // The callbacks write here through a plain pointer. Members are destroyed in reverse order,
    // this one before `runtime`, which is why TearDown drops the runtime itself.
    std::vector<Report> reports;
    platform::Event colorEvent{true, false}, depthEvent{true, false}, skeletonEvent{true, false};
    StreamHandle color = InvalidStream(), depth = InvalidStream();
};

TEST_F(ReplayTest, ARunRecordedFromASimulatedSensorComesBackByteForByte)
{
    // Record about half a second of a live sensor, as the program would: skeleton frames smoothed, the colour
    // picture, the depth values.
    const fs::path folder = Folder("take");
    // Everything taken from the live sensor is kept twice, in the files through `writer` and in
    // memory, so the replay is compared with what was delivered and not with what the files say.
    RunWriter writer(folder);
    std::vector<Bytes> colors;
    std::vector<std::vector<std::uint16_t>> depths;
    std::vector<std::uint32_t> colorNumbers;
    {
        Start("sensor live people=3 seed=5\n");
        OpenStreams();
        // Half a period a step, so a queue is emptied before a second frame can pile up behind the
        // first. The 520 ms give room for about 15 frames of each kind.
        for (double now = 0; now < 520; now += kPeriod / 2) {
            runtime->AdvanceTo(now);
            SkeletonFrame frame;
            while (NextSkeleton(&frame)) writer.Skeleton(frame, *runtime);
            Bytes picture;
            ImageFrame record{};
            while (NextColor(&picture, &record)) {
                writer.ColorRaw(picture, 640, 480, record.frameNumber, record.timeStamp);
                colors.push_back(picture);
                colorNumbers.push_back(record.frameNumber);
            }
            std::vector<std::uint16_t> millimetres;
            while (NextDepth(&millimetres, &record)) {
                writer.DepthRaw(millimetres, 640, 480, record.frameNumber, record.timeStamp);
                depths.push_back(millimetres);
            }
        }
        writer.Finish(true);
        sensor->Shutdown();
        sensor.Reset();
    }
    // Without these lower bounds an empty recording would pass, since the comparing loops would
    // have nothing to compare.
    ASSERT_GE(colors.size(), 12u);
    ASSERT_GE(depths.size(), 12u);
    const std::size_t recordedSkeletons = writer.Stamps().size() / kTimeStampRecordSize;
    ASSERT_GE(recordedSkeletons, 12u);

    // Replay it and record again what comes.
    Start("sensor replayed replay=" + Quoted(folder) + "\n");
    OpenStreams();
    // The replayed frames go through the same writer code, so equal bytes mean equal positions,
    // joint states and orientations at once.
    RunWriter again(Folder("again"));
    std::vector<Bytes> replayedColors;
    std::vector<std::vector<std::uint16_t>> replayedDepths;
    // The lead of 100 ms and the recorded 520 ms end well before 800, so the whole run comes. It
    // does not loop, so no frame comes twice.
    for (double now = 0; now < 800; now += kPeriod / 2) {
        runtime->AdvanceTo(now);
        SkeletonFrame frame;
        while (NextSkeleton(&frame)) again.Skeleton(frame, *runtime);
        Bytes picture;
        ImageFrame record{};
        while (NextColor(&picture, &record)) {
            // `at` throws if more frames arrive than were recorded, which fails the test instead
            // of reading past the list.
            EXPECT_EQ(colorNumbers.at(replayedColors.size()), record.frameNumber);
            replayedColors.push_back(picture);
        }
        std::vector<std::uint16_t> millimetres;
        // Starts as true, so the check below fails if NextDepth never got to the pixels.
        bool players = true;
        while (NextDepth(&millimetres, &record, &players)) {
            replayedDepths.push_back(millimetres);
            EXPECT_FALSE(players) << "no player index is recorded";
        }
    }
    // `reports` was not cleared between the two starts, so this covers the live sensor as well as
    // the replay.
    EXPECT_TRUE(Notices().empty()) << AllNotices();

    // Every record, orientations included, as it was, by frame number; the frame count field counts anew.
    ASSERT_EQ(writer.Stamps().size(), again.Stamps().size());
    for (std::size_t k = 0; k < recordedSkeletons; ++k) {
        const std::size_t at = k * kSkeletonRecordSize;
        EXPECT_TRUE(std::equal(writer.Positions().begin() + at, writer.Positions().begin() + at + kSkeletonRecordSize,
                               again.Positions().begin() + at))
            << "positions of skeleton frame " << k;
        EXPECT_TRUE(std::equal(writer.Orientations().begin() + at,
                               writer.Orientations().begin() + at + kSkeletonRecordSize, again.Orientations().begin() + at))
            << "orientations of skeleton frame " << k;
        // The first 8 bytes of a stamp record are the running count and are skipped; the frame
        // number and time stamp follow.
        const std::size_t stamp = k * kTimeStampRecordSize;
        EXPECT_TRUE(std::equal(writer.Stamps().begin() + stamp + 8, writer.Stamps().begin() + stamp + kTimeStampRecordSize,
                               again.Stamps().begin() + stamp + 8))
            << "frame number and time stamp of skeleton frame " << k;
    }
    ASSERT_EQ(colors.size(), replayedColors.size());
    // Compared with == inside EXPECT_TRUE, so a failure names the frame instead of printing
    // pixels.
    for (std::size_t i = 0; i < colors.size(); ++i) EXPECT_TRUE(colors[i] == replayedColors[i]) << "colour frame " << i;
    ASSERT_EQ(depths.size(), replayedDepths.size());
    for (std::size_t i = 0; i < depths.size(); ++i) EXPECT_TRUE(depths[i] == replayedDepths[i]) << "depth frame " << i;
}

TEST_F(ReplayTest, FramesFallDueAtTheirRecordedTimesScaledBySpeedAndKindsKeepInStep)
{
    // Skeleton frames at uneven moments, colour and depth between them; the first frame of all is the colour one.
    const fs::path folder = Folder("uneven");
    RunWriter writer(folder);
    struct Recorded {
        char kind;
        std::int64_t stamp;
    };
    // All kinds share one time line that starts at the earliest stamp, 5000. The first skeleton
    // frame is therefore due 10 ms after the first colour frame, not together with it as it would
    // be if each kind began at its own first stamp.
    const Recorded recorded[] = {{'c', 5000}, {'s', 5010}, {'d', 5020}, {'s', 5100}, {'c', 5160}, {'s', 5300}, {'d', 5301}};
    std::uint32_t number = 50;
    for (const Recorded& r : recorded) {
        ++number;
        if (r.kind == 's') writer.Skeleton(PersonFrame(number, r.stamp, 2, 2.0f), Writing());
        if (r.kind == 'c') writer.ColorRaw(Picture(static_cast<int>(number)), 640, 480, number, r.stamp);
        // Each frame is 4800 values of its own number, stored at 80 x 60, so the depth stream
        // below has to be opened at that resolution.
        if (r.kind == 'd') writer.DepthRaw(std::vector<std::uint16_t>(80 * 60, static_cast<std::uint16_t>(number)), 80, 60, number, r.stamp);
    }
    writer.Finish(true);

    for (const double speed : {1.0, 2.5}) {
        SCOPED_TRACE(speed);
        reports.clear();
        Start("sensor r replay=" + Quoted(folder) + " speed=" + std::to_string(speed) + "\n");
        OpenStreams(kResolution640x480, kResolution80x60);
        // The first frame falls due a tenth of a second after the sensor is initialised.
        for (const Recorded& r : recorded) {
            // Speed divides the distance from the first frame but not the lead. Stamp 5160 is due
            // at 100 + 160 = 260 ms at speed 1 and at 100 + 160 / 2.5 = 164 ms at speed 2.5.
            const double due = 100.0 + static_cast<double>(r.stamp - 5000) / speed;
            runtime->AdvanceTo(due - 0.5);
            Bytes picture;
            std::vector<std::uint16_t> values;
            SkeletonFrame skeletonFrame;
            ImageFrame record{};
            // Takes one frame of the entry's kind and returns its recorded stamp, or -1 if none is
            // there; no stamp above is negative. The stamp stays as recorded at any speed, only
            // the moment of delivery is scaled.
            auto next = [&]() {
                if (r.kind == 's') {
                    if (!NextSkeleton(&skeletonFrame)) return std::int64_t{-1};
                    return skeletonFrame.timeStamp;
                }
                const bool got = r.kind == 'c' ? NextColor(&picture, &record) : NextDepth(&values, &record);
                return got ? record.timeStamp : std::int64_t{-1};
            };
            EXPECT_EQ(-1, next()) << r.kind << " " << r.stamp << " came early";
            runtime->AdvanceTo(due);
            EXPECT_EQ(r.stamp, next()) << r.kind << " " << r.stamp << " is due at " << due;
        }
        sensor->Shutdown();
        sensor.Reset();
    }
}

TEST_F(ReplayTest, WithoutStampsFramesComeAtTheNominalRateInStepWithTheSkeleton)
{
    // A run from before the index files: skeleton frames with stamps, colour frames in a raw file only.
    const fs::path folder = Folder("old");
    RunWriter writer(folder);
    for (int k = 0; k < 4; ++k) {
        // The steps of 40 ms differ from the nominal 33.3 ms, so a colour frame 3 stamped 7120
        // must have taken its stamp from the skeleton frame.
        writer.Skeleton(PersonFrame(static_cast<std::uint32_t>(200 + k), 7000 + 40 * k, 0, 2.0f), Writing());
        // The zeros for number and stamp reach only the index lines, and Finish(false) leaves
        // those unwritten.
        writer.ColorRaw(Picture(k), 640, 480, 0, 0);
    }
    writer.Finish(false);
    Start("sensor r replay=" + Quoted(folder) + "\n");
    OpenStreams();
    // Colour frame k goes with skeleton frame k: it takes that frame's number and stamp.
    for (int k = 0; k < 4; ++k) {
        runtime->AdvanceTo(100.0 + 40.0 * k);
        Bytes picture;
        ImageFrame record{};
        ASSERT_TRUE(NextColor(&picture, &record)) << k;
        EXPECT_EQ(static_cast<std::uint32_t>(200 + k), record.frameNumber);
        EXPECT_EQ(7000 + 40 * k, record.timeStamp);
        EXPECT_TRUE(picture == Picture(k));
        SkeletonFrame frame;
        ASSERT_TRUE(NextSkeleton(&frame));
        EXPECT_EQ(record.frameNumber, frame.frameNumber);
    }
}

// A run of skeleton frames only, 5 frames 33 ms apart (span 5 periods).
fs::path WriteShortRun(const fs::path& folder, SensorRuntime& runtime)
{
    RunWriter writer(folder);
    for (int k = 0; k < 5; ++k) {
        // Rounded to 0, 33, 67, 100 and 133 ms, with frame numbers 10 to 14.
        writer.Skeleton(PersonFrame(static_cast<std::uint32_t>(10 + k), std::llround(k * kPeriod), 1, 2.0f), runtime);
    }
    writer.Finish(true);
    return folder;
}

TEST_F(ReplayTest, AtTheEndARunLoopsOrItsSensorLeavesAsUnpowered)
{
    const fs::path folder = WriteShortRun(Folder("short"), Writing());
    struct Case {
        bool loop;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.loop ? "loop" : "leave");
        // The status changes of the case before would otherwise be counted in this one.
        reports.clear();
        Start("sensor r replay=" + Quoted(folder) + (c.loop ? " loop=yes\n" : "\n"));
        ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);
        std::vector<std::uint32_t> numbers;
        // Two passes and the first frame of a third.
        for (double now = 0; now < 100 + 10 * kPeriod + 20; now += 5) {
            runtime->AdvanceTo(now);
            SkeletonFrame frame;
            while (NextSkeleton(&frame)) numbers.push_back(frame.frameNumber);
        }
        std::vector<SensorStatus> statuses;
        for (const Report& report : reports)
            if (!report.notice) statuses.push_back(report.status);
        // Looping, the run starts again without a status change. Otherwise the five frames come
        // once and a single change to kStatusNotPowered follows.
        if (c.loop) {
            EXPECT_THAT(numbers, ::testing::ElementsAre(10u, 11u, 12u, 13u, 14u, 10u, 11u, 12u, 13u, 14u, 10u));
            EXPECT_TRUE(statuses.empty());
            EXPECT_EQ(kStatusReady, sensor->Status());
        } else {
            EXPECT_THAT(numbers, ::testing::ElementsAre(10u, 11u, 12u, 13u, 14u));
            EXPECT_THAT(statuses, ::testing::ElementsAre(kStatusNotPowered));
            EXPECT_EQ(kStatusNotPowered, sensor->Status());
            // The last frames, not taken before the end, are still there to take.
            sensor->Shutdown();
            sensor.Reset();
            Start("sensor r replay=" + Quoted(folder) + "\n");
            ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);
            // The last frame is due at 233 ms and nothing is taken on the way to 390. Of the five
            // frames the two newest, 13 and 14, are expected to be waiting; the older ones have
            // given way to them.
            for (double now = 0; now < 400; now += 10) runtime->AdvanceTo(now);
            EXPECT_EQ(kStatusNotPowered, sensor->Status());
            std::vector<std::uint32_t> waiting;
            SkeletonFrame frame;
            while (NextSkeleton(&frame)) waiting.push_back(frame.frameNumber);
            EXPECT_THAT(waiting, ::testing::ElementsAre(13u, 14u));
            // Unpowered, it can no longer be started.
            sensor->Shutdown();
            EXPECT_EQ(kDeviceNotReady, sensor->Initialize(kInitUseAll));
        }
        sensor->Shutdown();
        sensor.Reset();
    }
}

TEST_F(ReplayTest, AStampThatRunsBackwardsOrBeyondTheRunIsNotedOnceAndItsFrameComesAtTheNominalInterval)
{
    // Six skeleton frames a period apart from 1000 ms, but for what each case changes; due times are counted from
    // the replay's first frame.
    constexpr std::int64_t kWild = std::int64_t{1} << 62;
    constexpr double kPause = 25000;
    struct Case {
        const char* name;
        // Frames missing from the map keep their regular stamps: 1000, 1033, 1067, 1100, 1133 and
        // 1167.
        std::map<int, std::int64_t> stamps;  // frame (from 0) -> its stamp instead
        bool manifest;                       // Run.json says the run lasted 30 s
        // Milliseconds after the first frame; the lead of 100 ms is added where the clock is
        // moved.
        std::vector<double> due;
        const char* note;  // nullptr: none
    };
    const double p = kPeriod;
    // A rejected stamp puts its frame one period after the one before, and good stamps keep their
    // distances. With frame 2 wild, it comes at 33 + p = 66.3 and frame 3 still at 100. With frame
    // 0 wild, frame 1 comes at p and frame 2 at p + (1067 - 1033) = p + 34. In the long pause
    // without a manifest the three stamps before it are the ones noted, and the later ones keep
    // their steps of 33 ms. Notes count frames from 1, so frame 2 is named as 3.
    const Case cases[] = {
        {"a stamp far beyond the run", {{2, kWild}}, false, {0, 33, 33 + p, 100, 133, 167},
         "Skel: 1 time stamp that runs backwards or lies beyond the run, the first at frame 3, is replayed at the "
         "nominal frame interval"},
        {"a stamp far before the run", {{2, -kWild}}, true, {0, 33, 33 + p, 100, 133, 167},
         "Skel: 1 time stamp that runs backwards or lies beyond the run, the first at frame 3"},
        {"a first stamp beyond the run", {{0, kWild}}, false, {0, p, 34 + p, 67 + p, 100 + p, 134 + p},
         "Skel: 1 time stamp that runs backwards or lies beyond the run, the first at frame 1"},
        {"a stamp that runs backwards", {{3, 1005}}, false, {0, 33, 67, 67 + p, 133, 167},
         "Skel: 1 time stamp that runs backwards or lies beyond the run, the first at frame 4"},
        {"two stamps beyond the run", {{2, kWild}, {4, kWild + 5}}, false, {0, 33, 33 + p, 100, 100 + p, 167},
         "Skel: 2 time stamps that run backwards or lie beyond the run, the first at frame 3, are replayed"},
        {"a pause longer than the run can have lasted", {{3, 1067 + 25000}, {4, 1100 + 25000}, {5, 1133 + 25000}},
         false, {0, p, 2 * p, 3 * p, 3 * p + 33, 3 * p + 66},
         "Skel: 3 time stamps that run backwards or lie beyond the run, the first at frame 1"},
        {"a pause that the manifest's times allow", {{3, 1067 + 25000}, {4, 1100 + 25000}, {5, 1133 + 25000}},
         true, {0, 33, 67, 67 + kPause, 100 + kPause, 133 + kPause}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = Folder("stamps");
        // The cases share one folder. A Run.json left by a case with a manifest would change how
        // long the next run may have lasted.
        fs::remove_all(folder);
        RunWriter writer(folder);
        for (int k = 0; k < 6; ++k) {
            const auto found = c.stamps.find(k);
            const std::int64_t stamp = found != c.stamps.end() ? found->second : 1000 + std::llround(k * kPeriod);
            writer.Skeleton(PersonFrame(static_cast<std::uint32_t>(10 + k), stamp, 1, 2.0f), Writing());
        }
        RunManifest manifest;
        manifest.complete = true;
        // Start and end lie 30 s apart, which leaves room for the pause of 25 s.
        manifest.started = "2026-01-01T10:00:00Z";
        manifest.ended = "2026-01-01T10:00:30Z";
        writer.Finish(true, c.manifest ? &manifest : nullptr);

        reports.clear();
        Start("sensor r replay=" + Quoted(folder) + " loop=yes\n");
        ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);
        SkeletonFrame frame;
        for (std::size_t k = 0; k < c.due.size(); ++k) {
            // Each frame must be absent half a millisecond before its time and present just after
            // it. The 0.01 ms allow for rounding in the sums of periods.
            runtime->AdvanceTo(100 + c.due[k] - 0.5);
            EXPECT_FALSE(NextSkeleton(&frame)) << "frame " << k << " came before " << c.due[k] << " ms";
            runtime->AdvanceTo(100 + c.due[k] + 0.01);
            ASSERT_TRUE(NextSkeleton(&frame)) << "frame " << k << " did not come at " << c.due[k] << " ms";
            EXPECT_EQ(10u + k, frame.frameNumber);
        }
        // The next pass starts a period after the last frame.
        runtime->AdvanceTo(100 + c.due.back() + p + 0.01);
        ASSERT_TRUE(NextSkeleton(&frame)) << "the replay did not start again";
        EXPECT_EQ(10u, frame.frameNumber);
        const std::vector<std::string> notes = Notices();
        if (c.note) {
            EXPECT_EQ(1, std::count_if(notes.begin(), notes.end(), [](const std::string& n) { return n.find("time stamp") != std::string::npos; }))
                << AllNotices();
            EXPECT_THAT(AllNotices(), HasSubstr(c.note));
        } else {
            EXPECT_THAT(AllNotices(), ::testing::Not(HasSubstr("time stamp")));
        }
        sensor->Shutdown();
        sensor.Reset();
        // The runtime is dropped before the next case removes the folder it replays from.
        runtime.reset();
    }
}

TEST_F(ReplayTest, AReplayedSensorHonoursStatusEventsAndReplaysAfreshWhenPluggedInAgain)
{
    const fs::path folder = WriteShortRun(Folder("short"), Writing());
    // Scenario times are in seconds: the sensor is unplugged at 150 ms and comes back at 300 ms.
    Start("sensor r replay=" + Quoted(folder) + " loop=yes\nat 0.15 status r Disconnected\nat 0.3 status r 0\n");
    ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);
    std::vector<std::uint32_t> numbers;
    SkeletonFrame frame;
    for (double now = 0; now <= 150; now += 5) {
        runtime->AdvanceTo(now);
        while (NextSkeleton(&frame)) numbers.push_back(frame.frameNumber);
    }
    // Frames 10 and 11 were due at 100 and 133 ms. Frame 12, due at 167, is cut off by the
    // unplugging at 150.
    EXPECT_THAT(numbers, ::testing::ElementsAre(10u, 11u));
    EXPECT_EQ(kStatusDisconnected, sensor->Status());
    EXPECT_EQ(kDeviceNotConnected, sensor->GetNextSkeletonFrame(0, &frame));

    // Plugged in again: a new sensor, which replays the run from its start once the program starts it.
    runtime->AdvanceTo(300);
    Ref<Sensor> again;
    ASSERT_EQ(kOk, runtime->OpenSensorById(u"r", again.Put()));
    // `sensor` still refers to the unplugged one, so plugging in has to yield another object under
    // the same id.
    ASSERT_NE(again.Get(), sensor.Get());
    ASSERT_EQ(kOk, again->Initialize(kInitUseAll));
    ASSERT_EQ(kOk, again->EnableSkeletonTracking(skeletonEvent.Get(), 0));
    numbers.clear();
    // Its clock starts at the replug: its frames at 100, 133 and 167 ms of it.
    for (double now = 300; now <= 470; now += 5) {
        runtime->AdvanceTo(now);
        while (again->GetNextSkeletonFrame(0, &frame) == kOk) numbers.push_back(frame.frameNumber);
    }
    EXPECT_THAT(numbers, ::testing::ElementsAre(10u, 11u, 12u));
    // TearDown stops only the fixture's `sensor`, so this one is stopped here, while the runtime
    // exists.
    again->Shutdown();
}

TEST_F(ReplayTest, AProducerThatFallsBehindDelaysTheReplayRatherThanLeaveFramesOut)
{
    const fs::path folder = WriteShortRun(Folder("short"), Writing());
    Start("sensor r replay=" + Quoted(folder) + "\n");
    ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);
    std::vector<std::uint32_t> numbers;
    // Nobody produced for a second; then the frames come one period apart from now on.
    runtime->AdvanceTo(1000);
    SkeletonFrame frame;
    while (NextSkeleton(&frame)) numbers.push_back(frame.frameNumber);
    EXPECT_THAT(numbers, ::testing::ElementsAre(10u));
    runtime->AdvanceTo(1000 + kPeriod - 1);
    EXPECT_FALSE(NextSkeleton(&frame));
    // The four frames left and the end of the run take up to about 1167 ms, so 1300 leaves enough
    // time for the sensor to go unpowered.
    for (double now = 1000 + kPeriod; now < 1300; now += kPeriod) {
        runtime->AdvanceTo(now);
        while (NextSkeleton(&frame)) numbers.push_back(frame.frameNumber);
    }
    EXPECT_THAT(numbers, ::testing::ElementsAre(10u, 11u, 12u, 13u, 14u));
    EXPECT_EQ(kStatusNotPowered, sensor->Status());
}

TEST_F(ReplayTest, OnlyTheFormatsTheRecordingHoldsOpenAndTheLogSaysWhichOnce)
{
    const fs::path folder = Folder("formats");
    RunWriter writer(folder);
    writer.ColorRaw(Picture(1), 640, 480, 1, 0);
    writer.DepthRaw(std::vector<std::uint16_t>(320 * 240, 1234), 320, 240, 1, 0);
    writer.Finish(true);
    Start("sensor r replay=" + Quoted(folder) + "\n");
    struct Case {
        std::int32_t type;
        std::int32_t resolution;
        ResultCode result;
    };
    // The result depends on type and resolution together. Three colour requests and two depth
    // requests are refused, yet each kind is noted once.
    const Case cases[] = {
        {kImageColor, kResolution640x480, kOk},
        {kImageColorYuv, kResolution640x480, kOk},  // the same picture
        {kImageColor, kResolution1280x960, kInvalidArgument},
        {kImageColorInfrared, kResolution640x480, kInvalidArgument},
        {kImageColorRawBayer, kResolution640x480, kInvalidArgument},
        {kImageDepthAndPlayerIndex, kResolution320x240, kOk},
        {kImageDepth, kResolution320x240, kOk},
        {kImageDepthAndPlayerIndex, kResolution640x480, kInvalidArgument},
        {kImageDepth, kResolution80x60, kInvalidArgument},
    };
    for (const Case& c : cases) {
        // Picks the event that belongs to the kind; both depth types share one.
        const bool depthKind = c.type == kImageDepth || c.type == kImageDepthAndPlayerIndex;
        StreamHandle stream = InvalidStream();
        EXPECT_EQ(c.result, sensor->OpenImageStream(c.type, c.resolution, 0, 2, (depthKind ? depthEvent : colorEvent).Get(), &stream))
            << c.type << "/" << c.resolution;
    }
    runtime->AdvanceTo(1);
    EXPECT_THAT(Notices(), ::testing::ElementsAre("Color was recorded at 640 x 480: other formats are not replayed",
                                                  "Depth was recorded at 320 x 240: other formats are not replayed"));
}

TEST_F(ReplayTest, InfraredAndBayerRecordingsReplayInTheirOwnTypeSoTheProgramsConversionGivesThePictureBack)
{
    // Pictures as the program converts them: grey for infrared, one colour per 2 x 2 block for raw Bayer.
    Bytes infrared(kColorBytes), bayer(kColorBytes);
    for (std::size_t p = 0; p < 640 * 480; ++p) {
        const auto grey = static_cast<std::uint8_t>(p * 7);
        infrared[4 * p] = infrared[4 * p + 1] = infrared[4 * p + 2] = grey;
        infrared[4 * p + 3] = 255;
        // `block` numbers the 2 x 2 blocks row by row, 320 to a row. Blue and red are the same in
        // a whole block, while green differs between its upper and lower row because a Bayer block
        // has two green cells. At x = 3, y = 1 the block is 1, so blue is 3, green 11 and red 17.
        const std::size_t x = p % 640, y = p / 640, block = (y / 2) * 320 + x / 2;
        bayer[4 * p] = static_cast<std::uint8_t>(block * 3);
        bayer[4 * p + 1] = static_cast<std::uint8_t>(y % 2 == 0 ? block * 5 : block * 11);
        bayer[4 * p + 2] = static_cast<std::uint8_t>(block * 17);
        bayer[4 * p + 3] = 255;
    }
    struct Case {
        std::int32_t type;
        const Bytes* picture;
        std::size_t bytesPerPixel;
    };
    // Infrared is delivered as 2 bytes a pixel and Bayer as 1, while the recorded picture has 4
    // for both. The replay has to undo the conversion to get there.
    for (const Case& c : {Case{kImageColorInfrared, &infrared, 2}, Case{kImageColorRawBayer, &bayer, 1}}) {
        SCOPED_TRACE(c.type);
        const fs::path folder = Folder("type" + std::to_string(c.type));
        RunWriter writer(folder);
        // The type goes into the index line; the picture's bytes have the same layout for both
        // types.
        writer.ColorRaw(*c.picture, 640, 480, 1, 0, c.type);
        writer.Finish(true);
        Start("sensor r replay=" + Quoted(folder) + "\n");
        ASSERT_EQ(sensor->OpenImageStream(c.type, kResolution640x480, 0, 2, colorEvent.Get(), &color), kOk);
        runtime->AdvanceTo(100);
        Bytes frame;
        ImageFrame record{};
        ASSERT_TRUE(NextColor(&frame, &record));
        ASSERT_EQ(640u * 480 * c.bytesPerPixel, frame.size());
        // The frame must carry the type it was opened with, as the program chooses its conversion
        // by it.
        EXPECT_EQ(c.type, record.imageType);
        // The colour stream's conversions of infrared samples and Bayer cells, redone here on the delivered frame.
        Bytes converted(kColorBytes);
        for (std::size_t p = 0; p < 640 * 480; ++p) {
            const std::size_t x = p % 640, y = p / 640;
            std::uint8_t r, g, b;
            if (c.type == kImageColorInfrared) {
                // A sample is 16 bits with the low byte first, so the second byte is its upper
                // half and gives the grey.
                r = g = b = frame[2 * p + 1];
            } else {
                auto cell = [&](std::size_t cx, std::size_t cy) { return frame[cy * 640 + cx]; };
                // Clearing the lowest bit gives the block's upper left corner. For x = 3, y = 1
                // that is (2, 0): red comes from cell (3, 0), blue from (2, 1) and, the row being
                // odd, green from (3, 1).
                const std::size_t bx = x & ~std::size_t{1}, by = y & ~std::size_t{1};
                r = cell(bx + 1, by);
                b = cell(bx, by + 1);
                g = y % 2 == 0 ? cell(bx, by) : cell(bx + 1, by + 1);
            }
            converted[4 * p] = b;
            converted[4 * p + 1] = g;
            converted[4 * p + 2] = r;
            converted[4 * p + 3] = 255;
        }
        EXPECT_TRUE(converted == *c.picture);
        sensor->Shutdown();
        sensor.Reset();
    }
}

TEST(ReplaySkeletonTest, TheWindowsTrackingSettingsApplyAsFarAsTheRecordingAllows)
{
    // Slot 0 at 3.5 m, slot 2 at 1.0 m, slot 4 at 0.6 m; every joint tracked.
    std::uint8_t record[kSkeletonRecordSize] = {};
    const std::pair<int, float> people[] = {{0, 3.5f}, {2, 1.0f}, {4, 0.6f}};
    for (const auto& [slot, z] : people) {
        const SkeletonFrame frame = PersonFrame(1, 0, slot, z);
        FillPositionBlock(frame.skeletons[slot], record + slot * kSkeletonBlockSize);
    }
    struct Case {
        const char* name;
        std::uint32_t flags;
        // Tracking ids, with 0 for no choice. Ids are slot + 1, so the 3 used below means slot 2.
        std::uint32_t chosen[2];
        bool recordedNear;
        bool recordedSeated;
        std::int32_t states[kSkeletonCount];  // expected tracking state per slot
        int jointsOf2;                          // joints of slot 2 still known
    };
    constexpr std::int32_t T = kSkeletonTracked, P = kSkeletonPositionOnly, N = kSkeletonNotTracked;
    // Near range turns the person at 3.5 m into a position only, and default range does so to the
    // one at 0.6 m, but only where the recording was made with the other range. Seated leaves 10
    // of the 20 joints, unless the recording was seated already. A choice of skeletons keeps the
    // chosen one whole, and an empty choice changes nothing.
    const Case cases[] = {
        {"as recorded", 0, {0, 0}, false, false, {T, N, T, N, T, N}, 20},
        {"near range on a default recording", kTrackingNearRange, {0, 0}, false, false, {P, N, T, N, T, N}, 20},
        {"default range on a near recording", 0, {0, 0}, true, false, {T, N, T, N, P, N}, 20},
        {"near range as recorded", kTrackingNearRange, {0, 0}, true, false, {T, N, T, N, T, N}, 20},
        {"seated", kTrackingSeated, {0, 0}, false, false, {T, N, T, N, T, N}, 10},
        {"seated on a seated recording", kTrackingSeated, {0, 0}, false, true, {T, N, T, N, T, N}, 20},
        {"the program chooses slot 2", kTrackingAppChoosesSkeletons, {3, 0}, false, false, {P, N, T, N, P, N}, 20},
        {"the program hands the choice back", kTrackingAppChoosesSkeletons, {0, 0}, false, false, {T, N, T, N, T, N}, 20},
    };
    for (const Case& c : cases) {
        SkeletonFrame frame;
        // Called directly with one position record, without runtime or clock; 7 is the frame
        // number and 70 the time stamp.
        BuildReplaySkeletonFrame(record, 7, 70, c.flags, c.chosen, c.recordedNear, c.recordedSeated, frame);
        EXPECT_EQ(7u, frame.frameNumber) << c.name;
        for (int slot = 0; slot < kSkeletonCount; ++slot) {
            const SkeletonData& s = frame.skeletons[slot];
            EXPECT_EQ(c.states[slot], s.trackingState) << c.name << " slot " << slot;
            // An empty slot has no id or place to check. It also keeps odd slots from `people[slot
            // / 2]`, which fits slots 0, 2 and 4 only.
            if (s.trackingState == N) continue;
            EXPECT_EQ(static_cast<std::uint32_t>(slot + 1), s.trackingId) << c.name;
            // The hip centre's place.
            EXPECT_FLOAT_EQ(frame.skeletons[slot].position.z, people[slot / 2].second) << c.name;
            int known = 0;
            for (int j = 0; j < kJointCount; ++j) known += s.jointStates[j] != kJointNotTracked;
            // A position-only skeleton keeps its id and place but none of its joints.
            if (s.trackingState == P) {
                EXPECT_EQ(0, known) << c.name;
            } else if (slot == 2) {
                EXPECT_EQ(c.jointsOf2, known) << c.name;
            }
        }
    }
}

TEST_F(ReplayTest, TiltAudioSmoothingAndTheEmitterAreAsRecorded)
{
    const fs::path folder = Folder("tilted");
    RunWriter writer(folder);
    for (int k = 0; k < 3; ++k) writer.Skeleton(PersonFrame(static_cast<std::uint32_t>(k + 1), 33 * k, 0, 2.0f), Writing());
    RunManifest manifest;
    manifest.complete = true;
    // The tilt comes from the manifest; the position records written here do not carry it.
    manifest.tiltDegrees = -12;
    writer.Finish(true, &manifest);
    Start("sensor r replay=" + Quoted(folder) + "\n");
    std::int32_t degrees = 0;
    ASSERT_EQ(kOk, sensor->GetElevationAngle(&degrees));
    EXPECT_EQ(-12, degrees);
    // Setting the angle succeeds, so a program that moves the motor goes on working, but the next
    // reading is still the recorded one.
    EXPECT_EQ(kOk, sensor->SetElevationAngle(20));
    ASSERT_EQ(kOk, sensor->GetElevationAngle(&degrees));
    EXPECT_EQ(-12, degrees) << "the motor does not move a recording";
    Vector4 reading{};
    ASSERT_EQ(kOk, sensor->GetAccelerometerReading(&reading));
    // Gravity as seen by a sensor tilted down 12 degrees: y is about -0.978 and z about 0.208.
    EXPECT_NEAR(-std::cos(12 * 3.14159265 / 180), reading.y, 0.01);
    EXPECT_NEAR(std::sin(12 * 3.14159265 / 180), reading.z, 0.01);
    EXPECT_EQ(kOk, sensor->SetForceInfraredEmitterOff(1));

    SkeletonFrame frame = PersonFrame(1, 0, 0, 2.0f);
    const SkeletonFrame before = frame;
    EXPECT_EQ(kOk, sensor->SmoothSkeletonFrame(&frame, nullptr));
    // Compares the whole frame, so a change in any field is noticed, not only one in the joints.
    EXPECT_EQ(0, std::memcmp(&before, &frame, sizeof frame)) << "recorded positions were smoothed already";

    Ref<AudioSource> audio;
    ASSERT_EQ(kOk, sensor->GetAudioSource(audio.Put()));
    // Starts at 1, so a call that succeeds without setting the confidence fails the check.
    double angle = 1, confidence = 1;
    // Goes far beyond the three frames of the run, so the audio source must keep answering after
    // the replay has ended.
    for (double now = 0; now < 6000; now += 500) {
        runtime->AdvanceTo(now);
        ASSERT_EQ(kOk, audio->GetPosition(&angle, &confidence));
        EXPECT_EQ(0.0, confidence) << "a recording has no sound";
    }
}

TEST_F(ReplayTest, AFolderThatHoldsNoRunIsTheScenariosErrorWithFileAndLine)
{
    // Only `empty` is made; `missing` is never created, which gives the two reasons below.
    fs::create_directories(Folder("empty"));
    struct Case {
        std::string folder;
        const char* reason;
    };
    const Case cases[] = {
        {Folder("missing").u8string(), "the folder does not exist"},
        {Folder("empty").u8string(), "no recorded frames"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // The faulty line is the third, after a good sensor and a blank line, so blank lines must
        // be counted. It is due at 1 s, but the clock is never moved: the error has to appear
        // while the scenario is read.
        auto broken = ManualRuntime("sensor live\n\nat 1 attach r replay=\"" + c.folder + "\"\n");
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_THAT(written, HasSubstr("test.scenario:3: replay: "));
        EXPECT_THAT(written, HasSubstr(c.reason));
        // Starts at -1, so a count that was never written does not pass for 0.
        std::int32_t count = -1;
        broken->SensorCount(&count);
        EXPECT_EQ(0, count) << "a scenario with an error offers no sensor";
    }
}

TEST_F(ReplayTest, DamageIsToldOnceInTheLogAndTheRestReplays)
{
    const fs::path folder = Folder("damaged");
    RunWriter writer(folder);
    for (int k = 0; k < 6; ++k) writer.Skeleton(PersonFrame(static_cast<std::uint32_t>(k + 1), 33 * k, 0, 2.0f), Writing());
    // Only bitmaps for colour, so the run has no colour index and no stamps for these frames.
    for (int k = 0; k < 3; ++k) writer.ColorBitmap(k + 1, Picture(k), 640, 480);
    writer.Finish(true);
    // A full disk cut the positions file in its last record; depth was recorded as bitmaps.
    fs::resize_file(folder / "Skel" / "Joint_Position.binary", 5 * kSkeletonRecordSize + 77);
    fs::create_directories(folder / "Depth");
    fs::copy_file(folder / "Color" / "1_Color.bmp", folder / "Depth" / "1_depth.bmp");

    // Notes found when the run is read wait for the console, and go to it once it listens.
    runtime = ManualRuntime("sensor r replay=" + Quoted(folder) + "\n");
    runtime->AdvanceTo(1);
    runtime->SetNoticeCallback(RecordNotice, &reports);
    runtime->AdvanceTo(2);
    const std::string notes = AllNotices();
    EXPECT_THAT(notes, HasSubstr("Joint_Position.binary ends in a part of a record"));
    EXPECT_THAT(notes, HasSubstr("Depth was recorded as bitmaps only"));
    // The number of notes so far, to tell those found on reading the run from those that come
    // during the replay.
    const std::size_t told = Notices().size();

    sensor = OpenFirst(*runtime);
    ASSERT_EQ(kOk, sensor->Initialize(kInitUseAll));
    OpenStreams();
    // Damage found later: a bitmap removed while the replay runs.
    fs::remove(folder / "Color" / "2_Color.bmp");
    std::size_t skeletons = 0, colors = 0, depths = 0;
    for (double now = 0; now < 400; now += 10) {
        runtime->AdvanceTo(now);
        SkeletonFrame frame;
        Bytes picture;
        std::vector<std::uint16_t> values;
        ImageFrame record{};
        while (NextSkeleton(&frame)) ++skeletons;
        while (NextColor(&picture, &record)) ++colors;
        while (NextDepth(&values, &record)) ++depths;
    }
    // The cut sixth record is left out and the five whole ones come.
    EXPECT_EQ(5u, skeletons);
    // Pictures 1 and 3; the missing one is skipped and does not end the replay.
    EXPECT_EQ(2u, colors);
    EXPECT_EQ(0u, depths) << "bitmaps hold no depth values";
    const std::vector<std::string> all = Notices();
    // Starts after the notes already told. If one of those were repeated, it would appear here and
    // the count of one would fail.
    const std::vector<std::string> later(all.begin() + static_cast<std::ptrdiff_t>(told), all.end());
    ASSERT_EQ(1u, later.size()) << AllNotices();
    EXPECT_THAT(later[0], HasSubstr("Color: Color\\2_Color.bmp cannot be opened"));
}

}  // namespace
}  // namespace simulated::testing
