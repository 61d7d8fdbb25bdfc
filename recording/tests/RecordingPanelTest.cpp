// The recording panel's rules: clicks, Capture with its folders and refusals, Stop; and the recording step that
// feeds the recorder from the streams at every stream event.
#include "recording/RecordingPanel.h"
#include "recording/RecordingPaths.h"
#include "recording/RecordingStep.h"
#include "recording/tests/RecordingFakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class RecordingPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        disk.AddFolder(u"C:\\KinectData");
    }
    void Click(int id, bool check = true) { controls.Click(panel, id, check); }
    void Type(int id, const std::u16string& text) { controls.texts[id] = text; }
    bool Checked(int id) { return controls.checked[id]; }
    std::u16string Message() { return controls.texts[IDC_RECORDING_MESSAGE]; }

    FakeDisk disk;
    FakeControls controls;
    RecordingPanel panel{controls, disk};
};

// --- Clicks ---

TEST_F(RecordingPanelTest, ClicksKeepImageAndBinaryExclusiveAndBackGroundApart)
{
    struct Case {
        int box;
        std::vector<int> cleared;
    };
    const Case cases[] = {
        {IDC_RECORD_SKELETON, {IDC_BACKGROUND}},
        {IDC_COLOR_IMAGE, {IDC_BACKGROUND, IDC_COLOR_BINARY}},
        {IDC_COLOR_BINARY, {IDC_BACKGROUND, IDC_COLOR_IMAGE}},
        {IDC_DEPTH_IMAGE, {IDC_BACKGROUND, IDC_DEPTH_BINARY}},
        {IDC_DEPTH_BINARY, {IDC_BACKGROUND, IDC_DEPTH_IMAGE}},
        {IDC_BACKGROUND, {IDC_RECORD_SKELETON, IDC_COLOR_IMAGE, IDC_COLOR_BINARY, IDC_DEPTH_IMAGE, IDC_DEPTH_BINARY}},
    };
    const int boxes[] = {IDC_RECORD_SKELETON, IDC_COLOR_IMAGE, IDC_COLOR_BINARY,
                         IDC_DEPTH_IMAGE,     IDC_DEPTH_BINARY, IDC_BACKGROUND};
    for (const Case& c : cases) {
        FakeControls fresh;
        RecordingPanel p(fresh, disk);
        for (int box : boxes) fresh.checked[box] = true;
        p.HandleCommand(c.box);
        for (int box : boxes) {
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), box) != c.cleared.end();
            EXPECT_EQ(!cleared, fresh.checked[box]) << c.box << " " << box;
        }
        // Clicks build no folder and raise no open-files flag.
        EXPECT_TRUE(disk.CreatedFolders().empty());
        EXPECT_FALSE(p.openSkeletonFiles || p.openColorRawFiles || p.openDepthRawFiles || p.recording);
    }
}

TEST_F(RecordingPanelTest, AClickSetsOnFlagsAndFormatsAtOnceAndAClearingClickTakesNothingBack)
{
    Click(IDC_COLOR_BINARY);
    EXPECT_TRUE(panel.colorOn);
    EXPECT_EQ(kFormatRaw, panel.colorFormat.load());
    Click(IDC_COLOR_IMAGE);
    EXPECT_EQ(kFormatBitmap, panel.colorFormat.load());
    Click(IDC_COLOR_IMAGE, false);
    EXPECT_TRUE(panel.colorOn);
    EXPECT_EQ(kFormatBitmap, panel.colorFormat.load());
    Click(IDC_DEPTH_IMAGE);
    EXPECT_EQ(kFormatBitmap, panel.depthFormat.load());
    Click(IDC_RECORD_SKELETON);
    EXPECT_TRUE(panel.skeletonOn && panel.depthOn);
    Click(IDC_BACKGROUND);
    EXPECT_TRUE(panel.backgroundColorPending && panel.backgroundDepthPending);
    // Other ids, and notifications of controls that are not buttons, change nothing.
    panel.HandleCommand(IDC_DRIVE);
    panel.HandleCommand(4711);
    EXPECT_FALSE(panel.recording);
}

