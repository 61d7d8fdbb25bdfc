// The recorder and its writers, pass by pass on the test's own thread: the skeleton, bitmap and raw files byte by
// byte, the run boundaries, the finishing of a kind, failures and the memory budget.
#include "recording/DataSaver.h"
#include "formats/FileLayouts.h"
#include "recording/tests/RecordingFakes.h"

#include <gtest/gtest.h>

#include <algorithm>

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

    WriteResult Pass(RecordedKind kind, bool stopping, std::int32_t format)
    {
        switch (kind) {
        case RecordedKind::Skeleton: return saver->WriteSkeletonFrame(stopping);
        case RecordedKind::Color: return saver->WriteColorFrame(stopping, format);
        case RecordedKind::Depth: break;
        }
        return saver->WriteDepthFrame(stopping, format);
    }
    // Passes until one reports Idle; the results before it, in order.
    std::vector<WriteResult> Drain(RecordedKind kind, bool stopping, std::int32_t format = kFormatBitmap)
    {
        std::vector<WriteResult> results;
        for (WriteResult r = Pass(kind, stopping, format); r != WriteResult::Idle; r = Pass(kind, stopping, format)) {
            results.push_back(r);
        }
        return results;
    }
    static std::vector<WriteResult> Times(std::size_t n, WriteResult r, std::vector<WriteResult> then = {})
    {
        std::vector<WriteResult> results(n, r);
        results.insert(results.end(), then.begin(), then.end());
        return results;
    }

    FakeDisk disk;
    runtime_testing::TestRuntime bones;
    std::unique_ptr<DataSaver> saver = std::make_unique<DataSaver>(disk, &bones);
};

// --- Skeleton files ---

TEST_F(DataSaverTest, ARunOfNSkeletonFramesGivesNRecordsInEachFileNumberedFromOne)
{
    saver->OpenSkeletonFiles(kSkel);
    for (std::uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(saver->PushSkeletonFrame(MakeSkeletonFrame(100 + i, 5000 + i), kSkel));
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
    saver->PushSkeletonFrame(MakeSkeletonFrame(1, 1, /*trackedSlot=*/2), kSkel);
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
        saver->PushSkeletonFrame(frame, kSkel);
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
    for (int i = 0; i < 3; ++i) saver->PushSkeletonFrame(MakeSkeletonFrame(1, 1), kSkel);
    Drain(RecordedKind::Skeleton, true);
    EXPECT_EQ(WriteResult::Idle, saver->WriteSkeletonFrame(true));

    saver->OpenSkeletonFiles(kSkel);
    saver->PushSkeletonFrame(MakeSkeletonFrame(9, 9), kSkel);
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
        saver->PushSkeletonFrame(MakeSkeletonFrame(1, 1), kSkel);
        saver->PushSkeletonFrame(MakeSkeletonFrame(2, 2), kSkel);
        // The failed open shows at once, then each frame; "DONE! " once drained.
        EXPECT_EQ(Times(2, WriteResult::Failed, {WriteResult::Finished}), Drain(RecordedKind::Skeleton, true));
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
    for (std::uint32_t i = 1; i <= 3; ++i) saver->PushSkeletonFrame(MakeSkeletonFrame(i, i), kSkel);
    saver->OpenSkeletonFiles(kOther);
    for (std::uint32_t i = 4; i <= 5; ++i) saver->PushSkeletonFrame(MakeSkeletonFrame(i, i), kOther);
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
    saver->PushSkeletonFrame(MakeSkeletonFrame(6, 6), kSkel);
    EXPECT_EQ(Times(1, WriteResult::Written), Drain(RecordedKind::Skeleton, false));
    saver->OpenSkeletonFiles(kSkel);
    saver->PushSkeletonFrame(MakeSkeletonFrame(7, 7), kSkel);
    EXPECT_EQ(Times(1, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Skeleton, true));
    const std::vector<std::uint8_t> c = disk.Contents(kSkel + u"\\liTimeStamp.binary");
    ASSERT_EQ(2u * 40, c.size());
    EXPECT_EQ(2u, Read64(c, 40));
    EXPECT_EQ(7u, Read64(c, 48));
}

// --- Colour and depth files ---

TEST_F(DataSaverTest, ThreeColourBitmapsAt640x480)
{
    std::vector<TestImage> images;
    for (int i = 0; i < 3; ++i) images.emplace_back(640, 480, i);
    for (const TestImage& image : images) ASSERT_TRUE(saver->PushColorFrame(image.view, kColor));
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
    saver->PushDepthFrame(image.view, values.data(), kDepth);
    EXPECT_EQ(Times(1, WriteResult::Written), Drain(RecordedKind::Depth, false, kFormatBitmap));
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
        ASSERT_TRUE(saver->PushDepthFrame(image.view, values.data(), kDepth));
        ASSERT_EQ(WriteResult::Written, saver->WriteDepthFrame(false, kFormatRaw)) << n;
    }
    EXPECT_EQ(WriteResult::Finished, saver->WriteDepthFrame(true, kFormatRaw));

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
    saver->PushColorFrame(big.view, kColor);
    EXPECT_EQ(Times(1, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Color, true, kFormatRaw));
    EXPECT_EQ(4915200u, disk.Size(kColor + u"\\Color_Raw_0.binary"));

    // At 320 x 240 only the first 76800 values are the frame's; the rest of the 640 x 480 frame is zeros, even
    // where the stream's array still holds values of an older, larger frame.
    const TestImage small(320, 240, 2);
    std::vector<std::uint16_t> values(640 * 480, 4321);
    for (std::size_t i = 0; i < 76800; ++i) values[i] = 1000;
    saver->OpenDepthRawFile(kDepth);
    saver->PushDepthFrame(small.view, values.data(), kDepth);
    EXPECT_EQ(Times(1, WriteResult::Written, {WriteResult::Finished}), Drain(RecordedKind::Depth, true, kFormatRaw));
    const std::vector<std::uint8_t> raw = disk.Contents(kDepth + u"\\Depth_Raw_0.binary");
    ASSERT_EQ(614400u, raw.size());
    EXPECT_EQ(1000, raw[2 * 76799] | raw[2 * 76799 + 1] << 8);
    EXPECT_TRUE(std::all_of(raw.begin() + 2 * 76800, raw.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(DataSaverTest, ASecondBitmapRunAfterTheFirstFinishedNumbersFromOneAgain)
{
    const TestImage a(8, 8, 1);
    const TestImage b(8, 8, 2);
    saver->PushColorFrame(a.view, kColor);
    saver->PushColorFrame(a.view, kColor);
    Drain(RecordedKind::Color, true);
    EXPECT_EQ(WriteResult::Idle, saver->WriteColorFrame(true, kFormatBitmap));
    saver->PushColorFrame(b.view, kColor);
    Drain(RecordedKind::Color, true);
    const std::vector<std::uint8_t> first = disk.Contents(kColor + u"\\1_Color.bmp");
    EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), first.begin() + 54));
    EXPECT_EQ(2, disk.Creations(kColor + u"\\1_Color.bmp"));
    EXPECT_EQ(1, disk.Creations(kColor + u"\\2_Color.bmp"));
}

