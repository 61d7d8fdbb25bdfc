// The writer loop on a thread of its own against the sensor window's side on the test's thread: label sequences,
// draining after Stop and at close, the separate writers, and a run of frames and run changes under load.
// Runs under ThreadSanitizer too (label "concurrent").
#include "recording/WriterLoop.h"
#include "recording/tests/RecordingFakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits for something another thread does; the bound only keeps a broken build from hanging.
bool WaitUntil(const std::function<bool()>& condition)
{
    // The steady clock keeps the bound at 60 seconds even if the system time is changed during a
    // test.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The condition runs first, so one that already holds returns true without a sleep. It runs
    // again after about every millisecond, on the caller's thread and alongside the writers, so it
    // should only look and change nothing.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class WriterLoopTest : public ::testing::Test {
protected:
    void SetUp() override { disk.AddFolder(u"C:\\KinectData"); }
    // Runs after a failed ASSERT too. The writers use the fixture's members, and destroying a
    // std::thread that was not joined ends the whole process, so they must be joined before the
    // members go.
    void TearDown() override { StopWriters(); }

    void StartWriters(bool separate)
    {
        if (!separate) {
            threads.emplace_back([this] { writerLoop(saver, panel, labels, stop.Get()); });
            return;
        }
        for (unsigned kinds : {kSkeletonWriter, kColorWriter, kDepthWriter}) {
            // The mask is captured by value because each pass of the loop has its own variable,
            // which is gone by the time the thread may read it.
            threads.emplace_back([this, kinds] { writerLoop(saver, panel, labels, stop.Get(), kinds); });
        }
    }
    // May be called twice: after the first call the list is empty, so TearDown finds nothing left
    // to join. Nothing resets the event, so writers started afterwards would begin already told to
    // end.
    void StopWriters()
    {
        stop.Set();
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    }
    // Plays one stream event on the test's thread. The three flags say which kinds have a new
    // frame; the images are filled in regardless and are the same each time, so only the skeleton
    // frame and the depth values carry the number.
    void Event(bool skeleton, bool color, bool depth, int frame)
    {
        sources.skeleton = skeleton;
        sources.skeletonFrame = MakeSkeletonFrame(static_cast<std::uint32_t>(frame), frame);
        sources.color = color;
        sources.colorImage = colorImage.view;
        sources.depth = depth;
        sources.depthImage = depthImage.view;
        std::fill(sources.depthValues.begin(), sources.depthValues.end(), static_cast<std::uint16_t>(frame));
        RecordStreamFrames(panel, saver, sources);
    }
    // Must return void, because the ASSERT macros in its body leave the function with a plain
    // return.
    void RecordThreeOverlappingRuns(bool separate);
    // Looks only at the last text shown and cannot tell which run it came from. A test with
    // several runs must clear the labels between them or join the writers before it trusts the
    // files.
    bool Done(RecordedKind kind)
    {
        const std::vector<std::u16string> shown = labels.Shown(kind);
        return !shown.empty() && shown.back() == u"DONE! ";
    }

    FakeDisk disk;
    runtime_testing::TestRuntime bones;
    FakeControls controls;
    // The panel and the saver are built from the disk, controls and bones, and members are
    // initialised in order of declaration, so those must stay above.
    RecordingPanel panel{controls, disk};
    DataSaver saver{disk, &bones};
    FakeSources sources;
    FakeWriterLabels labels;
    platform::Event stop{true, false};
    std::vector<std::thread> threads;
    // The images can be small: the 614400 bytes expected for each raw depth frame do not follow
    // from 64 x 48 pixels.
    TestImage colorImage{64, 48, 1};
    TestImage depthImage{64, 48, 2};
};

