// The recorder and its writers, pass by pass on the test's own thread: the skeleton, bitmap and raw files byte by
// byte, the run boundaries, the finishing of a kind, failures and the memory budget.
#include "recording/DataSaver.h"
#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "formats/RunManifest.h"
#include "recording/BackgroundTable.h"
#include "recording/tests/RecordingFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <tuple>

namespace {

const std::u16string kSkel = u"D:\\KinectData\\Skel";
const std::u16string kColor = u"D:\\KinectData\\Color";
const std::u16string kDepth = u"D:\\KinectData\\Depth";
const std::u16string kOther = u"D:\\KinectData\\other";

class DataSaverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const std::u16string& folder : {std::u16string(u"D:\\KinectData"), kSkel, kColor, kDepth, kOther}) {
            disk.AddFolder(folder);
        }
    }

    WriteResult Pass(RecordedKind kind, bool stopping)
    {
        switch (kind) {
        case RecordedKind::Skeleton: return saver->WriteSkeletonFrame(stopping);
        case RecordedKind::Color: return saver->WriteColorFrame(stopping);
        case RecordedKind::Depth: break;
        }
        return saver->WriteDepthFrame(stopping);
    }
    // Passes until one reports Idle; the results before it, in order.
    std::vector<WriteResult> Drain(RecordedKind kind, bool stopping)
    {
        std::vector<WriteResult> results;
        for (WriteResult r = Pass(kind, stopping); r != WriteResult::Idle; r = Pass(kind, stopping)) {
            results.push_back(r);
        }
        return results;
    }
    static FrameTarget At(const std::u16string& folder, std::int32_t format = kFormatBitmap)
    {
        return {folder, nullptr, format, false};
    }
    std::chrono::steady_clock::time_point now{};
    static std::vector<WriteResult> Times(std::size_t n, WriteResult r, std::vector<WriteResult> then = {})
    {
        std::vector<WriteResult> results(n, r);
        results.insert(results.end(), then.begin(), then.end());
        return results;
    }

    // The skeleton's reserve only where a test is about it.
    static RecorderLimits NoReserve()
    {
        RecorderLimits limits;
        limits.skeletonReserveBytes = 0;
        return limits;
    }

    FakeDisk disk;
    runtime_testing::TestRuntime bones;
    std::unique_ptr<DataSaver> saver = std::make_unique<DataSaver>(disk, &bones, NoReserve());
};

// --- Skeleton files ---

TEST_F(DataSaverTest, ARunOfNSkeletonFramesGivesNRecordsInEachFileNumberedFromOne)
{
    saver->OpenSkeletonFiles(kSkel);
    for (std::uint32_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(saver->PushSkeletonFrame(MakeSkeletonFrame(100 + i, 5000 + i), At(kSkel)));
    }
    EXPECT_EQ(Times(5, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Skeleton, true));

    EXPECT_EQ(5u * 1920, disk.Size(kSkel + u"\\Joint_Position.binary"));
    EXPECT_EQ(5u * 1920, disk.Size(kSkel + u"\\Joint_Orientation.binary"));
    const std::vector<std::uint8_t> times = disk.Contents(kSkel + u"\\liTimeStamp.binary");
    ASSERT_EQ(5u * 40, times.size());
    for (std::uint64_t k = 0; k < 5; ++k) {
        EXPECT_EQ(k + 1, Read64(times, k * 40));
        EXPECT_EQ(100 + k, Read64(times, k * 40 + 8));
        EXPECT_EQ(5000 + k, Read64(times, k * 40 + 32));
    }
    EXPECT_FALSE(disk.IsOpen(kSkel + u"\\Joint_Position.binary"));
}

TEST_F(DataSaverTest, PositionsHoldXYZAndTheJointStateAsAFloat)
{
    saver->OpenSkeletonFiles(kSkel);
    saver->PushSkeletonFrame(MakeSkeletonFrame(1, 1, /*trackedSlot=*/2), At(kSkel));
    EXPECT_EQ(Times(1, WriteResult::Written), Drain(RecordedKind::Skeleton, false));
    saver.reset();
    const std::vector<std::uint8_t> positions = disk.Contents(kSkel + u"\\Joint_Position.binary");
    ASSERT_EQ(1920u, positions.size());

    // Joint 3 of slot 2 starts at byte 2 x 320 + 3 x 16.
    EXPECT_FLOAT_EQ(2.03f, ReadFloat(positions, 688));
    EXPECT_FLOAT_EQ(-2.0f, ReadFloat(positions, 692));
    EXPECT_FLOAT_EQ(2.3f, ReadFloat(positions, 696));
    // A tracking state of 2 is the float 2.0.
    EXPECT_EQ((std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x40}),
              std::vector<std::uint8_t>(positions.begin() + 700, positions.begin() + 704));
    // Slots without a tracked skeleton still take their full block.
    EXPECT_FLOAT_EQ(5.19f, ReadFloat(positions, 5 * 320 + 19 * 16));
    EXPECT_FLOAT_EQ(0.0f, ReadFloat(positions, 5 * 320 + 19 * 16 + 12));
}