// --- Capture and its folders ---

TEST_F(RecordingPanelTest, CaptureBuildsTheBaseFolderLevelByLevel)
{
    struct Case {
        std::u16string drive, folder, subfolder;
        std::u16string base;
    };
    const Case cases[] = {
        {u"", u"", u"", u"C:\\KinectData"},
        {u"D", u"", u"", u"D:\\KinectData"},
        {u"D:", u"", u"", u"D:\\KinectData"},
        {u"D", u"a", u"b", u"D:\\KinectData\\a\\b"},
        {u"D", u"", u"b", u"D:\\KinectData"},
        {u"E", u"study\\day1", u"p03", u"E:\\KinectData\\study\\day1\\p03"},
    };
    for (const Case& c : cases) {
        FakeDisk fresh;
        FakeControls boxes;
        RecordingPanel p(boxes, fresh);
        boxes.texts[IDC_DRIVE] = c.drive;
        boxes.texts[IDC_FOLDER] = c.folder;
        boxes.texts[IDC_SUBFOLDER] = c.subfolder;
        ASSERT_TRUE(p.Capture()) << Narrow(c.base) << " " << Narrow(boxes.texts[IDC_RECORDING_MESSAGE]);
        EXPECT_EQ(c.base, p.basePath);
        EXPECT_TRUE(p.recording);
        // Every level was created by itself, the parent first, and nothing else: no kind was checked.
        const std::vector<std::u16string> made = fresh.CreatedFolders();
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(c.base, made.back());
        for (std::size_t i = 1; i < made.size(); ++i) EXPECT_EQ(0u, made[i].find(made[i - 1] + u"\\"));
        for (int label : {IDC_SKELETON_WRITER, IDC_COLOR_WRITER, IDC_DEPTH_WRITER}) {
            EXPECT_EQ(u" ... ", boxes.texts[label]);
        }
    }
}

TEST_F(RecordingPanelTest, CaptureSetsUpEachCheckedKind)
{
    Type(IDC_DRIVE, u"D");
    Type(IDC_FOLDER, u"a");
    controls.checked[IDC_RECORD_SKELETON] = true;
    controls.checked[IDC_COLOR_BINARY] = true;
    controls.checked[IDC_DEPTH_IMAGE] = true;
    controls.checked[IDC_BACKGROUND] = true;
    ASSERT_TRUE(panel.Capture());
    EXPECT_EQ(u"D:\\KinectData\\a\\Skel", panel.skeletonPath);
    EXPECT_EQ(u"D:\\KinectData\\a\\Color", panel.colorPath);
    EXPECT_EQ(u"D:\\KinectData\\a\\Depth", panel.depthPath);
    EXPECT_TRUE(panel.skeletonOn && panel.colorOn && panel.depthOn);
    EXPECT_TRUE(panel.openSkeletonFiles && panel.openColorRawFiles);
    EXPECT_FALSE(panel.openDepthRawFiles);
    EXPECT_EQ(kFormatRaw, panel.colorFormat.load());
    EXPECT_EQ(kFormatBitmap, panel.depthFormat.load());
    // A background capture never shares a run with other kinds.
    EXPECT_FALSE(Checked(IDC_BACKGROUND));
    EXPECT_FALSE(panel.backgroundColorPending || panel.backgroundDepthPending);
    EXPECT_EQ(platform::FolderState::Folder, disk.QueryFolder(u"D:\\KinectData\\a\\Depth"));
}

TEST_F(RecordingPanelTest, ABackGroundCaptureMakesBothImageFolders)
{
    controls.checked[IDC_BACKGROUND] = true;
    ASSERT_TRUE(panel.Capture());
    EXPECT_TRUE(panel.backgroundColorPending && panel.backgroundDepthPending);
    EXPECT_EQ(u"C:\\KinectData\\Color", panel.colorPath);
    EXPECT_EQ(u"C:\\KinectData\\Depth", panel.depthPath);
    EXPECT_FALSE(panel.colorOn || panel.depthOn || panel.skeletonOn);
    EXPECT_EQ(platform::FolderState::Missing, disk.QueryFolder(u"C:\\KinectData\\Skel"));
}

