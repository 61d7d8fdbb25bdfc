// The runtime with its own threads and the real clock: frames from the producer thread, status callbacks from the
// runtime's thread, and the program's other threads calling the operations they use (also run under TSan).
#include "runtime/simulated/tests/TestSupport.h"

#include "formats/FileLayouts.h"
#include "formats/FrameIndex.h"
#include "platform/Event.h"
#include "runtime/Playback.h"
#include "recording/SkeletonBlocks.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;

// Generous: a missing frame fails the test instead of hanging it, nothing is timed.
constexpr std::uint32_t kPatienceMs = 5000;

// Builds the runtime from scenario text. The tests leave it to the runtime's own threads to
// produce frames and report statuses; none of them advances a clock itself.
std::unique_ptr<SimulatedRuntime> RealRuntime(const std::string& scenario)
{
    return CreateFromScenarioText(scenario, "concurrent.scenario");
}

// Takes eight frames from each of three streams, in lockstep: every pass waits for a colour, a
// depth and a skeleton frame in turn. The numbers must rise strictly but may have gaps, so a frame
// missed while the loop waits on another stream does no harm.
TEST(ConcurrencyTest, FramesComeFromTheRuntimeThread)
{
    auto runtime = RealRuntime("sensor a people=2\n");
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    platform::Event colorEvent(true, false), depthEvent(true, false), skeletonEvent(true, false);
    StreamHandle color = InvalidStream(), depth = InvalidStream();
    ASSERT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &color), kOk);
    ASSERT_EQ(sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution320x240, 0, 2, depthEvent.Get(), &depth), kOk);
    ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);

    std::uint32_t lastColor = 0, lastDepth = 0, lastSkeleton = 0;
    // Starts below zero so that a first frame stamped 0 still passes the strict comparison; the
    // frame numbers start from 0 instead, so the first frame must be numbered 1 or higher.
    std::int64_t lastStamp = -1;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(colorEvent.Wait(kPatienceMs));
        ImageFrame frame{};
        // With a wait of 0 the call cannot make up for an early signal: the frame must already be
        // waiting once the event is set.
        ASSERT_EQ(sensor->GetNextImageFrame(color, 0, &frame), kOk);
        EXPECT_GT(frame.frameNumber, lastColor);
        EXPECT_GT(frame.timeStamp, lastStamp);
        lastColor = frame.frameNumber;
        lastStamp = frame.timeStamp;
        // Each stream has two buffers, and a taken slot cannot be filled again until its frame is
        // given back. Without this release the stream would run out of slots after two frames.
        ASSERT_EQ(sensor->ReleaseImageFrame(color, &frame), kOk);

        ASSERT_TRUE(depthEvent.Wait(kPatienceMs));
        ASSERT_EQ(sensor->GetNextImageFrame(depth, 0, &frame), kOk);
        EXPECT_GT(frame.frameNumber, lastDepth);
        lastDepth = frame.frameNumber;
        FrameTexture* extended = nullptr;
        std::int32_t nearMode = 0;
        ASSERT_EQ(sensor->GetExtendedDepthTexture(depth, &frame, &nearMode, &extended), kOk);
        // The extended texture came with a reference of its own. A slot counts as reusable only
        // when the pool holds the sole reference to both its textures, so keeping this one would
        // block the slot even after the frame is released.
        extended->Release();
        ASSERT_EQ(sensor->ReleaseImageFrame(depth, &frame), kOk);

        ASSERT_TRUE(skeletonEvent.Wait(kPatienceMs));
        SkeletonFrame skeleton{};
        ASSERT_EQ(sensor->GetNextSkeletonFrame(0, &skeleton), kOk);
        EXPECT_GT(skeleton.frameNumber, lastSkeleton);
        lastSkeleton = skeleton.frameNumber;
    }
    // A wait inside the call returns the next frame when it comes.
    ImageFrame frame{};
    while (sensor->GetNextImageFrame(color, 0, &frame) == kOk) sensor->ReleaseImageFrame(color, &frame);
    // The loop above emptied the buffer, so this call normally has to sleep until the producer
    // hands over a frame. The event plays no part here.
    ASSERT_EQ(sensor->GetNextImageFrame(color, kPatienceMs, &frame), kOk);
    EXPECT_GT(frame.frameNumber, lastColor);
    sensor->ReleaseImageFrame(color, &frame);
    sensor->Shutdown();
}