TEST_F(WriterLoopTest, ASkeletonRunShowsRecordingThenDoneAndLeavesTheOtherLabels)
{
    StartWriters(false);
    controls.checked[IDC_RECORD_SKELETON] = true;
    ASSERT_TRUE(panel.Capture());
    // Color and depth frames are offered as well, but only the skeleton box is checked, so their
    // labels must stay untouched. Five frames leave a single "Recording " in the list.
    for (int i = 1; i <= 5; ++i) Event(true, true, true, i);
    panel.Stop();
    ASSERT_TRUE(WaitUntil([&] { return Done(RecordedKind::Skeleton); }));
    EXPECT_EQ((std::vector<std::u16string>{u"Recording ", u"DONE! "}), labels.Shown(RecordedKind::Skeleton));
    EXPECT_TRUE(labels.Shown(RecordedKind::Color).empty());
    EXPECT_TRUE(labels.Shown(RecordedKind::Depth).empty());
    EXPECT_EQ(5u * 1920, disk.Size(u"C:\\KinectData\\Skel\\Joint_Position.binary"));
}

TEST_F(WriterLoopTest, StopWithABacklogShowsDoneOnlyOnceEveryFrameIsWritten)
{
    controls.checked[IDC_COLOR_IMAGE] = true;
    controls.checked[IDC_DEPTH_BINARY] = true;
    ASSERT_TRUE(panel.Capture());
    for (int i = 1; i <= 40; ++i) Event(false, true, true, i);
    panel.Stop();
    // Started only after Stop, so all 40 events are waiting when the loop first looks, and the
    // queues must have held every one of them.
    StartWriters(false);
    ASSERT_TRUE(WaitUntil([&] { return Done(RecordedKind::Color) && Done(RecordedKind::Depth); }));
    EXPECT_EQ((std::vector<std::u16string>{u"Recording ", u"DONE! "}), labels.Shown(RecordedKind::Color));
    // 40 bitmaps and the frame index.
    EXPECT_EQ(41u, disk.FilesUnder(u"C:\\KinectData\\Color").size());
    EXPECT_EQ(40u * 614400, disk.Size(u"C:\\KinectData\\Depth\\Depth_Raw_0.binary"));
    // The writer is still running here, so the file must have been closed by the time "DONE! " was
    // seen, not when the loop ends.
    EXPECT_FALSE(disk.IsOpen(u"C:\\KinectData\\Depth\\Depth_Raw_0.binary"));
}