TEST_F(RecordingPanelTest, BadBoxTextsAreRefusedAndNoRunStarts)
{
    struct Case {
        std::u16string drive, folder, subfolder;
    };
    const Case cases[] = {
        {u"DD", u"", u""},         {u"D:\\", u"", u""},       {u"1", u"", u""},
        {u"", u"\\abs", u""},      {u"", u"C:\\x", u""},      {u"", u"..", u""},
        {u"", u"a\\..\\b", u""},   {u"", u"a*", u""},         {u"", u"con", u""},
        {u"", u"a", u"..\\..\\x"}, {u"", u"a", u"LPT1"},      {u"", u"a", u"b?"},
        {u"", std::u16string(240, u'x'), u""},
        {u"", std::u16string(100, u'x'), std::u16string(120, u'y')},
    };
    for (const Case& c : cases) {
        FakeDisk fresh;
        FakeControls boxes;
        RecordingPanel p(boxes, fresh);
        boxes.texts[IDC_DRIVE] = c.drive;
        boxes.texts[IDC_FOLDER] = c.folder;
        boxes.texts[IDC_SUBFOLDER] = c.subfolder;
        boxes.checked[IDC_RECORD_SKELETON] = true;
        const std::string what = Narrow(c.drive + u"|" + c.folder + u"|" + c.subfolder);
        EXPECT_FALSE(p.Capture()) << what;
        EXPECT_FALSE(p.recording) << what;
        EXPECT_FALSE(p.skeletonOn) << what;
        EXPECT_TRUE(fresh.CreatedFolders().empty()) << what;
        EXPECT_NE(std::u16string::npos, boxes.texts[IDC_RECORDING_MESSAGE].find(u"No run was started.")) << what;
    }
}

TEST_F(RecordingPanelTest, TheLongestFolderThatFitsIsAcceptedAndOneMoreCharacterRefused)
{
    // C:\KinectData\ is 14 characters; every file of the run must stay within 259.
    const std::size_t room = kMaxPathLength - LongestFileSuffix() - 14;
    Type(IDC_FOLDER, std::u16string(room, u'f'));
    EXPECT_TRUE(panel.Capture()) << Narrow(Message());
    EXPECT_EQ(kMaxPathLength, panel.basePath.size() + LongestFileSuffix());
    Type(IDC_FOLDER, std::u16string(room + 1, u'g'));
    panel.Stop();
    EXPECT_FALSE(panel.Capture());
    EXPECT_NE(std::u16string::npos, Message().find(u"too long"));
}

TEST_F(RecordingPanelTest, AFolderThatCannotBeMadeIsShownAtOnceAndNoRunStarts)
{
    disk.refuse = [](const std::u16string& path) { return path == u"C:\\KinectData\\a\\Color"; };
    Type(IDC_FOLDER, u"a");
    controls.checked[IDC_COLOR_IMAGE] = true;
    EXPECT_FALSE(panel.Capture());
    EXPECT_FALSE(panel.recording || panel.colorOn);
    EXPECT_EQ(u"Cannot create the folder C:\\KinectData\\a\\Color. No run was started.", Message());
    // A missing drive fails at the drive's first level.
    Type(IDC_DRIVE, u"Q");
    FakeDisk noDrives;
    noDrives.refuse = [](const std::u16string& path) { return path.compare(0, 2, u"Q:") == 0; };
    RecordingPanel other(controls, noDrives);
    EXPECT_FALSE(other.Capture());
    EXPECT_EQ(u"Cannot create the folder Q:\\KinectData. No run was started.", Message());
}