// The scenario starts without a sensor; x is attached, becomes not ready and is detached, which
// must give exactly three callbacks in that order.
TEST(ConcurrencyTest, StatusCallbackRunsOnARuntimeThread)
{
    // Written by the callback and read by the test, both under its mutex. It is declared before
    // the runtime and so destroyed after it, which keeps the pointer given to the callback valid
    // for as long as the runtime exists.
    struct Reports {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<SensorStatus> statuses;
        std::vector<std::thread::id> threads;
    } reports;
    auto runtime = RealRuntime("at 0.05 attach x\nat 0.1 status x NotReady\nat 0.15 detach x\n");
    runtime->SetStatusCallback(
        [](SensorStatus status, const char16_t* id, const char16_t*, void* data) {
            // The lambda captures nothing, so its state has to come in through the data pointer.
            auto* r = static_cast<Reports*>(data);
            EXPECT_EQ(std::u16string(id), u"x");
            std::lock_guard<std::mutex> lock(r->mutex);
            r->statuses.push_back(status);
            r->threads.push_back(std::this_thread::get_id());
            r->changed.notify_all();
        },
        &reports);
    std::unique_lock<std::mutex> lock(reports.mutex);
    // The wait gives up the mutex while it sleeps, so the callbacks can add their entries. Because
    // the predicate looks at the stored count, callbacks that ran before the wait began are
    // counted too.
    ASSERT_TRUE(reports.changed.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] { return reports.statuses.size() == 3; }));
    EXPECT_EQ(reports.statuses, (std::vector<SensorStatus>{kStatusReady, kStatusNotReady, kStatusDisconnected}));
    for (std::thread::id id : reports.threads) EXPECT_NE(id, std::this_thread::get_id());
}

// `frames` skeleton and 80 x 60 depth frames numbered from 100, 33 ms apart, written as the recorder writes them.
std::filesystem::path WriteRun(const std::string& name, int frames)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / name;
    // Clears what an interrupted earlier run may have left under the same name, so that old frames
    // cannot mix with the new ones.
    fs::remove_all(folder);
    fs::create_directories(folder / "Skel");
    fs::create_directories(folder / "Depth");
    // The four streams are closed by their destructors when the function returns, so the files are
    // complete before a caller opens the folder for replay.
    std::ofstream positions(folder / "Skel" / "Joint_Position.binary", std::ios::binary);
    std::ofstream stamps(folder / "Skel" / "liTimeStamp.binary", std::ios::binary);
    std::ofstream depth(folder / "Depth" / "Depth_Raw_0.binary", std::ios::binary);
    std::ofstream index(folder / "Depth" / "Depth_Index.csv", std::ios::binary);
    index << FrameIndexHeader();
    // Skeleton and depth frame k share one number and one time, which keeps the two recordings in
    // step. For k = 0 that is frame 100 at 0 ms, for k = 11 frame 111 at 363 ms; the time stamp
    // record's own count starts at 1.
    for (int k = 0; k < frames; ++k) {
        SkeletonData person{};
        for (int j = 0; j < kJointCount; ++j) {
            person.joints[j] = {0.1f, 0.05f * static_cast<float>(j), 2.0f, 1.0f};
            person.jointStates[j] = kJointTracked;
        }
        // Zeroed for each frame, so bytes that FillPositionBlock leaves alone are written as zeros
        // and not as stray stack contents.
        std::uint8_t record[kSkeletonRecordSize] = {};
        FillPositionBlock(person, record);
        positions.write(reinterpret_cast<const char*>(record), sizeof record);
        std::uint8_t stamp[kTimeStampRecordSize];
        FillTimeStampRecord(k + 1, static_cast<std::uint32_t>(100 + k), 33 * k, stamp);
        stamps.write(reinterpret_cast<const char*>(stamp), sizeof stamp);
        // Every byte of frame k has the value k + 1, so each depth frame differs from its
        // neighbours. The longest run written here has 60 frames, which stays well within a char.
        const std::vector<char> frame(kDepthRawFrameSize, static_cast<char>(k + 1));
        depth.write(frame.data(), static_cast<std::streamsize>(frame.size()));
        index << FormatFrameIndexLine({"Depth_Raw_0.binary", static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(100 + k),
                                       33 * k, 80, 60, FrameFileFormat::Raw, 0, false});
    }
    return folder;
}