TEST_F(DataSaverTest, OrientationsAreWYZXAndZeroForSlotsWithoutBones)
{
    for (bool failUntracked : {false, true}) {
        SCOPED_TRACE(failUntracked);
        bones.failUntracked = failUntracked;
        saver = std::make_unique<DataSaver>(disk, &bones);
        saver->OpenSkeletonFiles(kSkel);
        // Slot 0 is tracked, so a slot after it would show left-over bones if the area were not cleared.
        const runtime::SkeletonFrame frame = MakeSkeletonFrame(1, 1, /*trackedSlot=*/0);
        saver->PushSkeletonFrame(frame, At(kSkel));
        Drain(RecordedKind::Skeleton, true);
        const std::vector<std::uint8_t> o = disk.Contents(kSkel + u"\\Joint_Orientation.binary");
        ASSERT_EQ(1920u, o.size());
        for (int j = 0; j < runtime::kJointCount; ++j) {
            const runtime::Vector4 q = runtime_testing::TestRuntime::BoneQuaternion(frame.skeletons[0], j);
            EXPECT_FLOAT_EQ(q.w, ReadFloat(o, j * 16));
            EXPECT_FLOAT_EQ(q.y, ReadFloat(o, j * 16 + 4));
            EXPECT_FLOAT_EQ(q.z, ReadFloat(o, j * 16 + 8));
            EXPECT_FLOAT_EQ(q.x, ReadFloat(o, j * 16 + 12));
        }
        EXPECT_TRUE(std::all_of(o.begin() + 320, o.end(), [](std::uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(12, bones.boneCalls.load());
}

TEST_F(DataSaverTest, ASecondRunAfterTheFirstFinishedStartsItsFilesAfresh)
{
    saver->OpenSkeletonFiles(kSkel);
    for (int i = 0; i < 3; ++i) saver->PushSkeletonFrame(MakeSkeletonFrame(1, 1), At(kSkel));
    Drain(RecordedKind::Skeleton, true);
    EXPECT_EQ(WriteResult::Idle, saver->WriteSkeletonFrame(true));

    saver->OpenSkeletonFiles(kSkel);
    saver->PushSkeletonFrame(MakeSkeletonFrame(9, 9), At(kSkel));
    EXPECT_EQ(Times(1, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Skeleton, true));
    const std::vector<std::uint8_t> times = disk.Contents(kSkel + u"\\liTimeStamp.binary");
    ASSERT_EQ(40u, times.size());
    EXPECT_EQ(1u, Read64(times, 0));
    EXPECT_EQ(9u, Read64(times, 8));
}

TEST_F(DataSaverTest, AStoppedKindFinishesOnceDrainedAlsoWhenItsRunQueuedNoFrame)
{
    // Never queued anything: the first stopping pass finishes.
    EXPECT_EQ(WriteResult::Finished, saver->WriteSkeletonFrame(true));
    EXPECT_EQ(WriteResult::Idle, saver->WriteSkeletonFrame(true));
    // A run that opened its files and queued no frame is finished too, and its files are closed.
    saver->OpenSkeletonFiles(kSkel);
    EXPECT_EQ(Times(0, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Skeleton, true));
    EXPECT_TRUE(disk.Exists(kSkel + u"\\Joint_Position.binary"));
    EXPECT_FALSE(disk.IsOpen(kSkel + u"\\Joint_Position.binary"));
    // Not stopping: the writer waits for frames.
    saver->OpenSkeletonFiles(kSkel);
    EXPECT_EQ(WriteResult::Idle, saver->WriteSkeletonFrame(false));
    EXPECT_TRUE(disk.IsOpen(kSkel + u"\\Joint_Position.binary"));
}

TEST_F(DataSaverTest, AFrameThatCannotGoIntoEverySkeletonFileIsFailed)
{
    for (const char16_t* refused : {u"\\Joint_Position.binary", u"\\Joint_Orientation.binary",
                                    u"\\liTimeStamp.binary"}) {
        SCOPED_TRACE(Narrow(refused));
        const std::u16string path = kSkel + refused;
        disk.refuse = [path](const std::u16string& p) { return p == path; };
        saver = std::make_unique<DataSaver>(disk, &bones);
        saver->OpenSkeletonFiles(kSkel);
        saver->PushSkeletonFrame(MakeSkeletonFrame(1, 1), At(kSkel));
        saver->PushSkeletonFrame(MakeSkeletonFrame(2, 2), At(kSkel));
        // The failed open shows at once, then each frame, and the run ends failed, never "DONE! ".
        EXPECT_EQ(Times(3, WriteResult::Failed), Drain(RecordedKind::Skeleton, true));
        // The files that did open stay in step with each other: no frame went into only some of them.
        for (const char16_t* name : {u"\\Joint_Position.binary", u"\\Joint_Orientation.binary",
                                     u"\\liTimeStamp.binary"}) {
            EXPECT_EQ(0u, disk.Size(kSkel + name));
        }
    }
}

TEST_F(DataSaverTest, ANewRunBeforeTheOldOneDrainedLosesNoFrame)
{
    // Run A in Skel, not yet written, then run B elsewhere: A's frames go to A's files, which are then closed.
    saver->OpenSkeletonFiles(kSkel);
    for (std::uint32_t i = 1; i <= 3; ++i) saver->PushSkeletonFrame(MakeSkeletonFrame(i, i), At(kSkel));
    saver->OpenSkeletonFiles(kOther);
    for (std::uint32_t i = 4; i <= 5; ++i) saver->PushSkeletonFrame(MakeSkeletonFrame(i, i), At(kOther));
    EXPECT_EQ(Times(5, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Skeleton, true));

    const std::vector<std::uint8_t> a = disk.Contents(kSkel + u"\\liTimeStamp.binary");
    const std::vector<std::uint8_t> b = disk.Contents(kOther + u"\\liTimeStamp.binary");
    ASSERT_EQ(3u * 40, a.size());
    ASSERT_EQ(2u * 40, b.size());
    EXPECT_EQ(3u, Read64(a, 80 + 8));
    EXPECT_EQ(1u, Read64(b, 0));  // B numbers from 1
    EXPECT_EQ(4u, Read64(b, 8));
    EXPECT_FALSE(disk.IsOpen(kSkel + u"\\liTimeStamp.binary"));
    EXPECT_EQ(1, disk.Creations(kSkel + u"\\liTimeStamp.binary"));

    // Run C starts afresh after B finished; run D, started in the folder of C while C is still being written,
    // carries on in C's files instead of truncating them.
    saver->OpenSkeletonFiles(kSkel);
    saver->PushSkeletonFrame(MakeSkeletonFrame(6, 6), At(kSkel));
    EXPECT_EQ(Times(1, WriteResult::Written), Drain(RecordedKind::Skeleton, false));
    saver->OpenSkeletonFiles(kSkel);
    saver->PushSkeletonFrame(MakeSkeletonFrame(7, 7), At(kSkel));
    EXPECT_EQ(Times(1, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Skeleton, true));
    const std::vector<std::uint8_t> c = disk.Contents(kSkel + u"\\liTimeStamp.binary");
    ASSERT_EQ(2u * 40, c.size());
    EXPECT_EQ(2u, Read64(c, 40));
    EXPECT_EQ(7u, Read64(c, 48));
}

// The skeleton files reach the disk while the run goes on, at most a flush interval after their records came, and a
// full disk loses whole frames only: every file holds whole records in step, and writing resumes when room returns.
TEST_F(DataSaverTest, SkeletonRecordsReachTheDiskWithinTheFlushIntervalAndSurviveAFullDisk)
{
    RecorderLimits limits;
    saver = std::make_unique<DataSaver>(disk, &bones, limits, [this] { return now; });
    const std::u16string positions = kSkel + u"\\Joint_Position.binary";
    const std::u16string times = kSkel + u"\\liTimeStamp.binary";
    saver->OpenSkeletonFiles(kSkel);
    for (std::uint32_t i = 1; i <= 3; ++i) saver->PushSkeletonFrame(MakeSkeletonFrame(i, i), At(kSkel));
    EXPECT_EQ(Times(3, WriteResult::Written), Drain(RecordedKind::Skeleton, false));
    // Still buffered until the interval has passed; then on the disk with the files still open, as a kill finds them.
    EXPECT_EQ(0u, disk.Size(positions));
    now += limits.flushInterval;
    EXPECT_EQ(WriteResult::Idle, saver->WriteSkeletonFrame(false));
    EXPECT_EQ(3u * 1920, disk.Size(positions));
    EXPECT_EQ(3u * 40, disk.Size(times));
    EXPECT_TRUE(disk.IsOpen(positions));

    // The disk fills part way through a record: the flush fails and says so, the frames that do not fit are lost,
    // and nothing after that says "Recording " or "DONE! " in this run.
    disk.capacity = disk.Used() + 1000;
    for (std::uint32_t i = 4; i <= 200; ++i) saver->PushSkeletonFrame(MakeSkeletonFrame(i, i), At(kSkel));
    now += limits.flushInterval;
    const std::vector<WriteResult> results = Drain(RecordedKind::Skeleton, false);
    const auto firstFailure = std::find(results.begin(), results.end(), WriteResult::Failed);
    ASSERT_NE(results.end(), firstFailure);
    EXPECT_GT(firstFailure - results.begin(), 0);
    EXPECT_TRUE(std::all_of(firstFailure, results.end(), [](WriteResult r) { return r == WriteResult::Failed; }));
    // Room again (a file deleted): the records left behind go out first, then new frames.
    disk.capacity = SIZE_MAX;
    saver->PushSkeletonFrame(MakeSkeletonFrame(300, 300), At(kSkel));
    EXPECT_EQ(Times(1, WriteResult::Failed), Drain(RecordedKind::Skeleton, false));
    EXPECT_EQ(Times(1, WriteResult::Failed), Drain(RecordedKind::Skeleton, true));
    const std::vector<std::uint8_t> stamps = disk.Contents(times);
    ASSERT_EQ(0u, stamps.size() % 40);
    ASSERT_EQ(disk.Size(positions) / 1920, stamps.size() / 40);
    ASSERT_EQ(disk.Size(kSkel + u"\\Joint_Orientation.binary") / 1920, stamps.size() / 40);
    // The records count 1, 2, 3, ... without a gap; the frame numbers show which frames were lost.
    for (std::size_t k = 0; k < stamps.size() / 40; ++k) EXPECT_EQ(k + 1, Read64(stamps, k * 40));
    EXPECT_EQ(300u, Read64(stamps, stamps.size() - 40 + 8));
}

// A disk that fills and stays full to the end of the run, wherever in the records it fills: the three skeleton files
// end with the same whole number of records, numbered 1, 2, 3, ..., and the run counts exactly those.
TEST_F(DataSaverTest, ADiskFullToTheEndLeavesTheSkeletonFilesInStepAndCountsWhatTheyHold)
{
    for (std::size_t room : {std::size_t{0}, std::size_t{1000}, std::size_t{1920 * 40 + 700},
                             std::size_t{1920 * 150 + 1920 * 149 + 40 * 3 + 17}}) {
        SCOPED_TRACE(room);
        FakeDisk full;
        full.AddFolder(u"D:\\KinectData");
        full.AddFolder(kSkel);
        DataSaver recorder(full, &bones);
        std::optional<FolderClaim> claim = FolderClaim::Take(full, u"D:\\KinectData");
        ASSERT_TRUE(claim);
        RunPlan plan;
        plan.kinds[0] = true;
        std::u16string error;
        const std::shared_ptr<RunRecord> run =
            RunRecord::Start(full, {u"D:\\KinectData", 1, u"D:\\KinectData"}, {}, std::move(*claim), plan, &error);
        ASSERT_TRUE(run) << Narrow(error);
        recorder.AnnounceRun(RecordedKind::Skeleton, kSkel, run, true);
        full.capacity = full.Used() + room;
        for (std::uint32_t i = 1; i <= 300; ++i) recorder.PushSkeletonFrame(MakeSkeletonFrame(i, i * 33), {kSkel, run});
        while (recorder.WriteSkeletonFrame(true) != WriteResult::Idle) {
        }
        ASSERT_TRUE(run->Complete());
        const std::vector<std::uint8_t> stamps = full.Contents(kSkel + u"\\liTimeStamp.binary");
        const std::size_t records = stamps.size() / 40;
        EXPECT_EQ(records * 40, stamps.size());
        EXPECT_EQ(records * 1920, full.Size(kSkel + u"\\Joint_Position.binary"));
        EXPECT_EQ(records * 1920, full.Size(kSkel + u"\\Joint_Orientation.binary"));
        EXPECT_LT(records, 300u);
        for (std::size_t k = 0; k < records; ++k) EXPECT_EQ(k + 1, Read64(stamps, k * 40));
        const RunStatus status = run->Status();
        EXPECT_EQ(records, status.kinds[0].written);
        EXPECT_FALSE(status.kinds[0].failure.empty());
        EXPECT_EQ(records * (1920 + 1920 + 40), status.bytesWritten);
    }
}

// --- Colour and depth files ---

TEST_F(DataSaverTest, ThreeColourBitmapsAt640x480)
{
    std::vector<TestImage> images;
    for (int i = 0; i < 3; ++i) images.emplace_back(640, 480, i);
    for (const TestImage& image : images) ASSERT_TRUE(saver->PushColorFrame(image.view, At(kColor)));
    EXPECT_EQ(Times(3, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Color, true));

    for (int i = 0; i < 3; ++i) {
        const std::vector<std::uint8_t> file = disk.Contents(kColor + u"\\" + (i == 0 ? u"1" : i == 1 ? u"2" : u"3") +
                                                             u"_Color.bmp");
        ASSERT_EQ(1228854u, file.size()) << i;
        EXPECT_EQ(1228854u, Read32(file, 2));
        EXPECT_EQ((std::vector<std::uint8_t>{0x20, 0xFE, 0xFF, 0xFF}),
                  std::vector<std::uint8_t>(file.begin() + 22, file.begin() + 26));
        EXPECT_TRUE(std::equal(images[i].bytes.begin(), images[i].bytes.end(), file.begin() + 54)) << i;
    }
    EXPECT_EQ(3u, disk.FilesUnder(kColor).size());
}

TEST_F(DataSaverTest, DepthBitmapsAreNamedInLowerCaseAndHoldTheDisplayImage)
{
    const TestImage image(320, 240, 5);
    std::vector<std::uint16_t> values(640 * 480, 1234);
    saver->PushDepthFrame(image.view, values.data(), At(kDepth));
    EXPECT_EQ(Times(1, WriteResult::Written), Drain(RecordedKind::Depth, false));
    const std::vector<std::uint8_t> file = disk.Contents(kDepth + u"\\1_depth.bmp");
    ASSERT_EQ(54u + 320 * 240 * 4, file.size());
    EXPECT_EQ(320u, Read32(file, 18));
    EXPECT_EQ(static_cast<std::uint32_t>(-240), Read32(file, 22));
    EXPECT_TRUE(std::equal(image.bytes.begin(), image.bytes.end(), file.begin() + 54));
}

TEST_F(DataSaverTest, FourHundredFiftyRawDepthFramesFillFilesOf200Then201ThenTheRest)
{
    const TestImage image(640, 480, 0);
    std::vector<std::uint16_t> values(640 * 480);
    saver->OpenDepthRawFile(kDepth);
    for (int n = 1; n <= 450; ++n) {
        std::fill(values.begin(), values.end(), static_cast<std::uint16_t>(n));
        ASSERT_TRUE(saver->PushDepthFrame(image.view, values.data(), At(kDepth, kFormatRaw)));
        ASSERT_EQ(WriteResult::Written, saver->WriteDepthFrame(false)) << n;
    }
    EXPECT_EQ(WriteResult::Finished, saver->WriteDepthFrame(true));

    const std::size_t frame = 614400;
    EXPECT_EQ(200 * frame, disk.Size(kDepth + u"\\Depth_Raw_0.binary"));
    EXPECT_EQ(201 * frame, disk.Size(kDepth + u"\\Depth_Raw_1.binary"));
    EXPECT_EQ(49 * frame, disk.Size(kDepth + u"\\Depth_Raw_2.binary"));
    EXPECT_EQ(3u, disk.FilesUnder(kDepth).size());
    // Each frame is its depth values, little-endian: frame 201 opens file 1, frame 402 file 2.
    const std::vector<std::uint8_t> second = disk.Contents(kDepth + u"\\Depth_Raw_1.binary");
    EXPECT_EQ(201, second[0] | second[1] << 8);
    EXPECT_EQ(401, second[200 * frame] | second[200 * frame + 1] << 8);
    const std::vector<std::uint8_t> third = disk.Contents(kDepth + u"\\Depth_Raw_2.binary");
    EXPECT_EQ(402, third[0] | third[1] << 8);
    EXPECT_EQ(450, third[third.size() - 2] | third[third.size() - 1] << 8);
}

TEST_F(DataSaverTest, RawFrameSizesFollowTheColourResolutionButNotTheDepthResolution)
{
    const TestImage big(1280, 960, 1);
    saver->OpenColorRawFile(kColor);
    saver->PushColorFrame(big.view, At(kColor, kFormatRaw));
    EXPECT_EQ(Times(1, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Color, true));
    EXPECT_EQ(4915200u, disk.Size(kColor + u"\\Color_Raw_0.binary"));

    // At 320 x 240 only the first 76800 values are the frame's; the rest of the 640 x 480 frame is zeros, even
    // where the stream's array still holds values of an older, larger frame.
    const TestImage small(320, 240, 2);
    std::vector<std::uint16_t> values(640 * 480, 4321);
    for (std::size_t i = 0; i < 76800; ++i) values[i] = 1000;
    saver->OpenDepthRawFile(kDepth);
    saver->PushDepthFrame(small.view, values.data(), At(kDepth, kFormatRaw));
    EXPECT_EQ(Times(1, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Depth, true));
    const std::vector<std::uint8_t> raw = disk.Contents(kDepth + u"\\Depth_Raw_0.binary");
    ASSERT_EQ(614400u, raw.size());
    EXPECT_EQ(1000, raw[2 * 76799] | raw[2 * 76799 + 1] << 8);
    EXPECT_TRUE(std::all_of(raw.begin() + 2 * 76800, raw.end(), [](std::uint8_t b) { return b == 0; }));
}

// A resolution change starts the next raw file, so a reader that splits a file by one frame size is never wrong;
// the file begun for the new size holds as many frames as a run's first.
TEST_F(DataSaverTest, ARawFileNeverMixesFrameSizes)
{
    struct Case {
        RecordedKind kind;
        std::u16string folder;
        const char16_t* name;
    };
    const Case cases[] = {{RecordedKind::Color, kColor, u"\\Color_Raw_"},
                          {RecordedKind::Depth, kDepth, u"\\Depth_Raw_"}};
    const TestImage vga(640, 480, 1);
    const TestImage qvga(320, 240, 2);
    std::vector<std::uint16_t> values(640 * 480, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        auto push = [&](const TestImage& image) {
            if (c.kind == RecordedKind::Color) return saver->PushColorFrame(image.view, At(c.folder, kFormatRaw));
            return saver->PushDepthFrame(image.view, values.data(), At(c.folder, kFormatRaw));
        };
        saver->AnnounceRun(c.kind, c.folder, nullptr, true);
        for (int i = 0; i < 2; ++i) push(vga);
        for (int i = 0; i < 201; ++i) push(qvga);
        push(vga);
        EXPECT_EQ(Times(204, WriteResult::Written, {WriteResult::Finished}), Drain(c.kind, true));
        const std::size_t vgaFrame = c.kind == RecordedKind::Color ? 640 * 480 * 4 : 614400;
        const std::size_t qvgaFrame = c.kind == RecordedKind::Color ? 320 * 240 * 4 : 614400;
        EXPECT_EQ(2 * vgaFrame, disk.Size(c.folder + c.name + u"0.binary"));
        EXPECT_EQ(200 * qvgaFrame, disk.Size(c.folder + c.name + u"1.binary"));
        EXPECT_EQ(1 * qvgaFrame, disk.Size(c.folder + c.name + u"2.binary"));
        EXPECT_EQ(1 * vgaFrame, disk.Size(c.folder + c.name + u"3.binary"));
    }
}

TEST_F(DataSaverTest, ASecondBitmapRunAfterTheFirstFinishedNumbersFromOneAgain)
{
    const TestImage a(8, 8, 1);
    const TestImage b(8, 8, 2);
    saver->PushColorFrame(a.view, At(kColor));
    saver->PushColorFrame(a.view, At(kColor));
    Drain(RecordedKind::Color, true);
    EXPECT_EQ(WriteResult::Idle, saver->WriteColorFrame(true));
    saver->PushColorFrame(b.view, At(kColor));
    Drain(RecordedKind::Color, true);
    const std::vector<std::uint8_t> first = disk.Contents(kColor + u"\\1_Color.bmp");
    EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), first.begin() + 54));
    EXPECT_EQ(2, disk.Creations(kColor + u"\\1_Color.bmp"));
    EXPECT_EQ(1, disk.Creations(kColor + u"\\2_Color.bmp"));
}

TEST_F(DataSaverTest, AKindThatIsNotStoppingNumbersOnIntoItsNextFrames)
{
    const TestImage image(8, 8, 1);
    saver->PushColorFrame(image.view, At(kColor));
    EXPECT_EQ(Times(1, WriteResult::Written), Drain(RecordedKind::Color, false));
    saver->PushColorFrame(image.view, At(kColor));
    EXPECT_EQ(Times(1, WriteResult::Written), Drain(RecordedKind::Color, false));
    EXPECT_EQ(1, disk.Creations(kColor + u"\\1_Color.bmp"));
    EXPECT_TRUE(disk.Exists(kColor + u"\\2_Color.bmp"));
}

// Each frame is written in the form it was queued with, whatever came before or after it; a raw file is begun for
// the first raw frame when none is open, and a bitmap in between takes a number but no raw place.
TEST_F(DataSaverTest, EachFrameIsWrittenInTheFormItWasQueuedWith)
{
    const TestImage image(4, 4, 3);
    for (std::int32_t format : {kFormatBitmap, kFormatRaw, kFormatRaw, kFormatBitmap, kFormatRaw}) {
        saver->PushColorFrame(image.view, At(kColor, format));
    }
    EXPECT_EQ(Times(5, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Color, true));
    EXPECT_TRUE(disk.Exists(kColor + u"\\1_Color.bmp"));
    EXPECT_TRUE(disk.Exists(kColor + u"\\4_Color.bmp"));
    EXPECT_FALSE(disk.Exists(kColor + u"\\2_Color.bmp"));
    EXPECT_EQ(3u * 64, disk.Size(kColor + u"\\Color_Raw_0.binary"));
}

// Every written frame has one line in its kind's frame index, saying where it lies and which sensor frame it was.
TEST_F(DataSaverTest, TheFrameIndexHasOneLinePerWrittenFrame)
{
    struct Queued {
        std::uint32_t frameNumber;
        std::int32_t format;
        bool background;
    };
    const Queued queued[] = {{57, kFormatRaw, false}, {58, kFormatRaw, false}, {59, kFormatBitmap, true},
                             {61, kFormatRaw, false}};
    const TestImage image(640, 480, 1);
    std::vector<std::uint16_t> values(640 * 480, 1500);
    std::optional<FolderClaim> claim = FolderClaim::Take(disk, u"D:\\KinectData");
    ASSERT_TRUE(claim);
    RunPlan plan;
    plan.kinds[2] = true;
    plan.formats[2] = kFormatRaw;
    std::u16string error;
    const std::shared_ptr<RunRecord> run =
        RunRecord::Start(disk, {u"D:\\KinectData", 1, u"D:\\KinectData"}, {}, std::move(*claim), plan, &error);
    ASSERT_TRUE(run) << Narrow(error);
    saver->AnnounceRun(RecordedKind::Depth, kDepth, run, true);
    for (const Queued& q : queued) {
        ImageView view = image.view;
        view.frameNumber = q.frameNumber;
        view.timeStamp = q.frameNumber * 33;
        view.imageType = 0;
        saver->PushDepthFrame(view, values.data(), {kDepth, run, q.format, q.background});
    }
    EXPECT_EQ(Times(4, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Depth, true));

    const std::vector<std::uint8_t> bytes = disk.Contents(kDepth + u"\\Depth_Index.csv");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(0u, text.find("file,index,frame_number,time_stamp_ms,width,height,file_format,image_type,role\r\n"));
    const FrameIndex index = ParseFrameIndex(text);
    EXPECT_EQ(0u, index.damagedLine) << index.damage;
    ASSERT_EQ(4u, index.lines.size());
    const std::string files[] = {"Depth_Raw_0.binary", "Depth_Raw_0.binary", "3_depth.bmp", "Depth_Raw_0.binary"};
    const std::uint32_t positions[] = {0, 1, 0, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        const FrameIndexLine& line = index.lines[i];
        EXPECT_EQ(files[i], line.file) << i;
        EXPECT_EQ(positions[i], line.index) << i;
        EXPECT_EQ(queued[i].frameNumber, line.frameNumber) << i;
        EXPECT_EQ(queued[i].frameNumber * 33, line.timeStampMs) << i;
        EXPECT_EQ(640u, line.width);
        EXPECT_EQ(480u, line.height);
        EXPECT_EQ(queued[i].background, line.background) << i;
        EXPECT_EQ(queued[i].format == kFormatRaw ? FrameFileFormat::Raw : FrameFileFormat::Bitmap, line.fileFormat);
    }
    EXPECT_EQ(3u * 614400, disk.Size(kDepth + u"\\Depth_Raw_0.binary"));
}

// Once a file of a kind failed in a run, the run never again looks successful: later frames are still tried (and
// land when they can), but every pass says Failed, the finishing too.
TEST_F(DataSaverTest, AFailedWriteStaysFailedForTheRestOfTheRunWhileLaterFramesAreTried)
{
    const TestImage image(16, 16, 1);
    disk.refuse = [](const std::u16string& p) { return p == kColor + u"\\1_Color.bmp"; };
    saver->PushColorFrame(image.view, At(kColor));
    saver->PushColorFrame(image.view, At(kColor));
    EXPECT_EQ(Times(3, WriteResult::Failed), Drain(RecordedKind::Color, true));
    EXPECT_TRUE(disk.Exists(kColor + u"\\2_Color.bmp"));
    // The next run starts clean.
    disk.refuse = nullptr;
    saver->PushColorFrame(image.view, At(kColor));
    EXPECT_EQ(Times(1, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Color, true));

    // A raw file that cannot be opened, and then a full disk: raw frames are Failed, never Written.
    disk.refuse = [](const std::u16string& p) { return p == kDepth + u"\\Depth_Raw_0.binary"; };
    std::vector<std::uint16_t> values(640 * 480, 1);
    saver->OpenDepthRawFile(kDepth);
    saver->PushDepthFrame(image.view, values.data(), At(kDepth, kFormatRaw));
    EXPECT_EQ((std::vector<WriteResult>{WriteResult::Failed}), Drain(RecordedKind::Depth, false));
    disk.refuse = nullptr;
    saver->PushDepthFrame(image.view, values.data(), At(kDepth, kFormatRaw));
    EXPECT_EQ(Times(1, WriteResult::Failed), Drain(RecordedKind::Depth, false));
    EXPECT_EQ(614400u, disk.Size(kDepth + u"\\Depth_Raw_0.binary"));
    // The disk fills in the middle of a frame (a disk that cannot tell its free space): the part of it that went in
    // is cut off again and that file takes no more; the frames after it go into the next file once there is room.
    disk.tellsFreeSpace = false;
    disk.capacity = disk.Used() + 1000;
    saver->PushDepthFrame(image.view, values.data(), At(kDepth, kFormatRaw));
    EXPECT_EQ(Times(1, WriteResult::Failed), Drain(RecordedKind::Depth, false));
    disk.capacity = SIZE_MAX;
    saver->PushDepthFrame(image.view, values.data(), At(kDepth, kFormatRaw));
    EXPECT_EQ(Times(1, WriteResult::Failed, {WriteResult::Failed}), Drain(RecordedKind::Depth, true));
    EXPECT_EQ(614400u, disk.Size(kDepth + u"\\Depth_Raw_0.binary"));
    EXPECT_EQ(614400u, disk.Size(kDepth + u"\\Depth_Raw_1.binary"));
}

// On a filling disk the big kinds stop first: colour and depth frames are not written while less than the
// skeleton's reserve is free, so the skeleton files go on.
TEST_F(DataSaverTest, ColourAndDepthStopBeforeTheSkeletonWhenTheDiskFills)
{
    RecorderLimits limits;
    limits.skeletonReserveBytes = 100000;
    saver = std::make_unique<DataSaver>(disk, &bones, limits);
    const TestImage image(64, 64, 1);
    std::vector<std::uint16_t> values(640 * 480, 1);
    disk.capacity = 3 * (54 + 64 * 64 * 4) + limits.skeletonReserveBytes + 2000;
    saver->OpenSkeletonFiles(kSkel);
    for (int i = 0; i < 4; ++i) saver->PushColorFrame(image.view, At(kColor));
    for (int i = 0; i < 2; ++i) saver->PushDepthFrame(image.view, values.data(), At(kDepth, kFormatRaw));
    EXPECT_EQ(Times(3, WriteResult::Written, {WriteResult::Failed}), Drain(RecordedKind::Color, false));
    EXPECT_EQ(Times(2, WriteResult::Failed), Drain(RecordedKind::Depth, false));
    for (std::uint32_t i = 1; i <= 20; ++i) saver->PushSkeletonFrame(MakeSkeletonFrame(i, i), At(kSkel));
    EXPECT_EQ(Times(20, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Skeleton, true));
    EXPECT_EQ(20u * 40, disk.Size(kSkel + u"\\liTimeStamp.binary"));
    EXPECT_FALSE(disk.Exists(kColor + u"\\4_Color.bmp"));
}

TEST_F(DataSaverTest, APictureSmallerThanItsSizeIsNeverReadPastItsEnd)
{
    TestImage image(64, 64, 1);
    image.view.bufferSize = 100;
    saver->PushColorFrame(image.view, At(kColor));
    saver->PushColorFrame(image.view, At(kColor, kFormatRaw));
    EXPECT_EQ(WriteResult::Failed, saver->WriteColorFrame(false));
    EXPECT_EQ(WriteResult::Failed, saver->WriteColorFrame(false));
    EXPECT_FALSE(disk.Exists(kColor + u"\\1_Color.bmp"));
}

TEST_F(DataSaverTest, PastTheMemoryBudgetFramesAreDroppedAndCounted)
{
    RecorderLimits limits;
    limits.colorBytes = 3 * (64 * 4 + 64);
    limits.skeletonBytes = 2 * 2628;
    limits.depthBytes = 614400 + 32;
    saver = std::make_unique<DataSaver>(disk, &bones, limits);
    const TestImage image(8, 8, 1);
    std::vector<std::uint16_t> values(640 * 480, 1);
    int colorQueued = 0;
    int skeletonQueued = 0;
    for (int i = 0; i < 5; ++i) {
        colorQueued += saver->PushColorFrame(image.view, At(kColor));
        skeletonQueued += saver->PushSkeletonFrame(MakeSkeletonFrame(1, 1), At(kSkel));
    }
    EXPECT_EQ(3, colorQueued);
    EXPECT_EQ(2, skeletonQueued);
    EXPECT_FALSE(saver->PushDepthFrame(image.view, values.data(), At(kDepth)));
    EXPECT_FALSE(saver->QueueBackgroundTable(values.data(), u"D:\\KinectData", At(kDepth)));
    EXPECT_EQ(2u, saver->Dropped().color);
    EXPECT_EQ(3u, saver->Dropped().skeleton);
    EXPECT_EQ(2u, saver->Dropped().depth);
    EXPECT_EQ(3u, saver->QueuedFrames().color);

    // The writer makes room again.
    EXPECT_EQ(WriteResult::Written, saver->WriteColorFrame(false));
    EXPECT_TRUE(saver->PushColorFrame(image.view, At(kColor)));
    Drain(RecordedKind::Color, true);
    EXPECT_EQ(0u, saver->QueuedBytes().color);
    EXPECT_EQ(2u, saver->Dropped().color);
}

TEST_F(DataSaverTest, AFinishedKindIsIdleUntilItsNextFrame)
{
    const TestImage image(4, 4, 1);
    EXPECT_EQ(WriteResult::Finished, saver->WriteColorFrame(true));
    EXPECT_EQ(WriteResult::Idle, saver->WriteColorFrame(true));
    EXPECT_EQ(WriteResult::Idle, saver->WriteColorFrame(false));
    saver->PushColorFrame(image.view, At(kColor));
    EXPECT_EQ(WriteResult::Written, saver->WriteColorFrame(false));
    EXPECT_TRUE(disk.Exists(kColor + u"\\1_Color.bmp"));
}

// A run that is announced and stopped before any frame came ends "DONE! " too, also after an earlier run of the
// kind disposed of its queues; its files are left as made.
TEST_F(DataSaverTest, AnAnnouncedRunWithoutFramesFinishes)
{
    for (RecordedKind kind : {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth}) {
        EXPECT_EQ(WriteResult::Finished, Pass(kind, true));
        EXPECT_EQ(WriteResult::Idle, Pass(kind, true));
    }
    saver->AnnounceRun(RecordedKind::Skeleton, kSkel, nullptr, true);
    saver->AnnounceRun(RecordedKind::Color, kColor, nullptr, false);
    saver->AnnounceRun(RecordedKind::Depth, kDepth, nullptr, true);
    for (RecordedKind kind : {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth}) {
        EXPECT_EQ(Times(0, WriteResult::Written, {WriteResult::Finished}), Drain(kind, true));
    }
    EXPECT_EQ(0u, disk.Size(kSkel + u"\\liTimeStamp.binary"));
    EXPECT_TRUE(disk.Exists(kDepth + u"\\Depth_Raw_0.binary"));
    // A folder written without a run record has no frame index.
    EXPECT_FALSE(disk.Exists(kColor + u"\\Color_Index.csv"));
}

// The background table is formatted and written by the depth writer, in its place among the depth frames.
TEST_F(DataSaverTest, TheBackgroundTableGoesIntoTheBaseFolder)
{
    std::vector<std::uint16_t> values(640 * 480, 2000);
    const TestImage image(640, 480, 1);
    saver->PushDepthFrame(image.view, values.data(), {kDepth, nullptr, kFormatBitmap, true});
    EXPECT_TRUE(saver->QueueBackgroundTable(values.data(), u"D:\\KinectData", At(kDepth)));
    EXPECT_FALSE(disk.Exists(u"D:\\KinectData\\BackGround.csv"));
    EXPECT_EQ(1u, saver->QueuedFrames().depth);
    EXPECT_EQ(Times(2, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Depth, true));
    const std::vector<std::uint8_t> table = disk.Contents(u"D:\\KinectData\\BackGround.csv");
    const std::string text(table.begin(), table.end());
    EXPECT_EQ("-1.120320,0.840240,2.000000\r\n", text.substr(0, 29));
    EXPECT_EQ(0u, saver->QueuedBytes().depth);
    // A table that cannot be written fails the kind; one whose path is too long is not queued.
    EXPECT_TRUE(saver->QueueBackgroundTable(values.data(), u"D:\\KinectData\\missing", At(kDepth)));
    EXPECT_EQ(Times(1, WriteResult::Failed), Drain(RecordedKind::Depth, false));
    EXPECT_FALSE(saver->QueueBackgroundTable(values.data(), std::u16string(250, u'a'), At(kDepth)));
    EXPECT_TRUE(saver->WriteBackground(values.data(), u"D:\\KinectData"));
    EXPECT_FALSE(saver->WriteBackground(values.data(), u"D:\\KinectData\\missing"));
}

// A run never opens a file that is there for writing: a file of its names that another program put into its folder
// keeps every byte, and the run shows the failure; a second background capture of the run replaces the run's own
// table.
TEST_F(DataSaverTest, ARunNeverOpensAFileThatIsThereForWriting)
{
    struct Case {
        RecordedKind kind;
        std::int32_t format;
        std::u16string theirs;
    };
    const Case cases[] = {
        {RecordedKind::Skeleton, kFormatNone, kSkel + u"\\liTimeStamp.binary"},
        {RecordedKind::Color, kFormatBitmap, kColor + u"\\1_Color.bmp"},
        {RecordedKind::Color, kFormatBitmap, kColor + u"\\Color_Index.csv"},
        {RecordedKind::Depth, kFormatRaw, kDepth + u"\\Depth_Raw_0.binary"},
        {RecordedKind::Depth, kFormatBitmap, u"D:\\KinectData\\BackGround.csv"},
    };
    const TestImage image(640, 480, 1);
    std::vector<std::uint16_t> values(640 * 480, 1500);
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.theirs));
        FakeDisk shared;
        for (const std::u16string& folder : {std::u16string(u"D:\\KinectData"), kSkel, kColor, kDepth}) {
            shared.AddFolder(folder);
        }
        {
            std::unique_ptr<RecordingFile> file = shared.Create(c.theirs);
            ASSERT_TRUE(file && file->Write("theirs", 6) && file->Close());
        }
        DataSaver recorder(shared, &bones);
        std::optional<FolderClaim> claim = FolderClaim::Take(shared, u"D:\\KinectData");
        ASSERT_TRUE(claim);
        RunPlan plan;
        plan.kinds[static_cast<int>(c.kind)] = true;
        plan.formats[static_cast<int>(c.kind)] = c.format;
        std::u16string error;
        const std::shared_ptr<RunRecord> run =
            RunRecord::Start(shared, {u"D:\\KinectData", 1, u"D:\\KinectData"}, {}, std::move(*claim), plan, &error);
        ASSERT_TRUE(run) << Narrow(error);
        const std::u16string folder = c.kind == RecordedKind::Skeleton ? kSkel : c.kind == RecordedKind::Color ? kColor : kDepth;
        recorder.AnnounceRun(c.kind, folder, run, c.format == kFormatRaw);
        for (int i = 0; i < 2; ++i) {
            switch (c.kind) {
            case RecordedKind::Skeleton: recorder.PushSkeletonFrame(MakeSkeletonFrame(1, 1), {folder, run}); break;
            case RecordedKind::Color: recorder.PushColorFrame(image.view, {folder, run, c.format}); break;
            case RecordedKind::Depth:
                recorder.PushDepthFrame(image.view, values.data(), {folder, run, c.format});
                ASSERT_TRUE(recorder.QueueBackgroundTable(values.data(), u"D:\\KinectData", {folder, run}));
                break;
            }
        }
        std::vector<WriteResult> results;
        for (;;) {
            const WriteResult r = c.kind == RecordedKind::Skeleton ? recorder.WriteSkeletonFrame(true)
                                  : c.kind == RecordedKind::Color  ? recorder.WriteColorFrame(true)
                                                                   : recorder.WriteDepthFrame(true);
            if (r == WriteResult::Idle) break;
            results.push_back(r);
        }
        EXPECT_EQ(std::vector<std::uint8_t>({'t', 'h', 'e', 'i', 'r', 's'}), shared.Contents(c.theirs));
        EXPECT_EQ(1, shared.Creations(c.theirs));
        EXPECT_EQ(WriteResult::Failed, results.back()) << "the run ends with its failure, not \"DONE! \"";
        EXPECT_FALSE(run->Status().kinds[static_cast<int>(c.kind)].failure.empty());
    }

    // The run's own table: made by its first background capture, replaced by its second.
    FakeDisk own;
    for (const std::u16string& folder : {std::u16string(u"D:\\KinectData"), kDepth}) own.AddFolder(folder);
    DataSaver recorder(own, &bones);
    std::optional<FolderClaim> claim = FolderClaim::Take(own, u"D:\\KinectData");
    RunPlan plan;
    plan.kinds[2] = true;
    plan.background = true;
    std::u16string error;
    const std::shared_ptr<RunRecord> run =
        RunRecord::Start(own, {u"D:\\KinectData", 1, u"D:\\KinectData"}, {}, std::move(*claim), plan, &error);
    ASSERT_TRUE(run);
    recorder.AnnounceRun(RecordedKind::Depth, kDepth, run, false);
    for (std::uint16_t depth : {std::uint16_t{1000}, std::uint16_t{3000}}) {
        std::fill(values.begin(), values.end(), depth);
        ASSERT_TRUE(recorder.QueueBackgroundTable(values.data(), u"D:\\KinectData", {kDepth, run}));
        EXPECT_EQ(WriteResult::Written, recorder.WriteDepthFrame(false));
    }
    const std::vector<std::uint8_t> table = own.Contents(u"D:\\KinectData\\BackGround.csv");
    const std::string text(table.begin(), table.end());
    EXPECT_EQ(",3.000000\r\n", text.substr(text.find("\r\n") - 9, 11)) << "the second table, at 3 m";
    EXPECT_EQ(307200, std::count(text.begin(), text.end(), '\n'));
}