TEST_F(RecordingPanelTest, ARefusedCaptureDuringARunLeavesTheRunAsItWas)
{
    controls.checked[IDC_RECORD_SKELETON] = true;
    ASSERT_TRUE(panel.Capture());
    panel.openSkeletonFiles = false;  // the recording step has opened the files
    Type(IDC_FOLDER, u"..");
    EXPECT_FALSE(panel.Capture());
    EXPECT_TRUE(panel.recording && panel.skeletonOn);
    EXPECT_FALSE(panel.openSkeletonFiles);
    EXPECT_EQ(u"C:\\KinectData\\Skel", panel.skeletonPath);
}

TEST_F(RecordingPanelTest, StopRaisesTheStoppingFlagOfEachKindThatWasOnAndCaptureLowersThem)
{
    controls.checked[IDC_RECORD_SKELETON] = true;
    controls.checked[IDC_DEPTH_BINARY] = true;
    ASSERT_TRUE(panel.Capture());
    panel.Stop();
    EXPECT_FALSE(panel.recording || panel.skeletonOn || panel.depthOn);
    EXPECT_TRUE(panel.skeletonStopping && panel.depthStopping);
    EXPECT_FALSE(panel.colorStopping);
    EXPECT_FALSE(panel.openSkeletonFiles || panel.openDepthRawFiles);
    // A second Stop changes nothing.
    panel.Stop();
    EXPECT_TRUE(panel.skeletonStopping && panel.depthStopping);
    // Capture before the writers drained: they carry on as in a run.
    ASSERT_TRUE(panel.Capture());
    EXPECT_FALSE(panel.skeletonStopping || panel.depthStopping);
    EXPECT_TRUE(panel.recording && panel.openSkeletonFiles && panel.openDepthRawFiles);
    // Stop with nothing on raises no flag.
    FakeControls none;
    RecordingPanel idle(none, disk);
    ASSERT_TRUE(idle.Capture());
    idle.Stop();
    EXPECT_FALSE(idle.recording || idle.skeletonStopping || idle.colorStopping || idle.depthStopping);
}

TEST_F(RecordingPanelTest, AKindSwitchedOnDuringARunRecordsIntoTheRunsFolder)
{
    Type(IDC_FOLDER, u"run1");
    controls.checked[IDC_RECORD_SKELETON] = true;
    ASSERT_TRUE(panel.Capture());
    EXPECT_TRUE(panel.colorPath.empty());
    Click(IDC_COLOR_IMAGE);
    EXPECT_TRUE(panel.colorOn);
    EXPECT_EQ(u"C:\\KinectData\\run1\\Color", panel.colorPath);
    EXPECT_EQ(platform::FolderState::Folder, disk.QueryFolder(panel.colorPath));

    // The next run's folder for a kind that is only on (checked, then cleared, before Capture) is the new run's.
    panel.Stop();
    Click(IDC_DEPTH_IMAGE);
    Click(IDC_DEPTH_IMAGE, false);
    Type(IDC_FOLDER, u"run2");
    ASSERT_TRUE(panel.Capture());
    EXPECT_TRUE(panel.depthOn);
    EXPECT_EQ(u"C:\\KinectData\\run2\\Depth", panel.depthPath);

    // A folder that cannot be made: the click is taken back and the kind stays off.
    panel.Stop();
    controls.checked[IDC_RECORD_SKELETON] = false;
    Type(IDC_FOLDER, u"run3");
    ASSERT_TRUE(panel.Capture());
    disk.refuse = [](const std::u16string& path) { return path == u"C:\\KinectData\\run3\\Skel"; };
    Click(IDC_RECORD_SKELETON);
    EXPECT_FALSE(panel.skeletonOn);
    EXPECT_FALSE(Checked(IDC_RECORD_SKELETON));
    EXPECT_NE(std::u16string::npos, Message().find(u"Cannot create the folder C:\\KinectData\\run3\\Skel"));
}

TEST_F(RecordingPanelTest, DroppedFramesAreShownOnlyOnceThereAreAny)
{
    panel.ShowDroppedFrames({0, 0, 0});
    EXPECT_TRUE(controls.history[IDC_DROPPED_FRAMES].empty());
    panel.ShowDroppedFrames({0, 12, 3});
    panel.ShowDroppedFrames({0, 12, 3});
    EXPECT_EQ((std::vector<std::u16string>{u"Dropped: Skeleton 0, Color 12, Depth 3"}),
              controls.history[IDC_DROPPED_FRAMES]);
}