TEST(ConcurrencyTest, AReplayPlaysOnTheProducerThreadAndItsEndIsReportedFromTheRuntimesThread)
{
    namespace fs = std::filesystem;
    const fs::path folder = WriteRun("pavoret-concurrent-replay", 12);

    struct Reports {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<SensorStatus> statuses;
        std::vector<std::thread::id> threads;
    } reports;
    // Without loop=yes the source runs out after its twelve frames, and that is what makes the
    // sensor report its end.
    auto runtime = RealRuntime("sensor r replay=\"" + folder.u8string() + "\"\n");
    runtime->SetStatusCallback(
        [](SensorStatus status, const char16_t*, const char16_t*, void* data) {
            auto* r = static_cast<Reports*>(data);
            std::lock_guard<std::mutex> lock(r->mutex);
            r->statuses.push_back(status);
            r->threads.push_back(std::this_thread::get_id());
            r->changed.notify_all();
        },
        &reports);
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    platform::Event depthEvent(true, false), skeletonEvent(true, false);
    StreamHandle depth = InvalidStream();
    ASSERT_EQ(sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution80x60, 0, 2, depthEvent.Get(), &depth), kOk);
    ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);

    // Frames in their recorded order until the run ends; a slow reader may miss one, but none comes twice or late.
    std::vector<std::uint32_t> skeletons, depths;
    // Takes the mutex for each look, because the callback may be adding a status at the same
    // moment. The lock is gone again before the loop body runs, so reading frames never holds up
    // the callback.
    auto ended = [&] {
        std::lock_guard<std::mutex> lock(reports.mutex);
        return !reports.statuses.empty();
    };
    // Polled in short waits until the end is reported, or for as long as the patience lasts.
    for (std::uint32_t waited = 0; !ended() && waited < kPatienceMs; waited += 10) {
        // Skips the round only if neither stream has signalled. Otherwise both are drained,
        // whichever event woke the loop. The counter rises by 10 even when a wait returns at once,
        // so it limits the loop to 500 rounds rather than to an exact time.
        if (!skeletonEvent.Wait(10) && !depthEvent.Wait(0)) continue;
        SkeletonFrame frame{};
        while (sensor->GetNextSkeletonFrame(0, &frame) == kOk) skeletons.push_back(frame.frameNumber);
        ImageFrame image{};
        while (sensor->GetNextImageFrame(depth, 0, &image) == kOk) {
            depths.push_back(image.frameNumber);
            sensor->ReleaseImageFrame(depth, &image);
        }
    }
    std::unique_lock<std::mutex> lock(reports.mutex);
    ASSERT_TRUE(reports.changed.wait_for(lock, std::chrono::milliseconds(kPatienceMs), [&] { return !reports.statuses.empty(); }))
        << "the end of the run was not reported; " << skeletons.size() << " skeleton frames came";
    // The whole list is compared, so the end must be reported once, as not powered, with no other
    // status before it.
    EXPECT_EQ(reports.statuses, std::vector<SensorStatus>{kStatusNotPowered});
    EXPECT_NE(reports.threads.at(0), std::this_thread::get_id());
    // The teardown below must not run with this mutex held: a callback arriving meanwhile would
    // block on it, and the runtime could then be left waiting for its own thread.
    lock.unlock();
    for (const std::vector<std::uint32_t>* numbers : {&skeletons, &depths}) {
        ASSERT_FALSE(numbers->empty());
        // Twelve frames numbered from 100 end at 111. The strict comparison with the previous
        // number rules out repeats and steps back but lets gaps pass.
        for (std::size_t i = 0; i < numbers->size(); ++i) {
            EXPECT_GE((*numbers)[i], 100u);
            EXPECT_LE((*numbers)[i], 111u);
            if (i > 0) {
                EXPECT_GT((*numbers)[i], (*numbers)[i - 1]);
            }
        }
    }
    // The sensor and the runtime go first and the folder last, so the replay no longer has its
    // files open when they are deleted; Windows commonly refuses to delete open files.
    sensor->Shutdown();
    sensor.Reset();
    runtime.reset();
    fs::remove_all(folder);
}