// A kind whose files could not be opened or written ends with its failure on the label, never "DONE! ", and the
// run's manifest keeps the failure; the kinds that wrote well say "DONE! ".
TEST_F(WriterLoopTest, AKindWithAFailedFileEndsWithItsFailureAndNeverSaysDone)
{
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        // Each pass has its own disk, panel, saver, labels and closing event, since the first pass
        // leaves its event set and its labels and files filled.
        FakeDisk fresh;
        fresh.AddFolder(u"C:\\KinectData");
        // Set before the writers start, because they are the ones that run into it. It matches
        // every skeleton file but just the second bitmap; with more than eleven frames
        // "12_Color.bmp" would match too.
        fresh.refuse = [](const std::u16string& path) {
            return path.find(u"\\Skel\\") != std::u16string::npos || path.find(u"2_Color.bmp") != std::u16string::npos;
        };
        FakeControls boxes;
        RecordingPanel run(boxes, fresh);
        DataSaver recorder(fresh, &bones);
        FakeWriterLabels shown;
        platform::Event closing(true, false);
        std::vector<std::thread> writers;
        for (unsigned kinds : separate ? std::vector<unsigned>{kSkeletonWriter, kColorWriter, kDepthWriter}
                                       : std::vector<unsigned>{kAllWriters}) {
            writers.emplace_back([&, kinds] { writerLoop(recorder, run, shown, closing.Get(), kinds); });
        }
        boxes.checked[IDC_RECORD_SKELETON] = true;
        boxes.checked[IDC_COLOR_IMAGE] = true;
        boxes.checked[IDC_DEPTH_BINARY] = true;
        ASSERT_TRUE(run.Capture());
        for (int i = 1; i <= 3; ++i) {
            // Filled in by hand because Event feeds the fixture's own panel and saver, not this
            // pass's.
            sources.skeleton = sources.color = sources.depth = true;
            sources.skeletonFrame = MakeSkeletonFrame(static_cast<std::uint32_t>(i), i);
            sources.colorImage = colorImage.view;
            sources.depthImage = depthImage.view;
            RecordStreamFrames(run, recorder, sources);
        }
        run.Stop();
        // Waits for the run itself, since two of the three kinds never show "DONE! ". The writers
        // are then joined before labels, status and manifest are read.
        ASSERT_TRUE(WaitUntil([&] { return run.run->Complete(); }));
        closing.Set();
        for (std::thread& writer : writers) writer.join();
        // No skeleton file could be created, so "Recording " never appears before the failure.
        EXPECT_EQ((std::vector<std::u16string>{u" Cannot Open CSV File "}), shown.Shown(RecordedKind::Skeleton));
        // Bitmap 1 brings "Recording ", bitmap 2 the failure. Bitmap 3 is written again, yet
        // neither it nor the end of the run replaces the failure text.
        EXPECT_EQ((std::vector<std::u16string>{u"Recording ", u" Cannot Open Bitmap File "}),
                  shown.Shown(RecordedKind::Color));
        EXPECT_EQ((std::vector<std::u16string>{u"Recording ", u"DONE! "}), shown.Shown(RecordedKind::Depth));
        // Frames after the failed one were still written.
        EXPECT_TRUE(fresh.Exists(u"C:\\KinectData\\Color\\3_Color.bmp"));
        const RunStatus status = run.run->Status();
        EXPECT_EQ(u"Cannot create Color\\2_Color.bmp.", status.kinds[1].failure);
        // Frames 1 and 3 of three.
        EXPECT_EQ(2u, status.kinds[1].written);
        EXPECT_EQ(0u, status.kinds[0].written);
        const std::vector<std::uint8_t> manifest = fresh.Contents(u"C:\\KinectData\\Run.json");
        const std::string text(manifest.begin(), manifest.end());
        // The manifest is JSON, so the path's one backslash appears there as two, which takes four
        // in this literal.
        EXPECT_NE(std::string::npos, text.find("\"failure\": \"Cannot create Skel\\\\Joint_Position.binary.\""))
            << text;
    }
}

// "Stop" after a background capture alone, or before any frame came, ends every kind of the run with "DONE! ".
TEST_F(WriterLoopTest, EveryKindOfAStoppedRunEndsDoneAlsoWithoutFramesOfItsOwn)
{
    StartWriters(false);
    struct Case {
        const char* what;
        int box;
        bool frames;
        std::vector<RecordedKind> kinds;
    };
    const Case cases[] = {
        {"background only", IDC_BACKGROUND, true, {RecordedKind::Color, RecordedKind::Depth}},
        {"skeleton, stopped before its first frame", IDC_RECORD_SKELETON, false, {RecordedKind::Skeleton}},
        {"depth raw, stopped before its first frame", IDC_DEPTH_BINARY, false, {RecordedKind::Depth}},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the "DONE! " that the background case left on the depth label would satisfy
        // the wait of the third case at once.
        labels.Clear();
        controls.checked.clear();
        controls.checked[c.box] = true;
        // Gives case1, case2 and case3, a folder for each run. Adding to '0' yields a digit only
        // up to nine cases.
        controls.texts[IDC_FOLDER] = u"case" + std::u16string(1, static_cast<char16_t>(u'0' + ++folder));
        ASSERT_TRUE(panel.Capture());
        if (c.frames) Event(false, true, true, folder);
        // "Stop" may come before the run's first stream event; the event after it still announces the run.
        panel.Stop();
        Event(false, false, false, folder);
        ASSERT_TRUE(WaitUntil([&] { return panel.run->Complete(); }));
        // Waited for separately, so the test does not depend on the label being set before the run
        // counts as complete.
        for (RecordedKind kind : c.kinds) ASSERT_TRUE(WaitUntil([&] { return Done(kind); })) << static_cast<int>(kind);
    }
    EXPECT_TRUE(disk.Exists(u"C:\\KinectData\\case1\\BackGround.csv"));
    EXPECT_TRUE(disk.Exists(u"C:\\KinectData\\case2\\Skel\\liTimeStamp.binary"));
    // A run without frames still creates its files, and they stay empty.
    EXPECT_EQ(0u, disk.Size(u"C:\\KinectData\\case2\\Skel\\liTimeStamp.binary"));
    EXPECT_TRUE(disk.Exists(u"C:\\KinectData\\case3\\Depth\\Depth_Raw_0.binary"));
}