// --- The recording step ---

class RecordingStepTest : public RecordingPanelTest {
protected:
    void Step() { RecordStreamFrames(panel, saver, sources); }
    WriteResult Pass(RecordedKind kind) { return WriterPass(saver, panel, kind, false); }

    runtime_testing::TestRuntime bones;
    DataSaver saver{disk, &bones};
    FakeSources sources;
    TestImage color{640, 480, 1};
    TestImage depth{640, 480, 2};
};

TEST_F(RecordingStepTest, WithoutARunEveryEventShowsStoppedAndQueuesNothing)
{
    panel.skeletonOn = panel.colorOn = true;
    panel.backgroundColorPending = panel.backgroundDepthPending = true;
    sources.skeleton = sources.color = true;
    sources.colorImage = color.view;
    Step();
    for (int label : {IDC_SKELETON_BUFFERING, IDC_COLOR_BUFFERING, IDC_DEPTH_BUFFERING}) {
        EXPECT_EQ(u"Stopped ", controls.texts[label]);
    }
    EXPECT_EQ(0u, saver.QueuedFrames().skeleton + saver.QueuedFrames().color + saver.QueuedFrames().depth);
    EXPECT_TRUE(sources.skeleton && sources.color);
    EXPECT_TRUE(panel.backgroundColorPending);
}

TEST_F(RecordingStepTest, EachNewFrameIsQueuedOnceAndConsumed)
{
    controls.checked[IDC_RECORD_SKELETON] = true;
    controls.checked[IDC_COLOR_IMAGE] = true;
    controls.checked[IDC_DEPTH_BINARY] = true;
    ASSERT_TRUE(panel.Capture());
    sources.skeleton = sources.color = sources.depth = true;
    sources.skeletonFrame = MakeSkeletonFrame(1, 1);
    sources.colorImage = color.view;
    sources.depthImage = depth.view;
    Step();
    EXPECT_FALSE(sources.skeleton || sources.color || sources.depth);
    EXPECT_FALSE(panel.openSkeletonFiles || panel.openDepthRawFiles);
    for (int label : {IDC_SKELETON_BUFFERING, IDC_COLOR_BUFFERING, IDC_DEPTH_BUFFERING}) {
        EXPECT_EQ(u"Buffering ", controls.texts[label]);
    }
    // An event without new frames queues nothing and leaves the labels.
    controls.history.clear();
    Step();
    const RecorderCounts queued = saver.QueuedFrames();
    EXPECT_EQ(1u, queued.skeleton);
    EXPECT_EQ(1u, queued.color);
    EXPECT_EQ(1u, queued.depth);
    EXPECT_TRUE(controls.history[IDC_SKELETON_BUFFERING].empty());

    // The skeleton files were opened before the first frame went in, and the raw depth file at the run's start.
    panel.Stop();
    for (RecordedKind kind : {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth}) {
        EXPECT_EQ(WriteResult::Written, Pass(kind));
        EXPECT_EQ(WriteResult::Finished, Pass(kind));
    }
    EXPECT_EQ(1920u, disk.Size(u"C:\\KinectData\\Skel\\Joint_Position.binary"));
    EXPECT_TRUE(disk.Exists(u"C:\\KinectData\\Color\\1_Color.bmp"));
    EXPECT_EQ(614400u, disk.Size(u"C:\\KinectData\\Depth\\Depth_Raw_0.binary"));
}

TEST_F(RecordingStepTest, ARunWithNoKindOnlyLetsTheStreamsFetch)
{
    ASSERT_TRUE(panel.Capture());
    sources.skeleton = sources.color = true;
    sources.colorImage = color.view;
    Step();
    EXPECT_TRUE(sources.skeleton && sources.color);
    EXPECT_TRUE(controls.history[IDC_SKELETON_BUFFERING].empty());
}