// The control interface drives a replay's transport from a thread of its own while the producer delivers and the
// window thread takes the frames; afterwards a pause and a seek still make the sought frame the next one.
TEST(ConcurrencyTest, ATransportDrivenFromAnotherThreadWhileFramesFlow)
{
    // Sixty frames, numbered 100 to 159. Looping keeps the source from running out while the
    // control thread is at work.
    const std::filesystem::path folder = WriteRun("pavoret-concurrent-transport", 60);
    auto runtime = RealRuntime("sensor r replay=\"" + folder.u8string() + "\" loop=yes\n");
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    platform::Event depthEvent(true, false), skeletonEvent(true, false);
    StreamHandle depth = InvalidStream();
    ASSERT_EQ(sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution80x60, 0, 2, depthEvent.Get(), &depth), kOk);
    ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);
    Ref<Playback> playback;
    ASSERT_EQ(sensor->QueryInterface(kPlaybackInterface, reinterpret_cast<void**>(playback.Put())), kOk);

    auto takeWaiting = [&](std::vector<std::uint32_t>* skeletons) {
        SkeletonFrame frame{};
        while (sensor->GetNextSkeletonFrame(0, &frame) == kOk) skeletons->push_back(frame.frameNumber);
        ImageFrame image{};
        while (sensor->GetNextImageFrame(depth, 0, &image) == kOk) sensor->ReleaseImageFrame(depth, &image);
    };
    std::atomic<bool> done{false};
    std::thread control([&] {
        // Fifty rounds of six commands. Seeks go to positions 1, 7, 13 and so on up to 55; steps
        // alternate between 3 forward and 2 back, speeds between 4.0 and 0.5. Each round's Play
        // lifts its Pause, so frames keep coming. The results are ignored: what counts is that the
        // calls overlap with delivery.
        for (std::uint32_t i = 0; i < 300; ++i) {
            switch (i % 6) {
            case 0: playback->SeekToFrame(1 + i % 60); break;
            case 1: playback->Pause(); break;
            case 2: playback->Step(i % 4 == 0 ? -2 : 3); break;
            case 3: playback->SetSpeed(i % 12 == 3 ? 4.0 : 0.5); break;
            case 4: playback->Play(); break;
            default: {
                PlaybackPosition position;
                playback->GetPosition(&position);
                break;
            }
            }
            if (i % 10 == 0) std::this_thread::yield();
        }
        done = true;
    });
    std::vector<std::uint32_t> skeletons;
    for (std::uint32_t waited = 0; !done && waited < kPatienceMs * 4; waited += 5) {
        skeletonEvent.Wait(5);
        takeWaiting(&skeletons);
    }
    control.join();
    // Seeks, backward steps and the loop can all repeat or lower a number, so only the recorded
    // range is checked, not the order.
    for (const std::uint32_t number : skeletons) {
        EXPECT_GE(number, 100u);
        EXPECT_LE(number, 159u);
    }

    // The control thread has been joined, so nothing else moves the transport from here on. The
    // seek drops frames still waiting in the buffers, which is why the first one taken afterwards
    // must be the sought one.
    ASSERT_EQ(playback->Pause(), kOk);
    ASSERT_EQ(playback->SeekToFrame(30), kOk);
    std::vector<std::uint32_t> after;
    for (std::uint32_t waited = 0; after.empty() && waited < kPatienceMs; waited += 5) {
        skeletonEvent.Wait(5);
        takeWaiting(&after);
    }
    ASSERT_FALSE(after.empty()) << "the sought frame did not come";
    // Positions count from 1 and recorded numbers from 100, so position 30 is frame 100 + 30 - 1 =
    // 129.
    EXPECT_EQ(129u, after.front());
    playback.Reset();
    sensor->Shutdown();
    sensor.Reset();
    runtime.reset();
    std::filesystem::remove_all(folder);
}

