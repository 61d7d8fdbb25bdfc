// Sensors and their statuses: enumeration, opening, reference counting, timed events and the status callback.
#include "runtime/simulated/tests/TestSupport.h"

#include "platform/Event.h"

#include <string>
#include <vector>

namespace simulated::testing {
namespace {

using namespace runtime;

// Drives a simulated runtime from short text scenarios and checks what a program sees of its
// sensors as they come, change status and go. A test gets its runtime from ManualRuntime and opens
// sensors by index or id; time moves only when it calls AdvanceTo, which is given milliseconds
// while the scenario lines count in seconds. Where reports matter, Record is registered before
// time moves and appends to a vector passed as user data. Sensors are held through references, so
// several tests keep one past its detach, its replug or the runtime itself.
struct Report {
    SensorStatus status;
    std::u16string id;
    // Empty when the callback got a null device pointer, so a missing name and an empty one look
    // alike here.
    std::u16string device;
    // Kept so that a test can compare it with the pointer it registered.
    void* userData;
};

// The cast is unchecked, so userData must point to a live vector of Report. The strings are
// copied, which keeps a report usable after the callback returns; only device may be null.
void Record(SensorStatus status, const char16_t* id, const char16_t* device, void* userData)
{
    auto* reports = static_cast<std::vector<Report>*>(userData);
    reports->push_back({status, id, device ? device : u"", userData});
}

// Sensors a and b exist from the start. At 500 ms b becomes ready, at 1000 ms c joins, at 1200 ms
// c becomes ready through the numeric form 0, and at 2000 ms a leaves, so the count goes 2, 3, 2.
const char* const kScenario =
    "sensor a\n"
    "sensor b status=NotPowered\n"
    "at 0.5 status b Connected\n"
    "at 1 attach c status=NotReady seed=9\n"
    "at 1.2 status c 0\n"
    "at 2 detach a\n";

TEST(StatusTest, SensorsAtStartInFileOrder)
{
    auto runtime = ManualRuntime(kScenario);
    std::int32_t count = 0;
    ASSERT_EQ(runtime->SensorCount(&count), kOk);
    ASSERT_EQ(count, 2);
    Ref<Sensor> first, second, byId;
    ASSERT_EQ(runtime->OpenSensorByIndex(0, first.Put()), kOk);
    ASSERT_EQ(runtime->OpenSensorByIndex(1, second.Put()), kOk);
    EXPECT_EQ(std::u16string(first->ConnectionId()), u"a");
    EXPECT_EQ(std::u16string(second->ConnectionId()), u"b");
    EXPECT_EQ(first->Status(), kStatusReady);
    EXPECT_EQ(second->Status(), kStatusNotPowered);
    ASSERT_EQ(runtime->OpenSensorById(u"b", byId.Put()), kOk);
    // Opening by id and by index must lead to the same object, not to two that could differ in
    // state.
    EXPECT_EQ(byId.Get(), second.Get());
    // With two sensors the valid indices are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(runtime->OpenSensorByIndex(2, byId.Put()), kNoSuchSensor);
    EXPECT_EQ(runtime->OpenSensorByIndex(-1, byId.Put()), kNoSuchSensor);
    // The scenario names c, but it attaches at 1 s and the clock has not moved yet.
    EXPECT_EQ(runtime->OpenSensorById(u"c", byId.Put()), kNoSuchSensor);
    EXPECT_EQ(runtime->OpenSensorById(nullptr, byId.Put()), kPointer);
    EXPECT_EQ(runtime->SensorCount(nullptr), kPointer);
}

TEST(StatusTest, ReferencesAreCounted)
{
    auto runtime = ManualRuntime("sensor a\n");
    // A raw pointer instead of a Ref, so that no hidden AddRef or Release disturbs the counts.
    Sensor* sensor = nullptr;
    ASSERT_EQ(runtime->OpenSensorById(u"a", &sensor), kOk);
    // The runtime holds one reference, the caller the other.
    EXPECT_EQ(sensor->AddRef(), 3u);
    EXPECT_EQ(sensor->Release(), 2u);
    // This gives back the caller's own reference. The remaining 1 is the runtime's, so the pointer
    // is not used afterwards.
    EXPECT_EQ(sensor->Release(), 1u);
}

TEST(StatusTest, SensorOutlivesTheRuntime)
{
    // Declared outside the block so that this reference outlives the runtime created inside it.
    Ref<Sensor> sensor;
    {
        auto runtime = ManualRuntime("sensor a\n");
        sensor = OpenFirst(*runtime);
        ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    }
    EXPECT_EQ(std::u16string(sensor->ConnectionId()), u"a");
    EXPECT_EQ(sensor->Status(), kStatusReady);
    sensor->Shutdown();
}

TEST(StatusTest, EventsReachTheCallbackInOrder)
{
    auto runtime = ManualRuntime(kScenario);
    std::vector<Report> reports;
    runtime->SetStatusCallback(Record, &reports);

    // The first event is due at 500 ms, so nothing may be reported yet.
    runtime->AdvanceTo(400);
    EXPECT_TRUE(reports.empty());
    // One jump passes the events at 500, 1000 and 1200 ms. They must still arrive one by one and
    // in time order.
    runtime->AdvanceTo(1500);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].status, kStatusReady);
    EXPECT_EQ(reports[0].id, u"b");
    // Attaching is itself reported, with the status given on the attach line; the change to ready
    // follows as a report of its own.
    EXPECT_EQ(reports[1].status, kStatusNotReady);
    EXPECT_EQ(reports[1].id, u"c");
    EXPECT_EQ(reports[2].status, kStatusReady);
    EXPECT_EQ(reports[2].id, u"c");
    for (const Report& report : reports) {
        EXPECT_EQ(report.userData, &reports);
        EXPECT_FALSE(report.device.empty());
    }
    std::int32_t count = 0;
    runtime->SensorCount(&count);
    EXPECT_EQ(count, 3);

