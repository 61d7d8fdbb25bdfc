// The recording panel's rules: clicks, Capture with its folders and refusals, Stop; and the recording step that
// feeds the recorder from the streams at every stream event.
#include "formats/RunManifest.h"
#include "recording/RecordingPanel.h"
#include "recording/RecordingPaths.h"
#include "recording/RecordingStep.h"
#include "recording/TakeFolders.h"
#include "recording/tests/RecordingFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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
        EXPECT_FALSE(p.announcePending[0] || p.announcePending[1] || p.announcePending[2]);
        EXPECT_FALSE(p.openColorRawFiles || p.openDepthRawFiles || p.recording);
    }
}

TEST_F(RecordingPanelTest, AClickSetsFormatsAtOnceOnFlagsOnlyDuringARunAndAClearedBackGroundWithdrawsItsRequest)
{
    Click(IDC_COLOR_BINARY);
    EXPECT_EQ(kFormatRaw, panel.colorFormat);
    Click(IDC_COLOR_IMAGE);
    EXPECT_EQ(kFormatBitmap, panel.colorFormat);
    Click(IDC_DEPTH_IMAGE);
    EXPECT_EQ(kFormatBitmap, panel.depthFormat);
    Click(IDC_RECORD_SKELETON);
    // Outside a run no kind is switched on: only Capture starts one.
    EXPECT_FALSE(panel.skeletonOn || panel.colorOn || panel.depthOn);
    Click(IDC_BACKGROUND);
    EXPECT_TRUE(panel.backgroundColorPending && panel.backgroundDepthPending);
    Click(IDC_BACKGROUND, false);
    EXPECT_FALSE(panel.backgroundColorPending || panel.backgroundDepthPending);
    // Other ids, and notifications of controls that are not buttons, change nothing.
    panel.HandleCommand(IDC_DRIVE);
    panel.HandleCommand(4711);
    EXPECT_FALSE(panel.recording);

    // During a run a click switches its kind on at once, and clearing the box does not switch it off.
    Click(IDC_RECORD_SKELETON);
    ASSERT_TRUE(panel.Capture());
    Click(IDC_COLOR_BINARY);
    EXPECT_TRUE(panel.colorOn);
    EXPECT_EQ(kFormatRaw, panel.colorFormat);
    Click(IDC_COLOR_BINARY, false);
    EXPECT_TRUE(panel.colorOn);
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
        boxes.checked[IDC_RECORD_SKELETON] = true;
        ASSERT_TRUE(p.Capture()) << Narrow(c.base) << " " << Narrow(boxes.texts[IDC_RECORDING_MESSAGE]);
        EXPECT_EQ(c.base, p.basePath);
        EXPECT_TRUE(p.recording);
        // Every level was created by itself, the parent first, and then the kind's folder, nothing else.
        const std::vector<std::u16string> made = fresh.CreatedFolders();
        ASSERT_GE(made.size(), 2u);
        EXPECT_EQ(c.base, made[made.size() - 2]);
        EXPECT_EQ(c.base + u"\\Skel", made.back());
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
    EXPECT_TRUE(panel.announcePending[0] && panel.announcePending[1] && panel.announcePending[2]);
    EXPECT_TRUE(panel.openColorRawFiles);
    EXPECT_FALSE(panel.openDepthRawFiles);
    EXPECT_EQ(kFormatRaw, panel.colorFormat);
    EXPECT_EQ(kFormatBitmap, panel.depthFormat);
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
    // C:\KinectData\ is 14 characters; every file of the run must stay within 259, in the folder of a later take
    // too.
    const std::size_t room = kMaxPathLength - LongestFileSuffix() - kTakeSuffixLength - 14;
    Type(IDC_FOLDER, std::u16string(room, u'f'));
    controls.checked[IDC_RECORD_SKELETON] = true;
    EXPECT_TRUE(panel.Capture()) << Narrow(Message());
    EXPECT_EQ(kMaxPathLength, panel.basePath.size() + LongestFileSuffix() + kTakeSuffixLength);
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
    panel.announcePending[0] = false;  // the recording step has announced the run
    const std::shared_ptr<RunRecord> run = panel.run;
    for (const char16_t* folder : {u"..", u"a*"}) {
        Type(IDC_FOLDER, folder);
        EXPECT_FALSE(panel.Capture());
        EXPECT_TRUE(panel.recording && panel.skeletonOn);
        EXPECT_FALSE(panel.announcePending[0]);
        EXPECT_EQ(u"C:\\KinectData\\Skel", panel.skeletonPath);
        EXPECT_EQ(run, panel.run);
        // The refusal stays on the message line, above the run's own line.
        EXPECT_NE(std::u16string::npos, Message().find(u"No run was started.\r\nRecording into C:\\KinectData"));
        panel.ShowRunStatus(run->Status());
        EXPECT_NE(std::u16string::npos, Message().find(u"No run was started."));
    }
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
    // A run stopped before its first stream event is still announced, with its files, so that its kinds finish.
    EXPECT_TRUE(panel.announcePending[0] && panel.announcePending[2] && panel.openDepthRawFiles);
    // A second Stop changes nothing.
    panel.Stop();
    EXPECT_TRUE(panel.skeletonStopping && panel.depthStopping);
    // Capture before the writers drained: they carry on as in a run.
    ASSERT_TRUE(panel.Capture());
    EXPECT_FALSE(panel.skeletonStopping || panel.depthStopping);
    EXPECT_TRUE(panel.recording && panel.announcePending[0] && panel.openDepthRawFiles);
    // A Capture without a kind of the run before: that kind ends its part as after Stop.
    controls.checked[IDC_DEPTH_BINARY] = false;
    ASSERT_TRUE(panel.Capture());
    EXPECT_TRUE(panel.depthStopping && !panel.depthOn);
    EXPECT_FALSE(panel.skeletonStopping);
    // Stop with nothing on raises no flag.
    FakeControls none;
    none.texts[IDC_FOLDER] = u"idle";
    RecordingPanel idle(none, disk);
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

    // A kind checked and cleared again before Capture is not in the run: Capture takes the boxes as they are.
    panel.Stop();
    Click(IDC_DEPTH_IMAGE);
    Click(IDC_DEPTH_IMAGE, false);
    Type(IDC_FOLDER, u"run2");
    ASSERT_TRUE(panel.Capture());
    EXPECT_FALSE(panel.depthOn);
    // The boxes still checked from the run before are in it.
    EXPECT_TRUE(panel.skeletonOn && panel.colorOn);
    EXPECT_EQ(platform::FolderState::Missing, disk.QueryFolder(u"C:\\KinectData\\run2\\Depth"));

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

TEST_F(RecordingPanelTest, TheRunsLinesShowEachKindsCountsAndFailures)
{
    controls.checked[IDC_RECORD_SKELETON] = true;
    controls.checked[IDC_DEPTH_IMAGE] = true;
    ASSERT_TRUE(panel.Capture());
    EXPECT_EQ(u"Skeleton: 0 written, 0 missed, 0 dropped", controls.texts[IDC_SKELETON_COUNTS]);
    EXPECT_EQ(u"", controls.texts[IDC_COLOR_COUNTS]);
    EXPECT_EQ(u"Recording into C:\\KinectData", Message());
    RunStatus status = panel.run->Status();
    status.kinds[2].written = 41;
    status.kinds[2].missed = 3;
    status.kinds[2].dropped = 2;
    status.kinds[2].failure = u"Cannot create C:\\KinectData\\Depth\\9_depth.bmp.";
    panel.ShowRunStatus(status);
    EXPECT_EQ(u"Depth: 41 written, 3 missed, 2 dropped", controls.texts[IDC_DEPTH_COUNTS]);
    EXPECT_EQ(u"Recording into C:\\KinectData\r\nDepth: Cannot create C:\\KinectData\\Depth\\9_depth.bmp.", Message());
    // Numbers alone change the lines only every few calls; the run's end at once.
    status.kinds[2].written = 42;
    panel.ShowRunStatus(status);
    EXPECT_EQ(u"Depth: 41 written, 3 missed, 2 dropped", controls.texts[IDC_DEPTH_COUNTS]);
    status.complete = true;
    panel.ShowRunStatus(status);
    EXPECT_EQ(u"Depth: 42 written, 3 missed, 2 dropped", controls.texts[IDC_DEPTH_COUNTS]);
    EXPECT_EQ(0u, Message().find(u"Recorded into C:\\KinectData\r\n"));
}

// A Capture gives folders, paths and requests only to the kinds whose boxes are checked at that moment.
TEST_F(RecordingPanelTest, ACaptureTakesOnlyTheBoxesCheckedNow)
{
    Click(IDC_BACKGROUND);
    Click(IDC_BACKGROUND, false);
    Click(IDC_RECORD_SKELETON);
    Click(IDC_RECORD_SKELETON, false);
    Click(IDC_DEPTH_BINARY);
    ASSERT_TRUE(panel.Capture());
    EXPECT_FALSE(panel.backgroundColorPending || panel.backgroundDepthPending);
    EXPECT_FALSE(panel.skeletonOn || panel.colorOn);
    EXPECT_TRUE(panel.depthOn);
    EXPECT_EQ(kFormatRaw, panel.depthFormat);
    EXPECT_EQ(platform::FolderState::Missing, disk.QueryFolder(u"C:\\KinectData\\Color"));
    EXPECT_EQ(platform::FolderState::Missing, disk.QueryFolder(u"C:\\KinectData\\Skel"));
    const RunStatus status = panel.run->Status();
    EXPECT_TRUE(status.kinds[2].inRun);
    EXPECT_FALSE(status.kinds[0].inRun || status.kinds[1].inRun);
}

// Two recorders and one folder (two sensor windows, or two programs on one disk): the second Capture goes into a take
// of its own beside the first, and touches nothing of the first run, which keeps its claim until it is complete.
TEST_F(RecordingPanelTest, AFolderAnotherRecorderRecordsIntoGetsATakeOfItsOwn)
{
    Type(IDC_FOLDER, u"shared");
    controls.checked[IDC_RECORD_SKELETON] = true;
    ASSERT_TRUE(panel.Capture());
    FakeControls otherBoxes;
    RecordingPanel other(otherBoxes, disk);
    otherBoxes.texts[IDC_FOLDER] = u"SHARED";
    otherBoxes.checked[IDC_COLOR_IMAGE] = true;
    const std::vector<std::uint8_t> manifestBefore = disk.Contents(u"C:\\KinectData\\shared\\Run.json");
    ASSERT_TRUE(other.Capture()) << Narrow(otherBoxes.texts[IDC_RECORDING_MESSAGE]);
    EXPECT_EQ(u"C:\\KinectData\\SHARED (002)", other.basePath);
    EXPECT_EQ(u"C:\\KinectData\\SHARED (002)\\Color", other.colorPath);
    EXPECT_EQ(0u, otherBoxes.texts[IDC_RECORDING_MESSAGE].find(
                      u"Recording into C:\\KinectData\\SHARED (002)\r\nTake 2 of C:\\KinectData\\SHARED"));
    EXPECT_EQ(manifestBefore, disk.Contents(u"C:\\KinectData\\shared\\Run.json"));
    EXPECT_FALSE(disk.HasFolder(u"C:\\KinectData\\shared\\Color"));
    // The same window may capture into its own folder again while its run goes on: the run carries on there.
    const std::shared_ptr<RunRecord> first = panel.run;
    EXPECT_TRUE(panel.Capture());
    EXPECT_EQ(first, panel.run);
    EXPECT_EQ(u"C:\\KinectData\\shared", panel.basePath);
    // Once the first run is complete its folder holds a run, and take 2 is still claimed: a third recorder gets the
    // first free number; and the first window, whose run is complete, does too.
    panel.Stop();
    panel.run->KindEnded(RecordedKind::Skeleton);
    ASSERT_TRUE(panel.run->Complete());
    FakeControls thirdBoxes;
    RecordingPanel third(thirdBoxes, disk);
    thirdBoxes.texts[IDC_FOLDER] = u"shared";
    thirdBoxes.checked[IDC_BACKGROUND] = true;
    ASSERT_TRUE(third.Capture());
    EXPECT_EQ(u"C:\\KinectData\\shared (003)", third.basePath);
    ASSERT_TRUE(panel.Capture());
    EXPECT_EQ(u"C:\\KinectData\\shared (004)", panel.basePath);
    EXPECT_EQ(4u, panel.run->Take());
}

// A tree that could only partly be made, or whose manifest cannot be written, is removed down to what existed.
TEST_F(RecordingPanelTest, AFolderTreeThatCouldOnlyPartlyBeMadeIsRemovedAgain)
{
    struct Case {
        const char* what;
        std::function<bool(const std::u16string&)> refuse;
        std::u16string message;
    };
    const Case cases[] = {
        {"a kind's folder", [](const std::u16string& p) { return p == u"C:\\KinectData\\a\\b\\Depth"; },
         u"Cannot create the folder C:\\KinectData\\a\\b\\Depth. No run was started."},
        {"the manifest", [](const std::u16string& p) { return p == u"C:\\KinectData\\a\\b\\Run.json"; },
         u"Cannot create C:\\KinectData\\a\\b\\Run.json. No run was started."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDisk fresh;
        fresh.AddFolder(u"C:\\KinectData");
        fresh.refuse = c.refuse;
        FakeControls boxes;
        RecordingPanel p(boxes, fresh);
        boxes.texts[IDC_FOLDER] = std::u16string(u"a");
        boxes.texts[IDC_SUBFOLDER] = std::u16string(u"b");
        boxes.checked[IDC_RECORD_SKELETON] = true;
        boxes.checked[IDC_DEPTH_IMAGE] = true;
        EXPECT_FALSE(p.Capture());
        EXPECT_EQ(c.message, boxes.texts[IDC_RECORDING_MESSAGE]);
        for (const char16_t* folder : {u"C:\\KinectData\\a", u"C:\\KinectData\\a\\b", u"C:\\KinectData\\a\\b\\Skel"}) {
            EXPECT_FALSE(fresh.HasFolder(folder)) << Narrow(folder);
        }
        EXPECT_TRUE(fresh.HasFolder(u"C:\\KinectData"));
        EXPECT_FALSE(p.recording);
    }
}

// --- The recording step ---

class RecordingStepTest : public RecordingPanelTest {
protected:
    void Step() { RecordStreamFrames(panel, saver, sources); }
    WriteResult Pass(RecordedKind kind) { return WriterPass(saver, panel, kind, false); }
    // A stream event that brings a new frame of every kind.
    void Event(std::uint32_t frameNumber)
    {
        sources.skeleton = sources.color = sources.depth = true;
        sources.skeletonFrame = MakeSkeletonFrame(frameNumber, frameNumber * 33);
        sources.colorImage = color.view;
        sources.depthImage = depth.view;
        Step();
    }
    // A take as a user records it: the boxes, Capture, `events` stream events, Stop, and every writer drained. The
    // results of the writer passes, by kind.
    std::vector<WriteResult> Record(const std::u16string& folder, std::initializer_list<int> boxes, int events)
    {
        for (int box : {IDC_RECORD_SKELETON, IDC_COLOR_IMAGE, IDC_COLOR_BINARY, IDC_DEPTH_IMAGE, IDC_DEPTH_BINARY,
                        IDC_BACKGROUND}) {
            controls.checked[box] = false;
        }
        for (int box : boxes) controls.checked[box] = true;
        Type(IDC_FOLDER, folder);
        EXPECT_TRUE(panel.Capture()) << Narrow(Message());
        for (int i = 0; i < events; ++i) Event(++frameNumber);
        panel.Stop();
        Step();
        std::vector<WriteResult> results;
        for (RecordedKind kind : {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth}) {
            for (WriteResult r = Pass(kind); r != WriteResult::Idle; r = Pass(kind)) results.push_back(r);
        }
        Step();
        return results;
    }
    // Every file under `folder`, with its bytes, but those of later takes inside it.
    std::map<std::u16string, std::vector<std::uint8_t>> Files(const std::u16string& folder)
    {
        std::map<std::u16string, std::vector<std::uint8_t>> files;
        for (const std::u16string& path : disk.FilesUnder(folder)) {
            if (path.compare(0, folder.size() + 6, folder + u"\\Take ") != 0) files[path] = disk.Contents(path);
        }
        return files;
    }
    std::optional<RunManifest> Manifest(const std::u16string& folder)
    {
        const std::vector<std::uint8_t> bytes = disk.Contents(folder + u"\\Run.json");
        std::string error;
        return ParseRunManifest(std::string(bytes.begin(), bytes.end()), &error);
    }
    std::uint32_t frameNumber = 0;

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
    EXPECT_FALSE(panel.announcePending[0] || panel.announcePending[1] || panel.announcePending[2]);
    EXPECT_FALSE(panel.openDepthRawFiles);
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

TEST_F(RecordingStepTest, ABackgroundCaptureTakesOneFrameOfEachAndTheDepthWriterWritesTheTable)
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
    // The stream's latest frame is left as it is; the next event takes nothing more.
    EXPECT_TRUE(sources.color && sources.depth);
    Step();
    EXPECT_EQ(1u, saver.QueuedFrames().color);
    EXPECT_EQ(1u, saver.QueuedFrames().depth);
    // The window thread only copied the values.
    EXPECT_FALSE(disk.Exists(u"C:\\KinectData\\BackGround.csv"));
    panel.Stop();
    for (RecordedKind kind : {RecordedKind::Color, RecordedKind::Depth}) {
        while (Pass(kind) != WriteResult::Idle) {
        }
    }
    const std::vector<std::uint8_t> table = disk.Contents(u"C:\\KinectData\\BackGround.csv");
    EXPECT_EQ(307200, std::count(table.begin(), table.end(), '\n'));
    EXPECT_EQ("-1.120320,0.840240,2.000000\r\n", std::string(table.begin(), table.begin() + 29));
    EXPECT_TRUE(disk.Exists(u"C:\\KinectData\\Color\\1_Color.bmp"));
    EXPECT_TRUE(disk.Exists(u"C:\\KinectData\\Depth\\1_depth.bmp"));
    // Both kinds of a background capture end their part: the run is complete, nothing stays "Recording".
    EXPECT_TRUE(panel.run->Complete());
}

// A background capture during a raw depth run writes its own bitmaps; the run's frames, those queued before and
// after it alike, stay raw.
TEST_F(RecordingStepTest, ABackgroundDuringARawRunLeavesTheRunsFormAlone)
{
    controls.checked[IDC_DEPTH_BINARY] = true;
    controls.checked[IDC_COLOR_BINARY] = true;
    ASSERT_TRUE(panel.Capture());
    auto event = [&] {
        sources.color = sources.depth = true;
        sources.colorImage = color.view;
        sources.depthImage = depth.view;
        Step();
    };
    event();
    event();
    Click(IDC_BACKGROUND);
    EXPECT_TRUE(panel.backgroundColorPending);
    event();
    EXPECT_FALSE(panel.backgroundColorPending || panel.backgroundDepthPending);
    EXPECT_EQ(kFormatRaw, panel.colorFormat);
    EXPECT_EQ(kFormatRaw, panel.depthFormat);
    event();
    EXPECT_EQ(5u, saver.QueuedFrames().color);
    EXPECT_EQ(5u, saver.QueuedFrames().depth);
    panel.Stop();
    for (RecordedKind kind : {RecordedKind::Color, RecordedKind::Depth}) {
        while (Pass(kind) != WriteResult::Idle) {
        }
    }
    EXPECT_EQ(4u * 640 * 480 * 4, disk.Size(u"C:\\KinectData\\Color\\Color_Raw_0.binary"));
    EXPECT_EQ(4u * 614400, disk.Size(u"C:\\KinectData\\Depth\\Depth_Raw_0.binary"));
    EXPECT_TRUE(disk.Exists(u"C:\\KinectData\\Color\\4_Color.bmp"));
    EXPECT_TRUE(disk.Exists(u"C:\\KinectData\\Depth\\4_depth.bmp"));
    // The raw file, the background bitmap and the frame index.
    EXPECT_EQ(3u, disk.FilesUnder(u"C:\\KinectData\\Color").size());
    EXPECT_TRUE(disk.Exists(u"C:\\KinectData\\BackGround.csv"));
}

TEST_F(RecordingStepTest, ABackgroundTableThatCannotBeWrittenIsShownOnThePanel)
{
    controls.checked[IDC_BACKGROUND] = true;
    ASSERT_TRUE(panel.Capture());
    disk.refuse = [](const std::u16string& path) { return path == u"C:\\KinectData\\BackGround.csv"; };
    sources.color = sources.depth = true;
    sources.colorImage = color.view;
    sources.depthImage = depth.view;
    Step();
    EXPECT_FALSE(panel.backgroundDepthPending);
    while (Pass(RecordedKind::Depth) != WriteResult::Idle) {
    }
    Step();
    EXPECT_NE(std::u16string::npos,
              Message().find(u"Depth: Cannot write BackGround.csv (is the disk full?)."))
        << Narrow(Message());
    EXPECT_NE(std::u16string::npos, Message().find(u"\r\nBackGround: Cannot write BackGround.csv"));
}

// Per kind, the panel shows what was written, what the sensor numbered but the program never got, and what the
// queues dropped for memory, counted from this run's start.
TEST_F(RecordingStepTest, ThePanelCountsFramesWrittenMissedAndDroppedInThisRun)
{
    RecorderLimits limits;
    limits.colorBytes = 640 * 480 * 4 + 64;
    DataSaver small(disk, &bones, limits);
    controls.checked[IDC_COLOR_IMAGE] = true;
    sources.missed[1] = 10;
    ASSERT_TRUE(panel.Capture());
    for (int i = 0; i < 3; ++i) {
        sources.color = true;
        sources.colorImage = color.view;
        sources.missed[1] += 2;
        RecordStreamFrames(panel, small, sources);
    }
    // The first event of the run sets where its counts start.
    EXPECT_EQ(4u, panel.run->Status().kinds[1].missed);
    EXPECT_EQ(2u, panel.run->Status().kinds[1].dropped);
    panel.Stop();
    while (WriterPass(small, panel, RecordedKind::Color, false) != WriteResult::Idle) {
    }
    RecordStreamFrames(panel, small, sources);
    EXPECT_EQ(u"Color: 1 written, 4 missed, 2 dropped", controls.texts[IDC_COLOR_COUNTS]);
    EXPECT_EQ(0u, Message().find(u"Recorded into C:\\KinectData"));
    // A new run counts afresh.
    ASSERT_TRUE(panel.Capture());
    RecordStreamFrames(panel, small, sources);
    EXPECT_EQ(u"Color: 0 written, 0 missed, 0 dropped", controls.texts[IDC_COLOR_COUNTS]);
}

// A second Capture into the same folder, after the first take ended, goes into a take of its own beside it: every
// byte of the first take stays as it was, the second is whole in its own folder with its own manifest, and the panel
// says where it went. A background capture alone follows the same rule.
TEST_F(RecordingStepTest, ASecondCaptureIntoTheSameFolderLeavesEveryByteOfTheFirstTake)
{
    struct Case {
        const char16_t* folder;
        std::initializer_list<int> boxes;
        const char16_t* probe;
    };
    const Case cases[] = {
        {u"day1", {IDC_RECORD_SKELETON, IDC_COLOR_IMAGE, IDC_DEPTH_BINARY}, u"\\Depth\\Depth_Raw_0.binary"},
        {u"room", {IDC_BACKGROUND}, u"\\Color\\1_Color.bmp"},
        // No folder: the drive's KinectData, whose later takes lie inside it.
        {u"", {IDC_RECORD_SKELETON}, u"\\Skel\\liTimeStamp.binary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.folder));
        const std::u16string chosen = u"C:\\KinectData" + (*c.folder ? u"\\" + std::u16string(c.folder) : u"");
        Record(c.folder, c.boxes, 3);
        const auto first = Files(chosen);
        ASSERT_TRUE(first.count(chosen + c.probe));
        ASSERT_TRUE(first.count(chosen + u"\\Run.json"));

        for (std::uint32_t take = 2; take <= 3; ++take) {
            const std::vector<WriteResult> results = Record(c.folder, c.boxes, 2);
            EXPECT_EQ(results.end(), std::find(results.begin(), results.end(), WriteResult::Failed));
            const std::u16string folder = TakeFolderName(chosen, take);
            EXPECT_EQ(folder, panel.basePath);
            EXPECT_EQ(first, Files(chosen)) << "take 1 is as it was";
            EXPECT_TRUE(disk.Exists(folder + c.probe));
            const std::optional<RunManifest> manifest = Manifest(folder);
            ASSERT_TRUE(manifest);
            EXPECT_TRUE(manifest->complete);
            EXPECT_EQ(take, manifest->take);
            EXPECT_EQ(1u, Manifest(chosen).value_or(RunManifest{}).take);
            EXPECT_EQ(0u, Message().find(u"Recorded into " + folder + u"\r\nTake " + std::u16string(1, u'0' + take) +
                                         u" of " + chosen + u": the earlier takes are kept as they are."))
                << Narrow(Message());
        }
    }
}

// A refused Capture (nothing checked, a device name, a manifest that cannot be made) leaves the labels as they were,
// says why on the message line and never that anything is or was recorded; "Stop" after it changes nothing, and no
// writer ever ends "DONE! ". So it is also after a finished run, whose lines stay as they were.
TEST_F(RecordingStepTest, ARefusedCaptureNeverEndsDoneAndAStopAfterItChangesNothing)
{
    struct Case {
        const char* what;
        std::u16string subfolder;
        bool checkBoxes;
        std::function<bool(const std::u16string&)> refuse;
        std::u16string reason;
    };
    const Case cases[] = {
        {"nothing checked", u"", false, nullptr, u"Nothing is checked to record"},
        {"a device name", u"CON", true, nullptr, u"\"CON\" is a name Windows reserves."},
        {"the manifest cannot be made", u"", true,
         [](const std::u16string& p) { return p.find(u"Run.json") != std::u16string::npos; },
         u"\\Run.json. No run was started."},
    };
    for (bool afterARun : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (afterARun ? ", after a finished run" : ""));
            FakeDisk fresh;
            fresh.AddFolder(u"C:\\KinectData");
            FakeControls boxes;
            RecordingPanel p(boxes, fresh);
            DataSaver recorder(fresh, &bones);
            auto step = [&] { RecordStreamFrames(p, recorder, sources); };
            auto passes = [&] {
                std::vector<WriteResult> results;
                for (RecordedKind kind : {RecordedKind::Skeleton, RecordedKind::Color, RecordedKind::Depth}) {
                    for (WriteResult r = WriterPass(recorder, p, kind, false); r != WriteResult::Idle;
                         r = WriterPass(recorder, p, kind, false)) {
                        results.push_back(r);
                    }
                }
                return results;
            };
            boxes.texts[IDC_FOLDER] = u"a";
            if (afterARun) {
                boxes.Click(p, IDC_RECORD_SKELETON);
                ASSERT_TRUE(p.Capture());
                step();
                p.Stop();
                passes();
                step();
                boxes.Click(p, IDC_RECORD_SKELETON, false);
                ASSERT_EQ(0u, boxes.texts[IDC_RECORDING_MESSAGE].find(u"Recorded into C:\\KinectData\\a"));
            }
            const std::u16string linesBefore = boxes.texts[IDC_RECORDING_MESSAGE];
            const bool stoppingBefore[3] = {p.skeletonStopping, p.colorStopping, p.depthStopping};
            boxes.history.clear();
            boxes.texts[IDC_SUBFOLDER] = c.subfolder;
            // A user checks the boxes one by one before pressing Capture.
            if (c.checkBoxes) {
                boxes.Click(p, IDC_RECORD_SKELETON);
                boxes.Click(p, IDC_COLOR_IMAGE);
            }
            fresh.refuse = c.refuse;
            EXPECT_FALSE(p.Capture());
            const std::u16string message = boxes.texts[IDC_RECORDING_MESSAGE];
            EXPECT_NE(std::u16string::npos, message.find(c.reason)) << Narrow(message);
            // The refusal alone, then the lines of the run before, if any, as they were.
            const std::u16string_view ending = u"No run was started.";
            const std::size_t end = message.find(ending);
            ASSERT_NE(std::u16string::npos, end) << Narrow(message);
            EXPECT_EQ(std::u16string::npos, message.substr(0, end).find(u"Record")) << Narrow(message);
            EXPECT_EQ(afterARun ? u"\r\n" + linesBefore : u"", message.substr(end + ending.size()));
            p.Stop();
            step();
            EXPECT_TRUE(passes().empty()) << "no writer reports anything, \"DONE! \" least of all";
            for (int label : {IDC_SKELETON_WRITER, IDC_COLOR_WRITER, IDC_DEPTH_WRITER}) {
                EXPECT_TRUE(boxes.history[label].empty()) << label;
            }
            EXPECT_EQ(stoppingBefore[0], p.skeletonStopping);
            EXPECT_EQ(stoppingBefore[1], p.colorStopping);
            EXPECT_EQ(stoppingBefore[2], p.depthStopping);
            EXPECT_FALSE(p.recording);
            // Nothing of the refused run is left on the disk.
            EXPECT_FALSE(fresh.HasFolder(u"C:\\KinectData\\a\\Color"));
            EXPECT_FALSE(fresh.HasFolder(u"C:\\KinectData\\a (002)"));
        }
    }
}

// While a take runs the panel shows the time recorded, the data written, the current rate, the free space and the
// time left at that rate, at most four times a second; under two minutes left the message line says so.
TEST_F(RecordingPanelTest, TheProgressLineShowsTimeDataRateFreeSpaceAndTimeLeftAtMostFourTimesASecond)
{
    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    FakeControls boxes;
    RecordingPanel p(boxes, disk, [&] { return now; });
    boxes.checked[IDC_RECORD_SKELETON] = true;
    ASSERT_TRUE(p.Capture());
    disk.capacity = disk.Used() + 5000000000u;
    const std::vector<std::u16string>& shown = boxes.history[IDC_RECORDING_PROGRESS];
    EXPECT_EQ(u"0:00 recorded, 0.0 MB written", boxes.texts[IDC_RECORDING_PROGRESS]) << "a disk that cannot tell";
    now += 250ms;
    p.ShowProgress();
    EXPECT_EQ(u"0:00 recorded, 0.0 MB written\r\n5.00 GB free on the disk", boxes.texts[IDC_RECORDING_PROGRESS]);
    now -= 250ms;
    auto written = [&](std::uint64_t bytes) { p.run->FramesWritten(RecordedKind::Skeleton, nullptr, 1, bytes); };

    // A rate comes with a second of writing; at 50 MB/s 5 GB last 1:40, which is less than two minutes.
    now += 1s;
    written(50000000);
    p.ShowProgress();
    EXPECT_EQ(u"0:01 recorded, 50.0 MB written, 50.0 MB/s\r\n5.00 GB free on the disk, 1:40 left at this rate",
              boxes.texts[IDC_RECORDING_PROGRESS]);
    EXPECT_EQ(0u, boxes.texts[IDC_RECORDING_MESSAGE].find(
                      u"Less than two minutes left: at this rate the disk is full in 1:40.\r\nRecording into"));
    // Calls in between show nothing new: four updates a second at most.
    const std::size_t updates = shown.size();
    for (auto at : {50ms, 100ms, 249ms}) {
        now += at - (at == 50ms ? 0ms : at == 100ms ? 50ms : 100ms);
        written(1000000);
        p.ShowProgress();
    }
    EXPECT_EQ(updates, shown.size());
    now += 1ms;
    p.ShowProgress();
    EXPECT_EQ(updates + 1, shown.size());

    // Slower writing: the time left grows past two minutes and the warning goes. The rate is that of the last two
    // seconds or so.
    for (int i = 0; i < 12; ++i) {
        now += 250ms;
        written(1000000);
        p.ShowProgress();
    }
    EXPECT_EQ(u"0:04 recorded, 65.0 MB written, 4.0 MB/s\r\n5.00 GB free on the disk, 20:50 left at this rate",
              boxes.texts[IDC_RECORDING_PROGRESS]);
    EXPECT_EQ(0u, boxes.texts[IDC_RECORDING_MESSAGE].find(u"Recording into"));

    // Hours left read as hours.
    for (int i = 0; i < 10; ++i) {
        now += 250ms;
        written(250000);
        p.ShowProgress();
    }
    EXPECT_NE(std::u16string::npos, boxes.texts[IDC_RECORDING_PROGRESS].find(u", 1:23:20 left at this rate"))
        << Narrow(boxes.texts[IDC_RECORDING_PROGRESS]);
    // A long take: minutes run on past sixty; after Stop the time stands still, and neither rate nor time left shows.
    now += 75min;
    p.ShowProgress();
    EXPECT_EQ(0u, boxes.texts[IDC_RECORDING_PROGRESS].find(u"75:06 recorded, 67.5 MB written"))
        << Narrow(boxes.texts[IDC_RECORDING_PROGRESS]);
    now += 1s;
    p.Stop();
    now += 10s;
    p.ShowProgress();
    EXPECT_EQ(u"75:07 recorded, 67.5 MB written\r\n5.00 GB free on the disk", boxes.texts[IDC_RECORDING_PROGRESS]);
}

}  // namespace