TEST_F(RecordingStepTest, ABackgroundCaptureTakesOneFrameOfEachAndWritesTheTable)
{
    controls.checked[IDC_BACKGROUND] = true;
    ASSERT_TRUE(panel.Capture());
    // No frame yet: the request waits.
    Step();
    EXPECT_TRUE(panel.backgroundColorPending && panel.backgroundDepthPending);
    sources.color = sources.depth = true;
    sources.colorImage = color.view;
    sources.depthImage = depth.view;
    std::fill(sources.depthValues.begin(), sources.depthValues.end(), std::uint16_t{2000});
    Step();
    EXPECT_FALSE(panel.backgroundColorPending || panel.backgroundDepthPending);
    EXPECT_EQ(kFormatBitmap, panel.colorFormat.load());
    EXPECT_EQ(kFormatBitmap, panel.depthFormat.load());
    // The stream's latest frame is left as it is; the next event takes nothing more.
    EXPECT_TRUE(sources.color && sources.depth);
    Step();
    EXPECT_EQ(1u, saver.QueuedFrames().color);
    EXPECT_EQ(1u, saver.QueuedFrames().depth);
    const std::vector<std::uint8_t> table = disk.Contents(u"C:\\KinectData\\BackGround.csv");
    EXPECT_EQ(307200, std::count(table.begin(), table.end(), '\n'));
    EXPECT_EQ("-1.120320,0.840240,2.000000\r\n", std::string(table.begin(), table.begin() + 29));
}

TEST_F(RecordingStepTest, ABackgroundDuringARunOfTheSameKindTakesTheFrameJustQueued)
{
    controls.checked[IDC_COLOR_BINARY] = true;
    ASSERT_TRUE(panel.Capture());
    Click(IDC_BACKGROUND);
    EXPECT_TRUE(panel.backgroundColorPending);
    sources.color = sources.depth = true;
    sources.colorImage = color.view;
    sources.depthImage = depth.view;
    Step();
    EXPECT_FALSE(panel.backgroundColorPending || panel.backgroundDepthPending);
    EXPECT_EQ(2u, saver.QueuedFrames().color);
    EXPECT_EQ(1u, saver.QueuedFrames().depth);
    EXPECT_EQ(kFormatBitmap, panel.colorFormat.load());
    EXPECT_TRUE(disk.Exists(u"C:\\KinectData\\BackGround.csv"));
}

TEST_F(RecordingStepTest, ABackgroundTableThatCannotBeWrittenIsShownAtOnce)
{
    controls.checked[IDC_BACKGROUND] = true;
    ASSERT_TRUE(panel.Capture());
    disk.refuse = [](const std::u16string& path) { return path == u"C:\\KinectData\\BackGround.csv"; };
    sources.color = sources.depth = true;
    sources.colorImage = color.view;
    sources.depthImage = depth.view;
    Step();
    EXPECT_EQ(u"Cannot write the background table C:\\KinectData\\BackGround.csv.", Message());
    EXPECT_FALSE(panel.backgroundDepthPending);
}

TEST_F(RecordingStepTest, DropsOfThisRunAreShownOnThePanel)
{
    RecorderLimits limits;
    limits.colorBytes = 640 * 480 * 4 + 64;
    DataSaver small(disk, &bones, limits);
    controls.checked[IDC_COLOR_IMAGE] = true;
    ASSERT_TRUE(panel.Capture());
    for (int i = 0; i < 3; ++i) {
        sources.color = true;
        sources.colorImage = color.view;
        RecordStreamFrames(panel, small, sources);
    }
    EXPECT_EQ(u"Dropped: Skeleton 0, Color 2, Depth 0", controls.texts[IDC_DROPPED_FRAMES]);
    // A new run counts afresh.
    ASSERT_TRUE(panel.Capture());
    RecordStreamFrames(panel, small, sources);
    EXPECT_EQ(u"", controls.texts[IDC_DROPPED_FRAMES]);
}

}  // namespace