TEST_F(DataSaverTest, AKindThatIsNotStoppingNumbersOnIntoItsNextRun)
{
    // A background frame, then a run in the same folder: the background bitmap is not overwritten.
    const TestImage image(8, 8, 1);
    saver->PushColorFrame(image.view, kColor);
    EXPECT_EQ(Times(1, WriteResult::Written), Drain(RecordedKind::Color, false));
    saver->PushColorFrame(image.view, kColor);
    EXPECT_EQ(Times(1, WriteResult::Written), Drain(RecordedKind::Color, false));
    EXPECT_EQ(1, disk.Creations(kColor + u"\\1_Color.bmp"));
    EXPECT_TRUE(disk.Exists(kColor + u"\\2_Color.bmp"));
}

TEST_F(DataSaverTest, TheFormatIsReadAtEachPassAndARawFileIsBegunWhenNoneIsOpen)
{
    const TestImage image(4, 4, 3);
    for (int i = 0; i < 4; ++i) saver->PushColorFrame(image.view, kColor);
    EXPECT_EQ(WriteResult::Written, saver->WriteColorFrame(false, kFormatBitmap));
    EXPECT_EQ(WriteResult::Written, saver->WriteColorFrame(false, kFormatRaw));
    EXPECT_EQ(WriteResult::Written, saver->WriteColorFrame(false, kFormatRaw));
    EXPECT_EQ(WriteResult::Written, saver->WriteColorFrame(true, kFormatBitmap));
    EXPECT_EQ(WriteResult::Finished, saver->WriteColorFrame(true, kFormatBitmap));
    EXPECT_TRUE(disk.Exists(kColor + u"\\1_Color.bmp"));
    EXPECT_TRUE(disk.Exists(kColor + u"\\4_Color.bmp"));
    EXPECT_EQ(2u * 64, disk.Size(kColor + u"\\Color_Raw_0.binary"));
}