// The run record hears from every writer: its manifest is written when the run starts, and completed with the
// counts of the files once every kind of the run has ended.
TEST_F(DataSaverTest, TheRunManifestIsCompletedWithTheCountsOnceEveryKindHasEnded)
{
    std::optional<FolderClaim> claim = FolderClaim::Take(disk, u"D:\\KinectData");
    ASSERT_TRUE(claim);
    std::u16string error;
    RunSettings settings{u"sensor-1", true, false, -7};
    RunPlan plan;
    plan.kinds[0] = true;
    plan.kinds[2] = true;
    plan.formats[2] = kFormatRaw;
    std::shared_ptr<RunRecord> run =
        RunRecord::Start(disk, {u"D:\\KinectData", 3, u"D:\\Kinect"}, settings, std::move(*claim), plan, &error);
    ASSERT_TRUE(run) << Narrow(error);
    auto manifest = [&] {
        const std::vector<std::uint8_t> bytes = disk.Contents(u"D:\\KinectData\\Run.json");
        std::string failure;
        std::optional<RunManifest> read = ParseRunManifest(std::string(bytes.begin(), bytes.end()), &failure);
        EXPECT_TRUE(read) << failure;
        return read.value_or(RunManifest{});
    };
    EXPECT_FALSE(manifest().complete);
    EXPECT_EQ("sensor-1", manifest().sensorId);
    // Written at the start with the kinds of the run, so that a run cut short still says what it recorded.
    EXPECT_TRUE(manifest().skeleton.recorded && manifest().depth.recorded);
    EXPECT_EQ("raw", manifest().depth.fileFormat);

    const TestImage image(320, 240, 1);
    std::vector<std::uint16_t> values(640 * 480, 1);
    saver->AnnounceRun(RecordedKind::Skeleton, kSkel, run, true);
    saver->AnnounceRun(RecordedKind::Depth, kDepth, run, true);
    for (std::uint32_t i = 1; i <= 4; ++i) saver->PushSkeletonFrame(MakeSkeletonFrame(i, i), {kSkel, run});
    for (int i = 0; i < 3; ++i) saver->PushDepthFrame(image.view, values.data(), {kDepth, run, kFormatRaw});
    run->SetStepCounts(RecordedKind::Depth, 2, 5);
    Drain(RecordedKind::Skeleton, true);
    EXPECT_FALSE(run->Complete());
    // Nobody else can claim the folder while the run is being written.
    EXPECT_FALSE(FolderClaim::Take(disk, u"d:\\kinectdata"));
    Drain(RecordedKind::Depth, true);
    EXPECT_TRUE(run->Complete());
    EXPECT_TRUE(FolderClaim::Take(disk, u"D:\\KinectData"));

    const RunManifest done = manifest();
    EXPECT_TRUE(done.complete);
    EXPECT_EQ(3u, done.take);
    // Every version took the manifest's name whole; none was written in its place.
    EXPECT_EQ(0, disk.Creations(u"D:\\KinectData\\Run.json"));
    EXPECT_GE(disk.Moves(u"D:\\KinectData\\Run.json"), 2);
    EXPECT_FALSE(disk.Exists(u"D:\\KinectData\\Run.json.tmp"));
    EXPECT_FALSE(done.ended.empty());
    EXPECT_TRUE(done.nearRange);
    EXPECT_EQ(-7, done.tiltDegrees.value_or(0));
    EXPECT_EQ(4u, done.skeleton.framesWritten);
    EXPECT_EQ(3u, done.depth.framesWritten);
    EXPECT_EQ(2u, done.depth.framesDropped);
    EXPECT_EQ(5u, done.depth.framesMissed);
    EXPECT_EQ("raw", done.depth.fileFormat);
    EXPECT_EQ(320u, done.depth.width);
    EXPECT_FALSE(done.color.recorded);
    EXPECT_TRUE(done.depth.failure.empty());
    // The projection constants are those the background table computes with.
    const ManifestProjection& p = done.projection;
    for (const auto& [row, column, millimetres] : {std::tuple<int, int, std::uint16_t>{0, 0, 2000}, {479, 123, 4321}}) {
        const double z = (millimetres >> p.depthShift) / p.depthDivisor;
        const BackgroundPoint point = BackgroundPointAt(row, column, millimetres);
        EXPECT_FLOAT_EQ(point.z, static_cast<float>(z));
        EXPECT_FLOAT_EQ(point.x, static_cast<float>((column - p.centreColumn) * p.pixelFactor * p.radiansPerPixel *
                                                    static_cast<float>(z)));
        EXPECT_FLOAT_EQ(point.y, static_cast<float>((row - p.centreRow) * p.pixelFactor * -p.radiansPerPixel *
                                                    static_cast<float>(z)));
    }
}

}  // namespace