    // The detach is due at exactly 2000 ms: an event at the target time is included in the
    // advance.
    runtime->AdvanceTo(2000);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[3].status, kStatusDisconnected);
    EXPECT_EQ(reports[3].id, u"a");
    runtime->SensorCount(&count);
    EXPECT_EQ(count, 2);
    Ref<Sensor> sensor;
    EXPECT_EQ(runtime->OpenSensorById(u"a", sensor.Put()), kNoSuchSensor);
    // The detached sensor leaves the list and the others move up, so b goes from index 1 to index
    // 0.
    ASSERT_EQ(runtime->OpenSensorByIndex(0, sensor.Put()), kOk);
    EXPECT_EQ(std::u16string(sensor->ConnectionId()), u"b");

    // No callback after it is cleared.
    runtime->SetStatusCallback(nullptr, nullptr);
    runtime->AdvanceTo(10000);
    EXPECT_EQ(reports.size(), 4u);
}

TEST(StatusTest, SensorBecomesUsableWhenReady)
{
    auto runtime = ManualRuntime(kScenario);
    Ref<Sensor> sensor;
    ASSERT_EQ(runtime->OpenSensorById(u"b", sensor.Put()), kOk);
    // A sensor that is not ready can be opened but not initialised. The refusal must leave it fit
    // for the later attempt on the same object.
    EXPECT_EQ(sensor->Initialize(kInitUseAll), kDeviceNotReady);
    runtime->AdvanceTo(600);
    EXPECT_EQ(sensor->Status(), kStatusReady);
    EXPECT_EQ(sensor->Initialize(kInitUseAll), kOk);
    sensor->Shutdown();
}

TEST(StatusTest, DetachedSensorStaysSafeAndRefuses)
{
    auto runtime = ManualRuntime("sensor a\nat 1 detach a\n");
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    // Both events are manual reset and start unset.
    platform::Event event(true, false), skeletonEvent(true, false);
    StreamHandle stream = InvalidStream();
    ASSERT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, event.Get(), &stream), kOk);
    ASSERT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kOk);
    runtime->AdvanceTo(900);
    ImageFrame held{};
    // Taken before the detach and kept, so that the release near the end has a real frame to give
    // back.
    ASSERT_EQ(sensor->GetNextImageFrame(stream, 0, &held), kOk);

    runtime->AdvanceTo(1000);
    EXPECT_EQ(sensor->Status(), kStatusDisconnected);
    EXPECT_EQ(std::u16string(sensor->ConnectionId()), u"a");
    EXPECT_FALSE(event.Wait(0));  // nothing more is announced

    ImageFrame frame{};
    SkeletonFrame skeleton{};
    std::int32_t angle = 0;
    Vector4 reading{};
    Ref<AudioSource> audio;
    Ref<CameraSettings> camera;
    std::uint32_t ids[2] = {0, 0};
    // The arguments below are valid, and several are the very ones that succeeded before the
    // detach, so the refusals come from the lost connection alone.
    EXPECT_EQ(sensor->Initialize(kInitUseAll), kDeviceNotConnected);
    EXPECT_EQ(sensor->OpenImageStream(kImageColor, kResolution640x480, 0, 2, event.Get(), &stream), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kDeviceNotConnected);
    EXPECT_EQ(sensor->SetImageStreamFlags(stream, 0), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetNextSkeletonFrame(0, &skeleton), kDeviceNotConnected);
    EXPECT_EQ(sensor->EnableSkeletonTracking(skeletonEvent.Get(), 0), kDeviceNotConnected);
    EXPECT_EQ(sensor->SetTrackedSkeletons(ids), kDeviceNotConnected);
    EXPECT_EQ(sensor->SetElevationAngle(0), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetElevationAngle(&angle), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetAccelerometerReading(&reading), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetAudioSource(audio.Put()), kDeviceNotConnected);
    EXPECT_EQ(sensor->GetColorCameraSettings(camera.Put()), kDeviceNotConnected);
    EXPECT_EQ(sensor->SetForceInfraredEmitterOff(1), kDeviceNotConnected);
    // What the program already holds can still be given back.
    EXPECT_EQ(sensor->ReleaseImageFrame(stream, &held), kOk);
    sensor->Shutdown();
}

