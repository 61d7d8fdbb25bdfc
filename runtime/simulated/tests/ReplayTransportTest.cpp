// A replayed sensor as a player: its transport (pause, play, step, seek, speed) and the seek index of its loader.
// The runs are written by the recorder itself (DataSaver with its run record, so with frame indexes and Run.json)
// into folders of their own: every kind with raw colour in several files of mixed sizes, runs without skeleton or
// without colour, and a run whose last records were cut short. The runtime's clock is moved by hand and the frames
// are taken as the program takes them, a few milliseconds apart.
#include "runtime/simulated/tests/TestSupport.h"

#include "formats/RecordedRun.h"
#include "formats/Text.h"
#include "platform/Event.h"
#include "recording/DataSaver.h"
#include "recording/FolderClaim.h"
#include "recording/RecordingFileSystem.h"
#include "recording/RunRecord.h"
#include "runtime/Playback.h"
#include "runtime/simulated/Replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;
constexpr double kPeriod = 1000.0 / 30.0;
// The replay's first frame falls due this long after the sensor is initialised.
constexpr double kLeadMs = 100.0;

Bytes Picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    Bytes pixels(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7 + i / 4096 + seed * 31);
    }
    return pixels;
}

// One person in slot 2 whose joints say which frame they belong to.
SkeletonFrame PersonFrame(std::uint32_t number, std::int64_t stamp)
{
    SkeletonFrame frame{};
    frame.frameNumber = number;
    frame.timeStamp = stamp;
    SkeletonData& person = frame.skeletons[2];
    person.trackingState = kSkeletonTracked;
    for (int j = 0; j < kJointCount; ++j) {
        person.joints[j] = {0.01f * static_cast<float>(j), 0.001f * static_cast<float>(number), 2.0f, 1.0f};
        person.jointStates[j] = kJointTracked;
    }
    return frame;
}

// A run written by the recorder as a "Capture" writes it: one run record, its kinds announced, every frame queued,
// then the writers drain each kind to its end.
class RecorderTake {
public:
    RecorderTake(const fs::path& base, bool skeleton, bool color, bool depth)
        : base(base), bones(ManualRuntime("")), saver(PlatformRecordingFileSystem(), bones.get())
    {
        fs::create_directories(base);
        std::optional<FolderClaim> claim = FolderClaim::Take(Folder(""), this);
        EXPECT_TRUE(claim);
        RunPlan plan;
        const bool kinds[3] = {skeleton, color, depth};
        for (int k = 0; k < 3; ++k) {
            plan.kinds[k] = kinds[k];
            plan.formats[k] = k == 0 ? kFormatNone : kFormatRaw;
        }
        std::u16string error;
        run = RunRecord::Start(PlatformRecordingFileSystem(), Folder(""), RunSettings{u"front", false, false, 0}, std::move(*claim), plan, &error);
        EXPECT_TRUE(run) << Utf8FromUtf16(error);
        const char* names[3] = {"Skel", "Color", "Depth"};
        for (int k = 0; k < 3; ++k) {
            if (!kinds[k]) continue;
            fs::create_directories(base / names[k]);
            folders[k] = Folder(names[k]);
            saver.AnnounceRun(static_cast<RecordedKind>(k), folders[k], run, true);
        }
    }