TEST(ConcurrencyTest, TheProgramsThreadsTogether)
{
    auto runtime = RealRuntime("sensor a people=4\nsensor b people=1 seed=2\n");
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    platform::Event colorEvent(true, false), depthEvent(true, false), skeletonEvent(true, false);
    StreamHandle color = InvalidStream(), depth = InvalidStream();
    ASSERT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, colorEvent.Get(), &color), kOk);
    ASSERT_EQ(sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution640x480, 0, 2, depthEvent.Get(), &depth), kOk);
    ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), kTrackingAppChoosesSkeletons), kOk);

    std::atomic<bool> done{false};
    std::mutex queueMutex;
    std::vector<SkeletonFrame> queue;
    // Writer thread: bone orientations of queued frames.
    std::thread writer([&] {
        int written = 0;
        // Runs on after `done` until at least one frame has been through, so the orientation check
        // cannot be skipped by a late start of this thread.
        while (!done || written == 0) {
            std::vector<SkeletonFrame> taken;
            {
                std::lock_guard<std::mutex> lock(queueMutex);
                // Takes the whole queue in one swap, so the window thread is kept waiting only for
                // that moment and not while the orientations are computed.
                taken.swap(queue);
            }
            for (const SkeletonFrame& frame : taken) {
                for (const SkeletonData& skeleton : frame.skeletons) {
                    BoneOrientation orientations[kJointCount];
                    EXPECT_EQ(runtime->GetBoneOrientations(&skeleton, orientations), kOk);
                }
                ++written;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Tilt worker.
    std::thread tilt([&] {
        // Each call lasts as long as the motor's move. Shutdown comes only after this thread is
        // joined, so no move is cut short and every one must succeed.
        for (std::int32_t angle : {2, -2, 0}) EXPECT_EQ(sensor->SetElevationAngle(angle), kOk);
    });
    // Console thread: enumeration and opening while the sensor works.
    std::thread console([&] {
        while (!done) {
            std::int32_t count = 0;
            EXPECT_EQ(runtime->SensorCount(&count), kOk);
            for (std::int32_t i = 0; i < count; ++i) {
                Ref<Sensor> other;
                // Index 0 is the sensor the other threads are using, so its reference count goes
                // up and down here while they call into it.
                if (runtime->OpenSensorByIndex(i, other.Put()) == kOk) {
                    other->Status();
                    Ref<Sensor> again;
                    EXPECT_EQ(runtime->OpenSensorById(other->ConnectionId(), again.Put()), kOk);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Window thread: the streams, the chooser and the panels.
    Ref<AudioSource> audio;
    ASSERT_EQ(sensor->GetAudioSource(audio.Put()), kOk);
    Ref<CameraSettings> camera;
    ASSERT_EQ(sensor->GetColorCameraSettings(camera.Put()), kOk);
    platform::EventHandle events[3] = {colorEvent.Get(), depthEvent.Get(), skeletonEvent.Get()};
    int skeletons = 0;
    // Stops at twelve skeleton frames or after 60 rounds. A round waits at most 50 ms for each of
    // the three events, and a stream without a frame is simply passed over.
    for (int round = 0; round < 60 && skeletons < 12; ++round) {
        for (platform::EventHandle e : events) platform::WaitEventHandle(e, 50);
        ImageFrame frame{};
        if (sensor->GetNextImageFrame(color, 0, &frame) == kOk) sensor->ReleaseImageFrame(color, &frame);
        if (sensor->GetNextImageFrame(depth, 0, &frame) == kOk) sensor->ReleaseImageFrame(depth, &frame);
        SkeletonFrame skeleton{};
        if (sensor->GetNextSkeletonFrame(0, &skeleton) == kOk) {
            sensor->SmoothSkeletonFrame(&skeleton, nullptr);
            // Asks for the people in slots 2 and 3 of the frame just read, so the choice can
            // change while the producer is building the next frame.
            std::uint32_t chosen[2] = {skeleton.skeletons[2].trackingId, skeleton.skeletons[3].trackingId};
            sensor->SetTrackedSkeletons(chosen);
            std::lock_guard<std::mutex> lock(queueMutex);
            queue.push_back(skeleton);
            ++skeletons;
        }
        Vector4 reading{};
        sensor->GetAccelerometerReading(&reading);
        double angle, confidence;
        audio->GetPosition(&angle, &confidence);
        camera->SetBrightness((round % 10) / 10.0);
    }
    // Non-fatal on purpose of the joins below: a fatal check would return with threads still
    // joinable, and destroying those ends the process.
    EXPECT_GE(skeletons, 12);
    tilt.join();
    done = true;
    writer.join();
    console.join();
    sensor->Shutdown();
}

TEST(ConcurrencyTest, ShutdownEndsAMotorMove)
{
    auto runtime = RealRuntime("sensor a\n");
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    platform::Event started(true, false);
    std::thread tilt([&] {
        started.Set();
        // The result is not checked, since the shutdown is expected to interrupt the move.
        sensor->SetElevationAngle(27);
    });
    ASSERT_TRUE(started.Wait(kPatienceMs));
    // The event is set before the call, so it shows only that the thread is running. The pause
    // gives SetElevationAngle time to start its move before the shutdown.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sensor->Shutdown();
    tilt.join();  // returns without waiting for the full move
}

TEST(ConcurrencyTest, DetachWhileStreaming)
{
    auto runtime = RealRuntime("sensor a\nat 0.2 detach a\n");
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    platform::Event event(true, false);
    StreamHandle depth = InvalidStream();
    ASSERT_EQ(sensor->OpenImageStream(kImageDepthAndPlayerIndex, kResolution80x60, 0, 2, event.Get(), &depth), kOk);
    ResultCode result = kOk;
    // Frames and timeouts both keep the loop going; only the disconnection ends it early. Waiting
    // inside the call means the detach can also arrive while a reader is asleep.
    for (int i = 0; i < 1000 && result != kDeviceNotConnected; ++i) {
        ImageFrame frame{};
        result = sensor->GetNextImageFrame(depth, 100, &frame);
        if (result == kOk) sensor->ReleaseImageFrame(depth, &frame);
    }
    EXPECT_EQ(result, kDeviceNotConnected);
    EXPECT_EQ(sensor->Status(), kStatusDisconnected);
    sensor->Shutdown();
}

TEST(ConcurrencyTest, LastReferenceGoesOnAnotherThread)
{
    // A plain pointer, because a Ref would drop its reference on this thread. The event is
    // declared outside the block too, so it outlives the stream that signals it.
    Sensor* sensor = nullptr;
    platform::Event event(true, false);
    {
        auto runtime = RealRuntime("sensor a\n");
        ASSERT_EQ(runtime->OpenSensorByIndex(0, &sensor), kOk);
        ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
        StreamHandle color = InvalidStream();
        ASSERT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, event.Get(), &color), kOk);
        // Waits for a first frame so that the producer is certainly at work when the runtime is
        // destroyed at the end of the block.
        ASSERT_TRUE(event.Wait(kPatienceMs));
    }
    // The runtime is gone; the sensor keeps streaming until its last reference goes, on another thread.
    std::thread last([&] {
        sensor->Shutdown();
        // Drops the only reference left, so the sensor is destroyed on this thread rather than on
        // the one that opened it.
        sensor->Release();
    });
    last.join();
}

}  // namespace
}  // namespace simulated::testing