TEST(StatusTest, InterfacesOfADetachedSensorRefuse)
{
    auto runtime = ManualRuntime("sensor a\nat 1 detach a\n");
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    Ref<AudioSource> audio;
    Ref<CameraSettings> camera;
    ASSERT_EQ(sensor->GetAudioSource(audio.Put()), kOk);
    ASSERT_EQ(sensor->GetColorCameraSettings(camera.Put()), kOk);
    sensor.Reset();  // the interfaces keep the sensor alive
    // The test now reaches the sensor only through audio and camera, and both must notice the
    // detach.
    runtime->AdvanceTo(1000);
    double angle = 0, confidence = 0;
    double value = 0;
    EXPECT_EQ(audio->GetBeam(&angle), kDeviceNotConnected);
    EXPECT_EQ(audio->GetPosition(&angle, &confidence), kDeviceNotConnected);
    EXPECT_EQ(camera->GetGamma(&value), kDeviceNotConnected);
    EXPECT_EQ(camera->SetGamma(2.0), kDeviceNotConnected);
}

TEST(StatusTest, ASensorThatWentDisconnectedComesBackAsANewSensorWhenReadyAgain)
{
    // Disconnected set by a status line differs from a detach line: the sensor stays in the list
    // and can come back, here at 5 s.
    auto runtime = ManualRuntime("sensor b1\nat 3 status b1 Disconnected\nat 5 status b1 0\n");
    std::vector<Report> reports;
    runtime->SetStatusCallback(Record, &reports);
    Ref<Sensor> before;
    ASSERT_EQ(runtime->OpenSensorById(u"b1", before.Put()), kOk);
    ASSERT_EQ(before->Initialize(kInitUseAll), kOk);

    runtime->AdvanceTo(3000);
    EXPECT_EQ(before->Status(), kStatusDisconnected);
    EXPECT_EQ(before->Initialize(kInitUseAll), kDeviceNotConnected);
    Ref<Sensor> unplugged;
    // Opening still succeeds while unplugged, whereas a detached sensor would give kNoSuchSensor.
    ASSERT_EQ(runtime->OpenSensorById(u"b1", unplugged.Put()), kOk);
    EXPECT_EQ(unplugged->Status(), kStatusDisconnected) << "the runtime's sensor matches what it reported";

    runtime->AdvanceTo(5000);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].status, kStatusDisconnected);
    EXPECT_EQ(reports[1].status, kStatusReady);
    Ref<Sensor> after;
    ASSERT_EQ(runtime->OpenSensorById(u"b1", after.Put()), kOk);
    // The old object is still held by before, so its address cannot have been reused and comparing
    // the pointers is meaningful.
    EXPECT_NE(after.Get(), before.Get()) << "a replug gives a new sensor; the old one stays unplugged for its holders";
    EXPECT_EQ(after->Status(), kStatusReady);
    EXPECT_EQ(before->Status(), kStatusDisconnected);
    ASSERT_EQ(after->Initialize(kInitUseAll), kOk);
    platform::Event event(true, false);
    StreamHandle stream = InvalidStream();
    ASSERT_EQ(after->OpenImageStream(kImageDepth, kResolution80x60, 0, 2, event.Get(), &stream), kOk);
    // 40 ms after the replug one frame period of 33.3 ms has passed, hence frame 1 with time stamp
    // 33.
    runtime->AdvanceTo(5040);
    ImageFrame frame{};
    ASSERT_EQ(after->GetNextImageFrame(stream, 0, &frame), kOk);
    // Its clock starts at the replug, as a sensor plugged in then would.
    EXPECT_EQ(frame.frameNumber, 1u);
    EXPECT_EQ(frame.timeStamp, 33);
    after->ReleaseImageFrame(stream, &frame);
    after->Shutdown();
    before->Shutdown();
}