    void Skeleton(std::uint32_t number, std::int64_t stamp)
    {
        EXPECT_TRUE(saver.PushSkeletonFrame(PersonFrame(number, stamp), {folders[0], run}));
    }
    void Color(std::uint32_t width, std::uint32_t height, std::uint32_t number, std::int64_t stamp)
    {
        pictures[number] = Picture(width, height, number);
        const Bytes& picture = pictures[number];
        const ImageView view{picture.data(), width, height, static_cast<std::uint32_t>(picture.size()), number, stamp,
                             kImageColor};
        EXPECT_TRUE(saver.PushColorFrame(view, {folders[1], run, kFormatRaw}));
    }
    void Depth(std::uint32_t width, std::uint32_t height, std::uint32_t number, std::int64_t stamp)
    {
        const Bytes shown = Picture(width, height, number);
        std::vector<std::uint16_t> millimetres(640 * 480, 0);
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i) millimetres[i] = static_cast<std::uint16_t>(500 + number);
        const ImageView view{shown.data(), width, height, static_cast<std::uint32_t>(shown.size()), number, stamp,
                             kImageDepthAndPlayerIndex};
        EXPECT_TRUE(saver.PushDepthFrame(view, millimetres.data(), {folders[2], run, kFormatRaw}));
    }
    // Writes everything queued and ends the run.
    void Finish()
    {
        for (int k = 0; k < 3; ++k) {
            if (folders[k].empty()) continue;
            for (int passes = 0;; ++passes) {
                ASSERT_LT(passes, 100000) << "kind " << k << " never finished";
                const WriteResult result = k == 0 ? saver.WriteSkeletonFrame(true)
                                           : k == 1 ? saver.WriteColorFrame(true)
                                                    : saver.WriteDepthFrame(true);
                ASSERT_NE(WriteResult::Failed, result) << "kind " << k;
                if (result == WriteResult::Finished) break;
            }
        }
        ASSERT_TRUE(run->Complete());
    }

    const Bytes& PictureOf(std::uint32_t number) const { return pictures.at(number); }

private:
    std::u16string Folder(const char* name) const
    {
        return Utf16FromUtf8((name[0] ? base / name : base).string());
    }

    fs::path base;
    std::unique_ptr<SimulatedRuntime> bones;
    DataSaver saver;
    std::shared_ptr<RunRecord> run;
    std::u16string folders[3];
    std::map<std::uint32_t, Bytes> pictures;
};

struct Taken {
    char kind;  // 's', 'c', 'd'
    std::uint32_t frameNumber;
    std::int64_t timeStamp;
    Bytes bytes;  // colour: the picture
};

class ReplayTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        base = fs::temp_directory_path() / (std::string("pavoret-transport-") + test->name());
        fs::remove_all(base);
    }
    void TearDown() override
    {
        transport.Reset();
        if (sensor) sensor->Shutdown();
        sensor.Reset();
        runtime.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // `count` moments 1000/30 ms apart from stamp 5000, numbered from 40 with every seventh number skipped (frames
    // the recorder never got); each moment has a skeleton frame, a colour frame (640 x 480, except 1280 x 960 from
    // moment 12 to 15, so that the raw colour lies in three files) and a 320 x 240 depth frame, of the kinds asked for.
    std::unique_ptr<RecorderTake> Record(const std::string& name, int count, bool skeleton, bool color, bool depth)
    {
        auto take = std::make_unique<RecorderTake>(base / name, skeleton, color, depth);
        std::uint32_t number = 40;
        for (int i = 0; i < count; ++i) {
            if (number % 7 == 0) ++number;
            const auto stamp = static_cast<std::int64_t>(5000 + std::llround(i * kPeriod));
            numbers.push_back(number);
            stamps.push_back(stamp);
            if (skeleton) take->Skeleton(number, stamp);
            if (color) {
                const bool large = i >= 12 && i < 16;
                take->Color(large ? 1280 : 640, large ? 960 : 480, number, stamp);
            }
            if (depth) take->Depth(320, 240, number, stamp);
            ++number;
        }
        take->Finish();
        return take;
    }

    void Start(const fs::path& folder, const std::string& options = "")
    {
        runtime = ManualRuntime("sensor replayed replay=\"" + folder.string() + "\"" + options + "\n");
        sensor = OpenFirst(*runtime);
        ASSERT_TRUE(sensor);
        ASSERT_EQ(kOk, sensor->Initialize(kInitUseAll));
        ASSERT_EQ(kOk, sensor->QueryInterface(kPlaybackInterface, reinterpret_cast<void**>(transport.Put())));
        ASSERT_TRUE(transport);
    }
    void OpenStreams(bool color = true, bool depth = true)
    {
        if (color) {
            ASSERT_EQ(kOk, sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &colorStream));
        }
        if (depth) {
            ASSERT_EQ(kOk, sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution320x240, 0, 2, depthEvent.Get(),
                                                   &depthStream));
        }
        ASSERT_EQ(kOk, sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0));
    }

    // Moves the clock to `untilMs` in steps of 5 ms and takes every frame as it comes, as the program does.
    std::vector<Taken> Run(double untilMs)
    {
        std::vector<Taken> taken;
        for (; now < untilMs; now = std::min(untilMs, now + 5)) {
            runtime->AdvanceTo(now);
            TakeWaiting(&taken);
        }
        runtime->AdvanceTo(now);
        TakeWaiting(&taken);
        return taken;
    }
    void TakeWaiting(std::vector<Taken>* taken)
    {
        SkeletonFrame frame;
        while (sensor->GetNextSkeletonFrame(0, &frame) == kOk) taken->push_back({'s', frame.frameNumber, frame.timeStamp, {}});
        for (const auto& [kind, stream] : {std::pair<char, StreamHandle>{'c', colorStream}, {'d', depthStream}}) {
            if (stream == InvalidStream()) continue;
            ImageFrame image{};
            while (sensor->GetNextImageFrame(stream, 0, &image) == kOk) {
                Taken t{kind, image.frameNumber, image.timeStamp, {}};
                if (kind == 'c') {
                    LockedRect locked{};
                    image.texture->LockRect(0, &locked, nullptr, 0);
                    t.bytes.assign(locked.bits, locked.bits + locked.size);
                    image.texture->UnlockRect(0);
                }
                sensor->ReleaseImageFrame(stream, &image);
                taken->push_back(std::move(t));
            }
        }
    }
    static std::vector<std::uint32_t> NumbersOf(const std::vector<Taken>& taken, char kind)
    {
        std::vector<std::uint32_t> result;
        for (const Taken& t : taken)
            if (t.kind == kind) result.push_back(t.frameNumber);
        return result;
    }
    PlaybackPosition Position()
    {
        PlaybackPosition position;
        EXPECT_EQ(kOk, transport->GetPosition(&position));
        return position;
    }
    // The recorded numbers of the timeline's places from..to (1 = the first).
    std::vector<std::uint32_t> Numbers(std::size_t from, std::size_t to) const
    {
        return std::vector<std::uint32_t>(numbers.begin() + static_cast<std::ptrdiff_t>(from - 1),
                                          numbers.begin() + static_cast<std::ptrdiff_t>(to));
    }

    fs::path base;
    std::vector<std::uint32_t> numbers;
    std::vector<std::int64_t> stamps;
    std::unique_ptr<SimulatedRuntime> runtime;
    Ref<Sensor> sensor;
    Reference<Playback> transport;
    platform::Event colorEvent{true, false}, depthEvent{true, false}, skeletonEvent{true, false};
    StreamHandle colorStream = InvalidStream(), depthStream = InvalidStream();
    double now = 0;
};