TEST_F(WriterLoopTest, ClosingDuringARunWritesEverythingQueuedAndClosesTheFiles)
{
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        FakeDisk fresh;
        fresh.AddFolder(u"C:\\KinectData");
        FakeControls boxes;
        RecordingPanel run(boxes, fresh);
        DataSaver recorder(fresh, &bones);
        platform::Event closing(true, false);
        boxes.checked[IDC_RECORD_SKELETON] = true;
        boxes.checked[IDC_COLOR_IMAGE] = true;
        boxes.checked[IDC_DEPTH_BINARY] = true;
        ASSERT_TRUE(run.Capture());
        for (int i = 1; i <= 30; ++i) {
            sources.skeleton = sources.color = sources.depth = true;
            sources.skeletonFrame = MakeSkeletonFrame(static_cast<std::uint32_t>(i), i);
            sources.colorImage = colorImage.view;
            sources.depthImage = depthImage.view;
            RecordStreamFrames(run, recorder, sources);
        }
        // The window closes without "Stop": the writers are told to end while everything is still queued.
        closing.Set();
        // Each loop finds the event already set when it begins, so it must empty its queues before
        // it obeys.
        std::vector<std::thread> writers;
        if (separate) {
            for (unsigned kinds : {kSkeletonWriter, kColorWriter, kDepthWriter}) {
                writers.emplace_back([&, kinds] { writerLoop(recorder, run, labels, closing.Get(), kinds); });
            }
        } else {
            writers.emplace_back([&] { writerLoop(recorder, run, labels, closing.Get()); });
        }
        // The only wait in this test: no label is checked, so a loop that never ended would hang
        // here.
        for (std::thread& writer : writers) writer.join();

        EXPECT_EQ(30u * 40, fresh.Size(u"C:\\KinectData\\Skel\\liTimeStamp.binary"));
        EXPECT_EQ(31u, fresh.FilesUnder(u"C:\\KinectData\\Color").size());
        EXPECT_EQ(30u * 614400, fresh.Size(u"C:\\KinectData\\Depth\\Depth_Raw_0.binary"));
        EXPECT_FALSE(fresh.IsOpen(u"C:\\KinectData\\Skel\\liTimeStamp.binary"));
        EXPECT_FALSE(fresh.IsOpen(u"C:\\KinectData\\Depth\\Depth_Raw_0.binary"));
        const RecorderCounts left = recorder.QueuedFrames();
        EXPECT_EQ(0u, left.skeleton + left.color + left.depth);
    }
}

TEST_F(WriterLoopTest, WithSeparateWritersASlowDepthWriteDoesNotHoldUpSkeletonWriting)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Installed before the writers start, as it runs on the thread that writes. Only depth bitmaps
    // are held; once release is set, later ones pass straight through because the predicate
    // already holds.
    disk.beforeWrite = [&](const std::u16string& path) {
        if (path.find(u"_depth.bmp") == std::u16string::npos) return;
        std::unique_lock<std::mutex> lock(mutex);
        released.wait_for(lock, 60s, [&] { return release; });
    };
    StartWriters(true);
    controls.checked[IDC_RECORD_SKELETON] = true;
    controls.checked[IDC_DEPTH_IMAGE] = true;
    ASSERT_TRUE(panel.Capture());
    for (int i = 1; i <= 10; ++i) Event(true, false, true, i);
    // Every skeleton frame is taken and written while the first depth bitmap is still held up.
    const bool skeletonWritten = WaitUntil([&] { return saver.QueuedFrames().skeleton == 0; });
    {
        // Changed under the mutex the waiting writer checks it with, so the wake-up cannot fall
        // between its check and its sleep.
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    // Checked only after the release: a failed ASSERT before it would leave the depth writer
    // waiting on locals of a test that has returned.
    EXPECT_TRUE(skeletonWritten);
    panel.Stop();
    ASSERT_TRUE(WaitUntil([&] { return Done(RecordedKind::Depth) && Done(RecordedKind::Skeleton); }));
    EXPECT_EQ(11u, disk.FilesUnder(u"C:\\KinectData\\Depth").size());
    EXPECT_EQ(10u * 40, disk.Size(u"C:\\KinectData\\Skel\\liTimeStamp.binary"));
}