TEST_F(DataSaverTest, FailedWritesAreReportedAndTheNextFrameIsTried)
{
    const TestImage image(16, 16, 1);
    // A bitmap that cannot be created: that frame fails, the next one goes on with the next number.
    disk.refuse = [](const std::u16string& p) { return p == kColor + u"\\1_Color.bmp"; };
    saver->PushColorFrame(image.view, kColor);
    saver->PushColorFrame(image.view, kColor);
    EXPECT_EQ((std::vector<WriteResult>{WriteResult::Failed, WriteResult::Written}), Drain(RecordedKind::Color, false));
    EXPECT_TRUE(disk.Exists(kColor + u"\\2_Color.bmp"));

    // A raw file that cannot be opened, and then a full disk: raw frames are Failed, never Written.
    disk.refuse = [](const std::u16string& p) { return p == kDepth + u"\\Depth_Raw_0.binary"; };
    std::vector<std::uint16_t> values(640 * 480, 1);
    saver->OpenDepthRawFile(kDepth);
    saver->PushDepthFrame(image.view, values.data(), kDepth);
    EXPECT_EQ((std::vector<WriteResult>{WriteResult::Failed}), Drain(RecordedKind::Depth, false, kFormatRaw));
    disk.refuse = nullptr;
    saver->PushDepthFrame(image.view, values.data(), kDepth);
    EXPECT_EQ(Times(1, WriteResult::Written), Drain(RecordedKind::Depth, false, kFormatRaw));
    disk.capacity = 0;
    for (int i = 0; i < 3; ++i) saver->PushDepthFrame(image.view, values.data(), kDepth);
    EXPECT_EQ(Times(3, WriteResult::Failed, {WriteResult::Failed}), Drain(RecordedKind::Depth, true, kFormatRaw));
    // What was written before the disk filled is still there.
    EXPECT_EQ(614400u, disk.Size(kDepth + u"\\Depth_Raw_0.binary"));
}

TEST_F(DataSaverTest, APictureSmallerThanItsSizeIsNeverReadPastItsEnd)
{
    TestImage image(64, 64, 1);
    image.view.bufferSize = 100;
    saver->PushColorFrame(image.view, kColor);
    saver->PushColorFrame(image.view, kColor);
    EXPECT_EQ(WriteResult::Failed, saver->WriteColorFrame(false, kFormatBitmap));
    EXPECT_EQ(WriteResult::Failed, saver->WriteColorFrame(false, kFormatRaw));
    EXPECT_FALSE(disk.Exists(kColor + u"\\1_Color.bmp"));
}

TEST_F(DataSaverTest, PastTheMemoryBudgetFramesAreDroppedAndCounted)
{
    RecorderLimits limits;
    limits.colorBytes = 3 * (64 * 4 + 64);
    limits.skeletonBytes = 2 * 2628;
    limits.depthBytes = 614400 + 64 + 16;
    saver = std::make_unique<DataSaver>(disk, &bones, limits);
    const TestImage image(8, 8, 1);
    std::vector<std::uint16_t> values(640 * 480, 1);
    int colorQueued = 0;
    int skeletonQueued = 0;
    for (int i = 0; i < 5; ++i) {
        colorQueued += saver->PushColorFrame(image.view, kColor);
        skeletonQueued += saver->PushSkeletonFrame(MakeSkeletonFrame(1, 1), kSkel);
    }
    EXPECT_EQ(3, colorQueued);
    EXPECT_EQ(2, skeletonQueued);
    EXPECT_FALSE(saver->PushDepthFrame(image.view, values.data(), kDepth));
    EXPECT_EQ(2u, saver->Dropped().color);
    EXPECT_EQ(3u, saver->Dropped().skeleton);
    EXPECT_EQ(1u, saver->Dropped().depth);
    EXPECT_EQ(3u, saver->QueuedFrames().color);

    // The writer makes room again.
    EXPECT_EQ(WriteResult::Written, saver->WriteColorFrame(false, kFormatBitmap));
    EXPECT_TRUE(saver->PushColorFrame(image.view, kColor));
    Drain(RecordedKind::Color, true);
    EXPECT_EQ(0u, saver->QueuedBytes().color);
    EXPECT_EQ(2u, saver->Dropped().color);
}

TEST_F(DataSaverTest, AFinishedKindIsIdleUntilItsNextFrame)
{
    const TestImage image(4, 4, 1);
    EXPECT_EQ(WriteResult::Finished, saver->WriteColorFrame(true, kFormatBitmap));
    EXPECT_EQ(WriteResult::Idle, saver->WriteColorFrame(true, kFormatBitmap));
    EXPECT_EQ(WriteResult::Idle, saver->WriteColorFrame(false, kFormatBitmap));
    saver->PushColorFrame(image.view, kColor);
    EXPECT_EQ(WriteResult::Written, saver->WriteColorFrame(false, kFormatBitmap));
    EXPECT_TRUE(disk.Exists(kColor + u"\\1_Color.bmp"));
}

TEST_F(DataSaverTest, TheBackgroundTableGoesIntoTheBaseFolder)
{
    std::vector<std::uint16_t> values(640 * 480, 2000);
    EXPECT_TRUE(saver->WriteBackground(values.data(), u"D:\\KinectData"));
    const std::vector<std::uint8_t> table = disk.Contents(u"D:\\KinectData\\BackGround.csv");
    const std::string text(table.begin(), table.end());
    EXPECT_EQ("-1.120320,0.840240,2.000000\r\n", text.substr(0, 29));
    EXPECT_FALSE(saver->WriteBackground(values.data(), u"D:\\KinectData\\missing"));
    EXPECT_FALSE(saver->WriteBackground(values.data(), std::u16string(250, u'a')));
}

}  // namespace