TEST(StatusTest, AfterABurstOfStatusChangesEverySensorIsAsLastReported)
{
    // 1000 status changes among three sensors, Disconnected and ready among them many times, most of them within
    // the same few milliseconds.
    const char* const ids[] = {"a", "b", "c"};
    // Ready (0) fills three of the seven places and Disconnected two, so unplugging and replugging
    // are drawn often.
    const char* const statuses[] = {"0", "Disconnected", "NotPowered", "0", "Disconnected", "NotReady", "0"};
    std::string scenario = "sensor a\nsensor b\nsensor c\n";
    // A fixed start value gives the same scenario on every run. The unsigned arithmetic wraps
    // around, which is well defined.
    std::uint32_t random = 12345;
    for (int i = 0; i < 1000; ++i) {
        random = random * 1103515245u + 12345u;
        // The choices use higher bits of the state, because the lowest bits of such a generator
        // repeat after a few steps.
        const char* id = ids[(random >> 16) % 3];
        const char* status = statuses[(random >> 8) % 7];
        // Integer division gives the second and the remainder the tenth: i = 305 gives "at 2.5".
        // The lines are not in time order, since i = 9 gives 1.9 and i = 10 gives 1.0, and many
        // share one time.
        scenario += "at " + std::to_string(1 + i / 300) + "." + std::to_string(i % 10) + " status " + id + " " + status + "\n";
    }
    auto runtime = ManualRuntime(scenario);
    std::vector<Report> reports;
    runtime->SetStatusCallback(Record, &reports);
    runtime->AdvanceTo(10000);
    // One report for each scenario line: changes that fall on the same time are neither merged nor
    // dropped.
    ASSERT_EQ(reports.size(), 1000u);
    for (const char* name : ids) {
        // Widens the one-letter name to UTF-16 by copying its single character.
        const std::u16string id(name, name + 1);
        // The sensor lines set no status, so ready is the starting point; after that the last
        // matching report wins.
        SensorStatus last = kStatusReady;
        for (const Report& report : reports)
            if (report.id == id) last = report.status;
        Ref<Sensor> sensor;
        ASSERT_EQ(runtime->OpenSensorById(id.c_str(), sensor.Put()), kOk) << name;
        EXPECT_EQ(sensor->Status(), last) << name;
        // Any status other than ready and Disconnected, such as NotPowered, must make Initialize
        // answer kDeviceNotReady.
        const ResultCode expected = last == kStatusReady          ? kOk
                                    : last == kStatusDisconnected ? kDeviceNotConnected
                                                                  : kDeviceNotReady;
        EXPECT_EQ(sensor->Initialize(kInitUseAll), expected) << name << " last reported " << std::hex << last;
        sensor->Shutdown();
    }
}

TEST(StatusTest, AttachedLaterWithItsOwnClock)
{
    auto runtime = ManualRuntime("at 2 attach late\n");
    // Starts at -1 so that the 0 checked below must have come from the call.
    std::int32_t count = -1;
    runtime->SensorCount(&count);
    EXPECT_EQ(count, 0);
    runtime->AdvanceTo(2000);
    Ref<Sensor> sensor = OpenFirst(*runtime);
    ASSERT_EQ(sensor->Initialize(kInitUseAll), kOk);
    platform::Event event(true, false);
    StreamHandle stream = InvalidStream();
    ASSERT_EQ(sensor->OpenImageStream(kImageDepth, kResolution80x60, 0, 2, event.Get(), &stream), kOk);
    // 2040 ms on the runtime's clock is 40 ms on the sensor's, enough for its first frame at 33.3
    // ms.
    runtime->AdvanceTo(2040);
    ImageFrame frame{};
    ASSERT_EQ(sensor->GetNextImageFrame(stream, 0, &frame), kOk);
    // Time stamps count from the moment the sensor was attached.
    EXPECT_EQ(frame.timeStamp, 33);
    sensor->ReleaseImageFrame(stream, &frame);
    sensor->Shutdown();
}

}  // namespace
}  // namespace simulated::testing