// Three runs of every kind, each begun before the previous one has drained, written while the frames come in.
void WriterLoopTest::RecordThreeOverlappingRuns(bool separate)
{
    StartWriters(separate);
    // Runs on across the three runs, from 1 to 180, whereas the records in each run's files must
    // start again from 1.
    int frame = 0;
    int perRun[3] = {0, 0, 0};
    const char16_t* const folders[] = {u"one", u"two", u"three"};
    for (int runIndex = 0; runIndex < 3; ++runIndex) {
        controls.texts[IDC_FOLDER] = folders[runIndex];
        controls.checked[IDC_RECORD_SKELETON] = true;
        controls.checked[IDC_COLOR_IMAGE] = true;
        controls.checked[IDC_DEPTH_BINARY] = true;
        // The second run starts while the first is still queued; the third after a Stop that has not drained.
        if (runIndex == 2) panel.Stop();
        // For the second run no Stop came before, so Capture must itself accept a new run while
        // one is still recording.
        ASSERT_TRUE(panel.Capture());
        for (int i = 0; i < 60; ++i) {
            // Color comes with every other event, 30 of the 60 in each run.
            Event(true, i % 2 == 0, true, ++frame);
            ++perRun[runIndex];
        }
    }
    panel.Stop();
    ASSERT_TRUE(WaitUntil([&] {
        return Done(RecordedKind::Skeleton) && Done(RecordedKind::Color) && Done(RecordedKind::Depth);
    }));
    // The "DONE! " seen above may belong to an earlier run. Joining the writers makes sure that
    // everything queued is on the disk before the sizes are compared.
    StopWriters();
    for (int runIndex = 0; runIndex < 3; ++runIndex) {
        const std::u16string base = u"C:\\KinectData\\" + std::u16string(folders[runIndex]);
        const auto frames = static_cast<std::size_t>(perRun[runIndex]);
        EXPECT_EQ(frames * 40, disk.Size(base + u"\\Skel\\liTimeStamp.binary"));
        // 60 / 2 + 1 = 31: thirty bitmaps and the frame index.
        EXPECT_EQ(frames / 2 + 1, disk.FilesUnder(base + u"\\Color").size());
        EXPECT_EQ(frames * 614400, disk.Size(base + u"\\Depth\\Depth_Raw_0.binary"));
        // Each run's records count from 1 in its own files.
        const std::vector<std::uint8_t> times = disk.Contents(base + u"\\Skel\\liTimeStamp.binary");
        // On an empty file the subtraction below would wrap round to a huge offset.
        ASSERT_FALSE(times.empty());
        EXPECT_EQ(1u, Read64(times, 0));
        // Records are 40 bytes, so the last of 60 starts at 2400 - 40 = 2360 and must hold 60.
        EXPECT_EQ(frames, Read64(times, times.size() - 40));
    }
}

TEST_F(WriterLoopTest, OverlappingRunsUnderLoadAllLandInTheirRunsFiles) { RecordThreeOverlappingRuns(false); }

TEST_F(WriterLoopTest, OverlappingRunsUnderLoadWithSeparateWriters) { RecordThreeOverlappingRuns(true); }

}  // namespace