TEST_F(ReplayTransportTest, OnlyAReplayedSensorOffersATransport)
{
    std::unique_ptr<SimulatedRuntime> live = ManualRuntime("sensor live\n");
    Ref<Sensor> liveSensor = OpenFirst(*live);
    ASSERT_TRUE(liveSensor);
    void* object = &object;
    EXPECT_EQ(kNoInterface, liveSensor->QueryInterface(kPlaybackInterface, &object));
    EXPECT_EQ(nullptr, object);

    Record("take", 5, true, false, false);
    Start(base / "take");
    EXPECT_EQ(kNoInterface, sensor->QueryInterface(InterfaceId{0x12345678, 0, 0, {0}}, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(base / "take", fs::path(transport->RunFolder()));
}

// The loader's index on runs of every shape: each frame is found by its number (a skipped number finds the frame after
// it) and by its moment, and a seek to it makes it the next frame delivered, with its recorded number, stamp and bytes,
// the other streams going on from their frames of the same moment.
TEST_F(ReplayTransportTest, ASeekDeliversTheSoughtFrameNextInRunsOfEveryShape)
{
    struct Shape {
        const char* name;
        bool skeleton, color, depth;
        // Cut the positions file inside its last record and the last raw colour file inside its last frame.
        bool cut;
    };
    const Shape shapes[] = {
        {"every-kind", true, true, true, false},
        {"no-skeleton", false, true, true, false},
        {"depth-only", false, false, true, false},
        {"skeleton-only", true, false, false, false},
        {"cut-short", true, true, false, true},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        numbers.clear();
        stamps.clear();
        now = 0;
        transport.Reset();
        sensor.Reset();
        colorStream = depthStream = InvalidStream();
        const std::unique_ptr<RecorderTake> take = Record(shape.name, 24, shape.skeleton, shape.color, shape.depth);
        const fs::path folder = base / shape.name;
        std::size_t whole = numbers.size();
        if (shape.cut) {
            fs::resize_file(folder / "Skel" / "Joint_Position.binary", (whole - 1) * kSkeletonRecordSize + 100);
            // Moments 16 to 23 are in the third raw file, at 640 x 480.
            fs::resize_file(folder / "Color" / "Color_Raw_2.binary", 7 * 640 * 480 * 4 + 1000);
            --whole;
        }
        if (shape.color) {
            ASSERT_TRUE(fs::exists(folder / "Color" / "Color_Raw_2.binary")) << "the resolution changes should start new files";
        }

        std::string error;
        const std::shared_ptr<const ReplayRun> run = ReplayRun::Load(Utf16FromUtf8(folder.string()), &error);
        ASSERT_TRUE(run) << error;
        ASSERT_EQ(whole, run->Timeline().size());
        for (std::size_t i = 0; i < whole; ++i) {
            EXPECT_EQ(i, run->FindFrameNumber(numbers[i]).value_or(9999)) << "frame number " << numbers[i];
            EXPECT_EQ(i, run->TimelineFrameAt(run->Timeline()[i].atMs).value_or(9999)) << "place " << i;
            if (numbers[i] % 7 == 1) {
                EXPECT_EQ(i, run->FindFrameNumber(numbers[i] - 1)) << "skipped " << numbers[i] - 1;
            }
        }
        EXPECT_FALSE(run->FindFrameNumber(numbers.front() - 1));
        EXPECT_FALSE(run->FindFrameNumber(numbers[whole - 1] + 1));

        Start(folder, " loop=yes");
        OpenStreams(shape.color, shape.depth);
        Run(kLeadMs + 3 * kPeriod);
        PlaybackFrame info;
        EXPECT_EQ(kInvalidArgument, transport->FindFrameNumber(numbers[whole - 1] + 1, &info));
        EXPECT_EQ(kInvalidArgument, transport->SeekToFrameNumber(numbers.front() - 1));
        EXPECT_EQ(kInvalidArgument, transport->SeekToFrame(0));
        EXPECT_EQ(kInvalidArgument, transport->SeekToFrame(static_cast<std::uint32_t>(whole + 1)));
        EXPECT_EQ(kInvalidArgument, transport->SeekToTime(-1));
        // Places at the start, in the 1280 x 960 stretch, after it, at the end; by number and by time. A colour
        // timeline's frames of the other resolution are not delivered at all, so that stretch is left out.
        std::vector<std::size_t> sought = {0, 17, whole - 1};
        if (shape.skeleton || !shape.color) sought.push_back(13);
        for (const std::size_t place : sought) {
            SCOPED_TRACE(place);
            for (const bool byTime : {false, true}) {
                ASSERT_EQ(kOk, transport->FindFrameNumber(numbers[place], &info));
                EXPECT_EQ(place + 1, info.frame);
                EXPECT_EQ(stamps[place], info.timeStamp);
                ASSERT_EQ(kOk, byTime ? transport->SeekToTime(info.timeMs + 1) : transport->SeekToFrameNumber(numbers[place]));
                const std::vector<Taken> taken = Run(now + 2);
                auto first = [&](char kind) -> const Taken* {
                    for (const Taken& t : taken)
                        if (t.kind == kind) return &t;
                    return nullptr;
                };
                const char timeline = shape.skeleton ? 's' : shape.color ? 'c' : 'd';
                const Taken* next = first(timeline);
                ASSERT_TRUE(next) << "nothing came after the seek";
                EXPECT_EQ(numbers[place], next->frameNumber);
                EXPECT_EQ(stamps[place], next->timeStamp);
                const Taken* color = first('c');
                // The colour stream shows 640 x 480 only: in the larger stretch its next frame is the first after it.
                if (shape.color && place != 13 && place != whole - 1) {
                    ASSERT_TRUE(color);
                    EXPECT_EQ(numbers[place], color->frameNumber);
                    EXPECT_TRUE(color->bytes == take->PictureOf(numbers[place])) << "the colour frame's bytes";
                }
                if (shape.depth) {
                    const Taken* depth = first('d');
                    ASSERT_TRUE(depth);
                    EXPECT_EQ(numbers[place], depth->frameNumber);
                }
                EXPECT_EQ(numbers[place], Position().shown.frameNumber);
            }
        }
        transport.Reset();
        sensor->Shutdown();
        sensor.Reset();
    }
}

TEST_F(ReplayTransportTest, APausedReplayDeliversNothingAndAStepDeliversExactlyItsFrames)
{
    Record("take", 40, true, true, true);
    Start(base / "take");
    OpenStreams();
    std::vector<Taken> taken = Run(kLeadMs + 19.5 * kPeriod);
    ASSERT_EQ(Numbers(1, 20), NumbersOf(taken, 's'));
    ASSERT_EQ(kOk, transport->Pause());
    PlaybackPosition position = Position();
    EXPECT_FALSE(position.playing);
    EXPECT_EQ(20u, position.shown.frame);
    EXPECT_EQ(numbers[19], position.shown.frameNumber);
    EXPECT_EQ(stamps[19], position.shown.timeStamp);
    EXPECT_EQ(40u, position.frames);

    // Two seconds paused: no stream delivers, and no event is left set.
    taken = Run(now + 2000);
    EXPECT_TRUE(taken.empty()) << taken.size() << " frames came while paused, the first " << taken.front().kind << " "
                               << taken.front().frameNumber;
    EXPECT_FALSE(skeletonEvent.Wait(0) || colorEvent.Wait(0) || depthEvent.Wait(0));
    EXPECT_EQ(20u, Position().shown.frame);

    // Five steps: exactly the next five frames of each stream, then nothing more.
    ASSERT_EQ(kOk, transport->Step(5));
    taken = Run(now + 2000);
    EXPECT_EQ(Numbers(21, 25), NumbersOf(taken, 's'));
    EXPECT_EQ(Numbers(21, 25), NumbersOf(taken, 'c'));
    EXPECT_EQ(Numbers(21, 25), NumbersOf(taken, 'd'));
    EXPECT_EQ(25u, Position().shown.frame);
    EXPECT_FALSE(Position().playing);

    // Three back: the frame three places before, alone, once.
    ASSERT_EQ(kOk, transport->Step(-3));
    taken = Run(now + 2000);
    EXPECT_EQ(Numbers(22, 22), NumbersOf(taken, 's'));
    EXPECT_EQ(Numbers(22, 22), NumbersOf(taken, 'c'));
    EXPECT_EQ(22u, Position().shown.frame);
    EXPECT_EQ(kInvalidArgument, transport->Step(0));

    // Play goes on from there at the recorded pace.
    ASSERT_EQ(kOk, transport->Play());
    EXPECT_TRUE(Position().playing);
    taken = Run(now + 3 * kPeriod + 1);
    EXPECT_EQ(Numbers(23, 25), NumbersOf(taken, 's'));
}

TEST_F(ReplayTransportTest, FramesWaitingBeforeASeekNeverComeAfterIt)
{
    Record("take", 30, true, true, false);
    Start(base / "take");
    OpenStreams(true, false);
    Run(kLeadMs + 4 * kPeriod);
    // Two frames of each stream delivered and not taken yet, and one falling due: the seek drops them all.
    runtime->AdvanceTo(now + 2 * kPeriod);
    ASSERT_TRUE(skeletonEvent.Wait(0));
    ASSERT_EQ(kOk, transport->SeekToFrame(25));
    EXPECT_FALSE(skeletonEvent.Wait(0)) << "the waiting frames were not dropped";
    now += 2 * kPeriod;
    const std::vector<Taken> taken = Run(now + 2.5 * kPeriod);
    EXPECT_EQ(Numbers(25, 27), NumbersOf(taken, 's'));
    EXPECT_EQ(Numbers(25, 27), NumbersOf(taken, 'c'));
    EXPECT_TRUE(Position().playing);
}

TEST_F(ReplayTransportTest, SpeedScalesThePaceFromWhereTheReplayStands)
{
    Record("take", 40, true, false, false);
    Start(base / "take");
    OpenStreams(false, false);
    Run(kLeadMs + 4.5 * kPeriod);
    for (const double speed : {0.0, -1.0, 101.0, 0.001}) EXPECT_EQ(kInvalidArgument, transport->SetSpeed(speed)) << speed;
    ASSERT_EQ(kOk, transport->SetSpeed(4));
    EXPECT_EQ(4.0, Position().speed);
    // Four times as fast: twelve frames in three frame intervals.
    EXPECT_EQ(Numbers(6, 17), NumbersOf(Run(now + 3 * kPeriod), 's'));
    ASSERT_EQ(kOk, transport->SetSpeed(0.25));
    EXPECT_EQ(Numbers(18, 18), NumbersOf(Run(now + 4 * kPeriod), 's'));
}

TEST_F(ReplayTransportTest, StepsStopAtTheEndsOrGoOnIntoTheNextPassOfARunThatLoops)
{
    Record("take", 10, true, false, false);
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        now = 0;
        Start(base / "take", loop ? " loop=yes" : "");
        OpenStreams(false, false);
        ASSERT_EQ(kOk, transport->Pause());
        // Paused before the first frame came: a step back shows the first frame, a step forward goes on from it.
        ASSERT_EQ(kOk, transport->Step(-4));
        EXPECT_EQ(Numbers(1, 1), NumbersOf(Run(now + 500), 's'));
        ASSERT_EQ(kOk, transport->SeekToFrame(8));
        EXPECT_EQ(Numbers(8, 8), NumbersOf(Run(now + 500), 's'));
        ASSERT_EQ(kOk, transport->Step(5));
        const std::vector<std::uint32_t> after = NumbersOf(Run(now + 1000), 's');
        if (loop) {
            std::vector<std::uint32_t> expected = Numbers(9, 10);
            for (std::uint32_t n : Numbers(1, 3)) expected.push_back(n);
            EXPECT_EQ(expected, after);
            EXPECT_EQ(1u, Position().pass);
            EXPECT_EQ(3u, Position().shown.frame);
        } else {
            EXPECT_EQ(Numbers(9, 10), after);
            EXPECT_EQ(10u, Position().shown.frame);
            // Paused at the last frame, the sensor stays: it leaves only when the replay plays past its end.
            EXPECT_EQ(kStatusReady, sensor->Status());
        }
        transport.Reset();
        sensor->Shutdown();
        sensor.Reset();
    }
}

}  // namespace
}  // namespace simulated::testing
